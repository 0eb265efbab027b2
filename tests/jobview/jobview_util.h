// Helpers of the job viewer's tests: small jobs written byte by byte, PNG files read back
// with libpng, and the virtual printer run as a process of its own.
//
//   jobviewtest::VirtualPrinter printer(dir.Path());   // zqjobview --listen 127.0.0.1:0
//   printer.Send(job);
//   std::string line = printer.WaitForLog("job-0001 ");
#ifndef ZQ_TEST_JOBVIEW_UTIL_H
#define ZQ_TEST_JOBVIEW_UTIL_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "reference_encoder_util.h"
#include "run_program.h"

namespace jobviewtest {

// ---- Jobs written byte by byte ----------------------------------------------------------

extern const std::string kUel;
// A job header as the filter writes it for A4, colour or gray, one-sided, up to "RaS2".
std::string PjlHeader(bool gray = true);
// Page headers: ReferencePageHeader and SetHeaderField (reference_encoder_util.h).
// UEL, "@PJL EOJ NAME=" with the title when it is not empty, UEL.
std::string EndOfJob(const std::string& title = "");

// ---- Pictures ---------------------------------------------------------------------------

struct Png {
    uint32_t width = 0;
    uint32_t height = 0;
    int channels = 0;             // 1 gray, 3 RGB, as the file stores it
    std::vector<uint8_t> pixels;  // as stored, 8 bits per channel
};
// Reads a PNG file with libpng; false with a failure added to the test when it cannot.
bool ReadPng(const std::string& path, Png* png);

// ---- Running zqjobview ------------------------------------------------------------------

ProgramResult RunJobview(const std::vector<std::string>& args, const std::string& input = "");

// zqjobview --listen 127.0.0.1:0 --store <dir>, its log in <dir>.log; stopped with SIGTERM
// by its process id when the object goes.
class VirtualPrinter {
public:
    explicit VirtualPrinter(const std::string& storeDir,
                            const std::vector<std::string>& extraArgs = {});
    ~VirtualPrinter();
    VirtualPrinter(const VirtualPrinter&) = delete;
    VirtualPrinter& operator=(const VirtualPrinter&) = delete;

    int Port() const { return m_port; }
    pid_t Pid() const { return m_pid; }
    std::string Uri() const { return "socket://127.0.0.1:" + std::to_string(m_port); }
    // Connects, sends the bytes, closes the sending side and waits until the printer closes.
    bool Send(const std::string& bytes) const;
    // The first log line that starts with the prefix, waiting up to `seconds`; "" if none.
    std::string WaitForLog(const std::string& prefix, double seconds = 30) const;
    std::string Log() const;
    // SIGTERM, then waits; the exit status (-1 when it had to be killed).
    int Stop();

private:
    std::string m_log;
    pid_t m_pid = -1;
    int m_port = 0;
};

}  // namespace jobviewtest

#endif  // ZQ_TEST_JOBVIEW_UTIL_H
