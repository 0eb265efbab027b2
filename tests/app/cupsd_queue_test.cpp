// A driverless CUPS queue to the printer application (lpadmin -m everywhere against a private
// cupsd): a PDF printed with lp and the usual options arrives at the printer with the
// matching settings.
#include <gtest/gtest.h>

#include "app_server.h"
#include "cups_readback.h"
#include "documents.h"
#include "filter_harness.h"
#include "private_cupsd.h"
#include "temp_dir.h"

namespace {

TEST(CupsdQueueTest, LpOptionsThroughADriverlessQueueArriveAsSettings)
{
    apptest::AppServer app;
    ASSERT_TRUE(app.Running());
    ASSERT_TRUE(app.AddPrinter("dq"));
    // The queue needs no filter of the project's own; the link is unused.
    cupsdtest::PrivateCupsd cupsd("zqunused", "/bin/true");
    ASSERT_TRUE(cupsd.Running());

    TempDir docs;
    ASSERT_EQ(apptest::AddDriverlessQueue(docs.Path(), cupsd.Host(), "Q", app.Uri("dq")), "");
    const std::string pdf =
        apptest::MakeDocument(docs.Path(), {"doc.pdf", "pdfwrite", {"-sPAPERSIZE=a4"}, 3});
    ASSERT_NE(pdf, "");
    const int job = cupsd.Submit(
        "Q", pdf, {"sides=two-sided-long-edge", "print-color-mode=monochrome", "media=a4"});
    ASSERT_GT(job, 0);
    const cupsdtest::CupsdJob state = cupsd.WaitForJob(job);
    EXPECT_EQ(state.state, IPP_JSTATE_COMPLETED) << state.stateMessage;
    ASSERT_TRUE(app.WaitForIdle("dq"));

    pwgtest::CupsJob read;
    ASSERT_TRUE(pwgtest::ReadBackWithCups(app.DeviceFile("dq", ""), &read));
    EXPECT_NE(read.pjlHeader.find("@PJL SET DUPLEX=ON\n"), std::string::npos) << read.pjlHeader;
    EXPECT_NE(read.pjlHeader.find("@PJL SET RENDERMODE=GRAYSCALE\n"), std::string::npos);
    EXPECT_NE(read.pjlHeader.find("@PJL SET PAPER=A4\n"), std::string::npos);
    ASSERT_EQ(read.pages.size(), 3u);
    for (const auto& page : read.pages) {
        EXPECT_EQ(page.header.cupsColorSpace, CUPS_CSPACE_SW);
        EXPECT_EQ(page.header.cupsWidth, 2479u);
        EXPECT_EQ(page.header.cupsHeight, 3508u);
    }
}

}  // namespace
