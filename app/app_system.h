// The printer application's system: state directory, log, listeners, saved state, filters.
#ifndef NORVANE_APP_SYSTEM_H
#define NORVANE_APP_SYSTEM_H

#include <pappl/pappl.h>

#include <string>

extern const char kAppVersion[];
extern const char kAppFooterHtml[];

// Name of the state file, the log file and the control socket inside the state directory.
extern const char kAppBaseName[];

// The state directory of this instance: "-o state-directory=DIR" (the pair is removed from
// argv, so PAPPL never sends it on), else the directory an instance that started this one
// published, else the built-in default (root: the system-wide one; others: one below $HOME).
std::string ChooseStateDirectory(int& argc, char* argv[]);

// Creates the directory and makes it the place of PAPPL's control socket for this process
// and the servers it starts, so that clients given the same directory reach the server.
void PublishStateDirectory(const std::string& dir);

// The state directory chosen for this process.
const std::string& StateDirectory();

// papplMainloop's system callback. Options: server-hostname, server-port, server-name,
// log-file ("-" for standard error), log-level, state-directory (already taken by
// ChooseStateDirectory). The printers and their settings are saved in the state file.
pappl_system_t* CreateAppSystem(int num_options, cups_option_t* options, void* data);

#endif  // NORVANE_APP_SYSTEM_H
