/*
 * Sets up a throwaway printer and job files on disk, runs the filter on generated pages, and turns
 * the byte stream it writes back into pixels that a test can compare. FilterJob writes its files
 * in its constructor, and Run passes their paths on to RunFilter, which runs the program to its
 * end. RunningFilter starts the same program with a pipe the test keeps open, so input, signals
 * and waits can be interleaved. The page half builds input and computes the expected pixels
 * independently of the filter. The parsing half is a strict decoder in which a broken rule stops
 * the parse with a reason.
 */
#include "filter_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include <gtest/gtest.h>

#include "file_text.h"

namespace pwgtest {

namespace fs = std::filesystem;

// ---- Fixture printers -------------------------------------------------------------------

FixturePrinter::FixturePrinter() {
    static std::atomic<int> counter{0};
    // The process id keeps test processes running side by side apart, and the counter keeps
    // printers within one process apart, giving names such as T1234n0 and T1234n1.
    m_name = "T" + std::to_string(getpid()) + "n" + std::to_string(counter++);
    std::error_code error;
    fs::create_directories(InfDir(), error);
    EXPECT_FALSE(error) << "cannot create " << InfDir();
}

// Removes the whole printer directory, not just inf. The error_code overload keeps a failed
// removal from throwing out of the destructor.
FixturePrinter::~FixturePrinter() {
    std::error_code error;
    fs::remove_all(std::string(ZQ_TEST_ROOT) + m_name, error);
}

// Nothing is put between the root and the name, so ZQ_TEST_ROOT has to end in a slash.
std::string FixturePrinter::InfDir() const { return std::string(ZQ_TEST_ROOT) + m_name + "/inf"; }

void FixturePrinter::WriteFile(const std::string& name, const std::string& content) const {
    EXPECT_TRUE(WriteFileText(InfDir() + "/" + name, content)) << "cannot write " << name;
}

// Leaves a margin of 12 on all four sides: a 595 x 842 A4 gives the values 12, 12, 583 and 830.
std::string ImagingAreaFor(const std::vector<PaperEntry>& papers) {
    std::string text = "# imageable area: left bottom right top\n";
    for (const PaperEntry& p : papers) {
        text += p.name + ":\t12\t12\t" + std::to_string(p.paperWidth - 12) + "\t" +
                std::to_string(p.paperHeight - 12) + "\n";
    }
    return text;
}

std::string PaperDimensionFor(const std::vector<PaperEntry>& papers) {
    std::string text = "# paper size in points\n";
    for (const PaperEntry& p : papers) {
        text += p.name + ":\t" + std::to_string(p.paperWidth) + "\t" +
                std::to_string(p.paperHeight) + "\n";
    }
    return text;
}

// Unlike the two files above, this one carries the pixel size. An A4 entry of 5 x 2 pixels becomes
// "A4:A4 5 2".
std::string PaperInfoFor(const std::vector<PaperEntry>& papers) {
    std::string text = "test printer paper info\n";
    for (const PaperEntry& p : papers) {
        text += p.name + ":" + p.name + " " + std::to_string(p.pixelWidth) + " " +
                std::to_string(p.pixelHeight) + "\n";
    }
    return text;
}

// ---- Running the filter -----------------------------------------------------------------

namespace {

// Waits, a millisecond at a time and at most about a minute, until done() holds.
template <typename Predicate>
bool WaitFor(Predicate done) {
    for (int i = 0; i < 60000; ++i) {
        if (done()) return true;
        usleep(1000);
    }
    // One last look, so that a condition met during the final sleep still counts.
    return done();
}

// The filter's argument vector, and its environment without OWNER and TITLE unless given.
std::vector<std::string> FilterArgv(const std::vector<std::string>& args, ProcessSetup* setup) {
    // A key the caller sets is kept off the unset list, so the result does not depend on which
    // list is applied first. RunFilter holds its own copy of the setup, so the additions do not
    // reach its caller.
    for (const char* key : {"OWNER", "TITLE"}) {
        bool given = false;
        for (const auto& kv : setup->setEnv) given = given || kv.first == key;
        if (!given) setup->unsetEnv.push_back(key);
    }
    std::vector<std::string> argv = {PWGFILTER_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

}  // namespace

ProgramResult RunFilter(const std::vector<std::string>& args, ProcessSetup setup) {
    const std::vector<std::string> argv = FilterArgv(args, &setup);
    return RunProgram(PWGFILTER_BIN, argv, setup);
}

RunningFilter::RunningFilter(const std::vector<std::string>& args, const std::string& dir,
                             const std::vector<std::pair<std::string, std::string>>& setEnv)
    : m_outPath(dir + "/running.out"), m_errPath(dir + "/running.err") {
    signal(SIGPIPE, SIG_IGN);  // a filter that stops reading must not end the test
    int in[2];
    // Close-on-exec keeps the write end out of the filter. If the filter inherited it, its own
    // copy would hold the pipe open and it would never see the end of its input.
    if (pipe2(in, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed";
        return;
    }
    ProcessSetup setup;
    setup.setEnv = setEnv;
    setup.stdinFd = in[0];
    setup.stdoutFile = m_outPath;
    setup.stderrFile = m_errPath;
    const std::vector<std::string> argv = FilterArgv(args, &setup);
    m_pid = StartProgram(PWGFILTER_BIN, argv, setup);
    // The filter must hold the sole read end: once it exits, a write then fails at once instead of
    // blocking on a full pipe.
    close(in[0]);
    m_stdin = in[1];
}

// Ends a filter that was not finished, for instance after a failed assertion, and reaps it. After
// Finish the pid is -1, so a process id that may have been reused is not signalled.
RunningFilter::~RunningFilter() {
    if (m_stdin >= 0) close(m_stdin);
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        WaitProgram(m_pid);
    }
}

// Blocks while the pipe is full and carries on after partial writes. As SIGPIPE is ignored, a
// filter that has gone away shows up here as false.
bool RunningFilter::WriteInput(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(m_stdin, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void RunningFilter::CloseInput() {
    if (m_stdin >= 0) close(m_stdin);
    // Marks the descriptor as closed, so that Finish and the destructor cannot close a number that
    // has since been given to another file.
    m_stdin = -1;
}

// Counts the bytes still in the pipe. Zero means the filter has read them, not that it has
// processed them. The input must still be open: after CloseInput the ioctl fails on each try and
// the wait runs its full minute.
bool RunningFilter::WaitInputDrained() {
    return WaitFor([this] {
        int pending = 0;
        return ioctl(m_stdin, FIONREAD, &pending) == 0 && pending == 0;
    });
}

bool RunningFilter::WaitSigtermCaught() {
    return WaitFor([this] { return ActionOf(m_pid, SIGTERM) == SignalAction::Caught; });
}

bool RunningFilter::WaitSigtermIgnored() {
    return WaitFor([this] { return ActionOf(m_pid, SIGTERM) == SignalAction::Ignored; });
}

bool RunningFilter::WaitOutputSize(size_t n) {
    return WaitFor([this, n] {
        std::error_code error;
        const auto size = fs::file_size(m_outPath, error);
        // An error, such as the output file not existing yet, counts as not there yet.
        return !error && size >= n;
    });
}

// The input is closed first, because a filter waiting for more pages would otherwise not end. The
// files are read after the process has been reaped, when the output is complete.
ProgramResult RunningFilter::Finish() {
    CloseInput();
    ProgramResult result;
    if (m_pid > 0) {
        result = WaitProgram(m_pid);
        m_pid = -1;
    }
    result.out = ReadFileText(m_outPath);
    result.err = ReadFileText(m_errPath);
    return result;
}

FilterJob::FilterJob(const std::vector<PaperEntry>& papers, const std::string& settings) {
    m_printer.WriteFile("ImagingArea", ImagingAreaFor(papers));
    m_printer.WriteFile("PaperDimension", PaperDimensionFor(papers));
    m_scratch.Write("settings.rc", "[" + m_printer.Name() + "]\n" + settings);
    m_scratch.Write("paper.inf", PaperInfoFor(papers));
    fs::create_directory(TmpDir());
}

std::vector<std::string> FilterJob::Args() const {
    return {"-pi", m_scratch.File("paper.inf"), "-rc", m_scratch.File("settings.rc")};
}

const char* RouteName(InputRoute route) {
    switch (route) {
        case InputRoute::Pipe: return "pipe";
        case InputRoute::File: return "file";
        case InputRoute::FileReadAhead: return "file read ahead";
    }
    return "?";
}

ProgramResult FilterJob::Run(const std::string& input, ProcessSetup setup, InputRoute route) const {
    bool tmpdirGiven = false;
    for (const auto& kv : setup.setEnv) tmpdirGiven = tmpdirGiven || kv.first == "TMPDIR";
    // A caller that unsets TMPDIR also counts as having decided, so a run without the variable
    // stays possible.
    for (const auto& key : setup.unsetEnv) tmpdirGiven = tmpdirGiven || key == "TMPDIR";
    if (!tmpdirGiven) setup.setEnv.emplace_back("TMPDIR", TmpDir());
    if (route == InputRoute::Pipe) {
        setup.input = input;
        return RunFilter(Args(), setup);
    }
    m_scratch.Write("input.ppm", input);
    // Set to "0" explicitly for the plain file route, so that a value inherited from the
    // surrounding environment does not choose the route.
    setup.setEnv.emplace_back("ZQ_READ_AHEAD", route == InputRoute::FileReadAhead ? "1" : "0");
    std::vector<std::string> args = Args();
    args.push_back(m_scratch.File("input.ppm"));
    return RunFilter(args, setup);
}

// ---- Pages ------------------------------------------------------------------------------

Page SolidPage(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    Page page{width, height, {}};
    page.rgb.resize(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < page.rgb.size(); i += 3) {
        page.rgb[i] = r;
        page.rgb[i + 1] = g;
        page.rgb[i + 2] = b;
    }
    return page;
}

// The seed determines the page, so a failing case can be repeated. Adding, removing or reordering
// rng() calls changes the page for a given seed.
Page RandomPage(int width, int height, uint32_t seed) {
    std::mt19937 rng(seed);
    Page page = SolidPage(width, height, 255, 255, 255);
    const uint8_t palette[4][3] = {{255, 255, 255}, {0, 0, 0}, {200, 100, 50}, {10, 20, 30}};
    for (int y = 0; y < height; ++y) {
        // The first line has no predecessor to copy. Repeats can follow one another, which gives
        // groups of more than two equal lines.
        if (y > 0 && rng() % 4 == 0) {  // a repeated line
            std::memcpy(page.Pixel(0, y), page.Pixel(0, y - 1), static_cast<size_t>(width) * 3);
            continue;
        }
        int x = 0;
        while (x < width) {
            // Two times in three the length is 1 to 6, otherwise 1 to 300. The long ones can
            // exceed the 128 pixels that one control byte covers, so on wide pages the encoder has
            // to split them.
            const int length = 1 + static_cast<int>(rng() % (rng() % 3 == 0 ? 300 : 6));
            const bool run = rng() % 2 == 0;
            const uint8_t* colour = palette[rng() % 4];
            for (int k = 0; k < length && x < width; ++k, ++x) {
                uint8_t* p = page.Pixel(x, y);
                if (run) {
                    std::memcpy(p, colour, 3);
                } else {
                    p[0] = static_cast<uint8_t>(rng());
                    p[1] = static_cast<uint8_t>(rng());
                    p[2] = static_cast<uint8_t>(rng());
                }
            }
        }
    }
    return page;
}

std::string Ppm(const Page& page) {
    std::string text = "P6\n" + std::to_string(page.width) + " " + std::to_string(page.height) +
                       "\n255\n";
    text.append(reinterpret_cast<const char*>(page.rgb.data()), page.rgb.size());
    return text;
}

// The weights are scaled by 2^56, so the top byte of the sum is the integer part. They add up to
// 2^56 - 3, so equal channels come out one lower: white (255, 255, 255) gives 254 and 10 gives 9,
// while 0 stays 0. The sum stays below 2^64.
uint8_t GrayOf(uint8_t r, uint8_t g, uint8_t b) {
    const uint64_t sum = r * 21617278211378380ull + g * 42513980482377480ull +
                         b * 7926335344172073ull;
    return static_cast<uint8_t>(sum >> 56);
}

std::vector<uint8_t> ExpectedPixels(const Page& page, bool gray, bool turned) {
    const int pixelSize = gray ? 1 : 3;
    std::vector<uint8_t> out(static_cast<size_t>(page.width) * page.height * pixelSize);
    size_t k = 0;
    for (int y = 0; y < page.height; ++y) {
        // Turning mirrors both axes but keeps the byte order within a pixel. On a turned 5 x 2
        // page, output pixel (0, 0) comes from (4, 1).
        const int sy = turned ? page.height - 1 - y : y;
        for (int x = 0; x < page.width; ++x) {
            const int sx = turned ? page.width - 1 - x : x;
            const uint8_t* p = &page.rgb[(static_cast<size_t>(sy) * page.width + sx) * 3];
            if (gray) {
                out[k++] = GrayOf(p[0], p[1], p[2]);
            } else {
                out[k++] = p[0];
                out[k++] = p[1];
                out[k++] = p[2];
            }
        }
    }
    return out;
}

// ---- Reading a job ----------------------------------------------------------------------

const std::string kUel = "\x1b%-12345X";
const std::string kEnterPwg = "@PJL ENTER LANGUAGE=PWGRASTER\n";

uint32_t BigEndian32(const std::string& bytes, size_t offset) {
    uint32_t value = 0;
    // The cast stops bytes of 0x80 and above from being sign-extended where char is signed. The
    // caller ensures that four bytes exist at offset.
    for (size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<uint8_t>(bytes[offset + i]);
    return value;
}

namespace {

constexpr size_t kHeaderSize = 1796;

bool Fail(std::string* error, const std::string& reason) {
    if (error != nullptr) *error = reason;
    return false;
}

// Fills count pixels of pixelSize bytes at out with the one pixel at pixel.
void FillPixels(uint8_t* out, const char* pixel, uint32_t count, uint32_t pixelSize) {
    if (pixelSize == 1) {
        std::memset(out, static_cast<uint8_t>(*pixel), count);
        return;
    }
    std::memcpy(out, pixel, pixelSize);
    const size_t total = static_cast<size_t>(count) * pixelSize;
    // Doubles the filled part on each pass, so source and target do not overlap. Five 3-byte
    // pixels fill up as 3, 6, 12, then 15 bytes. The count must be at least 1, since the first
    // pixel is written regardless.
    for (size_t done = pixelSize; done < total; done *= 2)
        std::memcpy(out + done, out, std::min(done, total - done));
}

// Decodes one page's compressed lines starting at pos: into page->pixels when keepPixels,
// else only walks them (every rule is still checked, nothing is stored).
bool DecodeLines(const std::string& bytes, size_t* pos, RasterPage* page, std::string* error,
                 bool keepPixels) {
    const uint32_t pixelSize = page->bitsPerPixel / 8;
    // Takes whole-byte pixels and lines without padding; the offsets below rely on both. A depth
    // under 8 bits gives a pixel size of 0 and is refused.
    if (pixelSize == 0 || page->bytesPerLine != page->width * pixelSize) {
        return Fail(error, "unexpected pixel layout");
    }
    if (keepPixels) page->pixels.resize(static_cast<size_t>(page->height) * page->bytesPerLine);
    uint32_t y = 0;
    while (y < page->height) {
        if (*pos >= bytes.size()) return Fail(error, "raster ends early");
        // The byte stores the number of repeats after the first line: 0 is a single line, 255 a
        // group of 256.
        const uint32_t repeat = static_cast<uint8_t>(bytes[(*pos)++]) + 1u;
        if (y + repeat > page->height) return Fail(error, "line group beyond the page");
        uint8_t* line = keepPixels ? &page->pixels[static_cast<size_t>(y) * page->bytesPerLine]
                                   : nullptr;
        uint32_t x = 0;
        while (x < page->width) {
            if (*pos >= bytes.size()) return Fail(error, "line ends early");
            const uint32_t control = static_cast<uint8_t>(bytes[(*pos)++]);
            // 128 lies between runs (0 to 127) and literal segments (129 to 255).
            if (control == 128) return Fail(error, "control byte 128");
            const bool run = control < 128;
            // Control 4 is one stored pixel shown 5 times, and control 254 is 3 pixels stored one
            // after the other. Runs cover 1 to 128 pixels, literal segments 2 to 128.
            const uint32_t count = run ? control + 1 : 257 - control;
            if (x + count > page->width) return Fail(error, "segment beyond the line");
            const uint32_t stored = run ? 1 : count;
            if (*pos + stored * pixelSize > bytes.size()) return Fail(error, "pixels missing");
            if (line && run) {
                FillPixels(line + x * pixelSize, bytes.data() + *pos, count, pixelSize);
            } else if (line) {
                std::memcpy(line + x * pixelSize, bytes.data() + *pos, count * pixelSize);
            }
            *pos += stored * pixelSize;
            x += count;
        }
        // A group holds one compressed line, so its repeats are copied from the decoded one.
        // Without a pixel buffer the loop does not run.
        for (uint32_t k = 1; line && k < repeat; ++k)
            std::memcpy(line + static_cast<size_t>(k) * page->bytesPerLine, line,
                        page->bytesPerLine);
        y += repeat;
    }
    return true;
}

// Clears the job first. On failure the job keeps the header and the pages decoded before the
// fault, so callers must check the result before using it.
bool SplitJob(const std::string& bytes, Job* job, std::string* error, bool keepPixels) {
    *job = Job{};
    // Searching backwards from position 0 can match there alone, which makes this a prefix test.
    if (bytes.rfind(kUel, 0) != 0) return Fail(error, "no UEL at the start");
    const size_t enter = bytes.find(kEnterPwg);
    if (enter == std::string::npos) return Fail(error, "no ENTER LANGUAGE line");
    size_t pos = enter + kEnterPwg.size();
    job->pjlHeader = bytes.substr(0, pos);
    if (bytes.compare(pos, 4, "RaS2") != 0) return Fail(error, "no sync word");
    pos += 4;
    // The explicit length keeps the zero byte in the comparison. Anything that does not start like
    // a page header ends the loop and lands in the trailer, so a damaged header is not reported
    // here; tests notice it by comparing the trailer. A job without pages parses successfully.
    while (pos + 10 <= bytes.size() && bytes.compare(pos, 10, std::string("PwgRaster\0", 10)) == 0) {
        if (pos + kHeaderSize > bytes.size()) return Fail(error, "page header cut");
        RasterPage page;
        page.offset = pos;
        page.header = bytes.substr(pos, kHeaderSize);
        page.width = BigEndian32(page.header, 372);
        page.height = BigEndian32(page.header, 376);
        page.bitsPerPixel = BigEndian32(page.header, 388);
        page.bytesPerLine = BigEndian32(page.header, 392);
        page.colorSpace = BigEndian32(page.header, 400);
        pos += kHeaderSize;
        // Moves pos past the page's last line, where the next header or the trailer has to begin.
        if (!DecodeLines(bytes, &pos, &page, error, keepPixels)) return false;
        job->pages.push_back(std::move(page));
    }
    job->trailer = bytes.substr(pos);
    return true;
}

}  // namespace

bool ParseJob(const std::string& bytes, Job* job, std::string* error) {
    return SplitJob(bytes, job, error, true);
}

bool ParseJobLayout(const std::string& bytes, Job* job, std::string* error) {
    return SplitJob(bytes, job, error, false);
}

}  // namespace pwgtest
