// The "drivers" sub-command. PAPPL 1.3.1 lists the drivers by creating the whole server
// system (the application's one claims the state directory), so the list failed while the
// server of that directory ran. Listing needs no state: the application provides PAPPL's
// function for it and prints the driver table alone, in PAPPL's format, without a system.
#ifndef NORVANE_APP_DRIVER_LIST_H
#define NORVANE_APP_DRIVER_LIST_H

#include <pappl/pappl.h>

#include <cstdio>

// Prints "NAME "DESCRIPTION" "DEVICE-ID"" for each driver of the table, or only for the one
// that `autoadd` chooses for `deviceId` when one is given (nothing when it chooses none).
void PrintDriverList(FILE* out, int count, const pappl_pr_driver_t* drivers,
                     const char* deviceId, pappl_pr_autoadd_cb_t autoadd, void* data);

// Does nothing: main() calls it so that the program links this file, whose stand-in for
// PAPPL's function nothing else names (a static library's object is linked when referenced).
void LinkDriverList();

#endif  // NORVANE_APP_DRIVER_LIST_H
