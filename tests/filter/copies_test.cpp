// Uncollated copies: every copy is printed from the page held in memory, whatever the
// temporary directory and the file size limit allow.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <climits>
#include <string>
#include <vector>

#include "file_text.h"
#include "filter.h"
#include "filter_harness.h"
#include "output_capture_util.h"
#include "stage_util.h"

// The allocation of the page above is refused by the sanitizer's allocator: it is to
// return nothing, as the system's does, rather than stop the test.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

using pwgtest::FilterJob;
using pwgtest::Job;
using pwgtest::Page;
using pwgtest::PaperEntry;

constexpr int kWidth = 6;
constexpr int kHeight = 4;
const std::vector<PaperEntry> kPapers = {{"A4", kWidth, kHeight, 595, 842}};
const std::string kReady = "INFO: The printer is ready to print.\n";

Page PageNumber(int n) { return pwgtest::RandomPage(kWidth, kHeight, 200 + n); }

std::string Pages(int count) {
    std::string input;
    for (int i = 1; i <= count; ++i) input += pwgtest::Ppm(PageNumber(i));
    return input;
}

// The numbers of the input pages that the job's output pages show, in order.
std::vector<int> PageOrder(const ProgramResult& r, int inputPages) {
    Job job;
    std::string error;
    EXPECT_TRUE(pwgtest::ParseJob(r.out, &job, &error)) << error;
    EXPECT_EQ(job.trailer, pwgtest::kUel + pwgtest::kUel);
    std::vector<int> order;
    for (const auto& page : job.pages) {
        int found = 0;
        for (int n = 1; n <= inputPages && found == 0; ++n) {
            if (page.pixels == PageNumber(n).rgb) found = n;
        }
        order.push_back(found);
    }
    return order;
}

// Lowers the process's address space limit to 1 TiB for one scope, so that the 64 TiB
// page above is refused whatever the system's overcommit policy. Not under AddressSanitizer,
// whose shadow memory is larger than that; its allocator refuses such a size by itself.
class ScopedAddressSpaceLimit {
public:
    ScopedAddressSpaceLimit() {
#if !defined(__SANITIZE_ADDRESS__)
        m_set = getrlimit(RLIMIT_AS, &m_old) == 0;
        rlimit lower = m_old;
        lower.rlim_cur = rlim_t{1} << 40;
        if (m_set && (m_old.rlim_cur == RLIM_INFINITY || m_old.rlim_cur > lower.rlim_cur)) {
            m_set = setrlimit(RLIMIT_AS, &lower) == 0;
        }
#endif
    }
    ~ScopedAddressSpaceLimit() {
        if (m_set) setrlimit(RLIMIT_AS, &m_old);
    }
    ScopedAddressSpaceLimit(const ScopedAddressSpaceLimit&) = delete;
    ScopedAddressSpaceLimit& operator=(const ScopedAddressSpaceLimit&) = delete;

private:
    rlimit m_old{};
    bool m_set = false;
};

// Settings without duplex and in colour, so every copy is the page as read.
std::string Settings(const std::string& copies, const std::string& collate) {
    return "ZQMonoColor=FullColor\nCopies=" + copies + "\nCollate=" + collate + "\n";
}

// ---- Through the real program -----------------------------------------------------------

TEST(Copies, UncollatedCopiesRepeatEachPage) {
    FilterJob job(kPapers, Settings("3", "OFF"));
    const ProgramResult r = job.Run(Pages(2));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, kReady);
    EXPECT_EQ(PageOrder(r, 2), (std::vector<int>{1, 1, 1, 2, 2, 2}));
    EXPECT_TRUE(ListDirectory(job.TmpDir()).empty());
}

TEST(Copies, OnePassPerPageOtherwise) {
    struct Case {
        const char* copies;
        const char* collate;
    };
    for (const Case& c : {Case{"3", "ON"}, Case{"1", "OFF"}, Case{"0", "OFF"}, Case{"-2", "OFF"}}) {
        FilterJob job(kPapers, Settings(c.copies, c.collate));
        const ProgramResult r = job.Run(Pages(2));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, kReady) << c.copies << " " << c.collate;
        EXPECT_EQ(PageOrder(r, 2), (std::vector<int>{1, 2}));
    }
}

// Nothing is written to a file for the copies: a temporary directory that cannot take a
// file, or a file size limit below a page, costs no copy and no message.
TEST(Copies, EveryCopyWhateverTheTemporaryDirectory) {
    struct Case {
        const char* name;
        bool missingDir;
        bool fileAsDir;
        bool unset;
        long fileSizeLimit;  // -1: none
    };
    const Case cases[] = {
        {"missing directory", true, false, false, -1},
        {"a file, not a directory", false, true, false, -1},
        {"unset", false, false, true, -1},
        {"file size limit below a page", false, false, false, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilterJob job(kPapers, Settings("3", "OFF"));
        ProcessSetup options;
        if (c.missingDir) options.setEnv = {{"TMPDIR", job.Scratch().File("missing")}};
        if (c.fileAsDir) options.setEnv = {{"TMPDIR", job.Scratch().Write("plain", "x")}};
        if (c.unset) options.unsetEnv = {"TMPDIR"};
        options.nFileSizeLimit = c.fileSizeLimit;
        const ProgramResult r = job.Run(Pages(2), options);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, kReady);
        EXPECT_EQ(PageOrder(r, 2), (std::vector<int>{1, 1, 1, 2, 2, 2}));
        EXPECT_TRUE(ListDirectory(job.TmpDir()).empty());
    }
}

TEST(Copies, ShortLastPageIsCopiedAsPrinted) {
    FilterJob job(kPapers, Settings("2", "OFF"));
    const std::string input = Pages(1);
    const ProgramResult r = job.Run(input.substr(0, input.size() - 5));
    EXPECT_EQ(r.status, 0);
    Job parsed;
    ASSERT_TRUE(pwgtest::ParseJob(r.out, &parsed));
    ASSERT_EQ(parsed.pages.size(), 2u);
    EXPECT_EQ(parsed.pages[0].pixels, parsed.pages[1].pixels);
    EXPECT_EQ(std::vector<uint8_t>(parsed.pages[1].pixels.end() - 5, parsed.pages[1].pixels.end()),
              std::vector<uint8_t>(5, 0));
}

TEST(Copies, PageWithoutRasterGetsNoCopies) {
    FilterJob job(kPapers, Settings("3", "OFF"));
    const ProgramResult r = job.Run(Pages(1) + "P6\n6 4\n255\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "ERROR:   Reading pixels failed\n" + kReady);
    EXPECT_EQ(PageOrder(r, 1), (std::vector<int>{1, 1, 1}));
    EXPECT_TRUE(ListDirectory(job.TmpDir()).empty());
}

// ---- In-process pieces ------------------------------------------------------------------

// A page with copies that cannot be held (its memory cannot be had): the job is closed
// without it, with an "ERROR: " line and status 1, never with status 0 and copies missing.
TEST(Copies, PageThatCannotBeHeldEndsTheJobWithStatus1) {
    ScopedAddressSpaceLimit limit;  // a refused allocation, also where memory is overcommitted
    JobParams job = MakeJob(2, 32767, 1);
    job.bytesPerLine = INT32_MAX;  // 64 TiB for the page
    job.copies = 3;
    job.collate = 0;
    InputStream in;
    ASSERT_EQ(OpenBytesInput(in, "P6\n2 2\n255\n" + std::string(12, 'x')), 0);
    job.input = &in;
    OutputCapture capture;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(RunJob(job), 1);
    // (A sanitizer's allocator may add a warning line of its own in front.)
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.ends_with("ERROR: Insufficient memory!\n" + kReady)) << err;
    const std::string out = capture.Text();
    EXPECT_EQ(out.find("RaS2") + 4, out.find(pwgtest::kUel, out.find("RaS2")));  // no page
    ReleaseBandMemory();
}

TEST(Copies, PassCount) {
    struct Case {
        int16_t copies;
        int16_t collate;
        int passes;
    };
    for (const Case& c : {Case{3, 0, 3}, Case{2, 0, 2}, Case{3, 1, 1}, Case{1, 0, 1}, Case{0, 0, 1},
                          Case{-5, 0, 1}}) {
        JobParams job{};
        job.copies = c.copies;
        job.collate = c.collate;
        EXPECT_EQ(DecidePassCount(job), c.passes);
        EXPECT_EQ(PageHasCopies(), c.passes > 1);
    }
}

}  // namespace
