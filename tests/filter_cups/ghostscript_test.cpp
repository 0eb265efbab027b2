// Real pages: two pages of a PDF manual rendered by Ghostscript at 300 dpi on A4, through the
// filter, read back with libcups and compared with the rendered pixels.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cups_readback.h"
#include "file_text.h"

namespace {

using pwgtest::CupsJob;
using pwgtest::FilterJob;
using pwgtest::Page;
using pwgtest::PaperEntry;

// Renders two pages of a PDF to one PPM stream, sends that stream through the filter under two
// sets of options, and checks the pages read back from the result. The rendering runs once for the
// suite, and its outcome is kept in static members that each test reads. Before a test body runs,
// the stream is parsed again into that test's own pages and their count and size are checked. The
// test is skipped when Ghostscript or the PDF is absent, but fails when the rendering itself
// fails.
const char kPdf[] = "/usr/share/doc/libtasn1-doc/libtasn1.pdf";
// The pixel size follows from the size in points at 300 dpi: 595 * 300 / 72 = 2479.17 gives 2479,
// and 842 * 300 / 72 = 3508.33 gives 3508. SetUp requires exactly these sizes.
const PaperEntry kA4 = {"A4", 2479, 3508, 595, 842};

// The path of a program found in PATH, or an empty text.
std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    // With <=, a trailing colon still yields a last, empty entry: for "a:" the second round starts
    // at 2, the text's size.
    while (start <= dirs.size()) {
        const size_t end = dirs.find(':', start);
        const size_t length = end == std::string::npos ? std::string::npos : end - start;
        const std::string dir = dirs.substr(start, length);
        // An empty PATH entry stands for the current directory.
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return "";
}

// Splits a stream of binary PPM pages whose headers may hold comment lines.
bool ParsePpmStream(const std::string& bytes, std::vector<Page>* pages) {
    size_t pos = 0;
    // Skips whitespace and comment lines, then reads up to the next whitespace and leaves pos on
    // it; false means the bytes ran out.
    auto token = [&](std::string* out) {
        out->clear();
        for (;;) {
            while (pos < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[pos]))) {
                ++pos;
            }
            if (pos < bytes.size() && bytes[pos] == '#') {
                while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
                continue;
            }
            break;
        }
        while (pos < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[pos]))) {
            out->push_back(bytes[pos++]);
        }
        return !out->empty();
    };
    while (pos < bytes.size()) {
        std::string magic, width, height, maxval;
        if (!token(&magic) || magic != "P6" || !token(&width) || !token(&height) ||
            !token(&maxval) || maxval != "255") {
            return false;
        }
        // Skips exactly one byte, as the raster's first bytes may themselves have whitespace
        // values such as 0x20.
        ++pos;  // the one whitespace character before the raster
        Page page;
        page.width = std::stoi(width);
        page.height = std::stoi(height);
        // The cast comes first so that the product is computed in size_t; an A4 page takes 2479 *
        // 3508 * 3 = 26088996 bytes.
        const size_t size = static_cast<size_t>(page.width) * page.height * 3;
        if (pos + size > bytes.size()) return false;
        page.rgb.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                        bytes.begin() + static_cast<std::ptrdiff_t>(pos + size));
        pos += size;
        pages->push_back(std::move(page));
    }
    return true;
}

class GhostscriptTest : public ::testing::Test {
protected:
    // Returning early leaves s_dir null, which SetUp takes as the sign to skip.
    static void SetUpTestSuite() {
        const std::string gs = FindProgram("gs");
        if (gs.empty() || access(kPdf, R_OK) != 0) return;
        s_dir = std::make_unique<TempDir>();
        const std::string out = s_dir->File("pages.ppm");
        const ProgramResult r = RunProgram(gs, {gs, "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=ppmraw",
                                                "-r300", "-sPAPERSIZE=a4", "-dFIXEDMEDIA",
                                                "-dFirstPage=1", "-dLastPage=2",
                                                "-sOutputFile=" + out, kPdf});
        // Only records the result, so that each test reports the failure in SetUp.
        s_rendered = r.status == 0;
        s_input = ReadFileText(out);
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    void SetUp() override {
        if (!s_dir) GTEST_SKIP() << "gs or " << kPdf << " is missing";
        ASSERT_TRUE(s_rendered) << "Ghostscript could not render the pages";
        ASSERT_TRUE(ParsePpmStream(s_input, &m_pages));
        ASSERT_EQ(m_pages.size(), 2u);
        for (const Page& p : m_pages) {
            ASSERT_EQ(p.width, kA4.pixelWidth);
            ASSERT_EQ(p.height, kA4.pixelHeight);
        }
        // The header holds a comment line, which the filter must skip.
        ASSERT_EQ(s_input.compare(0, 4, "P6\n#"), 0);
    }

    void CheckJob(const std::string& settings, bool gray, bool turnBackSide) {
        FilterJob job({kA4}, settings);
        const ProgramResult r = job.Run(s_input);
        ASSERT_EQ(r.status, 0) << r.err;
        CupsJob back;
        ASSERT_TRUE(pwgtest::ReadBackWithCups(r.out, &back));
        ASSERT_EQ(back.pages.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            // Index 1 is the second page, the back of the first sheet.
            const bool turned = turnBackSide && i == 1;
            EXPECT_TRUE(pwgtest::PageMatches(back.pages[i], kA4, gray,
                                             pwgtest::ExpectedPixels(m_pages[i], gray, turned)))
                << "page " << i + 1;
        }
        // Text pages with white margins compress well.
        EXPECT_LT(r.out.size(), s_input.size() / (gray ? 20 : 8));
    }

    static std::unique_ptr<TempDir> s_dir;
    static bool s_rendered;
    static std::string s_input;
    std::vector<Page> m_pages;
};

std::unique_ptr<TempDir> GhostscriptTest::s_dir;
bool GhostscriptTest::s_rendered = false;
std::string GhostscriptTest::s_input;

TEST_F(GhostscriptTest, ColourPages) { CheckJob("ZQMonoColor=FullColor\n", false, false); }

TEST_F(GhostscriptTest, GrayLongEdgeDuplex) {
    CheckJob("ZQMonoColor=Mono\nZQDuplex=DuplexNoTumble\n", true, true);
}

}  // namespace
