// Who may do what with the printer application: administration (printers, their defaults,
// the log) belongs to root, the server's own user and the members of the admin group on this
// host; a job may be cancelled, held or released by its owner or an administrator; a file:
// device must lie below the directory allowed for them.
#ifndef NORVANE_APP_ACCESS_POLICY_H
#define NORVANE_APP_ACCESS_POLICY_H

#include <cups/cups.h>
#include <sys/types.h>

#include <string>

struct AccessSettings {
    bool adminFromAnywhere = false;  // "admin-access=any": every client administers
    std::string adminGroup;          // "admin-group=NAME", default lpadmin
    std::string fileDeviceDir;       // "file-device-directory=DIR", default the state directory
};

// Reads the server's options admin-access (local or any), admin-group and
// file-device-directory. 0, or -1 with *error set.
int ReadAccessSettings(int num_options, cups_option_t* options, const std::string& stateDir,
                       AccessSettings* out, std::string* error);

// Where a request comes from: this host's domain socket, a loopback address or elsewhere;
// for the first two the user of the process at the other end, when the system tells it.
struct Peer {
    enum Kind { kLocalSocket, kLoopback, kNetwork } kind = kNetwork;
    bool userKnown = false;
    uid_t uid = 0;
    std::string user;
};

// The peer of a connected socket.
Peer PeerOfSocket(int fd);

// True when the peer may administer: root, the server's user or a member of the admin group
// on this host; anyone when the settings say so.
bool IsAdministrator(const Peer& peer, const AccessSettings& settings);

// The user the local print spooler relays jobs as (CUPS runs its ipp backend as "lp"): a
// job relayed by a driverless queue on this host belongs to the user named in the request
// (requesting-user-name), not to the spooler.
constexpr char kSpoolerUser[] = "lp";
bool IsLocalSpooler(const Peer& peer);

// True when a device URI may be used: anything but file:, and file: paths strictly below the
// allowed directory (after symbolic links are followed). *why says why not.
bool IsAllowedDevice(const char* uri, const AccessSettings& settings, std::string* why);

#endif  // NORVANE_APP_ACCESS_POLICY_H
