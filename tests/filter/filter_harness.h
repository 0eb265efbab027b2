// Running the real pwgfilter (the test-root variant) on fixture printers, and reading its job.
//
//   pwgtest::FilterJob job({{"A4", 5, 2, 595, 842}}, "ZQMonoColor=Mono\n");
//   ProgramResult r = job.Run(pwgtest::Ppm(page));
//   pwgtest::Job parsed;  ASSERT_TRUE(pwgtest::ParseJob(r.out, &parsed));
//
// A FilterJob owns a fixture printer under the test install root (ZQ_TEST_ROOT/<name>/inf/
// with ImagingArea and PaperDimension), a scratch directory with the settings file and the
// paper info file, and a directory passed as TMPDIR. Everything is removed afterwards.
// Programs run through the test support library (run_program.h).
#ifndef PWGFILTER_TEST_FILTER_HARNESS_H
#define PWGFILTER_TEST_FILTER_HARNESS_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "run_program.h"
#include "temp_dir.h"

namespace pwgtest {

// Names a parameterised case after its `name` field, for INSTANTIATE_TEST_SUITE_P.
struct CaseName {
    template <typename ParamInfo>
    std::string operator()(const ParamInfo& info) const { return info.param.name; }
};

// ---- Fixture printers and jobs ----------------------------------------------------------

struct PaperEntry {
    std::string name;     // PageSize value name
    int pixelWidth;       // paper info file
    int pixelHeight;
    int paperWidth;       // PaperDimension file
    int paperHeight;
};

// A printer directory under the test install root, removed when the object goes.
class FixturePrinter {
public:
    FixturePrinter();
    ~FixturePrinter();
    FixturePrinter(const FixturePrinter&) = delete;
    FixturePrinter& operator=(const FixturePrinter&) = delete;
    const std::string& Name() const { return m_name; }
    std::string InfDir() const;
    void WriteFile(const std::string& name, const std::string& content) const;

private:
    std::string m_name;
};

std::string ImagingAreaFor(const std::vector<PaperEntry>& papers);
std::string PaperDimensionFor(const std::vector<PaperEntry>& papers);
std::string PaperInfoFor(const std::vector<PaperEntry>& papers);

// ---- Running the filter -----------------------------------------------------------------

// Runs the filter with the arguments after argument 0. OWNER and TITLE are taken out of its
// environment unless setup.setEnv gives them.
ProgramResult RunFilter(const std::vector<std::string>& args, ProcessSetup setup = {});

// A filter left running, fed through a pipe; its standard output and standard error go to
// files in `dir`. For tests that signal it while it works.
class RunningFilter {
public:
    RunningFilter(const std::vector<std::string>& args, const std::string& dir,
                  const std::vector<std::pair<std::string, std::string>>& setEnv = {});
    ~RunningFilter();
    RunningFilter(const RunningFilter&) = delete;
    RunningFilter& operator=(const RunningFilter&) = delete;

    pid_t Pid() const { return m_pid; }
    bool WriteInput(const std::string& bytes);
    void CloseInput();
    // Waits (bounded) until the filter has taken every byte written so far off the pipe.
    bool WaitInputDrained();
    // Waits (bounded) until the filter's SIGTERM disposition is caught / ignored.
    bool WaitSigtermCaught();
    bool WaitSigtermIgnored();
    // Waits (bounded) until standard output holds at least n bytes.
    bool WaitOutputSize(size_t n);
    // Waits for the process to end; its status, signal, output and standard error.
    ProgramResult Finish();

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    std::string m_outPath;
    std::string m_errPath;
};

// How FilterJob::Run hands the input to the filter: through a pipe on standard input, or as
// a file named on the command line, read with or without the read-ahead helper thread.
enum class InputRoute { Pipe, File, FileReadAhead };
const char* RouteName(InputRoute route);
constexpr InputRoute kInputRoutes[] = {InputRoute::Pipe, InputRoute::File, InputRoute::FileReadAhead};

// A settings file, a paper info file and a fixture printer for the given papers.
class FilterJob {
public:
    // settings: key=value lines after the section header (the printer's name).
    FilterJob(const std::vector<PaperEntry>& papers, const std::string& settings);
    std::vector<std::string> Args() const;  // -pi <paper info> -rc <settings>
    // Runs the filter on the input, with TMPDIR set to TmpDir() unless setup names it.
    ProgramResult Run(const std::string& input, ProcessSetup setup = {},
                      InputRoute route = InputRoute::Pipe) const;
    const TempDir& Scratch() const { return m_scratch; }
    const FixturePrinter& Printer() const { return m_printer; }
    // The directory passed as TMPDIR; the filter leaves nothing in it.
    std::string TmpDir() const { return m_scratch.File("tmp"); }

private:
    FixturePrinter m_printer;
    TempDir m_scratch;
};

// ---- Pages ------------------------------------------------------------------------------

struct Page {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3 bytes
    uint8_t* Pixel(int x, int y) { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

Page SolidPage(int width, int height, uint8_t r, uint8_t g, uint8_t b);
// Random pixels with runs and repeated lines, so every segment kind of the encoding occurs.
Page RandomPage(int width, int height, uint32_t seed);
// The page as a binary PPM: "P6\n<w> <h>\n255\n" and the raster.
std::string Ppm(const Page& page);

// 8-bit gray of an RGB pixel, the integer part of 0.30 R + 0.59 G + 0.11 B with the nearest
// double weights, computed exactly.
uint8_t GrayOf(uint8_t r, uint8_t g, uint8_t b);
// The pixels the printer should receive for a page: gray or colour, turned by 180 degrees
// or not.
std::vector<uint8_t> ExpectedPixels(const Page& page, bool gray, bool turned);

// ---- Reading a job ----------------------------------------------------------------------

extern const std::string kUel;
extern const std::string kEnterPwg;  // "@PJL ENTER LANGUAGE=PWGRASTER\n"

struct RasterPage {
    size_t offset = 0;             // where the page header starts in the job
    std::string header;            // the 1796-byte page header
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitsPerPixel = 0;
    uint32_t bytesPerLine = 0;
    uint32_t colorSpace = 0;
    std::vector<uint8_t> pixels;   // height * bytesPerLine bytes, decoded
};

struct Job {
    std::string pjlHeader;   // up to and including "@PJL ENTER LANGUAGE=PWGRASTER\n"
    std::vector<RasterPage> pages;
    std::string trailer;     // everything after the last page: the end of job
};

// Splits and decodes a job. False (with a reason) when it is not well formed.
bool ParseJob(const std::string& bytes, Job* job, std::string* error = nullptr);
// As ParseJob, checking every line group but keeping no pixels (each page's pixels empty).
bool ParseJobLayout(const std::string& bytes, Job* job, std::string* error = nullptr);

uint32_t BigEndian32(const std::string& bytes, size_t offset);

}  // namespace pwgtest

#endif  // PWGFILTER_TEST_FILTER_HARNESS_H
