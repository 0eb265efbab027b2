// Pages larger than the pieces in which the filter reads a page's raster: the blank test,
// the encoder, short input and copies must see exactly the page as it was read, whichever
// piece a byte arrives in, from a pipe and from a file (read in turn or ahead).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "file_text.h"
#include "filter_harness.h"

namespace {

using pwgtest::FilterJob;
using pwgtest::Job;
using pwgtest::Page;

// 1.5 MB of colour raster: several pieces, and a line crosses every piece boundary.
constexpr int kWidth = 999;
constexpr int kHeight = 501;
const std::vector<pwgtest::PaperEntry> kPapers = {{"A4", kWidth, kHeight, 595, 842}};
const std::string kReady = "INFO: The printer is ready to print.\n";

Job Parse(const ProgramResult& r) {
    Job job;
    std::string error;
    EXPECT_TRUE(pwgtest::ParseJob(r.out, &job, &error)) << error;
    return job;
}

Page WhiteWithDarkByte(size_t offset) {
    Page page = pwgtest::SolidPage(kWidth, kHeight, 255, 255, 255);
    page.rgb[offset] = 0x00;
    return page;
}

// Blocks of equal lines whose ends fall anywhere relative to the pieces: line groups must
// come out as if the page had been read whole.
Page BlocksOfEqualLines(uint32_t seed) {
    Page page = pwgtest::RandomPage(kWidth, kHeight, seed);
    const size_t lineBytes = size_t{kWidth} * 3;
    for (int y = 0; y < kHeight; ++y) {
        const int first = y - y % 37;
        std::memcpy(page.Pixel(0, y), page.Pixel(0, first), lineBytes);
    }
    return page;
}

// Colour and gray, turned and not, with blank pages skipped: every page of the input is
// printed (or skipped) as the whole page says, and the page after it starts where it should.
TEST(BandPieces, PagesLargerThanAPiece) {
    const size_t bytes = size_t{kWidth} * kHeight * 3;
    const std::vector<Page> pages = {
        pwgtest::RandomPage(kWidth, kHeight, 7),
        pwgtest::SolidPage(kWidth, kHeight, 255, 255, 255),  // blank: skipped
        WhiteWithDarkByte(bytes - 1),                        // dark only in the last piece
        WhiteWithDarkByte(600 * 1024 + 1),                   // dark in a middle piece
        pwgtest::RandomPage(kWidth, kHeight, 8),
        BlocksOfEqualLines(9),
    };
    std::string input;
    for (const Page& page : pages) input += pwgtest::Ppm(page);
    const std::vector<size_t> printed = {0, 2, 3, 4, 5};

    for (const auto route : pwgtest::kInputRoutes) {
        for (const bool gray : {false, true}) {
            for (const bool duplex : {false, true}) {
                SCOPED_TRACE(std::string(pwgtest::RouteName(route)) + (gray ? " gray" : " colour") +
                             (duplex ? " duplex" : ""));
                std::string settings = gray ? "ZQMonoColor=Mono\n" : "ZQMonoColor=FullColor\n";
                settings += "ZQSkipBlank=ON\n";
                if (duplex) settings += "ZQDuplex=DuplexNoTumble\n";
                FilterJob job(kPapers, settings);
                const ProgramResult r = job.Run(input, {}, route);
                EXPECT_EQ(r.status, 0);
                EXPECT_EQ(r.err, kReady);
                const Job parsed = Parse(r);
                ASSERT_EQ(parsed.pages.size(), printed.size());
                for (size_t i = 0; i < printed.size(); ++i) {
                    const bool turned = duplex && i % 2 == 1;
                    EXPECT_EQ(parsed.pages[i].pixels,
                              pwgtest::ExpectedPixels(pages[printed[i]], gray, turned))
                        << "printed page " << i;
                }
            }
        }
    }
}

// The input ends inside a page, at places in the first piece, on a piece boundary and in a
// later piece: the page is printed with the missing bytes as zero and the job ends normally.
TEST(BandPieces, InputEndingInsideAPage) {
    const Page first = pwgtest::RandomPage(kWidth, kHeight, 3);
    const Page second = pwgtest::RandomPage(kWidth, kHeight, 4);
    for (const size_t kept : {size_t{1}, size_t{4096}, size_t{512 * 1024}, size_t{512 * 1024 + 5},
                              size_t{1024 * 1024 + 3}, second.rgb.size() - 1}) {
        for (const auto route : pwgtest::kInputRoutes) {
            for (const bool skipBlank : {false, true}) {
                SCOPED_TRACE(std::to_string(kept) + " bytes, " + pwgtest::RouteName(route) +
                             (skipBlank ? ", blank skip" : ""));
                FilterJob job(kPapers, std::string("ZQMonoColor=FullColor\n") +
                                           (skipBlank ? "ZQSkipBlank=ON\n" : ""));
                const std::string secondPpm = pwgtest::Ppm(second);
                const std::string input = pwgtest::Ppm(first) +
                                          secondPpm.substr(0, secondPpm.size() - second.rgb.size() + kept);
                const ProgramResult r = job.Run(input, {}, route);
                EXPECT_EQ(r.status, 0);
                EXPECT_EQ(r.err, kReady);
                const Job parsed = Parse(r);
                ASSERT_EQ(parsed.pages.size(), 2u);
                EXPECT_EQ(parsed.pages[0].pixels, first.rgb);
                std::vector<uint8_t> expected = second.rgb;
                std::memset(expected.data() + kept, 0, expected.size() - kept);
                EXPECT_EQ(parsed.pages[1].pixels, expected);
            }
        }
    }
}

// The same after a white page that was skipped as blank: the band still holds that page's
// white bytes, and what the input does not deliver must read as zero all the same, in a page
// read piece by piece and in one read whole for its copies.
TEST(BandPieces, InputEndingAfterAWhitePage) {
    const Page white = pwgtest::SolidPage(kWidth, kHeight, 255, 255, 255);
    const Page second = pwgtest::RandomPage(kWidth, kHeight, 13);
    const std::string secondPpm = pwgtest::Ppm(second);
    for (const size_t kept : {size_t{1}, size_t{512 * 1024 + 5}, second.rgb.size() - 1}) {
        for (const int copies : {1, 2}) {
            for (const auto route : pwgtest::kInputRoutes) {
                SCOPED_TRACE(std::to_string(kept) + " bytes, copies " + std::to_string(copies) + ", " +
                             pwgtest::RouteName(route));
                FilterJob job(kPapers, "ZQMonoColor=FullColor\nZQSkipBlank=ON\nCollate=OFF\nCopies=" +
                                           std::to_string(copies) + "\n");
                const std::string input = pwgtest::Ppm(white) +
                                          secondPpm.substr(0, secondPpm.size() - second.rgb.size() + kept);
                const ProgramResult r = job.Run(input, {}, route);
                EXPECT_EQ(r.status, 0);
                EXPECT_EQ(r.err, kReady);
                std::vector<uint8_t> expected = second.rgb;
                std::memset(expected.data() + kept, 0, expected.size() - kept);
                const Job parsed = Parse(r);
                ASSERT_EQ(parsed.pages.size(), static_cast<size_t>(copies));
                for (const auto& page : parsed.pages) EXPECT_EQ(page.pixels, expected);
            }
        }
    }
}

// Uncollated copies of large pages, turned on every other pass: each pass prints the page as
// read, so nothing changes the kept page between its passes.
TEST(BandPieces, CopiesOfLargePages) {
    const Page first = pwgtest::RandomPage(kWidth, kHeight, 5);
    const Page second = pwgtest::RandomPage(kWidth, kHeight, 6);
    for (const bool gray : {false, true}) {
        SCOPED_TRACE(gray ? "gray" : "colour");
        FilterJob job(kPapers, std::string(gray ? "ZQMonoColor=Mono\n" : "ZQMonoColor=FullColor\n") +
                                   "Copies=3\nCollate=OFF\nZQDuplex=DuplexNoTumble\n");
        ProcessSetup options;
        options.setEnv = {{"TMPDIR", job.TmpDir()}};
        const ProgramResult r = job.Run(pwgtest::Ppm(first) + pwgtest::Ppm(second), options);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, kReady);
        const Job parsed = Parse(r);
        ASSERT_EQ(parsed.pages.size(), 6u);
        for (size_t i = 0; i < 6; ++i) {
            const Page& page = i < 3 ? first : second;
            EXPECT_EQ(parsed.pages[i].pixels, pwgtest::ExpectedPixels(page, gray, i % 2 == 1))
                << "output page " << i;
        }
        EXPECT_TRUE(ListDirectory(job.TmpDir()).empty());
    }
}

}  // namespace

namespace {

// An output that fails part-way through a large page: the rest of the page is still taken
// from the input, so the next page header is found where it stands and no print-phase error
// appears; the job is not reported as printed.
TEST(BandPieces, FailedOutputStillTakesWholePages) {
    FilterJob job(kPapers, "");
    const std::string input = pwgtest::Ppm(pwgtest::RandomPage(kWidth, kHeight, 11)) +
                              pwgtest::Ppm(pwgtest::RandomPage(kWidth, kHeight, 12));
    for (const auto route : pwgtest::kInputRoutes) {
        SCOPED_TRACE(pwgtest::RouteName(route));
        ProcessSetup options;
        options.stdoutFile = "/dev/full";
        const ProgramResult r = job.Run(input, options, route);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "ERROR: Writing the printer job to standard output failed!\n" + kReady);
    }
}

}  // namespace
