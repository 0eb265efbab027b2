// Network discovery (DNS-SD) and what the application does without it.
//
// PAPPL 1.3.1 browses for DNS-SD printers through its avahi client and aborts the whole
// process when there is none (no avahi-daemon, no system D-Bus): the "Add Printer" web page,
// the "devices" and "autoadd" sub-commands and IPP device lookups all list devices so. The
// application therefore takes over papplDeviceList (the definition in dnssd_check.cpp
// comes before PAPPL's own in the process's symbol lookup): it asks whether DNS-SD can be
// used right now and, when it cannot, lists every other kind of device and reports that
// network discovery needs avahi-daemon.
#ifndef NORVANE_DNSSD_CHECK_H
#define NORVANE_DNSSD_CHECK_H

// True when PAPPL's avahi client exists and is connected to a running avahi-daemon.
bool DnssdUsable();

// True when an avahi-daemon answers on the system D-Bus now; asks with a client of its own,
// PAPPL's is left alone (for the web interface's note, before the server runs).
bool AvahiDaemonRunning();

// The text reported (log, web page, "devices") when DNS-SD devices are left out.
extern const char kNoDnssdMessage[];

// Makes sure the device list of this file is the one the process uses; main calls it once.
// Returns false (and writes why to standard error) when PAPPL's own list cannot be found.
bool InstallDeviceListGuard();

#endif  // NORVANE_DNSSD_CHECK_H
