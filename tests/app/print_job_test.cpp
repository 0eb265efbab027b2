// Print-Job through ipptool to the printer application: PWG raster, Apple raster and PDF
// jobs with IPP options arrive at the device as printer jobs that libcups reads back with
// the right pages, raster size, colour space and PJL lines.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "app_server.h"
#include "cups_readback.h"
#include "documents.h"
#include "filter_harness.h"
#include "temp_dir.h"

namespace {

using apptest::AppServer;
using apptest::DocumentRecipe;

struct Case {
    const char* name;
    const char* document;                // key into the documents below
    const char* format;
    std::vector<std::string> attrs;      // ipptool ATTR lines
    size_t pages;                        // pages the printer receives
    size_t impressions;                  // job-impressions-completed
    unsigned width, height;              // raster size of the chosen paper
    cups_cspace_t space;
    std::vector<std::string> pjl;        // lines the PJL header holds
    std::vector<std::pair<size_t, size_t>> samePages;  // pages with equal pixels
};

class PrintJobTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server_ = std::make_unique<AppServer>();
        ASSERT_TRUE(server_->Running()) << server_->Log();
        ASSERT_TRUE(server_->AddPrinter("p"));
        docs_ = std::make_unique<TempDir>();
        const std::vector<DocumentRecipe> recipes = {
            {"color.pwg", "pwgraster",
             {"-r300", "-sPAPERSIZE=a4", "-dcupsColorSpace=19", "-dcupsBitsPerColor=8"}},
            {"gray-letter.pwg", "pwgraster",
             {"-r300", "-sPAPERSIZE=letter", "-dcupsColorSpace=18", "-dcupsBitsPerColor=8"},
             1},
            {"doc.pdf", "pdfwrite", {"-sPAPERSIZE=a4"}, 2, true},
            {"doc.jpg", "jpeg", {"-r75", "-sPAPERSIZE=a4"}, 1},
        };
        for (const auto& recipe : recipes)
            ASSERT_NE(apptest::MakeDocument(docs_->Path(), recipe), "") << recipe.name;
        ASSERT_TRUE(apptest::PwgToUrf(docs_->File("color.pwg"), docs_->File("doc.urf")));
    }
    static void TearDownTestSuite()
    {
        server_.reset();
        docs_.reset();
    }
    static std::unique_ptr<AppServer> server_;
    static std::unique_ptr<TempDir> docs_;
};
std::unique_ptr<AppServer> PrintJobTest::server_;
std::unique_ptr<TempDir> PrintJobTest::docs_;

const unsigned kA4W = 2479, kA4H = 3508;

TEST_F(PrintJobTest, JobsArriveWithTheirOptions)
{
    const Case cases[] = {
        {"pwg-duplex-mono", "color.pwg", "image/pwg-raster",
         {"ATTR keyword sides two-sided-long-edge", "ATTR keyword print-color-mode monochrome"},
         2, 2, kA4W, kA4H, CUPS_CSPACE_SW,
         {"@PJL SET DUPLEX=ON\n", "@PJL SET RENDERMODE=GRAYSCALE\n", "@PJL SET PAPER=A4\n"}, {}},
        // A gray Letter page on the A4 default ('auto' colour becomes gray for it).
        {"pwg-gray-letter", "gray-letter.pwg", "image/pwg-raster", {}, 1, 1, kA4W, kA4H,
         CUPS_CSPACE_SW, {"@PJL SET DUPLEX=OFF\n", "@PJL SET PAPER=A4\n"}, {}},
        {"urf-high-tray2", "doc.urf", "image/urf",
         {"ATTR enum print-quality 5",
          "ATTR collection media-col { MEMBER keyword media-source tray-2 "
          "MEMBER keyword media-type stationery-heavyweight }"},
         2, 2, kA4W, kA4H, CUPS_CSPACE_SRGB,
         {"@PJL SET PRINTQUALITY=HIGH\n", "@PJL SET MEDIATYPE=THICK\n",
          "@PJL SET RENDERMODE=COLOR\n"}, {}},
        {"pdf-a5-uncollated", "doc.pdf", "application/pdf",
         {"ATTR keyword media iso_a5_148x210mm", "ATTR integer copies 2",
          "ATTR keyword multiple-document-handling separate-documents-uncollated-copies"},
         6, 6, 1750, 2479, CUPS_CSPACE_SRGB, {"@PJL SET PAPER=A5\n"}, {{0, 1}, {2, 3}}},
        {"pdf-collated-skip-blank", "doc.pdf", "application/pdf",
         {"ATTR integer copies 2", "ATTR keyword zq-skip-blank true",
          "ATTR keyword multiple-document-handling separate-documents-collated-copies"},
         4, 6, kA4W, kA4H, CUPS_CSPACE_SRGB, {"@PJL SET PAPER=A4\n"}, {{0, 2}, {1, 3}}},
        // page-ranges: the second and third page of three (the third is blank).
        {"pdf-page-range", "doc.pdf", "application/pdf",
         {"ATTR rangeOfInteger page-ranges 2-3"},
         2, 2, kA4W, kA4H, CUPS_CSPACE_SRGB, {}, {}},
        {"pwg-page-range", "color.pwg", "image/pwg-raster",
         {"ATTR rangeOfInteger page-ranges 2-2"},
         1, 1, kA4W, kA4H, CUPS_CSPACE_SRGB, {}, {}},
        // PAPPL's JPEG filter sends each copy itself: two copies are two pages, not four.
        {"jpeg-copies", "doc.jpg", "image/jpeg",
         {"ATTR integer copies 2",
          "ATTR keyword multiple-document-handling separate-documents-uncollated-copies"},
         2, 2, kA4W, kA4H, CUPS_CSPACE_SRGB, {}, {{0, 1}}},
        {"pwg-raster-copies", "color.pwg", "image/pwg-raster",
         {"ATTR integer copies 3",
          "ATTR keyword multiple-document-handling separate-documents-uncollated-copies"},
         6, 6, kA4W, kA4H, CUPS_CSPACE_SRGB, {}, {{0, 2}, {3, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const apptest::PrintedJob job = apptest::PrintJob(
            *server_, "p", docs_->File(c.document), c.format, c.name, c.attrs);
        ASSERT_EQ(job.state, "completed") << job.ipptool.output;
        pwgtest::CupsJob read;
        ASSERT_TRUE(pwgtest::ReadBackWithCups(job.device, &read));
        ASSERT_EQ(read.pages.size(), c.pages);
        // Impressions count every copy of every page given to pwgfilter (a skipped blank
        // page included: pwgfilter decides that).
        EXPECT_EQ(job.impressions, static_cast<int>(c.impressions));
        for (const auto& page : read.pages) {
            EXPECT_EQ(page.header.cupsWidth, c.width);
            EXPECT_EQ(page.header.cupsHeight, c.height);
            EXPECT_EQ(page.header.cupsColorSpace, c.space);
        }
        for (const auto& line : c.pjl)
            EXPECT_NE(read.pjlHeader.find(line), std::string::npos) << line;
        EXPECT_NE(read.pjlHeader.find("@PJL SET JOBNAME=\"" + std::string(c.name) + "\""),
                  std::string::npos);
        EXPECT_NE(read.pjlHeader.find("@PJL SET USERNAME=\"tester\""), std::string::npos);
        for (const auto& [a, b] : c.samePages) {
            EXPECT_TRUE(read.pages[a].pixels == read.pages[b].pixels) << a << " " << b;
        }
        if (c.pages > 1 && c.samePages.empty()) {
            EXPECT_FALSE(read.pages[0].pixels == read.pages[1].pixels);
        }
    }
}

TEST_F(PrintJobTest, RasterOfAnotherSizeIsCentredWhenNotScaled)
{
    const apptest::PrintedJob job = apptest::PrintJob(
        *server_, "p", docs_->File("gray-letter.pwg"), "image/pwg-raster", "cut-and-pad",
        {"ATTR keyword print-color-mode color", "ATTR keyword print-scaling none"});
    ASSERT_EQ(job.state, "completed");
    pwgtest::CupsJob read;
    ASSERT_TRUE(pwgtest::ReadBackWithCups(job.device, &read));
    ASSERT_EQ(read.pages.size(), 1u);
    const auto& page = read.pages[0];
    const size_t bpl = page.header.cupsBytesPerLine;
    // The Letter page's 3300 rows in the middle of A4's 3508: 104 white rows above and below.
    auto white = [&](size_t from, size_t to) {
        return std::all_of(page.pixels.begin() + from * bpl, page.pixels.begin() + to * bpl,
                           [](uint8_t v) { return v == 0xff; });
    };
    EXPECT_TRUE(white(0, 104));
    EXPECT_TRUE(white(3404, 3508));
    EXPECT_FALSE(white(104, 3404));
    // The gray page reaches the printer as equal RGB components.
    bool equal = true;
    for (size_t i = 0; i + 2 < page.pixels.size(); i += 3)
        equal = equal && page.pixels[i] == page.pixels[i + 1] && page.pixels[i] == page.pixels[i + 2];
    EXPECT_TRUE(equal);
}

// The first page of a PWG raster file, read with libcups: width x height gray bytes, the
// raster centred on the paper at its own size (print-scaling none), cut or padded with white.
std::vector<uint8_t> GrayRasterFitted(const std::string& path, unsigned width, unsigned height)
{
    std::vector<uint8_t> fitted(static_cast<size_t>(width) * height, 0xff);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    cups_raster_t* raster = fd >= 0 ? cupsRasterOpen(fd, CUPS_RASTER_READ) : nullptr;
    cups_page_header2_t header;
    if (raster && cupsRasterReadHeader2(raster, &header) && header.cupsBitsPerPixel == 8) {
        std::vector<uint8_t> line(header.cupsBytesPerLine);
        // Centred: paper pixel x shows the input pixel under its centre.
        const double dx = (static_cast<double>(width) - header.cupsWidth) / 2;
        const long dy = (static_cast<long>(height) - static_cast<long>(header.cupsHeight)) / 2;
        for (unsigned y = 0; y < header.cupsHeight; ++y) {
            if (cupsRasterReadPixels(raster, line.data(), header.cupsBytesPerLine) == 0)
                break;
            const long row = dy + static_cast<long>(y);
            if (row < 0 || row >= static_cast<long>(height))
                continue;
            for (long x = 0; x < static_cast<long>(width); ++x) {
                const long in = static_cast<long>(std::floor(x + 0.5 - dx));
                if (in >= 0 && in < static_cast<long>(header.cupsWidth))
                    fitted[static_cast<size_t>(row) * width + static_cast<size_t>(x)] =
                        line[static_cast<size_t>(in)];
            }
        }
    }
    if (raster)
        cupsRasterClose(raster);
    if (fd >= 0)
        close(fd);
    return fitted;
}

// A monochrome job's pages are Ghostscript's gray as it renders them: a PDF rendered gray,
// a gray PWG raster as it came; white paper stays 255.
TEST_F(PrintJobTest, MonochromeJobsAreGhostscriptsGray)
{
    std::vector<std::vector<uint8_t>> rendered;
    ASSERT_TRUE(pwgtest::RenderGrayWithGhostscript(docs_->File("doc.pdf"), kA4W, kA4H, &rendered));
    ASSERT_EQ(rendered.size(), 3u);
    const std::vector<uint8_t> letter = GrayRasterFitted(docs_->File("gray-letter.pwg"), kA4W, kA4H);
    struct GrayCase {
        const char* name;
        const char* document;
        const char* format;
        std::vector<std::vector<uint8_t>> pages;
        const char* scaling;
    };
    const GrayCase cases[] = {
        {"pdf-monochrome", "doc.pdf", "application/pdf", rendered, "auto"},
        {"pwg-gray-monochrome", "gray-letter.pwg", "image/pwg-raster", {letter}, "none"},
    };
    for (const GrayCase& c : cases) {
        SCOPED_TRACE(c.name);
        const apptest::PrintedJob job =
            apptest::PrintJob(*server_, "p", docs_->File(c.document), c.format, c.name,
                              {"ATTR keyword print-color-mode monochrome",
                               std::string("ATTR keyword print-scaling ") + c.scaling});
        ASSERT_EQ(job.state, "completed") << job.ipptool.output;
        pwgtest::CupsJob read;
        ASSERT_TRUE(pwgtest::ReadBackWithCups(job.device, &read));
        ASSERT_EQ(read.pages.size(), c.pages.size());
        for (size_t i = 0; i < c.pages.size(); ++i)
            EXPECT_TRUE(pwgtest::GrayPageMatches(read.pages[i], c.pages[i])) << "page " << i + 1;
    }
}

// A monochrome job of a document that reaches the application in colour (RGB PWG and Apple
// raster, a JPEG photo) prints the gray of the same job printed in colour, pixel for pixel,
// with white paper kept 255 (pwgfilter's own RGB conversion makes it 254).
TEST_F(PrintJobTest, MonochromeJobsOfColourRasterKeepWhitePaper)
{
    // The reference: the luminance weights of pwgfilter's conversion, rounded.
    const auto grayOf = [](const uint8_t* rgb) {
        return static_cast<uint8_t>((30 * rgb[0] + 59 * rgb[1] + 11 * rgb[2] + 50) / 100);
    };
    const struct {
        const char* document;
        const char* format;
    } cases[] = {
        {"color.pwg", "image/pwg-raster"},
        {"doc.urf", "image/urf"},
        {"doc.jpg", "image/jpeg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        pwgtest::CupsJob colour, mono;
        for (const char* mode : {"color", "monochrome"}) {
            const apptest::PrintedJob job = apptest::PrintJob(
                *server_, "p", docs_->File(c.document), c.format,
                std::string(c.document) + "-" + mode,
                {std::string("ATTR keyword print-color-mode ") + mode});
            ASSERT_EQ(job.state, "completed") << job.ipptool.output;
            ASSERT_TRUE(pwgtest::ReadBackWithCups(job.device, *mode == 'c' ? &colour : &mono));
        }
        ASSERT_FALSE(colour.pages.empty());
        ASSERT_EQ(mono.pages.size(), colour.pages.size());
        for (size_t p = 0; p < colour.pages.size(); ++p) {
            const pwgtest::CupsPage& page = colour.pages[p];
            ASSERT_EQ(page.header.cupsColorSpace, CUPS_CSPACE_SRGB);
            ASSERT_EQ(page.header.cupsBitsPerPixel, 24u);
            std::vector<uint8_t> reference(page.pixels.size() / 3);
            for (size_t i = 0; i < reference.size(); ++i)
                reference[i] = grayOf(&page.pixels[3 * i]);
            EXPECT_TRUE(pwgtest::GrayPageMatches(mono.pages[p], reference)) << "page " << p + 1;
        }
    }
}

TEST_F(PrintJobTest, RefusedOptionEndsTheJobWithItsReason)
{
    const apptest::PrintedJob job =
        apptest::PrintJob(*server_, "p", docs_->File("color.pwg"), "image/pwg-raster",
                          "refused", {"ATTR keyword zq-skip-blank maybe"});
    EXPECT_EQ(job.state, "aborted");
    EXPECT_NE(job.message.find("zq-skip-blank=maybe"), std::string::npos) << job.message;
    EXPECT_EQ(job.reasons, "errors-detected");
    EXPECT_EQ(job.device, "");
}

}  // namespace
