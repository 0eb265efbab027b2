// Cancelling a large job, and a restart of the server: a cancelled job ends the printer job
// the way pwgfilter closes it and leaves no program running; the printer and the defaults
// set over IPP survive a restart and apply to the next job.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <utility>
#include <vector>

#include "app_server.h"
#include "cups_readback.h"
#include "documents.h"
#include "file_text.h"
#include "filter_harness.h"
#include "temp_dir.h"

namespace {

using apptest::AppServer;
using apptest::Command;

// An ipptool test file in dir with one request; returns its path.
std::string WriteTest(const std::string& dir, const std::string& name, const std::string& body)
{
    const std::string path = dir + "/" + name + ".test";
    std::ofstream(path) << "{\n NAME \"" << name << "\"\n" << body
                        << " STATUS successful-ok\n}\n";
    return path;
}

const char kOperationAttrs[] =
    " GROUP operation-attributes-tag\n"
    " ATTR charset attributes-charset utf-8\n"
    " ATTR naturalLanguage attributes-natural-language en\n"
    " ATTR uri printer-uri $uri\n";

// A PWG raster file of `copies` times the pages of another (the sync word once).
std::string RepeatedPages(const std::string& pwg, int copies)
{
    const std::string pages = pwg.substr(4);
    std::string out = pwg.substr(0, 4);
    for (int i = 0; i < copies; ++i)
        out += pages;
    return out;
}

// The job's programs held still (SIGSTOP) while it lives, so that a job of a second or
// less cannot end before a cancel sent meanwhile arrives; they go on when it goes.
class HeldPrograms {
public:
    explicit HeldPrograms(std::vector<pid_t> pids) : pids_(std::move(pids))
    {
        for (const pid_t pid : pids_)
            kill(pid, SIGSTOP);
    }
    ~HeldPrograms()
    {
        for (const pid_t pid : pids_)
            kill(pid, SIGCONT);
    }
    HeldPrograms(const HeldPrograms&) = delete;
    HeldPrograms& operator=(const HeldPrograms&) = delete;

private:
    std::vector<pid_t> pids_;
};

TEST(JobControlTest, CancelDuringALargeJobClosesThePrinterJob)
{
    TempDir docs;
    const std::string pdf =
        apptest::MakeDocument(docs.Path(), {"large.pdf", "pdfwrite", {"-sPAPERSIZE=a4"}, 60});
    const std::string pwg = apptest::MakeDocument(
        docs.Path(), {"four.pwg", "pwgraster",
                      {"-r300", "-sPAPERSIZE=a4", "-dcupsColorSpace=19", "-dcupsBitsPerColor=8"},
                      4});
    ASSERT_NE(pdf, "");
    ASSERT_NE(pwg, "");
    std::ofstream(docs.File("large.pwg")) << RepeatedPages(ReadFileText(pwg), 15);

    const struct {
        const char* document;
        const char* format;
    } cases[] = {{"large.pdf", "application/pdf"}, {"large.pwg", "image/pwg-raster"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        AppServer server;
        ASSERT_TRUE(server.Running());
        ASSERT_TRUE(server.AddPrinter("c"));
        // Print-Job streams a raster document: the request lasts as long as the job.
        const std::string submit = WriteTest(
            docs.Path(), "submit",
            " OPERATION Print-Job\n" + std::string(kOperationAttrs) +
                " ATTR name requesting-user-name tester\n ATTR name job-name large-job\n"
                " ATTR mimeMediaType document-format " + c.format + "\n FILE $filename\n");
        const pid_t submitting = apptest::StartProgram(
            {"ipptool", "-f", docs.File(c.document), server.Uri("c"), submit},
            docs.File("submit.out"));

        // Cancel once the first pages have reached the device.
        const std::string device = server.DeviceDir("c");
        ASSERT_TRUE(apptest::WaitUntil([&] {
            for (const auto& name : ListDirectory(device))
                if (ReadFileText(device + "/" + name).size() > 100000)
                    return true;
            return false;
        }));
        {
            const HeldPrograms held(server.Children());
            ASSERT_FALSE(server.Children().empty()) << "the job ended before it was cancelled";
            const std::string cancel =
                WriteTest(docs.Path(), "cancel",
                          " OPERATION Cancel-Current-Job\n" + std::string(kOperationAttrs) +
                              " ATTR name requesting-user-name tester\n");
            ASSERT_EQ(apptest::Ipptool({"-t", server.Uri("c"), cancel}).status, 0);
        }
        apptest::WaitProgram(submitting);

        const std::string state = WriteTest(
            docs.Path(), "state",
            " OPERATION Get-Job-Attributes\n" + std::string(kOperationAttrs) +
                " ATTR integer job-id 1\n DELAY \"0,0.2\"\n"
                " EXPECT job-state WITH-VALUE >6 REPEAT-NO-MATCH REPEAT-LIMIT 100\n"
                " DISPLAY job-state\n DISPLAY job-impressions-completed\n");
        const Command ended = apptest::Ipptool({"-tv", server.Uri("c"), state});
        EXPECT_EQ(apptest::DisplayedValue(ended.output, "job-state"), "canceled");
        const int impressions =
            atoi(apptest::DisplayedValue(ended.output, "job-impressions-completed").c_str());
        EXPECT_GT(impressions, 0);
        EXPECT_LT(impressions, 60);

        // Nothing of the job is left running, and the printer job ends with the end of job.
        EXPECT_TRUE(apptest::WaitUntil([&] { return server.Children().empty(); }, 10));
        const std::string job = server.DeviceFile("c", "large-job");
        ASSERT_GT(job.size(), pwgtest::kUel.size());
        EXPECT_EQ(job.compare(0, pwgtest::kUel.size(), pwgtest::kUel), 0);
        EXPECT_EQ(
            job.compare(job.size() - pwgtest::kUel.size(), pwgtest::kUel.size(), pwgtest::kUel),
            0);
        // Only PAPPL's copy of a spooled document stays in the spool directory.
        for (const auto& name : ListDirectory(server.Dir() + "/spool"))
            EXPECT_EQ(name.rfind("p0", 0), 0u) << name;

        // The server goes on printing.
        const std::string small =
            apptest::MakeDocument(docs.Path(), {"small.pdf", "pdfwrite", {"-sPAPERSIZE=a4"}, 1});
        const apptest::PrintedJob next =
            apptest::PrintJob(server, "c", small, "application/pdf", "after-cancel", {});
        EXPECT_EQ(next.state, "completed") << next.ipptool.output;
    }
}

TEST(JobControlTest, PrinterAndDefaultsSurviveARestart)
{
    AppServer server;
    ASSERT_TRUE(server.Running());
    ASSERT_TRUE(server.AddPrinter("keep"));
    TempDir docs;
    const std::string pdf =
        apptest::MakeDocument(docs.Path(), {"doc.pdf", "pdfwrite", {"-sPAPERSIZE=a4"}, 1});
    ASSERT_NE(pdf, "");

    // The colour mode over IPP; sides and blank-page skipping on the web page (PAPPL 1.3.1
    // refuses every sides-default in Set-Printer-Attributes).
    const std::string set = WriteTest(
        docs.Path(), "set",
        " OPERATION Set-Printer-Attributes\n" + std::string(kOperationAttrs) +
            " GROUP printer-attributes-tag\n"
            " ATTR keyword print-color-mode-default monochrome\n");
    const Command setResult = apptest::Ipptool({"-tv", server.Uri("keep"), set});
    ASSERT_EQ(setResult.status, 0) << setResult.output;
    ASSERT_TRUE(apptest::SetDefaultsOnWebPage(
        server, "keep",
        "sides=two-sided-long-edge&print-color-mode=monochrome&zq-skip-blank=true&"
        "media-source=auto&orientation-requested=3&print-content-optimize=auto&"
        "print-quality=4&print-scaling=auto"));

    ASSERT_TRUE(server.Shutdown());
    ASSERT_TRUE(server.Start());
    EXPECT_NE(server.Client({"printers"}).output.find("keep"), std::string::npos);

    const std::string get = WriteTest(
        docs.Path(), "get",
        " OPERATION Get-Printer-Attributes\n" + std::string(kOperationAttrs) +
            " ATTR keyword requested-attributes "
            "sides-default,print-color-mode-default,zq-skip-blank-default\n"
            " DISPLAY sides-default\n DISPLAY print-color-mode-default\n"
            " DISPLAY zq-skip-blank-default\n");
    const Command got = apptest::Ipptool({"-tv", server.Uri("keep"), get});
    EXPECT_EQ(apptest::DisplayedValue(got.output, "sides-default"), "two-sided-long-edge");
    EXPECT_EQ(apptest::DisplayedValue(got.output, "print-color-mode-default"), "monochrome");
    EXPECT_EQ(apptest::DisplayedValue(got.output, "zq-skip-blank-default"), "true");

    // A job without options takes the saved defaults.
    const apptest::PrintedJob job =
        apptest::PrintJob(server, "keep", pdf, "application/pdf", "after-restart", {});
    ASSERT_EQ(job.state, "completed") << job.ipptool.output;
    pwgtest::CupsJob read;
    ASSERT_TRUE(pwgtest::ReadBackWithCups(job.device, &read));
    EXPECT_NE(read.pjlHeader.find("@PJL SET DUPLEX=ON\n"), std::string::npos);
    EXPECT_NE(read.pjlHeader.find("@PJL SET RENDERMODE=GRAYSCALE\n"), std::string::npos);
    ASSERT_EQ(read.pages.size(), 1u);
    EXPECT_EQ(read.pages[0].header.cupsColorSpace, CUPS_CSPACE_SW);
}

}  // namespace
