// One job of a printer at a time, in order. PAPPL 1.3.1 (job.c, _papplPrinterCheckJobs) looks
// at the printer's processing job without its lock and starts a thread for the first pending
// job, which the thread marks processing only later: two calls close together start the same
// job twice, or the next job while the previous one still holds the device. The application
// provides PAPPL's _papplJobProcess (the job thread's function): the job passes the job gate
// (job_gate.h) before PAPPL opens the device or touches the printer, and a second start of a
// job ends there. A held job, a job waiting for its document and an upload in progress have
// no thread, so they never hold a printer's turn.
#ifndef NORVANE_APP_PRINTER_TURN_H
#define NORVANE_APP_PRINTER_TURN_H

#include <pappl/pappl.h>

#include <string>

// The most active (pending, held, printing) jobs a printer keeps: beyond them a new job is
// answered server-error-busy.
constexpr int kDefaultActiveJobBound = 1000;

// Reads the server option max-active-jobs (1 or more; default kDefaultActiveJobBound).
// 0, or -1 with *error set.
int ReadActiveJobBound(int num_options, cups_option_t* options, std::string* error);

// The bound in force.
int ActiveJobBound();

// PAPPL's create callback: the new printer takes up to ActiveJobBound() jobs.
void BoundActiveJobs(pappl_printer_t* printer, void* data);
// The same for every printer of the system (those loaded from the state file).
void BoundActiveJobsOnEveryPrinter(pappl_system_t* system);

// PAPPL 1.3.1 keeps a printer's unfinished jobs across a restart but starts none of them.
// A timer callback for the first turn of the main loop: logs each such job and starts the
// pending ones on idle printers.
bool StartJobsKeptAcrossRestart(pappl_system_t* system, void* data);

// Inside a job's processing: the printer's turn that the job took before PAPPL started it.
class PrinterTurn {
public:
    explicit PrinterTurn(pappl_job_t* job);
    PrinterTurn(const PrinterTurn&) = delete;
    PrinterTurn& operator=(const PrinterTurn&) = delete;

    // True when the job holds its printer's turn (always, for a job PAPPL started).
    bool Held() const { return held_; }
    // Kept for the callers: a second start of a job never gets as far as a PrinterTurn.
    bool Repeated() const { return false; }

private:
    bool held_ = false;
};

#endif  // NORVANE_APP_PRINTER_TURN_H
