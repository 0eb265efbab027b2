// A PDF drawn by two renderers at once (odd and even pages) gives the very job one renderer
// gives, in colour and gray, with an odd and an even number of pages, and with pages placed
// one by one; the pages' thread takes
// whole pages in turn and ends where the renderer whose turn it is ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "cups_fixture.h"
#include "cups_readback.h"
#include "file_text.h"
#include "page_placement.h"
#include "renderer_set.h"
#include "run_program.h"
#include "temp_dir.h"
#include "zqdriver.h"

namespace {

// A PDF of `pages` A4 pages, each a different mark (so that pages out of order show).
std::string MakePdf(const TempDir& dir, int pages)
{
    std::string ps = "%!PS\n";
    // Colour and place both depend on i: page 1 has red 0.15 and blue 0.9 at (40, 60), page 5 has
    // red 0.75 and blue 0.5 at (200, 300). Red passes 1 from page 7 on, so the marks suit short
    // documents.
    for (int i = 1; i <= pages; ++i) {
        ps += std::to_string(0.15 * i) + " 0.5 " + std::to_string(1 - 0.1 * i) + " setrgbcolor " +
              std::to_string(40 * i) + " " + std::to_string(60 * i) + " 120 90 rectfill showpage\n";
    }
    // The page count is in the name, so PDFs of different lengths can share one directory; doc.ps
    // is written anew by each call.
    const std::string pdf = dir.File("doc" + std::to_string(pages) + ".pdf");
    const ProgramResult r = RunProgram("/usr/bin/gs",
                                       {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                        "-sPAPERSIZE=a4", "-sOutputFile=" + pdf,
                                        dir.Write("doc.ps", ps)});
    EXPECT_EQ(r.status, 0) << r.err;
    return pdf;
}

struct RunResult {
    int status = -1;
    std::string job;
    int pagesRendered = 0;
};

// Runs the whole pipeline once and returns the printer job's bytes. Apart from the number of
// renderers and the placement, both runs of a comparison get the same request, title included, so
// a difference in the bytes comes from how the pages were rendered.
RunResult RenderJob(const zqdriver::ModelInfo& model, const zqdriver::JobSettings& settings,
                    const std::string& pdf, int renderers, const std::string& placement)
{
    TempDir dir;
    zqdriver::RenderRequest request;
    request.documentPath = pdf;
    request.tmpDir = dir.Path();
    request.renderers = renderers;
    request.placement = placement;
    request.title = "parallel";
    const std::string out = dir.File("job.prn");
    request.outputFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(request.outputFd, 0);
    RunResult result;
    zqdriver::PipelineEvents events;
    // Counts the calls and ignores the page number, so a page reported twice would show as one too
    // many.
    events.onPage = [&](int) { ++result.pagesRendered; };
    std::string error;
    zqdriver::RenderPipeline pipeline;
    result.status = pipeline.Run(zqdriver::DefaultToolPaths(), model, settings.table, request,
                                 events, &error);
    EXPECT_EQ(result.status, 0) << error;
    close(request.outputFd);
    result.job = ReadFileText(out);
    return result;
}

TEST(RendererSetTest, TwoRenderersGiveTheJobOfOne)
{
    EXPECT_EQ(zqdriver::RendererCount(false, 2), 1);  // PostScript: one renderer
    EXPECT_EQ(zqdriver::RendererCount(true, 1), 1);
    // With a single renderer in both runs the comparison below would prove nothing.
    if (zqdriver::RendererCount(true, 2) < 2) {
        GTEST_SKIP() << "one processor: a PDF gets one renderer";
    }
    zqcupstest::SamplePrinter printer;
    zqdriver::ModelInfo model;
    std::string error;
    ASSERT_EQ(zqdriver::LoadModel(ZQ_TEST_ROOT, printer.Name(), &model, &error), 0) << error;
    TempDir docs;
    // Pages placed one by one (the placement counts the pages it is given): each its own.
    const std::string placement = zqdriver::BeginPageProcedure(
        {{0, 0, 1, 0}, {300, 200, 0.5, 0}, {100, 500, 0.3, 0}});
    // Five pages split three and two, four split evenly, and a single page leaves the second
    // renderer none. The placed case has three pages, one for each entry of the placement.
    const struct {
        int pages;
        const char* colourMode;
        std::string placement;
    } cases[] = {{5, "color", ""}, {4, "monochrome", ""}, {1, "color", ""},
                 {3, "monochrome", placement}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.pages) + " pages, " + c.colourMode +
                     (c.placement.empty() ? "" : ", placed"));
        // Settings start from the model again for each case, so one case's colour mode does not
        // carry over to the next.
        zqdriver::JobSettings settings;
        zqdriver::StartFromModel(model, &settings);
        ASSERT_EQ(zqdriver::ApplyJobOptions(model, {{"print-color-mode", c.colourMode}},
                                            zqdriver::Fidelity::Refuse, &settings, &error),
                  0)
            << error;
        // Made once per case: both runs read the same file.
        const std::string pdf = MakePdf(docs, c.pages);
        const RunResult one = RenderJob(model, settings, pdf, 1, c.placement);
        const RunResult two = RenderJob(model, settings, pdf, 2, c.placement);
        // Only the single renderer's job is read back; the byte comparison below extends the
        // result to the other one.
        pwgtest::CupsJob read;
        ASSERT_TRUE(pwgtest::ReadBackWithCups(one.job, &read));
        EXPECT_EQ(read.pages.size(), static_cast<size_t>(c.pages));
        EXPECT_EQ(one.pagesRendered, c.pages);
        EXPECT_EQ(two.pagesRendered, c.pages);
        // EXPECT_TRUE on the comparison keeps a failure from printing two whole raster jobs; the
        // sizes are told instead.
        EXPECT_TRUE(two.job == one.job) << "the two renderers' job differs from one renderer's ("
                                        << two.job.size() << " and " << one.job.size() << " bytes)";
    }
}

TEST(RendererSetTest, PageHeaders)
{
    // The raster size is width times height times channels, doubled for a maximum above 255: 3 x 2
    // in P6 gives 18, and 1 x 1 with 65535 gives 6. Input that ends before a header begins gives
    // 0, while one cut short inside it or with a maximum of 0 gives -1.
    const struct {
        const char* bytes;
        int result;
        int64_t raster;
        size_t headerBytes;
    } cases[] = {
        {"P6\n# made by a renderer\n3 2\n255\nrest", 1, 18, 32},
        {"P5 4 4 255\nrest", 1, 16, 11},
        {"P6 1 1 65535\n", 1, 6, 13},
        {"", 0, 0, 0},
        {"X6 1 1 255\n", -1, 0, 0},
        {"P6 3", -1, 0, 0},
        {"P6 3 2 0\n", -1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        const std::string bytes = c.bytes;
        ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        // Closing the write end lets the reader meet the end of input; otherwise the empty and the
        // cut header would leave it waiting for more.
        close(fds[1]);
        std::string header;
        int64_t raster = 0;
        EXPECT_EQ(zqdriver::ReadRasterPageHeader(fds[0], &header, &raster), c.result);
        if (c.result == 1) {
            EXPECT_EQ(raster, c.raster);
            EXPECT_EQ(header, bytes.substr(0, c.headerBytes));  // nothing after it taken
        }
        close(fds[0]);
    }
}

// Pages "P5 w 1 255\n" + w bytes of a letter, written by two threads as two renderers would.
TEST(RendererSetTest, PagesGoOutInTurnUntilTheRendererWhoseTurnItIsEnds)
{
    // A writer may still have a page to write when nobody reads its pipe any more, as with "d" in
    // the last case. With the signal ignored that write returns an error and the writer stops,
    // instead of the test process being killed.
    signal(SIGPIPE, SIG_IGN);
    const struct {
        std::vector<std::string> first;
        std::vector<std::string> second;
        std::string expected;
    } cases[] = {
        {{"a", "c", "e"}, {"b", "d"}, "abcde"},
        {{"a", "c"}, {"b", "d"}, "abcd"},
        {{"a"}, {}, "a"},
        {{"a"}, {"b", "d"}, "ab"},  // the first ends early: the second's later page is not sent
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        int a[2];
        int b[2];
        int out[2];
        ASSERT_EQ(pipe2(a, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(b, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        auto writer = [](int fd, std::vector<std::string> pages) {
            for (const std::string& p : pages) {
                // One row of 3000 gray bytes after a 14-byte header, 3014 bytes in all.
                const std::string page = "P5 3000 1 255\n" + std::string(3000, p[0]);
                if (write(fd, page.data(), page.size()) != static_cast<ssize_t>(page.size())) break;
            }
            // The end of a renderer's pages is known only by its pipe closing.
            close(fd);
        };
        std::thread first(writer, a[1], c.first);
        std::thread second(writer, b[1], c.second);
        // The order of the read ends sets the turns. The test closes neither these nor out[1]: the
        // read loop below ends only once InterleavePages has closed out[1].
        std::thread pages(zqdriver::InterleavePages, std::vector<int>{a[0], b[0]}, out[1]);
        std::string got;
        char buf[4096];
        // Read to the end before joining, so that the pages' thread cannot be stuck on a full
        // pipe.
        for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
        pages.join();
        first.join();
        second.join();
        close(out[0]);
        std::string letters;
        for (size_t i = 0; i + 14 + 3000 <= got.size(); i += 14 + 3000) {
            EXPECT_EQ(got.compare(i, 14, "P5 3000 1 255\n"), 0);
            // The first byte that differs from the page's letter must lie at or after the page's
            // end, so no page is mixed with another. On the last page nothing differs and npos,
            // the largest size_t, passes too.
            EXPECT_GE(got.find_first_not_of(got[i + 14], i + 14), i + 14 + 3000);
            letters += got[i + 14];
        }
        EXPECT_EQ(letters, c.expected);
        // The loop above skips an incomplete page at the end; the total catches it: "abcde" must
        // give 5 x 3014 = 15070 bytes.
        EXPECT_EQ(got.size(), c.expected.size() * (14 + 3000));
    }
}

}  // namespace
