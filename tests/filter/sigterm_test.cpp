// SIGTERM through the real program: cancel during a page, ignored between pages, the default
// effect before the first page.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "file_text.h"
#include "filter.h"
#include "filter_harness.h"
#include "reference_encoder_util.h"

namespace {

using pwgtest::FilterJob;
using pwgtest::Job;
using pwgtest::PaperEntry;
using pwgtest::RunningFilter;

constexpr int kWidth = 40;
constexpr int kHeight = 30;
const std::vector<PaperEntry> kPapers = {{"A4", kWidth, kHeight, 595, 842}};
const std::string kPadding(5768, '\0');

std::string PageBytes(int n) { return pwgtest::Ppm(pwgtest::RandomPage(kWidth, kHeight, 300 + n)); }

// The job as an uncancelled run prints it, for comparing prefixes.
std::string FullJob(const FilterJob& job, const std::string& input,
                    const std::vector<std::pair<std::string, std::string>>& env = {}) {
    ProcessSetup options;
    options.setEnv = env;
    const ProgramResult r = job.Run(input, options);
    EXPECT_EQ(r.status, 0);
    return r.out;
}

// Job header up to and including the sync word.
std::string JobHeader(const std::string& out) {
    return out.substr(0, out.find(pwgtest::kEnterPwg) + pwgtest::kEnterPwg.size() + 4);
}

TEST(Sigterm, BeforeTheFirstPageEndsTheProcess) {
    FilterJob job(kPapers, "");
    RunningFilter filter(job.Args(), job.Scratch().Path(), {{"TMPDIR", job.TmpDir()}});
    ASSERT_TRUE(filter.WriteInput("P6\n40 "));  // the filter waits inside the first header
    ASSERT_TRUE(filter.WaitInputDrained());
    ASSERT_EQ(kill(filter.Pid(), SIGTERM), 0);
    const ProgramResult r = filter.Finish();
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_EQ(r.out, "");
}

TEST(Sigterm, DuringTheFirstPageClosesTheJob) {
    FilterJob job(kPapers, "");
    const std::string page = PageBytes(1);
    const std::string header = JobHeader(FullJob(job, page));

    RunningFilter filter(job.Args(), job.Scratch().Path(), {{"TMPDIR", job.TmpDir()}});
    ASSERT_TRUE(filter.WriteInput(page.substr(0, page.size() / 2)));
    ASSERT_TRUE(filter.WaitInputDrained());
    ASSERT_TRUE(filter.WaitSigtermCaught());  // the page has started
    ASSERT_EQ(kill(filter.Pid(), SIGTERM), 0);
    const ProgramResult r = filter.Finish();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, header + kPadding + pwgtest::kUel + pwgtest::kUel);
    EXPECT_EQ(r.err, "");
}

TEST(Sigterm, DuringALaterPageKeepsTheFinishedPages) {
    FilterJob job(kPapers, "Copies=2\nCollate=OFF\n");
    const std::vector<std::pair<std::string, std::string>> env = {
        {"TMPDIR", job.TmpDir()}, {"TITLE", "cancelled \"job\""}};
    const std::string first = PageBytes(1);
    const std::string second = PageBytes(2);
    const std::string full = FullJob(job, first + second, env);
    Job parsed;
    ASSERT_TRUE(pwgtest::ParseJob(full, &parsed));
    ASSERT_EQ(parsed.pages.size(), 4u);
    // The job header and the two copies of the first page.
    const std::string done = full.substr(0, parsed.pages[2].offset);

    RunningFilter filter(job.Args(), job.Scratch().Path(), env);
    ASSERT_TRUE(filter.WriteInput(first));
    ASSERT_TRUE(filter.WaitOutputSize(done.size()));  // the first page's copies are out
    ASSERT_TRUE(filter.WaitSigtermIgnored());         // and the page is closed
    ASSERT_TRUE(filter.WriteInput(second.substr(0, 100)));
    ASSERT_TRUE(filter.WaitInputDrained());
    ASSERT_TRUE(filter.WaitSigtermCaught());          // the second page has started
    EXPECT_TRUE(ListDirectory(job.TmpDir()).empty());  // copies never go to a file
    ASSERT_EQ(kill(filter.Pid(), SIGTERM), 0);
    const ProgramResult r = filter.Finish();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, done + kPadding + pwgtest::kUel + "@PJL EOJ NAME=\"cancelled job\"\r\n" +
                         pwgtest::kUel);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(ListDirectory(job.TmpDir()).empty());
}

// A page is read and encoded in pieces: a cancel while a large page is still arriving
// follows its page header and the lines encoded so far. The printer gets the cut page, the
// padding and the end of job.
TEST(Sigterm, WhileALargePageArrivesCutsThePage) {
    constexpr int kBigWidth = 999;   // lines of 2997 bytes; pieces of 512 KiB
    constexpr int kBigHeight = 501;
    const std::vector<PaperEntry> papers = {{"A4", kBigWidth, kBigHeight, 595, 842}};
    FilterJob job(papers, "ZQMonoColor=FullColor\n");
    const pwgtest::Page page = pwgtest::RandomPage(kBigWidth, kBigHeight, 17);
    const std::string ppm = pwgtest::Ppm(page);
    // The job header and the page header, as an uncancelled run writes them.
    const std::string full = FullJob(job, ppm);
    const std::string header = full.substr(0, JobHeader(full).size() + kPageHeaderSize);
    const size_t rasterStart = ppm.size() - page.rgb.size();

    RunningFilter filter(job.Args(), job.Scratch().Path(), {{"TMPDIR", job.TmpDir()}});
    // The first piece and part of the second: the filter waits for the rest inside the page.
    ASSERT_TRUE(filter.WriteInput(ppm.substr(0, rasterStart + 600 * 1024)));
    ASSERT_TRUE(filter.WaitInputDrained());
    ASSERT_EQ(kill(filter.Pid(), SIGTERM), 0);
    const ProgramResult r = filter.Finish();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");

    const std::string trailer = kPadding + pwgtest::kUel + pwgtest::kUel;
    ASSERT_GT(r.out.size(), header.size() + trailer.size());
    EXPECT_EQ(r.out.substr(0, header.size()), header);
    EXPECT_EQ(r.out.substr(r.out.size() - trailer.size()), trailer);
    const std::string lines =
        r.out.substr(header.size(), r.out.size() - trailer.size() - header.size());
    bool complete = false;
    const Bytes encoded(lines.begin(), lines.end());
    int covered = 0;
    for (const ParsedGroup& group : ParseGroups(encoded, kBigWidth, 3, &complete)) {
        covered += group.repeat + 1;
    }
    ASSERT_TRUE(complete);
    // At least the lines of the first piece, none of those still to come.
    EXPECT_GE(covered, 512 * 1024 / (kBigWidth * 3));
    EXPECT_LE(covered, (600 * 1024) / (kBigWidth * 3));
    EXPECT_EQ(encoded, ReferenceEncodePage(page.rgb.data(), kBigWidth, covered, false, false));
}

TEST(Sigterm, BetweenPagesIsIgnored) {
    FilterJob job(kPapers, "");
    const std::string first = PageBytes(1);
    const std::string second = PageBytes(2);
    const std::string full = FullJob(job, first + second);

    RunningFilter filter(job.Args(), job.Scratch().Path(), {{"TMPDIR", job.TmpDir()}});
    ASSERT_TRUE(filter.WriteInput(first));
    ASSERT_TRUE(filter.WaitSigtermIgnored());  // the first page is done
    ASSERT_TRUE(filter.WaitInputDrained());
    ASSERT_EQ(kill(filter.Pid(), SIGTERM), 0);
    ASSERT_TRUE(filter.WriteInput(second));
    const ProgramResult r = filter.Finish();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, full);
    EXPECT_EQ(r.err, "INFO: The printer is ready to print.\n");
}

}  // namespace
