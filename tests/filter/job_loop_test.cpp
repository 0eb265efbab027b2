// The job loop through the real program: pages, the end of the input, failures and statuses.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filter.h"
#include "filter_harness.h"
#include "stage_util.h"

namespace {

using pwgtest::FilterJob;
using pwgtest::Job;
using pwgtest::Page;
using pwgtest::PaperEntry;

constexpr int kWidth = 7;
constexpr int kHeight = 3;
const std::vector<PaperEntry> kPapers = {{"A4", kWidth, kHeight, 595, 842}};
const std::string kReady = "INFO: The printer is ready to print.\n";
const std::string kPrintPhase = "Error: error occurred at print phase !!\n";
const std::string kEndOfJob = pwgtest::kUel + pwgtest::kUel;

Page PageNumber(int n) { return pwgtest::RandomPage(kWidth, kHeight, 100 + n); }

std::string Pages(int count) {
    std::string input;
    for (int i = 1; i <= count; ++i) input += pwgtest::Ppm(PageNumber(i));
    return input;
}

Job Parse(const ProgramResult& r) {
    Job job;
    std::string error;
    EXPECT_TRUE(pwgtest::ParseJob(r.out, &job, &error)) << error;
    return job;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(JobLoop, PrintsEveryPageInOneJob) {
    FilterJob job(kPapers, "ZQMonoColor=FullColor\n");
    const ProgramResult r = job.Run(Pages(3));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, kReady);
    const Job parsed = Parse(r);
    ASSERT_EQ(parsed.pages.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(parsed.pages[i].pixels, pwgtest::ExpectedPixels(PageNumber(i + 1), false, false));
    }
    // One job header, one end of job.
    EXPECT_EQ(Count(r.out, pwgtest::kEnterPwg), 1u);
    EXPECT_EQ(Count(r.out, "RaS2"), 1u);
    EXPECT_EQ(parsed.trailer, kEndOfJob);
}

TEST(JobLoop, InputWithoutPages) {
    FilterJob job(kPapers, "");
    struct Case {
        std::string input;
        std::string err;
    };
    for (const Case& c : {Case{"", "ERROR: No pages found!\n"},
                          Case{"P3\n7 3\n255\n", kPrintPhase + "ERROR: No pages found!\n"},
                          Case{" P6\n7 3\n255\n", kPrintPhase + "ERROR: No pages found!\n"},
                          Case{"P6\r\n7 3\r\n255\r\n", kPrintPhase + "ERROR: No pages found!\n"}}) {
        const ProgramResult r = job.Run(c.input);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

TEST(JobLoop, GarbageAfterPagesEndsTheJob) {
    FilterJob job(kPapers, "");
    for (const std::string tail : {"garbage", "\n", "P6\n\n7 3\n255\n"}) {
        const ProgramResult r = job.Run(Pages(3) + tail + Pages(1));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, kPrintPhase + kReady);
        const Job parsed = Parse(r);
        EXPECT_EQ(parsed.pages.size(), 3u);
        EXPECT_EQ(parsed.trailer, kEndOfJob);
    }
}

TEST(JobLoop, PageWithoutRasterGetsNoOutput) {
    FilterJob job(kPapers, "");
    const ProgramResult r = job.Run(Pages(1) + "P6\n7 3\n255\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "ERROR:   Reading pixels failed\n" + kReady);
    const Job parsed = Parse(r);
    EXPECT_EQ(parsed.pages.size(), 1u);
    EXPECT_EQ(parsed.trailer, kEndOfJob);

    // Alone: the job is still opened and closed.
    const ProgramResult alone = job.Run("P6\n7 3\n255\n");
    EXPECT_EQ(alone.status, 0);
    EXPECT_EQ(alone.err, "ERROR:   Reading pixels failed\n" + kReady);
    EXPECT_EQ(Parse(alone).pages.size(), 0u);
}

TEST(JobLoop, ShortRasterIsFilledWithZeros) {
    FilterJob job(kPapers, "ZQMonoColor=FullColor\n");
    const Page page = PageNumber(1);
    const std::string input = pwgtest::Ppm(page);
    const size_t cut = 20;  // bytes missing at the end
    const ProgramResult r = job.Run(input.substr(0, input.size() - cut));
    EXPECT_EQ(r.status, 0);
    const Job parsed = Parse(r);
    ASSERT_EQ(parsed.pages.size(), 1u);
    std::vector<uint8_t> expected = page.rgb;
    std::memset(expected.data() + expected.size() - cut, 0, cut);
    EXPECT_EQ(parsed.pages[0].pixels, expected);
}

// The raster size comes from the paper info file, not from the page header.
TEST(JobLoop, RasterSizeComesFromThePaperInfo) {
    FilterJob job(kPapers, "ZQMonoColor=FullColor\n");
    const Page page = PageNumber(1);
    std::string input = "P6\n# any comment\n1 1\n255\n";
    input.append(reinterpret_cast<const char*>(page.rgb.data()), page.rgb.size());
    const ProgramResult r = job.Run(input + input);
    EXPECT_EQ(r.status, 0) << r.err;
    const Job parsed = Parse(r);
    ASSERT_EQ(parsed.pages.size(), 2u);
    EXPECT_EQ(parsed.pages[1].width, static_cast<uint32_t>(kWidth));
    EXPECT_EQ(parsed.pages[1].pixels, page.rgb);
}

TEST(JobLoop, LargePagesGoThroughWhole) {
    const int width = 1500;
    const int height = 1100;  // about 5 MB of raster per page
    FilterJob job({{"A4", width, height, 595, 842}}, "ZQMonoColor=FullColor\n");
    const Page first = pwgtest::RandomPage(width, height, 1);
    const Page second = pwgtest::RandomPage(width, height, 2);
    const ProgramResult r = job.Run(pwgtest::Ppm(first) + pwgtest::Ppm(second));
    EXPECT_EQ(r.status, 0);
    const Job parsed = Parse(r);
    ASSERT_EQ(parsed.pages.size(), 2u);
    EXPECT_EQ(parsed.pages[0].pixels, first.rgb);
    EXPECT_EQ(parsed.pages[1].pixels, second.rgb);
}

// The first page's encoded lines leave while the rest of it is still coming in, so that a
// printer can start on it; the job is the same.
TEST(JobLoop, FirstPageLeavesWhileItIsRead) {
    const int width = 1000;
    const int height = 400;  // 1.2 MB: read in pieces
    FilterJob job({{"A4", width, height, 595, 842}}, "ZQMonoColor=FullColor\n");
    const Page page = pwgtest::RandomPage(width, height, 3);
    const std::string input = pwgtest::Ppm(page);
    const size_t held = 100000;  // the end of the page, sent after the output was seen
    pwgtest::RunningFilter filter(job.Args(), job.Scratch().Path(), {{"TMPDIR", job.TmpDir()}});
    ASSERT_TRUE(filter.WriteInput(input.substr(0, input.size() - held)));
    EXPECT_TRUE(filter.WaitOutputSize(16 << 10));
    ASSERT_TRUE(filter.WriteInput(input.substr(input.size() - held)));
    filter.CloseInput();
    const ProgramResult r = filter.Finish();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, job.Run(input).out);
    const Job parsed = Parse(r);
    ASSERT_EQ(parsed.pages.size(), 1u);
    EXPECT_EQ(parsed.pages[0].pixels, page.rgb);
}

TEST(JobLoop, PageOfNoLinesReadsNothing) {
    FilterJob job({{"A4", kWidth, 0, 595, 842}}, "");
    const ProgramResult r = job.Run("P6\n7 0\n255\nP6\n7 0\n255\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, kReady);
    const Job parsed = Parse(r);
    EXPECT_EQ(parsed.pages.size(), 0u);
    EXPECT_EQ(parsed.trailer, kEndOfJob);
}

// A paper whose raster has no width prints nothing, and the job is not reported as done.
TEST(JobLoop, LineWidthOfZeroFailsTheJob) {
    for (const int width : {0, -4}) {
        FilterJob job({{"A4", width, kHeight, 595, 842}}, "");
        const ProgramResult r = job.Run(Pages(2));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Invalid Parameter(s).\nERROR: Invalid raster width in the paper info file!\n" + kReady);
        const Job parsed = Parse(r);
        EXPECT_EQ(parsed.pages.size(), 0u);
        EXPECT_EQ(parsed.trailer, kEndOfJob);
    }
}

// A job whose output could not be written is not reported as printed.
TEST(JobLoop, FailedOutputEndsWithStatusOne) {
    FilterJob job(kPapers, "");
    ProcessSetup options;
    options.stdoutFile = "/dev/full";
    const ProgramResult r = job.Run(Pages(2), options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ERROR: Writing the printer job to standard output failed!\n" + kReady);
}

// A reader that goes away (a closed pipe) makes the writes fail instead of killing the
// filter, and the job is not reported as printed.
TEST(JobLoop, ClosedOutputPipeEndsWithStatusOne) {
    FilterJob job(kPapers, "");
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    close(pipeFds[0]);
    ProcessSetup options;
    options.stdoutFd = pipeFds[1];
    const ProgramResult r = job.Run(Pages(2), options);
    close(pipeFds[1]);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ERROR: Writing the printer job to standard output failed!\n" + kReady);
}

TEST(JobLoop, OwnerAndTitleReachTheJob) {
    FilterJob job(kPapers, "");
    ProcessSetup options;
    options.setEnv = {{"OWNER", "alice"}, {"TITLE", "report.pdf"}};
    const ProgramResult r = job.Run(Pages(1), options);
    EXPECT_EQ(r.status, 0);
    const Job parsed = Parse(r);
    EXPECT_NE(parsed.pjlHeader.find("@PJL SET USERNAME=\"alice\"\n"), std::string::npos);
    EXPECT_EQ(parsed.trailer, pwgtest::kUel + "@PJL EOJ NAME=\"report.pdf\"\r\n" + pwgtest::kUel);
}

// ---- In-process pieces ------------------------------------------------------------------

TEST(StageTable, FilledForTheModelAndCleared) {
    ASSERT_EQ(SetupStageTable(), 0);
    EXPECT_EQ(g_StageTable.startJob, &StartPjlJob);
    EXPECT_EQ(g_StageTable.endJob, &EndPjlJob);
    EXPECT_EQ(g_StageTable.startPage, &WritePageHeader);
    EXPECT_EQ(g_StageTable.outputBand, &EncodeBand);
    ASSERT_NE(g_StageTable.endPage, nullptr);
    JobParams job{};
    PageState state{};
    EXPECT_EQ(g_StageTable.endPage(job, state), 0);
    EXPECT_EQ(g_StageTable.extraStage, nullptr);
    ClearStageTable();
    EXPECT_EQ(g_StageTable.startJob, nullptr);
    EXPECT_EQ(g_StageTable.endJob, nullptr);
    EXPECT_EQ(g_StageTable.startPage, nullptr);
    EXPECT_EQ(g_StageTable.endPage, nullptr);
    EXPECT_EQ(g_StageTable.outputBand, nullptr);
}

TEST(BandBuffer, KeptAcrossBandsOfTheSameSize) {
    ASSERT_EQ(AllocBandBuffer(30, 4), 0);
    EXPECT_TRUE(g_BandBuffer.held);
    EXPECT_EQ(g_BandBuffer.size, 120);
    const unsigned char* first = g_BandBuffer.data.get();
    FreeBandBuffer();
    EXPECT_FALSE(g_BandBuffer.held);
    FreeBandBuffer();  // a second release does nothing
    ASSERT_EQ(AllocBandBuffer(30, 2), 0);
    EXPECT_EQ(g_BandBuffer.data.get(), first);
    EXPECT_EQ(g_BandBuffer.size, 60);
    FreeBandBuffer();

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(AllocBandBuffer(0, 4), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Invalid Parameter(s).\n");
    EXPECT_FALSE(g_BandBuffer.held);
}

// Sets ZQ_READ_AHEAD for the test's lifetime, and puts back what was there.
class ReadAheadSetting {
public:
    explicit ReadAheadSetting(const char* value) {
        const char* old = std::getenv("ZQ_READ_AHEAD");
        m_had = old != nullptr;
        if (m_had) m_old = old;
        setenv("ZQ_READ_AHEAD", value, 1);
    }
    ~ReadAheadSetting() {
        if (m_had) {
            setenv("ZQ_READ_AHEAD", m_old.c_str(), 1);
        } else {
            unsetenv("ZQ_READ_AHEAD");
        }
    }

private:
    bool m_had = false;
    std::string m_old;
};

// A page is begun whole or in pieces; the stages take it in place (MakeBandReady) or line by
// line (NextBandLine, which moves the lines of a large page to the front of the buffer, or
// reads the pieces ahead into two slots). Every line is handed as read, just after the one
// before it, and the band holds the whole page for another pass exactly when nothing was moved.
TEST(BandBuffer, HandsThePageAndHoldsItWholeOnlyInPlace) {
    constexpr int kLineBytes = 2997;
    constexpr int16_t kLines = 600;  // 1.8 MB: several pieces
    const std::vector<unsigned char> page = RandomBytes(21, size_t{kLineBytes} * kLines, 256);
    struct Case {
        const char* name;
        bool whole;
        bool byLines;
        bool holdsWhole;
        const char* readAhead;
    };
    for (const Case& c : {Case{"whole, by lines", true, true, true, "1"},
                          Case{"in pieces, in place", false, false, true, "1"},
                          Case{"in pieces, by lines", false, true, false, "0"},
                          Case{"in pieces, by lines, read ahead", false, true, false, "1"}}) {
        SCOPED_TRACE(c.name);
        const ReadAheadSetting setting(c.readAhead);
        InputStream in;
        ASSERT_EQ(OpenBytesInput(in, std::string(page.begin(), page.end())), 0);
        ASSERT_EQ(AllocBandBuffer(kLineBytes, kLines), 0);
        EXPECT_EQ(BeginBandPage(in, c.whole), c.whole ? int64_t{kLineBytes} * kLines : kBandPiece);
        if (c.byLines) {
            for (int row = 0; row < kLines; ++row) {
                const unsigned char* line = NextBandLine(kLineBytes);
                ASSERT_NE(line, nullptr);
                const unsigned char* expected = page.data() + size_t{kLineBytes} * row;
                ASSERT_EQ(std::memcmp(line, expected, kLineBytes), 0) << row;
                if (row > 0) {
                    ASSERT_EQ(std::memcmp(line - kLineBytes, expected - kLineBytes, kLineBytes), 0);
                }
            }
            EXPECT_EQ(NextBandLine(kLineBytes), nullptr);
        } else {
            const unsigned char* band = MakeBandReady(int64_t{kLineBytes} * kLines);
            ASSERT_NE(band, nullptr);
            EXPECT_EQ(std::memcmp(band, page.data(), page.size()), 0);
        }
        FinishBandPage();
        FreeBandBuffer();
        EXPECT_EQ(BandHoldsWholePage(), c.holdsWhole);

        ASSERT_EQ(AllocBandBuffer(kLineBytes, kLines), 0);
        EXPECT_EQ(RepeatBandPage(), c.holdsWhole ? 0 : 1);
        if (c.holdsWhole) {
            const unsigned char* band = MakeBandReady(int64_t{kLineBytes} * kLines);
            ASSERT_NE(band, nullptr);
            EXPECT_EQ(std::memcmp(band, page.data(), page.size()), 0);
        }
        ReleaseBandMemory();
    }
}

// A cancel while the helper reads the next piece: the page ends at once without waiting for
// more of it, the helper's read is settled, and the end of the job ends the helper.
TEST(BandBuffer, CancelWhileAPieceIsReadAhead) {
    constexpr int kLineBytes = 2997;
    constexpr int16_t kLines = 600;
    const std::vector<unsigned char> page = RandomBytes(22, size_t{kLineBytes} * kLines, 256);
    const ReadAheadSetting setting("1");
    InputStream in;
    ASSERT_EQ(OpenBytesInput(in, std::string(page.begin(), page.end()) + "NEXT"), 0);
    ASSERT_EQ(AllocBandBuffer(kLineBytes, kLines), 0);
    EXPECT_EQ(BeginBandPage(in, false), kBandPiece);
    const int rows = static_cast<int>(kBandPiece / kLineBytes) + 2;  // past the first piece
    for (int row = 0; row < rows; ++row) {
        const unsigned char* line = NextBandLine(kLineBytes);
        ASSERT_NE(line, nullptr);
        ASSERT_EQ(std::memcmp(line, page.data() + size_t{kLineBytes} * row, kLineBytes), 0) << row;
    }
    EXPECT_TRUE(g_BandBuffer.aheadPending);
    g_sigtermPending = 1;
    FinishBandPage();
    EXPECT_FALSE(g_BandBuffer.aheadPending);
    FreeBandBuffer();
    ReleaseBandMemory();
    g_sigtermPending = 0;
    // Nothing past the pieces taken was read: the stream stands inside the page.
    EXPECT_FALSE(in.atEnd);
}

}  // namespace
