// Starting pwgfilter on a PPM stream, and the collated copies of a finished printer job.
// The printer application uses these on their own: it writes the pages it decodes as binary
// PPM ("P6", 8 bits, RGB) or, gray, binary PGM ("P5", 8 bits), exactly the paper's raster
// size, into the pipe.
#ifndef ZQDRIVER_PWGFILTER_PROCESS_H
#define ZQDRIVER_PWGFILTER_PROCESS_H

#include <csignal>
#include <cstddef>
#include <string>

#include "child_process.h"
#include "tool_paths.h"

namespace zqdriver {

struct PwgfilterJob {
    std::string paperInfoPath;  // -pi
    std::string settingsPath;   // -rc (a JobSettingsFile)
    std::string owner;          // OWNER ("" leaves it unset)
    std::string title;          // TITLE ("" leaves it unset)
    std::string tmpDir;         // TMPDIR for pwgfilter's spool files ("" keeps the parent's)
    int inputFd = -1;           // the PPM pages (pwgfilter's standard input)
    int outputFd = -1;          // the printer job (pwgfilter's standard output)
    int errorFd = 2;            // pwgfilter's messages
};

// Starts pwgfilter -pi <paperInfoPath> -rc <settingsPath>. 0, or -1 with *error set.
// The caller closes its copies of inputFd's read end and outputFd after the start.
int StartPwgfilter(const ToolPaths& tools, const PwgfilterJob& job, ChildProcess* child,
                   std::string* error);

// The header of one binary PPM page, or of a binary PGM page when gray.
std::string PpmHeader(int width, int height, bool gray = false);

// Reads one complete printer job (PJL header, "RaS2", pages, PJL end of job) from inFd and
// writes it to outFd with its pages repeated `copies` times between the one header and the
// one end of job: collated copies without rendering or encoding again. The pages are kept
// in a temporary file in tmpDir ("" = $TMPDIR or /tmp) that is removed on return. When
// the printer turns duplex back sides (sidesPerSheet 2) and a copy has an odd number of
// pages, a white page ends each copy but the last, so every copy starts on a new sheet.
// A cancelled job (*cancelled set when the input ends), or one that cannot be split into
// pages, is written once as it came. bySheet repeats every sheet (sidesPerSheet pages)
// instead of the whole job: uncollated two-sided copies [1|2] [1|2] [3|4] [3|4], an odd last
// page with a white back side on all but its last copy. Returns the number of pages
// written (white pages not counted), or -1 with *error set.
long WriteCollatedCopies(int inFd, int outFd, int copies, int sidesPerSheet,
                         const std::string& tmpDir, std::string* error,
                         const volatile sig_atomic_t* cancelled = nullptr, bool bySheet = false);

}  // namespace zqdriver

#endif  // ZQDRIVER_PWGFILTER_PROCESS_H
