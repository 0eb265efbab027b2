// One table of jobs through both routes, the printer application (Print-Job through
// ipptool) and the CUPS filter (cupsfilter with CUPS's own filters), on documents whose
// pages tell which page they are: the printed pages are read back with libcups and checked
// for which page each one is, its raster size and where the page's square lands. Each row
// on each route is a test case of its own (JobCases/JobCasesTest.Prints/<row>_<route>), which
// makes only the document it prints and starts only the route it takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app_server.h"
#include "cups_fixture.h"
#include "cups_readback.h"
#include "documents.h"
#include "temp_dir.h"

namespace {

using apptest::AppServer;
using apptest::DocumentRecipe;

enum Routes { kApp = 1, kCups = 2, kBoth = 3 };

struct Option {
    std::string name, value;
};

struct Case {
    const char* name;
    const char* document;            // a file of the suite's directory
    int routes;
    std::vector<Option> options;     // job attributes / lp options ("copies" included)
    std::vector<int> pages;          // the printed pages' numbers (0: white); empty: refused
    const char* reason = "";         // in job-state-message / the filter's messages
    unsigned square = 0;             // side of the page's square in pixels, centred; 0: no check
    unsigned inkHeight = 0;          // the mark's height when it is not square
    unsigned width = 2479, height = 3508;  // raster size of the paper (A4)
    std::vector<std::string> pjl = {};     // lines the PJL job header holds
    int space = -1;                        // colour space of every page; -1: no check
    const char* message = "";              // in job-state-message of a completed job
};

// The square of a numbered document: 2 inches, 600 pixels at 300 dpi.
constexpr unsigned kSquare = 600;
// The square of a Letter page fitted into A4's printable area (560 points wide).
constexpr unsigned kLetterFitted = 549;

// A media-col of a size with zero margins.
std::string ZeroMargins(const char* width, const char* length)
{
    return std::string("{ MEMBER collection media-size { MEMBER integer x-dimension ") + width +
           " MEMBER integer y-dimension " + length +
           " } MEMBER integer media-left-margin 0 MEMBER integer media-right-margin 0 "
           "MEMBER integer media-top-margin 0 MEMBER integer media-bottom-margin 0 }";
}

const char* FormatOf(const std::string& document)
{
    if (document.find(".pdf") != std::string::npos)
        return "application/pdf";
    if (document.find(".urf") != std::string::npos)
        return "image/urf";
    if (document.find(".png") != std::string::npos)
        return "image/png";
    return "image/pwg-raster";
}

// An ipptool ATTR line for an option.
std::string AttrLine(const Option& o)
{
    if (o.name == "page-ranges")
        return "ATTR rangeOfInteger page-ranges " + o.value;
    if (o.name == "copies")
        return "ATTR integer copies " + o.value;
    if (o.name == "orientation-requested")
        return "ATTR enum orientation-requested " + o.value;
    if (o.name == "media-col" || o.name == "overrides")
        return "ATTR collection " + o.name + " " + o.value;
    return "ATTR keyword " + o.name + " " + o.value;
}

// The documents the rows print, made by Ghostscript when a row needs one.
const DocumentRecipe* RecipeOf(const std::string& name)
{
    static const std::vector<std::string> pwg = {"-sPAPERSIZE=a4", "-dcupsColorSpace=19",
                                                 "-dcupsBitsPerColor=8"};
    const auto raster = [](const std::string& res) {
        std::vector<std::string> options = pwg;
        options.push_back("-r" + res);
        return options;
    };
    static const std::vector<DocumentRecipe> recipes = {
        {"four.pdf", "pdfwrite", {"-sPAPERSIZE=a4"}, 4, false, true},
        {"three.pdf", "pdfwrite", {"-sPAPERSIZE=a4"}, 3, false, true},
        {"four.pwg", "pwgraster", raster("300"), 4, false, true},
        {"two-150.pwg", "pwgraster", raster("150"), 2, false, true},
        {"two-600.pwg", "pwgraster", raster("600"), 2, false, true},
        {"gray.pwg", "pwgraster",
         {"-sPAPERSIZE=a4", "-r300", "-dcupsColorSpace=18", "-dcupsBitsPerColor=8"}, 1, false,
         true},
        {"letter.pdf", "pdfwrite", {"-sPAPERSIZE=letter"}, 1, false, true},
        {"landscape.pdf", "pdfwrite",
         {"-dDEVICEWIDTHPOINTS=842", "-dDEVICEHEIGHTPOINTS=595", "-dFIXEDMEDIA"}, 1, false, true,
         288},
        {"landscape.pwg", "pwgraster",
         {"-r300", "-dDEVICEWIDTHPOINTS=842", "-dDEVICEHEIGHTPOINTS=595", "-dFIXEDMEDIA",
          "-dcupsColorSpace=19", "-dcupsBitsPerColor=8"},
         1, false, true, 288},
        {"one.png", "png16m", {"-r150", "-sPAPERSIZE=a4"}, 1, false, true},
        {"landscape.png", "png16m",
         {"-r150", "-dDEVICEWIDTHPOINTS=842", "-dDEVICEHEIGHTPOINTS=595", "-dFIXEDMEDIA"}, 1,
         false, true, 288},
        {"letter.pwg", "pwgraster",
         {"-sPAPERSIZE=letter", "-r300", "-dcupsColorSpace=19", "-dcupsBitsPerColor=8"}, 1,
         false, true},
    };
    for (const DocumentRecipe& recipe : recipes)
        if (recipe.name == name)
            return &recipe;
    return nullptr;
}

// The document of a row in dir: "four.urf" is four.pwg rewritten as Apple raster.
std::string MakeRowDocument(const std::string& dir, const std::string& name)
{
    if (name == "four.urf") {
        const std::string pwg = MakeRowDocument(dir, "four.pwg");
        return !pwg.empty() && apptest::PwgToUrf(pwg, dir + "/" + name) ? dir + "/" + name : "";
    }
    const DocumentRecipe* recipe = RecipeOf(name);
    return recipe ? apptest::MakeDocument(dir, *recipe) : "";
}

// One row on one route.
struct Row {
    Case c;
    int route;  // kApp or kCups
};
void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.c.name << (row.route == kApp ? " (application)" : " (CUPS)");
}

class JobCasesTest : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override
    {
        const Row& row = GetParam();
        document_ = MakeRowDocument(docs_.Path(), row.c.document);
        ASSERT_NE(document_, "") << row.c.document;
        if (row.route == kApp) {
            server_ = std::make_unique<AppServer>();
            ASSERT_TRUE(server_->Running()) << server_->Log();
            ASSERT_TRUE(server_->AddPrinter("p"));
        } else {
            printer_ = std::make_unique<zqcupstest::SamplePrinter>();
            config_ = std::make_unique<zqcupstest::CupsConfig>(docs_.Path());
            ppd_ = printer_->MakePpd(docs_.File("queue.ppd"));
            ASSERT_FALSE(ppd_.empty());
            std::filesystem::create_directories(docs_.File("tmp"));
        }
    }

    // The job through the printer application (Print-Job through ipptool).
    apptest::PrintedJob PrintWithApp(const Case& c) const
    {
        std::vector<std::string> attrs;
        for (const Option& o : c.options)
            attrs.push_back(AttrLine(o.name == "collate"
                                         ? Option{"multiple-document-handling",
                                                  o.value == "true"
                                                      ? "separate-documents-collated-copies"
                                                      : "separate-documents-uncollated-copies"}
                                         : o));
        return apptest::PrintJob(*server_, "p", document_, FormatOf(c.document), c.name, attrs);
    }

    // The job through cupsfilter: the printer job, or "" with the messages in *messages.
    std::string PrintWithCups(const Case& c, std::string* messages) const
    {
        std::vector<std::string> argv = {"cupsfilter", "-e", "-c", config_->FilesConf(), "-p",
                                         ppd_, "-m", "printer/foo", "-i", FormatOf(c.document)};
        for (const Option& o : c.options) {
            argv.push_back(o.name == "copies" ? "-n" : "-o");
            argv.push_back(o.name == "copies" ? o.value : o.name + "=" + o.value);
        }
        argv.push_back(document_);
        const zqcupstest::Outcome r = zqcupstest::Run(argv, {"TMPDIR=" + docs_.File("tmp")});
        *messages = r.err;
        return r.status == 0 ? r.out : "";
    }

    TempDir docs_;
    std::string document_;
    std::unique_ptr<AppServer> server_;
    std::unique_ptr<zqcupstest::SamplePrinter> printer_;
    std::unique_ptr<zqcupstest::CupsConfig> config_;
    std::string ppd_;
};

// What a printed job shows against the case.
void CheckPrinted(const Case& c, const std::string& printed)
{
    pwgtest::CupsJob read;
    ASSERT_TRUE(pwgtest::ReadBackWithCups(printed, &read));
    std::vector<int> numbers;
    for (const pwgtest::CupsPage& page : read.pages) {
        numbers.push_back(apptest::PageNumberOf(page));
        EXPECT_EQ(page.header.cupsWidth, c.width);
        EXPECT_EQ(page.header.cupsHeight, c.height);
        if (c.space >= 0) {
            EXPECT_EQ(static_cast<int>(page.header.cupsColorSpace), c.space);
        }
    }
    for (const std::string& line : c.pjl)
        EXPECT_NE(read.pjlHeader.find(line + "\n"), std::string::npos) << line;
    EXPECT_EQ(numbers, c.pages);
    if (c.square == 0 || read.pages.empty())
        return;
    const std::vector<unsigned> box = apptest::InkBox(read.pages[0]);
    const double cx = c.width / 2.0, cy = c.height / 2.0, half = c.square / 2.0;
    const double halfHeight = (c.inkHeight != 0 ? c.inkHeight : c.square) / 2.0;
    const double expected[4] = {cx - half, cy - halfHeight, cx + half, cy + halfHeight};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(box[i], expected[i], 3) << "edge " << i;
}

// The rows; routes says which routes print each.
std::vector<Case> Cases()
{
    return {
        // page-ranges: inside, across the end, past the end.
        {"pdf-range", "four.pdf", kBoth, {{"page-ranges", "2-3"}}, {2, 3}},
        {"pwg-range", "four.pwg", kApp, {{"page-ranges", "2-3"}}, {2, 3}},
        {"urf-range", "four.urf", kApp, {{"page-ranges", "2-3"}}, {2, 3}},
        {"pdf-range-across-end", "four.pdf", kBoth, {{"page-ranges", "3-6"}}, {3, 4}},
        {"pwg-range-across-end", "four.pwg", kApp, {{"page-ranges", "4-9"}}, {4}},
        {"pdf-range-past-end", "four.pdf", kBoth, {{"page-ranges", "5-6"}}, {},
         "page-ranges 5-6 selects no page"},
        {"pwg-range-past-end", "four.pwg", kApp, {{"page-ranges", "5-6"}}, {},
         "page-ranges 5-6 selects no page"},
        {"urf-range-past-end", "four.urf", kApp, {{"page-ranges", "7-9"}}, {},
         "page-ranges 7-9 selects no page of the document's 4 pages."},
        // Raster at another resolution than the printer's 300 dpi lands at its size.
        {"pwg-150dpi", "two-150.pwg", kApp, {}, {1, 2}, "", kSquare},
        {"pwg-300dpi", "four.pwg", kApp, {{"page-ranges", "1-1"}}, {1}, "", kSquare},
        {"pwg-600dpi", "two-600.pwg", kApp, {}, {1, 2}, "", kSquare},
        // Copies: two-sided uncollated sheet by sheet, collated whole, one-sided by page.
        {"duplex-uncollated-even", "four.pdf", kBoth,
         {{"copies", "2"}, {"sides", "two-sided-long-edge"}, {"collate", "false"}},
         {1, 2, 1, 2, 3, 4, 3, 4}},
        {"duplex-uncollated-odd", "three.pdf", kBoth,
         {{"copies", "2"}, {"sides", "two-sided-long-edge"}, {"collate", "false"}},
         {1, 2, 1, 2, 3, 0, 3}},
        {"duplex-uncollated-raster", "four.pwg", kApp,
         {{"copies", "2"}, {"sides", "two-sided-short-edge"},
          {"multiple-document-handling", "separate-documents-uncollated-copies"}},
         {1, 2, 1, 2, 3, 4, 3, 4}},
        {"duplex-collated-odd", "three.pdf", kBoth,
         {{"copies", "2"}, {"sides", "two-sided-long-edge"}, {"collate", "true"}},
         {1, 2, 3, 0, 1, 2, 3}},
        {"duplex-image-copies", "one.png", kApp,
         {{"copies", "2"}, {"sides", "two-sided-long-edge"}}, {1, 0, 1}},
        {"simplex-uncollated", "three.pdf", kBoth,
         {{"copies", "2"}, {"collate", "false"}}, {1, 1, 2, 2, 3, 3}},
        // A Letter raster page on A4: fitted by default, centred, or cut to fill.
        {"letter-auto", "letter.pwg", kApp, {}, {1}, "", kLetterFitted},
        {"letter-none", "letter.pwg", kApp, {{"print-scaling", "none"}}, {1}, "", kSquare},
        {"letter-fill", "letter.pwg", kApp, {{"print-scaling", "fill"}}, {1}, "", 638},
        {"letter-pdf-auto", "letter.pdf", kBoth, {}, {1}, "", kLetterFitted},
        {"letter-pdf-fit", "letter.pdf", kBoth, {{"print-scaling", "fit"}}, {1}, "", kLetterFitted},
        {"letter-pdf-none", "letter.pdf", kBoth, {{"print-scaling", "none"}}, {1}, "", kSquare},
        // The paper covered (CUPS's pdftopdf covers the printable area instead).
        {"letter-pdf-fill", "letter.pdf", kApp, {{"print-scaling", "fill"}}, {1}, "", 638},
        // A landscape page on portrait paper is turned: its 4 x 2 inch mark stands upright.
        {.name = "landscape-pdf", .document = "landscape.pdf", .routes = kBoth, .options = {},
         .pages = {1},
         .square = kSquare, .inkHeight = 2 * kSquare},
        {.name = "landscape-pdf-portrait", .document = "landscape.pdf", .routes = kApp,
         .options = {{"orientation-requested", "3"}}, .pages = {1},
         .square = 2 * kSquare * 560 / 842,
         .inkHeight = kSquare * 560 / 842},
        {.name = "landscape-image", .document = "landscape.png", .routes = kApp,
         .options = {}, .pages = {1}, .square = kSquare, .inkHeight = 2 * kSquare},
        {.name = "landscape-raster", .document = "landscape.pwg", .routes = kApp,
         .options = {}, .pages = {1}, .square = kSquare, .inkHeight = 2 * kSquare},
        // A size alone keeps the default source; a source the job names is taken.
        {.name = "size-alone-keeps-source", .document = "four.pdf", .routes = kBoth,
         .options = {{"media", "iso_a4_210x297mm"}, {"page-ranges", "1-1"}}, .pages = {1},
         .pjl = {"@PJL SET SOURCETRAY=AUTO"}},
        {.name = "named-source", .document = "four.pdf", .routes = kApp,
         .options = {{"media-col", "{ MEMBER keyword media-size-name iso_a4_210x297mm "
                                   "MEMBER keyword media-source tray-2 }"},
                     {"page-ranges", "1-1"}},
         .pages = {1}, .pjl = {"@PJL SET SOURCETRAY=TRAY2"}},
        // Zero margins: the borderless paper where the model has one, else said.
        {.name = "borderless-a4", .document = "four.pdf", .routes = kApp,
         .options = {{"media-col", ZeroMargins("21000", "29700")}, {"page-ranges", "1-1"}},
         .pages = {1}, .pjl = {"@PJL SET PAPER=A4", "@PJL SET BORDERLESS=ON"}},
        {.name = "borderless-a5", .document = "four.pdf", .routes = kApp,
         .options = {{"media-col", ZeroMargins("14800", "21000")}, {"page-ranges", "1-1"}},
         .pages = {1}, .width = 1750, .height = 2479,
         .pjl = {"@PJL SET PAPER=A5", "@PJL SET BORDERLESS=OFF"},
         .message = "A5 has no borderless paper: printed with margins."},
        // Page overrides would print wrong: the job is aborted with the reason.
        {.name = "overrides", .document = "four.pdf", .routes = kApp,
         .options = {{"overrides", "{ MEMBER rangeOfInteger pages 2-2 "
                                   "MEMBER keyword media iso_a5_148x210mm }"}},
         .pages = {}, .reason = "overrides: pages with settings of their own are not supported"},
        // Auto colour: a gray raster document prints gray, a PDF prints colour.
        {.name = "auto-gray-raster", .document = "gray.pwg", .routes = kApp,
         .options = {{"print-color-mode", "auto"}}, .pages = {1}, .space = CUPS_CSPACE_SW},
        {.name = "auto-gray-pdf", .document = "four.pdf", .routes = kBoth,
         .options = {{"print-color-mode", "auto"}, {"page-ranges", "1-1"}}, .pages = {1},
         .space = CUPS_CSPACE_SRGB},
    };
}

// Every row on each of its routes.
std::vector<Row> Rows()
{
    std::vector<Row> rows;
    for (const Case& c : Cases())
        for (int route : {kApp, kCups})
            if (c.routes & route)
                rows.push_back({c, route});
    return rows;
}

TEST_P(JobCasesTest, Prints)
{
    const Case& c = GetParam().c;
    if (GetParam().route == kApp) {
        const apptest::PrintedJob job = PrintWithApp(c);
        if (c.pages.empty()) {
            EXPECT_EQ(job.state, "aborted") << job.ipptool.output;
            EXPECT_NE(job.message.find(c.reason), std::string::npos) << job.message;
            EXPECT_EQ(job.device, "");
            return;
        }
        ASSERT_EQ(job.state, "completed") << job.message;
        EXPECT_NE(job.message.find(c.message), std::string::npos) << job.message;
        CheckPrinted(c, job.device);
        return;
    }
    std::string messages;
    const std::string printed = PrintWithCups(c, &messages);
    if (c.pages.empty()) {
        EXPECT_EQ(printed, "") << messages;
        return;
    }
    ASSERT_NE(printed, "") << messages;
    CheckPrinted(c, printed);
}

// Case names as test names: "pdf-range" on the application is pdf_range_app.
std::string RowName(const ::testing::TestParamInfo<Row>& info)
{
    std::string name = info.param.c.name;
    std::replace(name.begin(), name.end(), '-', '_');
    return name + (info.param.route == kApp ? "_app" : "_cups");
}

INSTANTIATE_TEST_SUITE_P(JobCases, JobCasesTest, ::testing::ValuesIn(Rows()), RowName);

}  // namespace
