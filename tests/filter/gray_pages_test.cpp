// Gray ("P5") pages through the real program: sent as read in a gray job, each byte three
// times in a colour job, mixed with RGB ("P6") pages, blank, turned, copied, cut short and
// cancelled.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "filter.h"
#include "filter_harness.h"

namespace {

using pwgtest::FilterJob;
using pwgtest::Job;
using pwgtest::Page;
using pwgtest::PaperEntry;
using Gray = std::vector<uint8_t>;

constexpr int kWidth = 7;
constexpr int kHeight = 3;
const std::vector<PaperEntry> kPapers = {{"A4", kWidth, kHeight, 595, 842}};
const std::string kReady = "INFO: The printer is ready to print.\n";
constexpr uint32_t kSgray = 18;
constexpr uint32_t kSrgb = 19;

// A gray page with runs, repeated lines, white (255) and black: the red channel of a random
// RGB page.
Gray GrayPage(int width, int height, uint32_t seed) {
    const Page rgb = pwgtest::RandomPage(width, height, seed);
    Gray gray(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < gray.size(); ++i) gray[i] = rgb.rgb[3 * i];
    return gray;
}

std::string Pgm(const Gray& gray, int width = kWidth, int height = kHeight) {
    return "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n" +
           std::string(gray.begin(), gray.end());
}

// The page as the printer gets it in a colour job: every byte three times.
std::vector<uint8_t> Tripled(const Gray& gray) {
    std::vector<uint8_t> rgb;
    for (const uint8_t v : gray) rgb.insert(rgb.end(), 3, v);
    return rgb;
}

// Turned by 180 degrees: the bytes of a gray page in reverse order.
Gray Turned(Gray gray) {
    std::reverse(gray.begin(), gray.end());
    return gray;
}

Job Parse(const ProgramResult& r) {
    Job job;
    std::string error;
    EXPECT_TRUE(pwgtest::ParseJob(r.out, &job, &error)) << error;
    EXPECT_EQ(job.trailer, pwgtest::kUel + pwgtest::kUel);
    return job;
}

TEST(GrayPages, GrayJobSendsThePageAsRead) {
    const Gray page = GrayPage(kWidth, kHeight, 1);
    ASSERT_NE(std::count(page.begin(), page.end(), 255), 0);
    FilterJob job(kPapers, "ZQMonoColor=Mono\n");
    const ProgramResult r = job.Run(Pgm(page));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, kReady);
    const Job parsed = Parse(r);
    ASSERT_EQ(parsed.pages.size(), 1u);
    EXPECT_EQ(parsed.pages[0].bitsPerPixel, 8u);
    EXPECT_EQ(parsed.pages[0].colorSpace, kSgray);
    EXPECT_EQ(parsed.pages[0].bytesPerLine, static_cast<uint32_t>(kWidth));
    EXPECT_EQ(parsed.pages[0].pixels, page);  // white stays 255
}

TEST(GrayPages, ColourJobRepeatsEveryByte) {
    const Gray page = GrayPage(kWidth, kHeight, 2);
    for (const char* mode : {"FullColor", "Auto"}) {
        SCOPED_TRACE(mode);
        FilterJob job(kPapers, std::string("ZQMonoColor=") + mode + "\n");
        const ProgramResult r = job.Run(Pgm(page));
        EXPECT_EQ(r.status, 0);
        const Job parsed = Parse(r);
        ASSERT_EQ(parsed.pages.size(), 1u);
        EXPECT_EQ(parsed.pages[0].bitsPerPixel, 24u);
        EXPECT_EQ(parsed.pages[0].colorSpace, kSrgb);
        EXPECT_EQ(parsed.pages[0].bytesPerLine, static_cast<uint32_t>(kWidth * 3));
        EXPECT_EQ(parsed.pages[0].pixels, Tripled(page));
    }
}

// A gray page is blank when every byte is 255, in a gray and in a colour job.
TEST(GrayPages, BlankPageIsSkipped) {
    const Gray white(kWidth * kHeight, 255);
    Gray almost = white;
    almost.back() = 254;
    for (const char* mode : {"Mono", "FullColor"}) {
        SCOPED_TRACE(mode);
        FilterJob job(kPapers, std::string("ZQSkipBlank=ON\nZQMonoColor=") + mode + "\n");
        const ProgramResult r = job.Run(Pgm(white) + Pgm(almost) + Pgm(white));
        EXPECT_EQ(r.status, 0);
        const Job parsed = Parse(r);
        ASSERT_EQ(parsed.pages.size(), 1u);
        EXPECT_EQ(parsed.pages[0].pixels, mode[0] == 'M' ? almost : Tripled(almost));
    }
}

// RGB and gray pages in one job, also a gray page large enough to be read in pieces and
// uncollated copies of every page.
TEST(GrayPages, MixedWithRgbPages) {
    const int width = 1000;
    const int height = 1100;  // 1.1 MB gray, 3.3 MB RGB: read in pieces
    const Page rgb1 = pwgtest::RandomPage(width, height, 3);
    const Gray gray1 = GrayPage(width, height, 4);
    const Page rgb2 = pwgtest::RandomPage(width, height, 5);
    const Gray gray2 = GrayPage(width, height, 6);
    const std::string input = Pgm(gray1, width, height) + pwgtest::Ppm(rgb1) +
                              Pgm(gray2, width, height) + pwgtest::Ppm(rgb2);
    struct Case {
        const char* name;
        const char* settings;
        bool gray;
        int copies;
    };
    for (const Case& c : {Case{"gray", "ZQMonoColor=Mono\n", true, 1},
                          Case{"colour", "ZQMonoColor=FullColor\n", false, 1},
                          Case{"gray, 2 copies", "ZQMonoColor=Mono\nCopies=2\nCollate=OFF\n", true, 2},
                          Case{"colour, 2 copies", "ZQMonoColor=FullColor\nCopies=2\nCollate=OFF\n",
                               false, 2}}) {
        SCOPED_TRACE(c.name);
        FilterJob job({{"A4", width, height, 595, 842}}, c.settings);
        const ProgramResult r = job.Run(input);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, kReady);
        const Job parsed = Parse(r);
        const std::vector<std::vector<uint8_t>> expected = {
            c.gray ? gray1 : Tripled(gray1), pwgtest::ExpectedPixels(rgb1, c.gray, false),
            c.gray ? gray2 : Tripled(gray2), pwgtest::ExpectedPixels(rgb2, c.gray, false)};
        ASSERT_EQ(parsed.pages.size(), expected.size() * c.copies);
        for (size_t i = 0; i < parsed.pages.size(); ++i) {
            EXPECT_EQ(parsed.pages[i].colorSpace, c.gray ? kSgray : kSrgb) << i;
            EXPECT_TRUE(parsed.pages[i].pixels == expected[i / c.copies]) << "page " << i;
        }
    }
}

// Long-edge duplex turns the back sides (the 2nd, 4th, ... pages) of gray pages too.
TEST(GrayPages, LongEdgeBackSideIsTurned) {
    const Gray front = GrayPage(kWidth, kHeight, 7);
    const Gray back = GrayPage(kWidth, kHeight, 8);
    for (const bool gray : {true, false}) {
        SCOPED_TRACE(gray ? "gray" : "colour");
        FilterJob job(kPapers, std::string("ZQDuplex=DuplexNoTumble\nZQMonoColor=") +
                                   (gray ? "Mono" : "FullColor") + "\n");
        const ProgramResult r = job.Run(Pgm(front) + Pgm(back) + Pgm(front));
        EXPECT_EQ(r.status, 0);
        const Job parsed = Parse(r);
        ASSERT_EQ(parsed.pages.size(), 3u);
        const Gray sent[] = {front, Turned(back), front};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(parsed.pages[i].pixels, gray ? sent[i] : Tripled(sent[i])) << i;
        }
    }
}

// The bytes a short gray page lacks read as zero; a page without raster is not printed.
TEST(GrayPages, ShortInput) {
    const Gray page = GrayPage(kWidth, kHeight, 9);
    FilterJob job(kPapers, "ZQMonoColor=Mono\n");
    const size_t cut = 5;
    const std::string input = Pgm(page);
    const ProgramResult r = job.Run(input.substr(0, input.size() - cut));
    EXPECT_EQ(r.status, 0);
    const Job parsed = Parse(r);
    ASSERT_EQ(parsed.pages.size(), 1u);
    Gray expected = page;
    std::fill(expected.end() - cut, expected.end(), 0);
    EXPECT_EQ(parsed.pages[0].pixels, expected);

    const ProgramResult bare = job.Run(input + "P5\n7 3\n255\n");
    EXPECT_EQ(bare.status, 0);
    EXPECT_EQ(bare.err, "ERROR:   Reading pixels failed\n" + kReady);
    EXPECT_EQ(Parse(bare).pages.size(), 1u);
}

// SIGTERM while a gray page comes in after a finished RGB page: the finished page, the zero
// bytes and the end of job, as for RGB pages.
TEST(GrayPages, SigtermDuringAGrayPage) {
    FilterJob job(kPapers, "ZQMonoColor=Mono\n");
    const std::string first = pwgtest::Ppm(pwgtest::RandomPage(kWidth, kHeight, 10));
    const std::string second = Pgm(GrayPage(kWidth, kHeight, 11));
    const ProgramResult whole = job.Run(first);
    ASSERT_EQ(whole.status, 0);
    const std::string endOfJob = pwgtest::kUel + pwgtest::kUel;
    const std::string firstPageOnly = whole.out.substr(0, whole.out.size() - endOfJob.size());

    pwgtest::RunningFilter filter(job.Args(), job.Scratch().Path(), {{"TMPDIR", job.TmpDir()}});
    // The first page alone until it is out and closed (SIGTERM ignored): a SIGTERM caught
    // while the filter still works on it would cut that page.
    ASSERT_TRUE(filter.WriteInput(first));
    ASSERT_TRUE(filter.WaitOutputSize(firstPageOnly.size()));  // the first page is out
    ASSERT_TRUE(filter.WaitSigtermIgnored());                  // and closed
    ASSERT_TRUE(filter.WriteInput(second.substr(0, second.size() - 4)));
    ASSERT_TRUE(filter.WaitInputDrained());
    ASSERT_TRUE(filter.WaitSigtermCaught());                   // the second page has started
    ASSERT_EQ(kill(filter.Pid(), SIGTERM), 0);
    const ProgramResult r = filter.Finish();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, firstPageOnly + std::string(5768, '\0') + endOfJob);
}

}  // namespace
