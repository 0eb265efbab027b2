// A document whose page never ends (PostScript can loop for ever) ends its job: the renderer
// is stopped once it has put out nothing for the job's limit, the pages before it go out as
// a whole printer job that libcups reads back, and the reason names the page. A renderer that
// fails after some pages fails the job. Each job runs with a deadline of its own, so that a
// broken rule fails here in seconds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "cups_fixture.h"
#include "cups_readback.h"
#include "deadline.h"
#include "file_text.h"
#include "temp_dir.h"
#include "zqdriver.h"

namespace {

// What one render of a PostScript document ended with.
struct Rendered {
    bool ended = false;  // within the deadline
    int status = -1;
    int pagesRendered = 0;
    std::string error;
    double seconds = 0;
};

// Renders the document for the sample printer into `job` in a child process that may take
// at most `deadline` seconds (it is then killed with the programs it started).
Rendered Render(const std::string& document, const std::string& tmpDir, const std::string& job,
                int stallSeconds, double deadline)
{
    zqcupstest::SamplePrinter printer;
    zqdriver::ModelInfo model;
    std::string error;
    if (zqdriver::LoadModel(ZQ_TEST_ROOT, printer.Name(), &model, &error) != 0) {
        ADD_FAILURE() << error;
        return {};
    }
    const auto start = std::chrono::steady_clock::now();
    const std::optional<std::string> answer = RunWithDeadline(
        [&] {
            zqdriver::JobSettings settings;
            zqdriver::StartFromModel(model, &settings);
            zqdriver::RenderRequest request;
            request.documentPath = document;
            request.format = zqdriver::DocumentFormat::PostScript;
            request.tmpDir = tmpDir;
            request.stallSeconds = stallSeconds;
            request.outputFd = open(job.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (request.outputFd < 0)
                return std::string("-1 cannot open the job's file");
            zqdriver::RenderPipeline pipeline;
            zqdriver::PipelineEvents events;
            int pages = 0;
            events.onPage = [&](int page) { pages = page; };
            std::string why;
            const int status = pipeline.Run(zqdriver::DefaultToolPaths(), model, settings.table,
                                            request, events, &why);
            close(request.outputFd);
            return std::to_string(status) + " " + std::to_string(pages) + " " + why;
        },
        deadline);
    Rendered r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (answer) {
        r.ended = true;
        const size_t afterStatus = answer->find(' ') + 1;
        const size_t afterPages = answer->find(' ', afterStatus) + 1;
        r.status = std::stoi(*answer);
        r.pagesRendered = std::stoi(answer->substr(afterStatus));
        r.error = answer->substr(afterPages);
    }
    return r;
}

TEST(RenderStallTest, APageThatNeverEndsStopsTheJobWithItsReason)
{
    const struct {
        const char* ps;
        size_t pagesPrinted;
        const char* reason;
    } cases[] = {
        {"%!PS\n{} loop\n", 0, "rendered nothing for 5 seconds before the first page"},
        {"%!PS\n0 0 1 setrgbcolor 72 72 200 200 rectfill showpage\n{} loop\n", 1,
         "rendered nothing for 5 seconds after page 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        TempDir dir;
        // A stall limit short for the test, yet long enough for the first page on a busy
        // machine; the job must end well before the deadline.
        const Rendered r = Render(dir.Write("loop.ps", c.ps), dir.Path(), dir.File("job.prn"),
                                  5, 25);
        ASSERT_TRUE(r.ended) << "the renderer was not stopped: the job did not end within 25 s";
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.error.find(c.reason), std::string::npos) << r.error;
        if (c.pagesPrinted > 0) {
            pwgtest::CupsJob read;
            ASSERT_TRUE(pwgtest::ReadBackWithCups(ReadFileText(dir.File("job.prn")), &read));
            EXPECT_EQ(read.pages.size(), c.pagesPrinted);
        }
    }
}

// Two pages rendered, then the renderer fails: the job fails, whatever pwgfilter made of
// the pages before.
TEST(RenderFailureTest, ARendererThatFailsAfterSomePagesFailsTheJob)
{
    TempDir dir;
    const std::string ps = dir.Write(
        "broken.ps", "%!PS\n72 72 200 200 rectfill showpage\n72 72 100 100 rectfill showpage\n"
                     "no_such_operator\n");
    const Rendered r = Render(ps, dir.Path(), dir.File("job.prn"), 0, 25);
    ASSERT_TRUE(r.ended) << "the job did not end within 25 s";
    EXPECT_EQ(r.pagesRendered, 2);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.error.find("Ghostscript cannot render the document"), std::string::npos)
        << r.error;
}

}  // namespace
