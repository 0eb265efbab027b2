// What the renderer could not draw is told, not hidden: pages Ghostscript drew only in part
// are named (the job prints on), and a renderer that fails part way fails the job, the pages
// before it sent whole. Ghostscript itself renders each document into pwgfilter; the
// printer job is read back with libcups.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cups_fixture.h"
#include "cups_readback.h"
#include "file_text.h"
#include "temp_dir.h"
#include "zqdriver.h"

namespace {

struct Case {
    const char* name;
    std::string (*make)(TempDir& dir);
    zqdriver::DocumentFormat format;
    bool fails;                   // Run returns non-zero
    const char* said;             // in the error, or in the damage text ("" none)
    std::vector<int> damaged;     // the pages named
    size_t pagesPrinted;
};

std::string Whole(TempDir& dir)
{
    return dir.Write("whole.ps", "%!PS\n0.5 setgray 72 72 200 200 rectfill showpage\n"
                                 "72 72 300 300 rectfill showpage\n");
}
std::string Cut(TempDir& dir)
{
    return zqcupstest::MakeDamagedPdf(dir.Path(), zqcupstest::Damage::kCut);
}
std::string BrokenStream(TempDir& dir)
{
    return zqcupstest::MakeDamagedPdf(dir.Path(), zqcupstest::Damage::kBrokenStream);
}
std::string FailsAfterTwo(TempDir& dir)
{
    return dir.Write("fails.ps", "%!PS\n72 72 200 200 rectfill showpage\n"
                                 "72 72 300 300 rectfill showpage\nnosuchoperator\n"
                                 "72 72 400 400 rectfill showpage\n");
}

TEST(RenderDamageTest, WhatCouldNotBeDrawnIsTold)
{
    zqcupstest::SamplePrinter printer;
    zqdriver::ModelInfo model;
    std::string error;
    ASSERT_EQ(zqdriver::LoadModel(ZQ_TEST_ROOT, printer.Name(), &model, &error), 0) << error;
    zqdriver::JobSettings settings;
    zqdriver::StartFromModel(model, &settings);
    using zqdriver::DocumentFormat;
    const Case cases[] = {
        {"whole document", Whole, DocumentFormat::PostScript, false, "", {}, 2},
        {"cut in page 3", Cut, DocumentFormat::Pdf, false, "page 3 was not drawn whole", {3}, 4},
        {"page 3's content unreadable", BrokenStream, DocumentFormat::Pdf, false,
         "page 3 was not drawn whole", {3}, 4},
        {"renderer fails after two pages", FailsAfterTwo, DocumentFormat::PostScript, true,
         "Ghostscript cannot render the document (status 1)", {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        zqdriver::RenderRequest request;
        request.documentPath = c.make(dir);
        ASSERT_NE(request.documentPath, "");
        request.format = c.format;
        request.tmpDir = dir.Path();
        const std::string job = dir.File("job.prn");
        request.outputFd = open(job.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(request.outputFd, 0);
        zqdriver::RenderPipeline pipeline;
        error.clear();
        const int status = pipeline.Run(zqdriver::DefaultToolPaths(), model, settings.table,
                                        request, {}, &error);
        close(request.outputFd);
        EXPECT_EQ(status != 0, c.fails) << error;
        EXPECT_EQ(pipeline.Damage().Pages(), c.damaged);
        const std::string told = c.fails ? error : pipeline.Damage().Text();
        EXPECT_NE(told.find(c.said), std::string::npos) << told;
        pwgtest::CupsJob read;
        ASSERT_TRUE(pwgtest::ReadBackWithCups(ReadFileText(job), &read));
        EXPECT_EQ(read.pages.size(), c.pagesPrinted);
    }
}

}  // namespace
