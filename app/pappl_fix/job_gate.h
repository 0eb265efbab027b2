// The gate every job passes before it may touch its printer: one job of a printer at a time,
// the waiting ones in job-id order, and each job once. It knows nothing of PAPPL (the jobs are
// numbers), so that two threads can be set against it in a test; printer_turn.h puts it in
// front of PAPPL's job start.
#ifndef NORVANE_APP_JOB_GATE_H
#define NORVANE_APP_JOB_GATE_H

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>

class JobGate {
public:
    enum class Entry {
        kTurn,      // the job holds its printer's turn: it must call Leave
        kRepeated,  // the job was let in before (or waits already): this start must end here
        kGaveUp,    // stillWanted() turned false while the job waited
    };

    // Waits until no other job of the printer holds the turn and no job of a lower id waits
    // for it, looking at stillWanted() (a held or cancelled job, a server stopping) about
    // every pollMs milliseconds meanwhile; stillWanted() is called without the gate's lock.
    Entry Enter(int printerId, int jobId, const std::function<bool()>& stillWanted,
                int pollMs = 200);
    // Gives the turn back; the next waiting job goes on.
    void Leave(int printerId, int jobId);
    // True while the job holds its printer's turn.
    bool Holds(int printerId, int jobId) const;

private:
    struct Printer {
        int holder = 0;             // the job that holds the turn, 0 for none
        std::set<int> waiting;      // jobs waiting for the turn
        std::deque<int> admitted;   // jobs let in, newest last (a bounded memory)
    };
    bool WasAdmitted(const Printer& printer, int jobId) const;

    mutable std::mutex mutex_;
    std::condition_variable freed_;
    std::map<int, Printer> printers_;
};

#endif  // NORVANE_APP_JOB_GATE_H
