// Client sub-commands and the server they may start.
//
// A client sub-command (add, printers, submit, ...) talks to the server of its state
// directory through PAPPL's control socket. When no server is running there, PAPPL 1.3.1
// starts one by itself from argv[0], as "server -o private-server=true". Such a server is
// private to the user who started it: it listens on loopback only.
#ifndef NORVANE_CLIENT_START_H
#define NORVANE_CLIENT_START_H

#include <pappl/pappl.h>

#include <string>

// Replaces argv[0] by this program's absolute path, so that a server started by a client
// sub-command is found from any working directory and when the program was found in PATH.
void UseAbsoluteProgramPath(char* argv[]);

// For a client sub-command that would start a server (none answers on the control socket
// of `stateDir`), writes to standard error that one is started, on loopback only.
void NoteServerStart(int argc, char* argv[], const std::string& stateDir);

// The address the server listens on: "-o server-hostname=NAME" when given, "localhost"
// (127.0.0.1 and ::1) for a server started by a client sub-command, else nullptr (every
// interface).
const char* ListenHostName(int num_options, cups_option_t* options);

// True for a server started by a client sub-command ("-o private-server=true").
bool PrivateServer(int num_options, cups_option_t* options);

// papplMainloop's usage callback (--help): the sub-commands and options, with the
// application's own options (state-directory, log-file, ...).
void PrintUsage(void* data);

#endif  // NORVANE_CLIENT_START_H
