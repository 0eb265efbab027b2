// PAPPL's job thread behind the job gate, and the printers' bound of active jobs.
#include "pappl_fix/printer_turn.h"

#include "pappl_fix/job_gate.h"
#include "pappl_fix/orderly_stop.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" void* _papplJobProcess(pappl_job_t* job);

namespace {

JobGate g_gate;
std::atomic<int> g_bound{kDefaultActiveJobBound};

using JobProcessFn = void* (*)(pappl_job_t*);

JobProcessFn RealJobProcess()
{
    static const auto real =
        reinterpret_cast<JobProcessFn>(dlsym(RTLD_NEXT, "_papplJobProcess"));
    if (!real) {
        fprintf(stderr, "norvane-printer-app: PAPPL has no _papplJobProcess\n");
        abort();
    }
    return real;
}

// A job may still take its turn: pending, not cancelled, and the server not stopping.
bool StillWanted(pappl_job_t* job)
{
    return papplJobGetState(job) == IPP_JSTATE_PENDING && !papplJobIsCanceled(job) &&
           !Stopping() &&
           papplSystemIsRunning(papplPrinterGetSystem(papplJobGetPrinter(job)));
}

// PAPPL keeps a printer's active jobs newest first and starts the first pending one; the
// oldest pending one is the one to print.
void NoteOlderPending(pappl_job_t* job, void* data)
{
    auto** oldest = static_cast<pappl_job_t**>(data);
    if (papplJobGetState(job) == IPP_JSTATE_PENDING && !papplJobIsCanceled(job) &&
        (!*oldest || papplJobGetID(job) < papplJobGetID(*oldest)))
        *oldest = job;
}

pappl_job_t* OldestPendingJob(pappl_printer_t* printer)
{
    pappl_job_t* oldest = nullptr;
    papplPrinterIterateActiveJobs(printer, NoteOlderPending, &oldest, 1, 0);
    return oldest;
}

void NoteKeptJob(pappl_job_t* job, void* data)
{
    ++*static_cast<int*>(data);
    const ipp_jstate_t state = papplJobGetState(job);
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Kept from before the server started again (%s)%s",
                ippEnumString("job-state", state),
                state == IPP_JSTATE_PENDING ? "; it is printed in its turn." : ".");
}

void StartKeptJobs(pappl_printer_t* printer, void*)
{
    int kept = 0;
    papplPrinterIterateActiveJobs(printer, NoteKeptJob, &kept, 1, 0);
    if (kept > 0 && papplPrinterGetState(printer) == IPP_PSTATE_IDLE)
        papplPrinterResume(printer);  // looks for a pending job to start
}

}  // namespace

int ReadActiveJobBound(int num_options, cups_option_t* options, std::string* error)
{
    const char* value = cupsGetOption("max-active-jobs", num_options, options);
    if (!value)
        return 0;
    char* end = nullptr;
    const long bound = strtol(value, &end, 10);
    if (end == value || *end || bound < 1 || bound > 1000000) {
        *error = std::string("max-active-jobs=") + value + ": a number from 1 to 1000000 is needed";
        return -1;
    }
    g_bound = static_cast<int>(bound);
    return 0;
}

int ActiveJobBound()
{
    return g_bound.load();
}

void BoundActiveJobs(pappl_printer_t* printer, void*)
{
    papplPrinterSetMaxActiveJobs(printer, ActiveJobBound());
}

void BoundActiveJobsOnEveryPrinter(pappl_system_t* system)
{
    papplSystemIteratePrinters(system, BoundActiveJobs, nullptr);
}

bool StartJobsKeptAcrossRestart(pappl_system_t* system, void*)
{
    papplSystemIteratePrinters(system, StartKeptJobs, nullptr);
    return false;  // once
}

PrinterTurn::PrinterTurn(pappl_job_t* job)
{
    held_ = g_gate.Holds(papplPrinterGetID(papplJobGetPrinter(job)), papplJobGetID(job));
    if (!held_)
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Started without its printer's turn.");
}

extern "C" void* _papplJobProcess(pappl_job_t* started)
{
    const JobProcessFn real = RealJobProcess();
    // The thread takes the printer's oldest pending job, whichever PAPPL started it for: the
    // job it was started for follows in its turn (every job's end starts the next).
    pappl_job_t* oldest = OldestPendingJob(papplJobGetPrinter(started));
    pappl_job_t* job = oldest ? oldest : started;
    const int printerId = papplPrinterGetID(papplJobGetPrinter(job));
    const int jobId = papplJobGetID(job);
    if (!StillWanted(job)) {
        papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Not started: it is %s.",
                    papplJobIsCanceled(job) ? "cancelled"
                                            : ippEnumString("job-state", papplJobGetState(job)));
        return nullptr;
    }
    switch (g_gate.Enter(printerId, jobId, [job] { return StillWanted(job); })) {
    case JobGate::Entry::kRepeated:
        papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Started a second time: left to the first start.");
        return nullptr;
    case JobGate::Entry::kGaveUp:
        papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Stopped waiting for the printer: it is %s.",
                    ippEnumString("job-state", papplJobGetState(job)));
        return nullptr;
    case JobGate::Entry::kTurn:
        break;
    }
    {
        const StopBlocker running(StopBlocker::kJob);
        // Held, cancelled or stopped between the last look and the turn: it stays as it is.
        if (StillWanted(job))
            real(job);
    }
    g_gate.Leave(printerId, jobId);
    return nullptr;
}
