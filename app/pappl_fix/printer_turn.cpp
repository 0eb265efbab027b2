// The printer's turn: a flag per printer under one mutex, and the printer's recent job ids.
#include "pappl_fix/printer_turn.h"

#include "job/job_output.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace {

struct PrinterSlot {
    bool busy = false;
    int jobId = 0;           // the job that holds the turn
    std::deque<int> recent;  // jobs that had a turn, newest last
};

// Enough to recognise a job that PAPPL starts again right after (or while) it ran.
constexpr size_t kRecentJobs = 64;
// How often a waiting job looks whether it was cancelled.
constexpr auto kCancelPoll = std::chrono::milliseconds(200);

std::mutex g_mutex;
std::condition_variable g_turnFreed;
std::map<int, PrinterSlot> g_slots;

}  // namespace

void KeepOneActiveJob(pappl_printer_t* printer, void*)
{
    papplPrinterSetMaxActiveJobs(printer, 1);
}

void KeepOneActiveJobOnEveryPrinter(pappl_system_t* system)
{
    papplSystemIteratePrinters(system, KeepOneActiveJob, nullptr);
}

namespace {

void NoteKeptJob(pappl_job_t* job, void* data)
{
    ++*static_cast<int*>(data);
    const ipp_jstate_t state = papplJobGetState(job);
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Kept from before the server started again (%s)%s",
                ippEnumString("job-state", state),
                state == IPP_JSTATE_PENDING ? "; it is printed now." : ".");
}

void StartKeptJobs(pappl_printer_t* printer, void*)
{
    int kept = 0;
    papplPrinterIterateActiveJobs(printer, NoteKeptJob, &kept, 1, 0);
    if (kept > 0 && papplPrinterGetState(printer) == IPP_PSTATE_IDLE)
        papplPrinterResume(printer);  // looks for a pending job to start
}

}  // namespace

bool StartJobsKeptAcrossRestart(pappl_system_t* system, void*)
{
    papplSystemIteratePrinters(system, StartKeptJobs, nullptr);
    return false;  // once
}

PrinterTurn::PrinterTurn(pappl_job_t* job)
{
    printerId_ = papplPrinterGetID(papplJobGetPrinter(job));
    const int jobId = papplJobGetID(job);
    std::unique_lock<std::mutex> lock(g_mutex);
    PrinterSlot& slot = g_slots[printerId_];
    repeated_ = (slot.busy && slot.jobId == jobId) ||
                std::find(slot.recent.begin(), slot.recent.end(), jobId) != slot.recent.end();
    if (repeated_) {
        ReportJobError(job, "The job was started a second time; its output on the printer "
                            "may be missing or incomplete.");
    } else if (papplJobGetTimeCompleted(job) != 0) {
        // Cancelled while PAPPL was starting it: PAPPL marks it ended and then starts it all
        // the same. It ends as cancelled without printing.
        lock.unlock();
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Cancelled before it started.");
        papplJobCancel(job);
        return;
    } else if (slot.busy) {
        papplLogJob(job, PAPPL_LOGLEVEL_WARN,
                    "Job %d of this printer is still printing; this job waits for it.",
                    slot.jobId);
    }
    while (slot.busy) {
        if (papplJobIsCanceled(job))
            return;
        g_turnFreed.wait_for(lock, kCancelPoll);
    }
    slot.busy = true;
    slot.jobId = jobId;
    if (!repeated_) {
        slot.recent.push_back(jobId);
        if (slot.recent.size() > kRecentJobs)
            slot.recent.pop_front();
    }
    held_ = true;
}

PrinterTurn::~PrinterTurn()
{
    if (!held_)
        return;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_slots[printerId_].busy = false;
    }
    g_turnFreed.notify_all();
}
