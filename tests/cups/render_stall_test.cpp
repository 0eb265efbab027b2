// A document whose page never ends (PostScript can loop for ever) ends its job: the renderer
// is stopped once it has put out nothing for the job's limit, the pages before it go out as
// a whole printer job that libcups reads back, and the reason names the page.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "cups_fixture.h"
#include "cups_readback.h"
#include "file_text.h"
#include "temp_dir.h"
#include "zqdriver.h"

namespace {

TEST(RenderStallTest, APageThatNeverEndsStopsTheJobWithItsReason)
{
    zqcupstest::SamplePrinter printer;
    zqdriver::ModelInfo model;
    std::string error;
    ASSERT_EQ(zqdriver::LoadModel(ZQ_TEST_ROOT, printer.Name(), &model, &error), 0) << error;
    zqdriver::JobSettings settings;
    zqdriver::StartFromModel(model, &settings);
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
        zqdriver::RenderRequest request;
        request.documentPath = dir.Write("loop.ps", c.ps);
        request.format = zqdriver::DocumentFormat::PostScript;
        request.tmpDir = dir.Path();
        // Short for the test, yet long enough for the first page on a busy machine.
        request.stallSeconds = 5;
        const std::string job = dir.File("job.prn");
        request.outputFd = open(job.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(request.outputFd, 0);
        zqdriver::RenderPipeline pipeline;
        const auto start = std::chrono::steady_clock::now();
        const int status = pipeline.Run(zqdriver::DefaultToolPaths(), model, settings.table,
                                        request, {}, &error);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        close(request.outputFd);
        EXPECT_NE(status, 0);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_LT(seconds, 30) << "the job did not end near its limit";
        if (c.pagesPrinted > 0) {
            pwgtest::CupsJob read;
            ASSERT_TRUE(pwgtest::ReadBackWithCups(ReadFileText(job), &read));
            EXPECT_EQ(read.pages.size(), c.pagesPrinted);
        }
    }
}

}  // namespace
