// The virtual printer as the device of real queues: a private cupsd queue with the device
// socket://127.0.0.1:<port> and a printer of the printer application with the same device
// print to it; it receives whole jobs with what was asked. Nothing is left running.
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>

#include "app_server.h"
#include "cups_fixture.h"
#include "documents.h"
#include "file_text.h"
#include "jobview_util.h"
#include "private_cupsd.h"
#include "temp_dir.h"

namespace {

using jobviewtest::VirtualPrinter;

// Sends real print jobs over a local socket to a virtual printer and checks what it decoded, once
// from a CUPS queue and once from a printer of the application server. Each test starts the
// VirtualPrinter first, because the queue needs its URI, then submits a document and waits for the
// log line of job-0001. The spooler or server lives in an inner block, so it is gone before the
// job's text report is read and the printer is stopped.
constexpr char kTestPage[] = "/usr/share/cups/data/default-testpage.pdf";  // one page

TEST(VirtualQueue, CupsQueuePrintsToTheVirtualPrinter) {
    // A filter that user lp cannot reach would fail the job for a reason outside the code under
    // test, so this is checked before anything starts.
    if (!cupsdtest::FilterUserCanRun(ZQCUPSFILTER_BIN)) {
        GTEST_SKIP() << "user lp cannot reach " << ZQCUPSFILTER_BIN;
    }
    TempDir dir;
    VirtualPrinter printer(dir.File("jobs"));
    ASSERT_GT(printer.Port(), 0);
    zqcupstest::SamplePrinter sample;
    const std::string ppd = sample.MakePpd(dir.File("printer.ppd"));
    ASSERT_FALSE(ppd.empty());
    {
        cupsdtest::PrivateCupsd cupsd("zqcupsfilter", ZQCUPSFILTER_BIN);
        ASSERT_TRUE(cupsd.Running());
        ASSERT_TRUE(cupsd.AddQueue("Q", ppd, {}));
        // The device is set in a second step with lpadmin; -h names the private cupsd, without
        // which the command would go to the system's default server.
        const zqcupstest::Outcome moved = zqcupstest::Run(
            {"lpadmin", "-h", cupsd.Host(), "-p", "Q", "-v", printer.Uri()});
        ASSERT_EQ(moved.status, 0) << moved.out << moved.err;
        const int id = cupsd.Submit("Q", kTestPage,
                                    {"print-color-mode=monochrome", "media-source=tray-2"});
        ASSERT_GT(id, 0);
        const cupsdtest::CupsdJob job = cupsd.WaitForJob(id);
        // 9 is the IPP job state "completed"; an aborted job ends in another state and prints its
        // message.
        EXPECT_EQ(job.state, 9) << job.stateMessage << ReadFileText(cupsd.ErrorLog());
    }
    const std::string line = printer.WaitForLog("job-0001 ");
    EXPECT_NE(line.find(": 1 page, the job decodes whole"), std::string::npos) << printer.Log();
    const std::string words = ReadFileText(dir.File("jobs/job-0001.txt"));
    EXPECT_NE(words.find("  Colour:     gray (RENDERMODE=GRAYSCALE)\n"), std::string::npos) << words;
    EXPECT_NE(words.find("  Tray:       tray 2 (SOURCETRAY=TRAY2)\n"), std::string::npos) << words;
    // A4 is 595 x 842 points; at 300 pixels per inch 595 / 72 * 300 gives 2479 and 842 / 72 * 300
    // gives 3508.
    EXPECT_NE(words.find("  page 1: 2479 x 3508 pixels, 595 x 842 points"), std::string::npos) << words;
    EXPECT_EQ(printer.Stop(), 0);
}

TEST(VirtualQueue, ApplicationPrinterPrintsToTheVirtualPrinter) {
    TempDir dir;
    VirtualPrinter printer(dir.File("jobs"));
    ASSERT_GT(printer.Port(), 0);
    // Two pages are needed here: with one page a two-sided job would have no back side to check
    // below.
    const std::string doc =
        apptest::MakeDocument(dir.Path(), {"doc.pdf", "pdfwrite", {"-sPAPERSIZE=a4"}, 2});
    ASSERT_NE(doc, "");
    {
        apptest::AppServer server;
        ASSERT_TRUE(server.Running()) << server.Log();
        const apptest::Command added =
            server.Client({"add", "-d", "vp", "-v", printer.Uri(), "-m", "DemoPrinter"});
        ASSERT_EQ(added.status, 0) << added.output;
        const apptest::Command submitted =
            server.Client({"submit", "-d", "vp", "-o", "sides=two-sided-long-edge", doc});
        ASSERT_EQ(submitted.status, 0) << submitted.output;
        const std::string line = printer.WaitForLog("job-0001 ", 120);
        EXPECT_NE(line.find(": 2 pages, the job decodes whole"), std::string::npos)
            << printer.Log() << server.Log();
        EXPECT_TRUE(server.WaitForIdle("vp"));
        EXPECT_TRUE(server.Children().empty());
    }
    const std::string words = ReadFileText(dir.File("jobs/job-0001.txt"));
    EXPECT_NE(words.find("sheet 1 back, turned"), std::string::npos) << words;
    EXPECT_EQ(printer.Stop(), 0);
}

}  // namespace
