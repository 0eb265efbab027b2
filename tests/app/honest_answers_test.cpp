// What a client is told matches what printed, on both routes: one row per behaviour, each
// sent as a real client sends it (ipptool's own operations to the printer application; lp
// to a private cupsd with a queue on the PPD, and with a driverless "-m everywhere" queue on
// the application), checked on the answers and on the printed pages read back with libcups.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app_server.h"
#include "cups_fixture.h"
#include "cups_readback.h"
#include "documents.h"
#include "file_text.h"
#include "private_cupsd.h"
#include "temp_dir.h"

namespace {

using apptest::AppServer;

enum class Route {
    kApp,         // Validate-Job and Print-Job through ipptool
    kPpdQueue,    // lp to a private cupsd's queue on the PPD (the CUPS filter)
    kEverywhere,  // lp to a private cupsd's driverless queue on the application
};

struct Row {
    const char* name;
    Route route;
    const char* document;            // of the suite's documents
    std::vector<std::string> attrs;  // ipptool job attribute lines (kApp) or lp options
    bool fidelity = false;           // ipp-attribute-fidelity true (kApp)
    const char* status = "";         // kApp: the answer to Validate-Job and Print-Job alike
    const char* state = "";          // the job's final state; "" for a refused job
    const char* said = "";           // in the state message (the status message if refused)
    const char* reasons = "";        // in job-state-reasons (kApp)
    int pages = 0;                   // pages printed (0: nothing; -1: not checked)
    unsigned width = 2479, height = 3508;  // raster size of every printed page (A4)
    const char* owner = "";          // the owner of the job in the application
    const char* skip = "";           // why the row is not run yet
    double pageShape = 0;            // width / height of the ink of a page all black to its
                                     // edges and beyond (0: not checked)
};

constexpr char kFidelity[] = "ATTR boolean ipp-attribute-fidelity true";
constexpr char kSubstituted[] = "successful-ok-ignored-or-substituted-attributes";
constexpr char kUnsupported[] = "client-error-attributes-or-values-not-supported";

const std::vector<Row>& Rows()
{
    static const std::vector<Row> rows = {
        // A value the model lacks: the default with a notice, or refused with fidelity.
        {"size-substituted", Route::kApp, "four.pdf", {"ATTR keyword media iso_a3_297x420mm"},
         false, kSubstituted, "completed", "iso_a4_210x297mm is used instead", "", 4},
        {"size-refused", Route::kApp, "four.pdf", {"ATTR keyword media iso_a3_297x420mm"}, true,
         kUnsupported, "", "media=iso_a3_297x420mm"},
        {"color-mode-substituted", Route::kApp, "four.pdf",
         {"ATTR keyword print-color-mode bi-level"}, false, kSubstituted, "completed",
         "print-color-mode=bi-level", "", 4},
        {"color-mode-refused", Route::kApp, "four.pdf", {"ATTR keyword print-color-mode bi-level"},
         true, kUnsupported, "", "print-color-mode=bi-level"},
        {"resolution-substituted", Route::kApp, "four.pdf",
         {"ATTR resolution printer-resolution 600dpi"}, false, kSubstituted, "completed",
         "300dpi is used instead", "", 4},
        {"resolution-refused", Route::kApp, "four.pdf",
         {"ATTR resolution printer-resolution 600dpi"}, true, kUnsupported, "",
         "printer-resolution=600dpi"},
        // What PAPPL alone ignored in Print-Job but refused in Validate-Job.
        {"banner-substituted", Route::kApp, "four.pdf", {"ATTR keyword job-sheets standard"},
         false, kSubstituted, "completed", "job-sheets=standard", "", 4},
        // An unknown tray is replaced at submission like any other value.
        {"tray-substituted", Route::kApp, "four.pdf",
         {"ATTR collection media-col { MEMBER keyword media-source tray-9 }"}, false,
         kSubstituted, "completed", "media-source=tray-9", "", 4},
        // A driverless CUPS queue validates first: A3 prints on A4 instead of being cancelled.
        {"size-through-everywhere-queue", Route::kEverywhere, "four.pdf", {"media=A3"}, false, "",
         "completed", "", "", 4},
        // A range past the end ends the job with its reason, on both routes.
        {"range-past-end", Route::kApp, "four.pdf", {"ATTR rangeOfInteger page-ranges 7-9"},
         false, "successful-ok", "aborted", "selects no page"},
        {"range-past-end-cups", Route::kPpdQueue, "four.pdf", {"page-ranges=7-9"}, false, "",
         "completed", "selects no page"},
        // A borderless request for a size without a borderless paper: the size kept, printed
        // with margins, and said.
        {"borderless-a5", Route::kApp, "four.pdf",
         {"ATTR collection media-col { MEMBER collection media-size { MEMBER integer "
          "x-dimension 14800 MEMBER integer y-dimension 21000 } MEMBER integer "
          "media-left-margin 0 MEMBER integer media-right-margin 0 MEMBER integer "
          "media-top-margin 0 MEMBER integer media-bottom-margin 0 }"},
         false, "successful-ok", "completed", "A5 has no borderless paper", "", 4, 1750, 2479},
        {"borderless-a5-cups", Route::kPpdQueue, "four.pdf", {"media=A5.Fullbleed"}, false, "",
         "completed", "A5 has no borderless paper", "", 4, 1750, 2479},
        // A PDF page that holds marks outside its page box prints its page box only: the
        // ink of a page black to its edges and beyond keeps the A3 page's shape.
        {"marks-outside-page-box", Route::kApp, "outside.pdf", {}, false, "successful-ok",
         "completed", "", "", 1, 2479, 3508, "", "", 842.0 / 1191.0},
        // A damaged document: the pages that could not be drawn are named.
        {"damaged-pdf", Route::kApp, "cut.pdf", {}, false, "successful-ok", "completed",
         "page 3 was not drawn whole", "document-format-error", 4},
        {"damaged-stream", Route::kApp, "broken-stream.pdf", {}, false, "successful-ok",
         "completed", "page 3 was not drawn whole", "document-format-error", 4},
        // Through CUPS the document is rewritten by CUPS's own pdftopdf first, which says
        // what it could not read.
        {"damaged-stream-cups", Route::kPpdQueue, "broken-stream.pdf", {}, false, "",
         "completed", "error decoding stream data", "", 4},

        // A PWG raster cut inside its second page, sent with its length: the job is aborted
        // and says where the document ends.
        {"cut-raster-with-length", Route::kApp, "cut.pwg", {}, false, "successful-ok",
         "aborted", "ends inside page 2", "", -1},
        // The owner of a job relayed by a driverless queue on this host is who printed it.
        {"relayed-owner", Route::kEverywhere, "four.pdf", {"requesting-user-name=alice"}, false,
         "", "completed", "", "", 4, 2479, 3508, "alice"},
    };
    return rows;
}

// An A3 PDF page black to its edges and far beyond them (its content covers more than
// its MediaBox).
void MakeOutsidePdf(const std::string& dir)
{
    const std::string body = "0 g -300 -300 1442 1791 re f\n";
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 842 1191] /Contents 4 0 R >>",
        "<< /Length " + std::to_string(body.size()) + " >>\nstream\n" + body + "\nendstream"};
    std::string pdf = "%PDF-1.4\n";
    std::string xref = "xref\n0 5\n0000000000 65535 f \n";
    for (size_t k = 0; k < objects.size(); ++k) {
        const std::string offset = std::to_string(pdf.size());
        xref += std::string(10 - offset.size(), '0') + offset + " 00000 n \n";
        pdf += std::to_string(k + 1) + " 0 obj\n" + objects[k] + "\nendobj\n";
    }
    const std::string start = std::to_string(pdf.size());
    pdf += xref + "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + start + "\n%%EOF\n";
    std::ofstream(dir + "/outside.pdf", std::ios::binary) << pdf;
}

// A PWG raster of four pages cut in the middle of its second page's lines (each page header,
// 1796 bytes, begins with "PwgRaster"), sent with its length.
bool MakeCutRaster(const std::string& dir)
{
    const std::string whole = ReadFileText(dir + "/four.pwg");
    const std::string mark("PwgRaster\0", 10);
    const size_t second = whole.find(mark, whole.find(mark) + 1);
    const size_t third = second == std::string::npos ? second : whole.find(mark, second + 1);
    if (third == std::string::npos || third < second + 1796 + 2)
        return false;
    const size_t cut = second + 1796 + (third - second - 1796) / 2;
    std::ofstream(dir + "/cut.pwg", std::ios::binary) << whole.substr(0, cut);
    return true;
}

void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

std::string StateName(int state)
{
    switch (state) {
    case IPP_JSTATE_STOPPED: return "stopped";
    case IPP_JSTATE_CANCELED: return "canceled";
    case IPP_JSTATE_ABORTED: return "aborted";
    case IPP_JSTATE_COMPLETED: return "completed";
    default: return "not ended (" + std::to_string(state) + ")";
    }
}

class HonestAnswersTest : public ::testing::TestWithParam<Row> {
protected:
    static void SetUpTestSuite()
    {
        docs_ = std::make_unique<TempDir>();
        chmod(docs_->Path().c_str(), 0755);  // lp reads the documents through cupsd
        ASSERT_NE(apptest::MakeDocument(docs_->Path(),
                                        {"four.pdf", "pdfwrite", {"-sPAPERSIZE=a4"}, 4, false,
                                         true}), "");
        ASSERT_NE(apptest::MakeDocument(docs_->Path(),
                                        {"four.pwg", "pwgraster",
                                         {"-sPAPERSIZE=a4", "-r300", "-dcupsColorSpace=19",
                                          "-dcupsBitsPerColor=8"},
                                         4, false, true}), "");
        ASSERT_NE(zqcupstest::MakeDamagedPdf(docs_->Path(), zqcupstest::Damage::kCut), "");
        ASSERT_NE(zqcupstest::MakeDamagedPdf(docs_->Path(), zqcupstest::Damage::kBrokenStream),
                  "");
        ASSERT_TRUE(MakeCutRaster(docs_->Path()));
        MakeOutsidePdf(docs_->Path());

        app_ = std::make_unique<AppServer>();
        ASSERT_TRUE(app_->Running()) << app_->Log();
        ASSERT_TRUE(app_->AddPrinter("p"));
        ASSERT_TRUE(app_->AddPrinter("e"));
    }
    static void TearDownTestSuite()
    {
        app_.reset();
        docs_.reset();
    }

    // A private cupsd with the queue the row's route needs ("Q").
    std::unique_ptr<cupsdtest::PrivateCupsd> StartCupsd(Route route)
    {
        std::unique_ptr<cupsdtest::PrivateCupsd> cupsd;
        if (route == Route::kPpdQueue) {
            if (!cupsdtest::FilterUserCanRun(ZQCUPSFILTER_BIN))
                return nullptr;
            const std::string ppd = printer_.MakePpd(scratch_.File("printer.ppd"));
            cupsd = std::make_unique<cupsdtest::PrivateCupsd>("zqcupsfilter", ZQCUPSFILTER_BIN);
            EXPECT_TRUE(cupsd->Running());
            EXPECT_TRUE(cupsd->AddQueue("Q", ppd, {}));
            return cupsd;
        }
        cupsd = std::make_unique<cupsdtest::PrivateCupsd>("zqunused", "/bin/true");
        EXPECT_TRUE(cupsd->Running());
        EXPECT_EQ(apptest::AddDriverlessQueue(scratch_.Path(), cupsd->Host(), "Q", app_->Uri("e")),
                  "");
        return cupsd;
    }

    TempDir scratch_;
    zqcupstest::SamplePrinter printer_;
    static std::unique_ptr<TempDir> docs_;
    static std::unique_ptr<AppServer> app_;
};
std::unique_ptr<TempDir> HonestAnswersTest::docs_;
std::unique_ptr<AppServer> HonestAnswersTest::app_;

// What the client was told and what printed.
struct Told {
    std::string state, message, reasons, owner;
    std::string log;      // the scheduler's log (CUPS routes)
    std::string printed;  // the printer job
};

// The job's attributes in the application once it has ended.
Told EndOfJob(const std::string& dir, const std::string& uri, int jobId)
{
    Told told;
    apptest::WaitUntil([&] {
        const apptest::IppReply r = apptest::SendRequest(
            dir, uri + "/" + std::to_string(jobId), "Get-Job-Attributes",
            {"ATTR keyword requested-attributes job-state,job-state-message,job-state-reasons,"
             "job-originating-user-name"});
        told.state = apptest::DisplayedValue(r.output, "job-state");
        told.message = apptest::DisplayedValue(r.output, "job-state-message");
        told.reasons = apptest::DisplayedValue(r.output, "job-state-reasons");
        told.owner = apptest::DisplayedValue(r.output, "job-originating-user-name");
        return told.state == "completed" || told.state == "aborted" || told.state == "canceled";
    }, 120);
    return told;
}

TEST_P(HonestAnswersTest, TheClientIsToldWhatHappened)
{
    const Row& row = GetParam();
    if (*row.skip)
        GTEST_SKIP() << row.skip;
    const std::string document = docs_->File(row.document);
    Told told;
    if (row.route == Route::kApp) {
        std::vector<std::string> lines = {
            "ATTR name requesting-user-name tester", std::string("ATTR name job-name ") + row.name,
            std::string("ATTR mimeMediaType document-format ") +
                (std::string(row.document).find(".pwg") != std::string::npos
                     ? "image/pwg-raster"
                     : "application/pdf")};
        if (row.fidelity)
            lines.push_back(kFidelity);
        lines.push_back("GROUP job-attributes-tag");
        lines.insert(lines.end(), row.attrs.begin(), row.attrs.end());
        // One decision for both operations.
        const apptest::IppReply validated =
            apptest::SendRequest(scratch_.Path(), app_->Uri("p"), "Validate-Job", lines);
        lines.push_back("FILE $filename");
        const apptest::IppReply printed =
            apptest::SendRequest(scratch_.Path(), app_->Uri("p"), "Print-Job", lines, document);
        EXPECT_EQ(validated.status, row.status) << validated.output;
        ASSERT_EQ(printed.status, row.status) << printed.output;
        if (!*row.state) {
            // Refused: the values are named in the answer and in its unsupported group.
            const std::string answer = printed.output.substr(printed.output.find("RECEIVED"));
            const std::string said = row.said;
            EXPECT_NE(answer.find(said), std::string::npos) << answer;
            EXPECT_NE(answer.find("\n        " + said.substr(0, said.find('=')) + " ("),
                      std::string::npos)
                << answer;
            return;
        }
        ASSERT_GT(printed.jobId, 0) << printed.output;
        told = EndOfJob(scratch_.Path(), app_->Uri("p"), printed.jobId);
        if (row.pages != 0)
            told.printed = app_->DeviceFile("p", row.name);
    } else {
        std::unique_ptr<cupsdtest::PrivateCupsd> cupsd = StartCupsd(row.route);
        if (!cupsd)
            GTEST_SKIP() << "user lp, as which cupsd runs filters, cannot reach "
                         << ZQCUPSFILTER_BIN;
        ASSERT_TRUE(cupsd->Running());
        // The document under the row's name: CUPS names the job after it.
        const std::string document_name = row.document;
        const std::string named = scratch_.File(
            std::string(row.name) + document_name.substr(document_name.rfind('.')));
        std::filesystem::copy_file(document, named);
        chmod(scratch_.Path().c_str(), 0755);
        chmod(named.c_str(), 0644);
        std::vector<std::string> argv = {"lp", "-h", cupsd->Host(), "-d", "Q"};
        for (const std::string& o : row.attrs) {
            if (o.rfind("requesting-user-name=", 0) == 0)
                argv.insert(argv.end(), {"-U", o.substr(o.find('=') + 1)});
            else
                argv.insert(argv.end(), {"-o", o});
        }
        argv.push_back(named);
        const apptest::Command lp = apptest::Run(argv);
        const size_t at = lp.output.find("request id is Q-");
        ASSERT_NE(at, std::string::npos) << lp.output;
        const int id = std::atoi(lp.output.c_str() + at + 16);
        const cupsdtest::CupsdJob job = cupsd->WaitForJob(id, 120);
        told.state = StateName(job.state);
        told.message = job.stateMessage;
        told.log = ReadFileText(cupsd->ErrorLog());
        if (row.route == Route::kPpdQueue) {
            if (row.pages != 0)
                told.printed = ReadFileText(cupsd->OutputFile("Q"));
            // The queue goes on: a job after it prints.
            const int next = cupsd->Submit("Q", docs_->File("four.pdf"), {"page-ranges=1"});
            EXPECT_EQ(StateName(cupsd->WaitForJob(next, 120).state), "completed");
        } else {
            ASSERT_TRUE(app_->WaitForIdle("e"));
            told.printed = app_->DeviceFile("e", row.name);
            const apptest::IppReply jobs = apptest::SendRequest(
                scratch_.Path(), app_->Uri("e"), "Get-Jobs",
                {"ATTR keyword which-jobs completed",
                 "ATTR keyword requested-attributes job-originating-user-name,job-name"});
            if (*row.owner) {
                EXPECT_NE(jobs.output.find(std::string("= ") + row.owner), std::string::npos)
                    << jobs.output;
            }
        }
    }

    EXPECT_EQ(told.state, row.state) << told.message << told.log;
    EXPECT_NE(told.message.find(row.said), std::string::npos) << told.message << told.log;
    EXPECT_NE(told.reasons.find(row.reasons), std::string::npos) << told.reasons;
    if (row.pages == 0 || row.pages < 0)
        return;
    pwgtest::CupsJob read;
    ASSERT_TRUE(pwgtest::ReadBackWithCups(told.printed, &read));
    EXPECT_EQ(read.pages.size(), static_cast<size_t>(row.pages));
    for (const pwgtest::CupsPage& page : read.pages) {
        EXPECT_EQ(page.header.cupsWidth, row.width);
        EXPECT_EQ(page.header.cupsHeight, row.height);
    }
    if (row.pageShape > 0 && !read.pages.empty()) {
        const std::vector<unsigned> ink = apptest::InkBox(read.pages[0]);
        EXPECT_GT(ink[0], 0u) << "the page's surroundings printed";
        EXPECT_NEAR(static_cast<double>(ink[2] - ink[0]) / (ink[3] - ink[1]), row.pageShape,
                    0.01);
    }
    if (*row.owner) {
        EXPECT_NE(read.pjlHeader.find(std::string("USERNAME=\"") + row.owner), std::string::npos)
            << read.pjlHeader;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, HonestAnswersTest, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

}  // namespace
