// Uncollated copies and the spool file.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "filter.h"
#include "filter_harness.h"

namespace {

using pwgtest::FilterJob;
using pwgtest::Job;
using pwgtest::Page;
using pwgtest::PaperSpec;
using pwgtest::RunResult;
using pwgtest::ScratchDir;

// A page is 6 x 4 x 3 = 72 bytes of RGB, small enough to compare whole and still larger than the
// file size limit set in the write failure test.
constexpr int kWidth = 6;
constexpr int kHeight = 4;
const std::vector<PaperSpec> kPapers = {{"A4", kWidth, kHeight, 595, 842}};
const std::string kReady = "INFO: The printer is ready to print.\n";
const std::string kCreateFailed = "ERROR: Unable to create a temporay file\n";
const std::string kWriteFailed =
    "ERROR: Writing raster data to temporary file failed,just ONE copy will be printed!\n";

// The seed depends only on n, so page n can be made again at any time. PageOrder relies on this to
// recognise pages without keeping the input.
Page PageNumber(int n) { return pwgtest::RandomPage(kWidth, kHeight, 200 + n); }

std::string Pages(int count) {
    std::string input;
    for (int i = 1; i <= count; ++i) input += pwgtest::Ppm(PageNumber(i));
    return input;
}

// The numbers of the input pages that the job's output pages show, in order.
std::vector<int> PageOrder(const RunResult& r, int inputPages) {
    // A parse failure is recorded with EXPECT, because ASSERT cannot be used in a function that
    // returns a value. The pages parsed so far are still matched.
    Job job;
    std::string error;
    EXPECT_TRUE(pwgtest::ParseJob(r.out, &job, &error)) << error;
    // Without a job title there is no text line between the two closing UELs, so they stand
    // directly side by side.
    EXPECT_EQ(job.trailer, pwgtest::kUel + pwgtest::kUel);
    std::vector<int> order;
    for (const auto& page : job.pages) {
        // 0 stays in the order for a page that equals no input page, so a damaged page shows up as
        // a wrong number instead of being dropped.
        int found = 0;
        for (int n = 1; n <= inputPages && found == 0; ++n) {
            if (page.pixels == PageNumber(n).rgb) found = n;
        }
        order.push_back(found);
    }
    return order;
}

// Settings without duplex and in colour, so every copy is the page as read.
std::string Settings(const std::string& copies, const std::string& collate) {
    return "ZQMonoColor=FullColor\nCopies=" + copies + "\nCollate=" + collate + "\n";
}

// ---- Through the real program -----------------------------------------------------------

TEST(Copies, UncollatedCopiesRepeatEachPage) {
    FilterJob job(kPapers, Settings("3", "OFF"));
    const RunResult r = job.Run(Pages(2));
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.err, kReady);
    // Each page is finished with all its copies before the next one is read: 1 1 1 2 2 2, where
    // collated copies would give 1 2 1 2 1 2.
    EXPECT_EQ(PageOrder(r, 2), (std::vector<int>{1, 1, 1, 2, 2, 2}));
    // The spool file must be gone once the job ends, even though two pages were spooled.
    EXPECT_TRUE(pwgtest::ListDir(job.SpoolDir()).empty());
}

// Collated copies are not made by the filter, so Copies=3 with Collate=ON prints the document
// once. Counts of 1, 0 and -2 also come down to a single pass.
TEST(Copies, OnePassPerPageOtherwise) {
    struct Case {
        const char* copies;
        const char* collate;
    };
    for (const Case& c : {Case{"3", "ON"}, Case{"1", "OFF"}, Case{"0", "OFF"}, Case{"-2", "OFF"}}) {
        FilterJob job(kPapers, Settings(c.copies, c.collate));
        // No spool file is even tried: an unusable spool directory makes no difference.
        pwgtest::RunOptions options;
        options.setEnv = {{"TMPDIR", job.Scratch().File("missing")}};
        const RunResult r = job.Run(Pages(2), options);
        EXPECT_EQ(r.exitStatus, 0);
        // An attempt to create a spool file would put an error line before the ready line, so the
        // exact match also proves that none was made.
        EXPECT_EQ(r.err, kReady) << c.copies << " " << c.collate;
        EXPECT_EQ(PageOrder(r, 2), (std::vector<int>{1, 2}));
    }
}

// Without a spool file every page is printed once and the rest of the document follows.
TEST(Copies, UnusableSpoolDirectoryPrintsEachPageOnce) {
    FilterJob job(kPapers, Settings("3", "OFF"));
    pwgtest::RunOptions options;
    options.setEnv = {{"TMPDIR", job.Scratch().File("missing")}};
    const RunResult r = job.Run(Pages(2), options);
    EXPECT_EQ(r.exitStatus, 0);
    // One error for each of the two input pages: a failed creation does not stop the next page
    // from trying again.
    EXPECT_EQ(r.err, kCreateFailed + kCreateFailed + kReady);
    EXPECT_EQ(PageOrder(r, 2), (std::vector<int>{1, 2}));
}

TEST(Copies, SpoolWriteFailurePrintsEachPageOnce) {
    FilterJob job(kPapers, Settings("2", "OFF"));
    pwgtest::RunOptions options;
    options.fileSizeLimit = 10;  // smaller than a page's raster
    const RunResult r = job.Run(Pages(3), options);
    EXPECT_EQ(r.exitStatus, 0);
    // The file can be created, since an empty file is within the limit, but 72 bytes do not fit in
    // 10. Each of the three pages fails on its own and the job still exits with 0.
    EXPECT_EQ(r.err, kWriteFailed + kWriteFailed + kWriteFailed + kReady);
    EXPECT_EQ(PageOrder(r, 3), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(pwgtest::ListDir(job.SpoolDir()).empty());
}

TEST(Copies, ShortLastPageIsCopiedAsPrinted) {
    FilterJob job(kPapers, Settings("2", "OFF"));
    const std::string input = Pages(1);
    // Only 67 of the 72 raster bytes arrive: the last pixel is missing whole and the one before it
    // lacks two bytes.
    const RunResult r = job.Run(input.substr(0, input.size() - 5));
    EXPECT_EQ(r.exitStatus, 0);
    Job parsed;
    ASSERT_TRUE(pwgtest::ParseJob(r.out, &parsed));
    ASSERT_EQ(parsed.pages.size(), 2u);
    // The second copy comes from the spool file, so it has to hold the padded page that was
    // printed first, not just the bytes that were read.
    EXPECT_EQ(parsed.pages[0].pixels, parsed.pages[1].pixels);
    // The five missing bytes are printed as zeros. The copies are equal at this point, so checking
    // one of them covers both.
    EXPECT_EQ(std::vector<uint8_t>(parsed.pages[1].pixels.end() - 5, parsed.pages[1].pixels.end()),
              std::vector<uint8_t>(5, 0));
}

TEST(Copies, PageWithoutRasterGetsNoCopies) {
    FilterJob job(kPapers, Settings("3", "OFF"));
    // The second page is a complete PPM header with no pixel bytes behind it. It must produce one
    // error and no output page, while the first page keeps its three copies.
    const RunResult r = job.Run(Pages(1) + "P6\n6 4\n255\n");
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.err, "ERROR:   Reading pixels failed\n" + kReady);
    EXPECT_EQ(PageOrder(r, 1), (std::vector<int>{1, 1, 1}));
    EXPECT_TRUE(pwgtest::ListDir(job.SpoolDir()).empty());
}

// ---- In-process pieces ------------------------------------------------------------------

// Sets or unsets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        // The old value is copied into m_old before the variable changes, because setenv and
        // unsetenv may invalidate the pointer from getenv.
        const char* old = getenv(name);
        // A flag of its own tells a variable that was unset from one that was set to an empty
        // string, so each is restored as it was.
        m_had = old != nullptr;
        if (m_had) m_old = old;
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (m_had) {
            setenv(m_name.c_str(), m_old.c_str(), 1);
        } else {
            unsetenv(m_name.c_str());
        }
    }

private:
    std::string m_name;
    std::string m_old;
    bool m_had = false;
};

TEST(SpoolFile, NamedByTimeInTheSpoolDirectory) {
    ScratchDir dir;
    // Declared after the directory, so TMPDIR is restored before the directory object is
    // destroyed.
    ScopedEnv env("TMPDIR", dir.Path().c_str());
    char first[kSpoolPathSize];
    char second[kSpoolPathSize];
    const int a = CreateSpoolFile(first, sizeof first);
    const int b = CreateSpoolFile(second, sizeof second);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // Two calls in quick succession must still get different names, although the name comes from
    // the time.
    EXPECT_STRNE(first, second);
    // regex_match has to cover the whole path, so a suffix or a fourteenth digit fails.
    const std::regex name(dir.Path() + "/[0-9a-f]{13}");
    EXPECT_TRUE(std::regex_match(first, name)) << first;
    struct stat info {};
    ASSERT_EQ(fstat(a, &info), 0);
    // Only the owner may read or write the file, since it holds the contents of a print job.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 0);
    EXPECT_EQ(write(a, "abc", 3), 3);  // open for writing
    close(a);
    close(b);
}

TEST(SpoolFile, TmpWhenNoSpoolDirectoryIsSet) {
    ScopedEnv env("TMPDIR", nullptr);
    char path[kSpoolPathSize];
    const int fd = CreateSpoolFile(path, sizeof path);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(std::regex_match(path, std::regex("/tmp/[0-9a-f]{13}"))) << path;
    close(fd);
    // This file lies in the shared /tmp and not in a scratch directory, so the test has to delete
    // it itself.
    unlink(path);
}

TEST(SpoolFile, RefusedWhereItCannotBeMade) {
    ScratchDir dir;
    char path[kSpoolPathSize];
    {
        ScopedEnv env("TMPDIR", dir.File("missing").c_str());
        EXPECT_EQ(CreateSpoolFile(path, sizeof path), -1);
    }
    {
        // A name that would have to be cut is not made at all.
        const std::string longDir = dir.Path() + "/" + std::string(1000, 'd');
        ScopedEnv env("TMPDIR", longDir.c_str());
        EXPECT_EQ(CreateSpoolFile(path, sizeof path), -1);
    }
    // Neither refused attempt may leave a file behind, for instance one under a shortened name.
    EXPECT_TRUE(pwgtest::ListDir(dir.Path()).empty());
}

TEST(SpoolFile, PassCount) {
    struct Case {
        int16_t copies;
        int16_t collate;
        int passes;
        bool spooled;
    };
    // Both functions must agree: the spool is in use exactly where there is more than one pass.
    for (const Case& c : {Case{3, 0, 3, true}, Case{2, 0, 2, true}, Case{3, 1, 1, false},
                          Case{1, 0, 1, false}, Case{0, 0, 1, false}, Case{-5, 0, 1, false}}) {
        JobParams job{};
        job.copies = c.copies;
        job.collate = c.collate;
        EXPECT_EQ(DecidePassCount(job), c.passes);
        EXPECT_EQ(SpoolInUse(job), c.spooled);
    }
}

// A band that cannot be read back whole: reported, the spool file is gone, no later pass.
TEST(SpoolFile, ReadBackFailureDropsTheFile) {
    ScratchDir dir;
    ScopedEnv env("TMPDIR", dir.Path().c_str());
    JobParams job{};
    job.copies = 3;
    DecidePassCount(job);
    ::testing::internal::CaptureStderr();
    // Pass 0 is the writing pass and opens the spool file. Later passes read the same bytes back
    // from its start.
    PrepareSpoolPass(job, 0);
    ASSERT_GE(g_Spool.spoolFd, 0);
    const unsigned char band[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(WriteSpoolBand(band, sizeof band), 0);

    PrepareSpoolPass(job, 1);
    unsigned char back[6] = {};
    EXPECT_EQ(ReadSpoolBand(back, sizeof back), 0);
    EXPECT_EQ(std::memcmp(back, band, sizeof band), 0);
    EXPECT_TRUE(SpoolPassAvailable(job, 2));

    // Cuts the file to 4 of its 6 bytes through the descriptor that is still open, so the third
    // pass meets a short read.
    ASSERT_EQ(ftruncate(g_Spool.spoolFd, 4), 0);
    PrepareSpoolPass(job, 2);
    EXPECT_EQ(ReadSpoolBand(back, sizeof back), 1);
    // The capture has run since before pass 0, so this also shows that the two good passes printed
    // nothing.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "ERROR: Reading raster data from temporary file failed!\n");
    EXPECT_EQ(g_Spool.spoolFd, -1);
    // Three passes were decided and pass 2 was available before the failure, so it is the lost
    // file that ends the copies.
    EXPECT_FALSE(SpoolPassAvailable(job, 2));
    EXPECT_TRUE(pwgtest::ListDir(dir.Path()).empty());
    RemoveSpoolFile();  // nothing left to do
}

}  // namespace
