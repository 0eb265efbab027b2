// Jobs of one printer print in the order they were submitted.
//
// PAPPL 1.3.1 keeps a printer's active jobs sorted newest first and starts the first pending
// one it finds there, so jobs that wait together (behind a long job, or while the printer is
// paused) print newest first. The application supplies cupsArrayNew3 for the process (the
// definition in job_order.cpp comes before libcups's in the symbol lookup) and gives the
// active-jobs list of every printer PAPPL creates an oldest-first order; every other array
// is made by libcups unchanged.
#ifndef NORVANE_JOB_ORDER_H
#define NORVANE_JOB_ORDER_H

// Makes sure this file's cupsArrayNew3 is the one the process uses; main calls it once.
// Returns false (and writes why to standard error) when libcups's own cannot be found.
bool InstallJobOrder();

#endif  // NORVANE_JOB_ORDER_H
