// Stopping the server under load. PAPPL 1.3.1 (system.c, papplSystemRun) keeps taking
// requests after SIGTERM or a shutdown request, waits up to 60 seconds for every active job
// (held ones included) to end, then frees the system's attributes, printers and jobs while
// request threads still use them (a crash in a request thread). The application refuses
// requests from the moment a stop begins, starts no further job, lets the request and the
// job in progress end (at most kStopWaitSeconds), saves the state and ends the process with
// status 0 before PAPPL frees anything; pending and held jobs stay in the state file and
// are printed at the next start.
#ifndef NORVANE_APP_ORDERLY_STOP_H
#define NORVANE_APP_ORDERLY_STOP_H

#include <pappl/pappl.h>

// Within the service's TimeoutStopSec (30 s).
constexpr int kStopWaitSeconds = 10;

// True from SIGTERM or the shutdown request on.
bool Stopping();

// Held for the length of each IPP request and of each job's processing.
class StopBlocker {
public:
    enum Kind { kRequest, kJob };
    explicit StopBlocker(Kind kind);
    ~StopBlocker();
    StopBlocker(const StopBlocker&) = delete;
    StopBlocker& operator=(const StopBlocker&) = delete;

private:
    Kind kind_;
};

// Answers a request that comes while the server stops (server-error-service-unavailable);
// false when the request may go on.
bool RefusedWhileStopping(pappl_client_t* client);

// After PAPPL's answer to a request of the system: a Shutdown-All-Printers that PAPPL
// accepted starts the stop.
void NoteShutdownRequest(pappl_client_t* client);

// A timer callback for every second of the main loop; data is the state file's path (a
// const char*, which must stay).
bool WatchForStop(pappl_system_t* system, void* data);

#endif  // NORVANE_APP_ORDERLY_STOP_H
