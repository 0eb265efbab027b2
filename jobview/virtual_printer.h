// A virtual printer for trying a queue without the hardware: it accepts AppSocket (raw TCP)
// connections as the printer does, one job per connection, stores each job in a directory,
// checks it and writes its pictures, and logs one line per job. SIGTERM or SIGINT stop it
// (a job being received is stored and checked first).
//
// For job N the directory gets job-000N.prn (the bytes received), job-000N.txt (the job in
// words and the check's result), job-000N-sheet.png (the contact sheet) and job-000N/
// (one PNG per page). Numbers go on from the highest one in the directory.
#ifndef ZQ_JOBVIEW_VIRTUAL_PRINTER_H
#define ZQ_JOBVIEW_VIRTUAL_PRINTER_H

#include <cstdio>
#include <string>

#include "job_review.h"

namespace jobview {

struct PrinterOptions {
    std::string listen = "127.0.0.1:9100";  // [HOST:]PORT; a bare port is on loopback
    std::string storeDir;
    ReviewOptions review;                   // binding and as-sent; the paths are set per job
    bool pictures = true;
};

// Runs until SIGTERM or SIGINT. The first log line names the address it listens on (with
// the port the system chose for port 0). 0 after a signal, 2 when it cannot start.
int RunVirtualPrinter(const PrinterOptions& options, FILE* log);

}  // namespace jobview

#endif  // ZQ_JOBVIEW_VIRTUAL_PRINTER_H
