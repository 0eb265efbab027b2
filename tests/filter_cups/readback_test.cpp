// Whole jobs through the real filter, read back with libcups and compared with the input.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cups_readback.h"
#include "file_text.h"

namespace {

using pwgtest::CupsJob;
using pwgtest::FilterJob;
using pwgtest::Page;
using pwgtest::PaperEntry;

// Runs small generated pages through the filter and compares each page read back with what a
// simple model of the settings predicts. A test fills in Settings and passes it with its pages to
// CheckJob, which turns the settings into option text and the pages into one PPM stream, runs the
// job, and asks ExpectedOutput for the pages to compare. The first tests each concentrate on one
// feature, such as turned back sides or skipped blanks, and the last mixes the settings at random.
// The pixel sizes are tiny to keep jobs cheap and are unrelated to the paper's size in points.
const PaperEntry kA4 = {"A4", 23, 17, 595, 842};
const PaperEntry kLetter = {"Letter", 31, 9, 612, 792};
const PaperEntry kEnv10 = {"Env10", 17, 21, 297, 684};
const PaperEntry kEnvChou3 = {"EnvChou3", 13, 29, 340, 666};
const PaperEntry kEnvChou4 = {"EnvChou4", 11, 5, 255, 581};
const PaperEntry kTall = {"Legal", 5, 700, 612, 1008};  // line groups of 256 lines and more
// Must stay below the entries it copies, since objects in one file are initialised in order of
// definition. Every job gets all these papers, and PageSize picks one.
const std::vector<PaperEntry> kPapers = {kA4, kLetter, kEnv10, kEnvChou3, kEnvChou4, kTall};

struct Settings {
    PaperEntry paper = kA4;
    std::string colorMode = "Auto";  // Auto, FullColor, Mono
    std::string duplex = "None";     // None, DuplexTumble, DuplexNoTumble
    int copies = 1;
    std::string collate = "ON";
    std::string skipBlank = "OFF";

    // Writes all six options every time, so a job never depends on a default for them.
    std::string Text() const {
        return "PageSize=" + paper.name + "\nZQMonoColor=" + colorMode + "\nZQDuplex=" + duplex +
               "\nCopies=" + std::to_string(copies) + "\nCollate=" + collate +
               "\nZQSkipBlank=" + skipBlank + "\n";
    }
};

// Exact test: a single byte of 0xFE makes the page count as not blank.
bool AllWhite(const Page& page) {
    for (uint8_t b : page.rgb) {
        if (b != 0xFF) return false;
    }
    return true;
}

// What the printer should receive: each page once per pass, blank pages left out when asked,
// back sides of long-edge duplex and the two envelope sizes turned, gray for Mono.
std::vector<std::vector<uint8_t>> ExpectedOutput(const Settings& s, const std::vector<Page>& pages) {
    // Only uncollated copies repeat pages here; collated jobs and a count of 0 or 1 expect one
    // pass.
    const int passes = (s.collate == "OFF" && s.copies > 1) ? s.copies : 1;
    const bool gray = s.colorMode == "Mono";
    const bool envelope = s.paper.name == "EnvChou3" || s.paper.name == "EnvChou4";
    std::vector<std::vector<uint8_t>> out;
    int written = 0;
    for (const Page& page : pages) {
        for (int pass = 0; pass < passes; ++pass) {
            // Comes before the count, so a skipped page takes no side: white, A, white, B gives A
            // as page 1, a front, and B as page 2, a back.
            if (s.skipBlank == "ON" && AllWhite(page)) continue;
            ++written;
            // An envelope page is turned once whatever its side, so long-edge duplex does not turn
            // its back a second time.
            const bool turned = envelope || (s.duplex == "DuplexNoTumble" && written % 2 == 0);
            out.push_back(pwgtest::ExpectedPixels(page, gray, turned));
        }
    }
    return out;
}

std::string Input(const std::vector<Page>& pages) {
    std::string input;
    for (const Page& p : pages) input += pwgtest::Ppm(p);
    return input;
}

// Runs the job and compares every page read back by libcups with the expected output.
void CheckJob(const Settings& s, const std::vector<Page>& pages) {
    SCOPED_TRACE(s.Text());
    FilterJob job(kPapers, s.Text());
    const ProgramResult r = job.Run(Input(pages));
    ASSERT_EQ(r.status, 0) << r.err;
    // The whole error output must be this one line, so any extra warning fails the test.
    EXPECT_EQ(r.err, "INFO: The printer is ready to print.\n");
    CupsJob back;
    ASSERT_TRUE(pwgtest::ReadBackWithCups(r.out, &back));
    EXPECT_EQ(back.endOfJob, pwgtest::kUel + pwgtest::kUel);
    const auto expected = ExpectedOutput(s, pages);
    // Must be fatal, because the loop below indexes back.pages by the expected count.
    ASSERT_EQ(back.pages.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        // Auto is compared as colour; only Mono expects gray.
        EXPECT_TRUE(pwgtest::PageMatches(back.pages[i], s.paper, s.colorMode == "Mono", expected[i]))
            << "output page " << i + 1;
    }
    // The job must leave no temporary files behind.
    EXPECT_TRUE(ListDirectory(job.TmpDir()).empty());
}

std::vector<Page> RandomPages(const PaperEntry& paper, int count, uint32_t seed) {
    std::vector<Page> pages;
    for (int i = 0; i < count; ++i) {
        // Consecutive seeds give each page its own content, so swapped pages are noticed: seed 20
        // with three pages uses 20, 21 and 22.
        pages.push_back(pwgtest::RandomPage(paper.pixelWidth, paper.pixelHeight, seed + i));
    }
    return pages;
}

TEST(ReadBack, ColourAndGray) {
    for (const char* mode : {"Auto", "FullColor", "Mono"}) {
        Settings s;
        s.colorMode = mode;
        CheckJob(s, RandomPages(kA4, 2, 10));
    }
}

// Three pages leave the last sheet with a front only, so just page 2 is turned.
TEST(ReadBack, LongEdgeDuplexTurnsBackSides) {
    for (const char* mode : {"FullColor", "Mono"}) {
        Settings s;
        s.paper = kLetter;
        s.colorMode = mode;
        s.duplex = "DuplexNoTumble";
        CheckJob(s, RandomPages(kLetter, 3, 20));
    }
    // Short-edge duplex turns nothing.
    Settings s;
    s.paper = kLetter;
    s.duplex = "DuplexTumble";
    CheckJob(s, RandomPages(kLetter, 3, 20));
}

// Env10 is the contrast: it stays upright without duplex, and with long-edge duplex only its
// second page is turned.
TEST(ReadBack, EnvelopesAreTurned) {
    for (const PaperEntry& paper : {kEnvChou3, kEnvChou4, kEnv10}) {
        for (const char* duplex : {"None", "DuplexNoTumble"}) {
            Settings s;
            s.paper = paper;
            s.duplex = duplex;
            CheckJob(s, RandomPages(paper, 2, 30));
        }
    }
}

// Two pages give the order 1, 1, 1, 2, 2, 2. In the duplex job outputs 2, 4 and 6 are turned: the
// second copy of page 1 and the first and third of page 2.
TEST(ReadBack, UncollatedCopies) {
    Settings s;
    s.copies = 3;
    s.collate = "OFF";
    CheckJob(s, RandomPages(kA4, 2, 40));
    // Every copy is a page of its own: in long-edge duplex the copies alternate sides.
    s.duplex = "DuplexNoTumble";
    s.colorMode = "Mono";
    CheckJob(s, RandomPages(kA4, 2, 40));
}

// With skipping on, two of the five pages remain and the almost white one is the turned back side;
// with it off, all five are expected and the second and fourth are turned.
TEST(ReadBack, BlankPagesSkipped) {
    const Page white = pwgtest::SolidPage(kA4.pixelWidth, kA4.pixelHeight, 255, 255, 255);
    Page almostWhite = white;
    almostWhite.rgb.back() = 0xFE;  // one channel of the last pixel
    const std::vector<Page> pages = {white, RandomPages(kA4, 1, 50)[0], white, almostWhite, white};
    for (const char* skip : {"ON", "OFF"}) {
        Settings s;
        s.skipBlank = skip;
        s.duplex = "DuplexNoTumble";  // skipped pages do not shift the sides
        CheckJob(s, pages);
    }
}

// Groups hold at most 256 equal lines, so the first page's runs of 300, 1 and 399 lines need
// splits such as 256 + 44, and the second page's 700 lines need three groups.
TEST(ReadBack, LongRunsOfEqualLines) {
    Settings s;
    s.paper = kTall;
    Page page = pwgtest::SolidPage(kTall.pixelWidth, kTall.pixelHeight, 9, 9, 9);
    page.Pixel(2, 300)[0] = 1;  // breaks the run after 300 lines
    CheckJob(s, {page, pwgtest::SolidPage(kTall.pixelWidth, kTall.pixelHeight, 0, 0, 0)});
}

// Random jobs over the combinations of the settings, from a fixed seed.
TEST(ReadBack, RandomJobs) {
    std::mt19937 rng(20240611);
    const char* modes[] = {"Auto", "FullColor", "Mono"};
    const char* duplexes[] = {"None", "DuplexTumble", "DuplexNoTumble"};
    for (int round = 0; round < 24; ++round) {
        Settings s;
        s.paper = kPapers[rng() % kPapers.size()];
        s.colorMode = modes[rng() % 3];
        s.duplex = duplexes[rng() % 3];
        // Gives 0 to 3; ExpectedOutput treats 0 as a single pass.
        s.copies = static_cast<int>(rng() % 4);
        s.collate = rng() % 2 ? "ON" : "OFF";
        s.skipBlank = rng() % 2 ? "ON" : "OFF";
        std::vector<Page> pages;
        const int count = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < count; ++i) {
            const int w = s.paper.pixelWidth;
            const int h = s.paper.pixelHeight;
            // About a quarter of the pages are white, so that blank skipping has work to do, a
            // quarter are one solid colour and half are random pixels.
            switch (rng() % 4) {
                case 0: pages.push_back(pwgtest::SolidPage(w, h, 255, 255, 255)); break;
                case 1: pages.push_back(pwgtest::SolidPage(w, h, rng(), rng(), rng())); break;
                default: pages.push_back(pwgtest::RandomPage(w, h, rng())); break;
            }
        }
        CheckJob(s, pages);
        // A fatal assertion in CheckJob only leaves CheckJob, so the loop has to stop itself.
        if (HasFatalFailure()) return;
    }
}

}  // namespace
