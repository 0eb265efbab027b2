// The state file (printers, their defaults, the job history) kept whole across crashes, and
// what a crash leaves behind cleared at the next start.
#ifndef NORVANE_APP_STATE_FILE_H
#define NORVANE_APP_STATE_FILE_H

#include <pappl/pappl.h>

#include <string>

// Locks the state directory for this server for as long as it runs (a lock on the
// directory itself); false when another server holds it, or the directory cannot be opened.
bool ClaimStateDirectory(const std::string& dir);

// PAPPL save callback; data is the state file's path (a const char*). PAPPL's state goes to a
// new file beside it, which is synced and then renamed over the old one, so that the state
// file is always either the old state or the new one, never empty or cut.
bool SaveStateFile(pappl_system_t* system, void* data);
// The same, for a caller that must know the state is on disk when it returns: it waits for a
// save that starts after the call (one save serves every caller that comes meanwhile; the
// PAPPL callback above does not wait for a save already running, which then saves again).
bool SaveStateFileNow(pappl_system_t* system, const char* stateFile);

// PAPPL 1.3.1 saves its state at its next configuration change, not when it accepts a job: a
// crash right after lost the job (unknown after the restart, its document removed as a
// leftover) and gave its id to the next job. From the call to SaveAcceptedJobsIn on, every
// request that can give a job its document (Print-Job, Send-Document) ends in
// SaveAcceptedJob: when PAPPL accepted the document, the document is synced and the state
// saved, before the client has its answer; a job that cannot be saved is cancelled and the
// client answered server-error-internal-error. `stateFile` as for SaveStateFile; it must stay.
void SaveAcceptedJobsIn(const char* stateFile);
void SaveAcceptedJob(pappl_client_t* client);
// After PAPPL created `printer` for the client's request, the state is saved; a printer that
// cannot be saved is deleted again and the client answered server-error-internal-error.
void SaveCreatedPrinter(pappl_client_t* client, pappl_printer_t* printer);

// Run at start, before PAPPL loads the state file: a job the file shows as processing or
// stopped (PAPPL 1.3.1 would show it so for ever) is marked aborted; pending and held jobs
// stay with their documents, every other spooled document, the jobs' temporary directories
// and unfinished new state files are removed. Each step is logged.
void RecoverAfterRestart(pappl_system_t* system, const std::string& stateFile,
                         const std::string& spoolDir);

#endif  // NORVANE_APP_STATE_FILE_H
