// One job of a printer at a time. PAPPL 1.3.1 can start a printer's next job (or the same
// job a second time) while a job is still printing, and its finishing job then closes the
// device that the other one writes to. The application keeps PAPPL to one active job per
// printer, and every job holds its printer's turn for as long as it runs in the
// application, whatever PAPPL does.
#ifndef NORVANE_APP_PRINTER_TURN_H
#define NORVANE_APP_PRINTER_TURN_H

#include <pappl/pappl.h>

// PAPPL's create callback: the new printer takes one job at a time (later requests are
// answered server-error-busy until the job has ended).
void KeepOneActiveJob(pappl_printer_t* printer, void* data);
// The same for every printer of the system (those loaded from the state file).
void KeepOneActiveJobOnEveryPrinter(pappl_system_t* system);

// PAPPL 1.3.1 keeps a printer's unfinished jobs across a restart but starts none of them,
// and with one active job allowed such a job would keep the printer from taking any other.
// A timer callback for the first turn of the main loop: logs each such job and starts the
// pending ones on idle printers.
bool StartJobsKeptAcrossRestart(pappl_system_t* system, void* data);

// The printer's turn for one job, held from the job's start to its end.
class PrinterTurn {
public:
    // Waits until no other job of the same printer runs in the application. Gives up
    // when the job is cancelled meanwhile or was cancelled before PAPPL started it
    // (Held() false).
    explicit PrinterTurn(pappl_job_t* job);
    ~PrinterTurn();
    PrinterTurn(const PrinterTurn&) = delete;
    PrinterTurn& operator=(const PrinterTurn&) = delete;

    bool Held() const { return held_; }
    // PAPPL started this job once before (after it had begun printing, or even ended): it
    // is not printed again, and it ends as aborted with a reason, since PAPPL's second start
    // can have emptied its output on a file: device.
    bool Repeated() const { return repeated_; }

private:
    int printerId_ = 0;
    bool held_ = false;
    bool repeated_ = false;
};

#endif  // NORVANE_APP_PRINTER_TURN_H
