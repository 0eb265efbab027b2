// The web interface's "Add Printer" page, in place of PAPPL 1.3.1's (/addprinter), for
// administrators. PAPPL's page offers found devices and a network printer on port 9100 only,
// and its default model choice, "Auto-Detect Driver", fails for every device that reports
// no device ID ("Unable to use that driver."). This one offers:
//
//   - the devices found (USB, network printers seen through DNS-SD or SNMP);
//   - a network printer by address and port (AppSocket, socket://HOST:PORT, 9100 unless
//     said otherwise);
//   - a file device: a directory or file below the directory allowed for them;
//   - the models, the first one chosen, and "auto-detect", which takes the model the
//     device's ID names and says so when it names none.
#ifndef NORVANE_APP_ADD_PRINTER_PAGE_H
#define NORVANE_APP_ADD_PRINTER_PAGE_H

#include <pappl/pappl.h>

#include <string>

// The page, for GET and POST (administrators only: anyone else gets 403).
void ShowAddPrinterPage(pappl_client_t* client);

// The device URI the form's fields name: "socket" with host and port, "file" with a path,
// or a found device's URI as it stands. "" with *why set when the fields do not make one.
std::string DeviceUriOfForm(const std::string& device, const std::string& host,
                            const std::string& port, const std::string& path,
                            std::string* why);

#endif  // NORVANE_APP_ADD_PRINTER_PAGE_H
