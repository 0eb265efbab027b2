// The checks every client request passes before PAPPL 1.3.1 handles it. PAPPL 1.3.1 asks
// for no credentials without an authentication service, accepts any document format and
// lets anyone cancel any job, and offers no hook in front of its own IPP operations and web
// pages; the application therefore provides PAPPL's own entry points for them (the IPP
// dispatch of system, printer and job requests, the web interface's authorization, the
// pages that differ by role (home, printer, jobs, Add Printer, the links; web_roles.h,
// add_printer_page.h), printer creation and device opening) and hands each request on to
// PAPPL's code only when the access rules and the printable formats allow it.
#ifndef NORVANE_APP_REQUEST_GUARD_H
#define NORVANE_APP_REQUEST_GUARD_H

#include "access_policy.h"

#include <pappl/pappl.h>

#include <string>

// Finds PAPPL's own versions of the entry points above, before the server takes requests.
// False, with the missing names in *missing, when the running PAPPL lacks any of them (a
// PAPPL other than the one the application was built for): the server must not start then.
bool FindPapplEntryPoints(std::string* missing);

// Takes the rules for every later request. Called with the printers of the state file
// already loaded: a printer created from then on must have an allowed device, while a
// loaded printer whose device is not allowed stays, takes no jobs and opens no device.
void StartRequestGuard(pappl_system_t* system, const AccessSettings& settings);

// True when the client of a request may administer (always before the guard starts).
bool ClientIsAdministrator(pappl_client_t* client);

// True when a printer may be created on the device (see IsAllowedDevice); *why says why not.
bool DeviceAllowed(const char* uri, std::string* why);

// The directory that file: devices must lie below.
std::string AllowedFileDirectory();

// Who the client is taken for: "user NAME on loopback", "the network (HOST)", ...
std::string ClientDescription(pappl_client_t* client);

#endif  // NORVANE_APP_REQUEST_GUARD_H
