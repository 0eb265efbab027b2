// The stop: a flag set by SIGTERM (before PAPPL's own handler runs) or the shutdown request,
// counters of requests and jobs in progress, and the main loop's timer that ends the process.
#include "pappl_fix/orderly_stop.h"

#include "state_file.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <ctime>

namespace {

volatile sig_atomic_t g_sigterm = 0;
std::atomic<bool> g_shutdown{false};
std::atomic<int> g_requests{0}, g_jobs{0};
void (*g_papplSigterm)(int) = nullptr;

void OnSigterm(int sig)
{
    g_sigterm = 1;
    if (g_papplSigterm)
        g_papplSigterm(sig);
}

}  // namespace

// PAPPL 1.3.1 installs its SIGTERM (and SIGINT) handler with signal() when its main loop
// starts: the application's handler takes its place and calls it.
extern "C" sighandler_t signal(int sig, sighandler_t handler)
{
    using Fn = sighandler_t (*)(int, sighandler_t);
    static const auto real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "signal"));
    if ((sig != SIGTERM && sig != SIGINT) || handler == SIG_DFL || handler == SIG_IGN ||
        handler == OnSigterm)
        return real ? real(sig, handler) : SIG_ERR;
    g_papplSigterm = handler;
    struct sigaction ours {}, theirs {};
    ours.sa_handler = OnSigterm;
    sigemptyset(&ours.sa_mask);
    if (sigaction(sig, &ours, &theirs) != 0)
        return SIG_ERR;
    return theirs.sa_handler;
}

bool Stopping()
{
    return g_sigterm || g_shutdown.load();
}

StopBlocker::StopBlocker(Kind kind) : kind_(kind)
{
    ++(kind_ == kRequest ? g_requests : g_jobs);
}

StopBlocker::~StopBlocker()
{
    --(kind_ == kRequest ? g_requests : g_jobs);
}

bool RefusedWhileStopping(pappl_client_t* client)
{
    if (!Stopping())
        return false;
    papplClientRespondIPP(client, IPP_STATUS_ERROR_SERVICE_UNAVAILABLE,
                          "The server is stopping.");
    return true;
}

void NoteShutdownRequest(pappl_client_t* client)
{
    ipp_t* response = papplClientGetResponse(client);
    if (papplClientGetOperation(client) == IPP_OP_SHUTDOWN_ALL_PRINTERS && response &&
        ippGetStatusCode(response) == IPP_STATUS_OK)
        g_shutdown = true;
}

bool WatchForStop(pappl_system_t* system, void* data)
{
    static time_t stopSeen = 0;
    if (!Stopping())
        return true;
    const time_t now = time(nullptr);
    if (!stopSeen) {
        stopSeen = now;
        papplLog(system, PAPPL_LOGLEVEL_INFO,
                 "Stopping: no request is taken and no job started from now on.");
    }
    const bool busy = g_requests.load() > 0 || g_jobs.load() > 0;
    if (busy && now - stopSeen < kStopWaitSeconds)
        return true;
    if (busy)
        papplLog(system, PAPPL_LOGLEVEL_WARN,
                 "Stopped with %d request(s) and %d job(s) still in progress.",
                 g_requests.load(), g_jobs.load());
    SaveStateFileNow(system, static_cast<const char*>(data));
    papplLog(system, PAPPL_LOGLEVEL_INFO, "Stopped.");
    _exit(0);
}

// The shutdown request (Shutdown-System, the "shutdown" sub-command) starts the stop too.
extern "C" void papplSystemShutdown(pappl_system_t* system)
{
    using Fn = void (*)(pappl_system_t*);
    static const auto real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "papplSystemShutdown"));
    g_shutdown = true;
    if (real)
        real(system);
}
