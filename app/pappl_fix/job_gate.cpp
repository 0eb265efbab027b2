// The job gate: per printer the job holding the turn, the waiting jobs and the jobs let in.
#include "pappl_fix/job_gate.h"

#include <algorithm>
#include <chrono>

namespace {

// Enough to recognise a job started again long after it printed (PAPPL starts a job again
// only while it is still pending, so within a few jobs of its own turn).
constexpr size_t kRememberedJobs = 1024;

}  // namespace

bool JobGate::WasAdmitted(const Printer& printer, int jobId) const
{
    return std::find(printer.admitted.begin(), printer.admitted.end(), jobId) !=
           printer.admitted.end();
}

JobGate::Entry JobGate::Enter(int printerId, int jobId,
                              const std::function<bool()>& stillWanted, int pollMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    Printer& printer = printers_[printerId];
    if (printer.holder == jobId || printer.waiting.count(jobId) || WasAdmitted(printer, jobId))
        return Entry::kRepeated;
    printer.waiting.insert(jobId);
    for (;;) {
        if (printer.holder == 0 && *printer.waiting.begin() == jobId)
            break;
        freed_.wait_for(lock, std::chrono::milliseconds(pollMs));
        if (printer.holder == 0 && *printer.waiting.begin() == jobId)
            break;
        lock.unlock();
        const bool wanted = stillWanted();
        lock.lock();
        if (!wanted) {
            printer.waiting.erase(jobId);
            lock.unlock();
            freed_.notify_all();  // a job of a higher id may go now
            return Entry::kGaveUp;
        }
    }
    printer.waiting.erase(jobId);
    printer.holder = jobId;
    printer.admitted.push_back(jobId);
    if (printer.admitted.size() > kRememberedJobs)
        printer.admitted.pop_front();
    return Entry::kTurn;
}

void JobGate::Leave(int printerId, int jobId)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Printer& printer = printers_[printerId];
        if (printer.holder == jobId)
            printer.holder = 0;
    }
    freed_.notify_all();
}

bool JobGate::Holds(int printerId, int jobId) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = printers_.find(printerId);
    return it != printers_.end() && it->second.holder == jobId;
}
