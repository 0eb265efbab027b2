// Jobs through a real CUPS scheduler: a private cupsd (own configuration, spool and logs in a
// temporary directory, 127.0.0.1 on a free port) with a queue on a copy of the sample
// printer, made with lpadmin from the printer's generated PPD, its device a file. Jobs go in
// with lp; the file the queue wrote is read back with libcups.
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "cups_fixture.h"
#include "cups_readback.h"
#include "file_text.h"
#include "private_cupsd.h"
#include "run_program.h"
#include "temp_dir.h"

namespace {

using cupsdtest::CupsdJob;
using cupsdtest::FilterUserCanRun;
using cupsdtest::PrivateCupsd;

constexpr char kTestPage[] = "/usr/share/cups/data/default-testpage.pdf";  // one page
constexpr char kManual[] = "/usr/share/doc/libtasn1-doc/libtasn1.pdf";     // 36 pages

// The user the scheduler runs filters as: lp when the test runs as root, else the test's own.
uid_t FilterUid() {
    if (geteuid() != 0) return geteuid();
    const passwd* lp = getpwnam("lp");
    return lp != nullptr ? lp->pw_uid : static_cast<uid_t>(-1);
}

// Raster size of a paper in the sample printer's paper info file.
std::pair<int, int> RasterSize(const std::string& paper) {
    std::ifstream in(std::string(ZQ_SOURCE_DIR) + "/sample/DemoPrinter/inf/DemoPrinter.pinf");
    std::string word;
    int w = 0, h = 0;
    while (in >> word) {
        if (word == paper + ":" && in >> w >> h) return {w, h};
    }
    return {0, 0};
}

// The sample printer under a name of its own, its PPD, and a queue "Q" on a private cupsd.
class CupsdTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!FilterUserCanRun(ZQCUPSFILTER_BIN)) {
            GTEST_SKIP() << "user lp, as which cupsd runs filters, cannot reach "
                         << ZQCUPSFILTER_BIN << " (a directory above it is closed to others)";
        }
        ppd_ = printer_.MakePpd(scratch_.File("printer.ppd"));
        ASSERT_FALSE(ppd_.empty()) << "zqppdgen failed";
        cupsd_ = std::make_unique<PrivateCupsd>("zqcupsfilter", ZQCUPSFILTER_BIN);
        ASSERT_TRUE(cupsd_->Running());
    }

    // The printer job the queue wrote for the last job.
    std::string Output() const { return ReadFileText(cupsd_->OutputFile("Q")); }

    TempDir scratch_;
    zqcupstest::SamplePrinter printer_;
    std::string ppd_;
    std::unique_ptr<PrivateCupsd> cupsd_;
};

// Stored settings (A4, colour where the page has colour, collated), then the queue's
// defaults (lpadmin -o), then the job's options (lp -o).
TEST_F(CupsdTest, JobsTakeStoredSettingsQueueDefaultsAndJobOptions) {
    ASSERT_TRUE(cupsd_->AddQueue("Q", ppd_, {"PageSize=A5", "InputSlot=Tray2"}));
    struct Case {
        std::vector<std::string> options;
        std::string paper;
        bool gray;
        int pages;
        std::vector<std::string> pjl;  // lines the job header must hold
    };
    const Case cases[] = {
        {{}, "A5", false, 1,
         {"@PJL SET PAPER=A5\n", "@PJL SET SOURCETRAY=TRAY2\n", "@PJL SET RENDERMODE=COLOR\n",
          "@PJL SET DUPLEX=OFF\n", "@PJL SET MEDIATYPE=REGULAR\n"}},
        {{"media=letter", "print-color-mode=monochrome", "sides=two-sided-long-edge",
          "print-quality=5"},
         "Letter", true, 1,
         {"@PJL SET PAPER=LETTER\n", "@PJL SET RENDERMODE=GRAYSCALE\n", "@PJL SET DUPLEX=ON\n",
          "@PJL SET PRINTQUALITY=HIGH\n", "@PJL SET SOURCETRAY=TRAY2\n"}},
        // PPD option names, as lpoptions -l lists them.
        {{"copies=2", "InputSlot=Tray1", "MediaType=Thick", "cupsPrintQuality=High"}, "A5", false,
         2,
         {"@PJL SET SOURCETRAY=TRAY1\n", "@PJL SET PAPER=A5\n", "@PJL SET MEDIATYPE=THICK\n",
          "@PJL SET PRINTQUALITY=HIGH\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        const int id = cupsd_->Submit("Q", kTestPage, c.options);
        ASSERT_GT(id, 0);
        const CupsdJob job = cupsd_->WaitForJob(id);
        ASSERT_EQ(job.state, IPP_JSTATE_COMPLETED) << job.stateMessage;
        EXPECT_EQ(job.impressions, c.pages);

        const std::string output = Output();
        pwgtest::CupsJob read;
        ASSERT_TRUE(pwgtest::ReadBackWithCups(output, &read));
        ASSERT_EQ(read.pages.size(), static_cast<size_t>(c.pages));
        const auto [w, h] = RasterSize(c.paper);
        for (const pwgtest::CupsPage& page : read.pages) {
            EXPECT_EQ(page.header.cupsWidth, static_cast<unsigned>(w));
            EXPECT_EQ(page.header.cupsHeight, static_cast<unsigned>(h));
            EXPECT_EQ(page.header.cupsColorSpace, c.gray ? CUPS_CSPACE_SW : CUPS_CSPACE_SRGB);
        }
        for (const std::string& line : c.pjl) {
            EXPECT_NE(read.pjlHeader.find(line), std::string::npos) << "no " << line;
        }
        // The job's user and title reach the printer.
        EXPECT_NE(read.pjlHeader.find("@PJL SET JOBNAME=\"default-testpage.pdf\"\n"),
                  std::string::npos)
            << read.pjlHeader;
    }
}

// A running job of many pages, cancelled: every process of the job ran as the filter user,
// the printer job is closed with its end of job, and no process or temporary file is left.
TEST_F(CupsdTest, CancelledJobEndsWithEndOfJobAndLeavesNothing) {
    ASSERT_TRUE(cupsd_->AddQueue("Q", ppd_, {}));
    const std::vector<std::string> tempBefore = ListDirectory(cupsd_->TempDir());
    // Four collated copies: long enough on any machine to be cancelled while it runs.
    const int id = cupsd_->Submit("Q", kManual, {"copies=4"});
    ASSERT_GT(id, 0);

    // Wait for the first page to be rendered and for pwgfilter to have begun it: until then
    // SIGTERM ends pwgfilter at once, with nothing written (Ghostscript's page count runs a
    // page or two ahead of pwgfilter).
    for (int i = 0; i < 300 && cupsd_->GetJob(id).impressions < 1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const auto pwgfilterStarted = [this] {
        for (const cupsdtest::JobProcess& p : cupsd_->JobProcesses())
            if (p.name.rfind("pwgfilter", 0) == 0 &&
                ActionOf(p.pid, SIGTERM) != SignalAction::Default)  // its first page began
                return true;
        return false;
    };
    for (int i = 0; i < 300 && !pwgfilterStarted(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(pwgfilterStarted());
    const std::vector<cupsdtest::JobProcess> running = cupsd_->JobProcesses();
    ASSERT_EQ(cupsd_->GetJob(id).state, IPP_JSTATE_PROCESSING);
    std::string names;
    for (const cupsdtest::JobProcess& p : running) {
        names += p.name + " ";
        EXPECT_EQ(p.uid, FilterUid()) << p.name << " (pid " << p.pid << ")";
    }
    EXPECT_NE(names.find("zqcupsfilter"), std::string::npos) << names;
    EXPECT_NE(names.find("gs"), std::string::npos) << names;
    EXPECT_NE(names.find("pwgfilter"), std::string::npos) << names;

    const zqcupstest::Outcome cancel =
        zqcupstest::Run({"cancel", "-h", cupsd_->Host(), "Q-" + std::to_string(id)});
    ASSERT_EQ(cancel.status, 0) << cancel.err;
    EXPECT_EQ(cupsd_->WaitForJob(id).state, IPP_JSTATE_CANCELED);
    for (int i = 0; i < 100 && !cupsd_->JobProcesses().empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (const cupsdtest::JobProcess& p : cupsd_->JobProcesses()) {
        ADD_FAILURE() << p.name << " (pid " << p.pid << ") still runs";
    }
    EXPECT_EQ(ListDirectory(cupsd_->TempDir()), tempBefore);

    const std::string output = Output();
    ASSERT_GT(output.size(), 1000u);
    const std::string eoj = pwgtest::kUel + "@PJL EOJ NAME=\"libtasn1.pdf\"\r\n" + pwgtest::kUel;
    ASSERT_GE(output.size(), eoj.size());
    EXPECT_EQ(output.substr(output.size() - eoj.size()), eoj);
    EXPECT_EQ(output.rfind(eoj), output.size() - eoj.size());
}

// A job that cannot be printed stops with the filter's ERROR text as its state message and
// without a printer job; a value the model does not offer is replaced by the queue's default,
// the job completes and its state message says what was used.
TEST_F(CupsdTest, FailedJobsShowTheErrorInTheJobState) {
    ASSERT_TRUE(cupsd_->AddQueue("Q", ppd_, {}));
    const std::string settings = printer_.InfFile("zq" + printer_.Name() + "rc");
    struct Case {
        const char* what;
        std::vector<std::string> options;
        bool unreadableSettings;
        std::string message;  // part of job-printer-state-message
        int state;
    };
    const Case cases[] = {
        {"unreadable settings file", {}, true, settings, IPP_JSTATE_STOPPED},
        {"copies beyond the model's range", {"copies=5000"}, false,
         "copies=5000: out of range 1..999; 1 is used instead", IPP_JSTATE_COMPLETED},
        {"media type the model does not offer", {"MediaType=Glossy"}, false,
         "MediaType=Glossy: Glossy is not offered by " + printer_.Name() +
             "; Plain is used instead",
         IPP_JSTATE_COMPLETED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Mode 0: the filter user (lp, or the test's own user) cannot read it.
        chmod(settings.c_str(), c.unreadableSettings ? 0 : 0644);
        std::remove(cupsd_->OutputFile("Q").c_str());
        // A document larger than a pipe: the filter ahead (pdftopdf) is still writing when
        // the job is refused.
        const int id =
            cupsd_->Submit("Q", c.state == IPP_JSTATE_STOPPED ? kManual : kTestPage, c.options);
        ASSERT_GT(id, 0);
        const CupsdJob job = cupsd_->WaitForJob(id);
        EXPECT_EQ(job.state, c.state);
        EXPECT_NE(job.stateMessage.find(c.message), std::string::npos) << job.stateMessage;
        EXPECT_EQ(Output().find("@PJL ENTER") == std::string::npos,
                  c.state == IPP_JSTATE_STOPPED);
    }
}

// The queue offers no maintenance command: the printers take neither CUPS's cleaning nor its
// PostScript self-test page, which CUPS would offer for a PPD that does not say so.
TEST_F(CupsdTest, QueueOffersNoMaintenanceCommands) {
    ASSERT_TRUE(cupsd_->AddQueue("Q", ppd_, {}));
    const ProgramResult r = RunProgram(
        "/usr/bin/ipptool",
        {"ipptool", "-tv", "ipp://" + cupsd_->Host() + "/printers/Q", "get-printer-attributes.test"});
    ASSERT_NE(r.out.find("printer-commands"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("printer-commands (keyword) = none\n"), std::string::npos)
        << r.out.substr(r.out.find("printer-commands"), 120);
}

}  // namespace
