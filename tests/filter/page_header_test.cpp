// The PWG Raster page header and the blank-page test.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "filter.h"
#include "output_capture_util.h"
#include "reference_encoder_util.h"
#include "stage_util.h"
#include "zqfiletool.h"

namespace {

Bytes Header(const JobParams& job) {
    Bytes header(kPageHeaderSize);
    BuildPageHeader(job, header.data());
    return header;
}

// The header that should be built: zeros with the given big-endian numbers and texts.
Bytes ExpectedHeader(const std::vector<std::pair<int, uint32_t>>& numbers) {
    // Bytes without a listed number or text stay zero, so comparing whole headers also catches
    // stray writes elsewhere.
    Bytes header(kPageHeaderSize, 0);
    const std::string pwg = "PwgRaster";
    const std::string media = "auto";
    std::copy(pwg.begin(), pwg.end(), header.begin());
    std::copy(media.begin(), media.end(), header.begin() + 128);
    for (const auto& [offset, value] : numbers) {
        // The shift runs 24, 16, 8, 0, so the highest byte comes first: 595 is 0x253 and becomes
        // 00 00 02 53.
        for (int i = 0; i < 4; ++i) header[static_cast<size_t>(offset + i)] = static_cast<unsigned char>(value >> (24 - 8 * i));
    }
    return header;
}

// Both ends are inclusive, as in a table of byte offsets: 352 to 359 gives eight bytes, two
// numbers.
Bytes Slice(const Bytes& bytes, int from, int to) {
    return Bytes(bytes.begin() + from, bytes.begin() + to + 1);
}

// Colour mode 0 gives one 8-bit channel, so the bytes per line at 392 equal the width of 2480
// (0x9B0). The slices pin single fields to literal bytes, independently of the helper that builds
// the complete expected header.
TEST(BuildPageHeader, GrayA4) {
    JobParams job = MakeJob(2480, 3508, 0);
    job.paperWidth = 595;
    job.paperHeight = 842;
    const Bytes h = Header(job);
    EXPECT_EQ(Slice(h, 352, 359), (Bytes{0x00, 0x00, 0x02, 0x53, 0x00, 0x00, 0x03, 0x4A}));
    EXPECT_EQ(Slice(h, 372, 379), (Bytes{0x00, 0x00, 0x09, 0xB0, 0x00, 0x00, 0x0D, 0xB4}));
    EXPECT_EQ(Slice(h, 384, 395),
              (Bytes{0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x09, 0xB0}));
    EXPECT_EQ(Slice(h, 400, 403), (Bytes{0x00, 0x00, 0x00, 0x12}));
    EXPECT_EQ(Slice(h, 420, 423), (Bytes{0x00, 0x00, 0x00, 0x01}));
    EXPECT_EQ(Slice(h, 0, 9), (Bytes{'P', 'w', 'g', 'R', 'a', 's', 't', 'e', 'r', 0}));
    EXPECT_EQ(h, ExpectedHeader({{276, 300}, {280, 300}, {352, 595}, {356, 842}, {372, 2480}, {376, 3508},
                                 {384, 8}, {388, 8}, {392, 2480}, {400, 18}, {420, 1}}));
}

// Every mode tried here other than 0, including the unknown 7 and -1, must give three channels: 24
// bits per pixel and 2480 * 3 = 7440 (0x1D10) bytes per line.
TEST(BuildPageHeader, ColourForFullColorAutoAndOtherModes) {
    for (int colorMode : {1, 2, 7, -1}) {
        JobParams job = MakeJob(2480, 3508, colorMode);
        job.paperWidth = 595;
        job.paperHeight = 842;
        const Bytes h = Header(job);
        EXPECT_EQ(Slice(h, 388, 395), (Bytes{0x00, 0x00, 0x00, 0x18, 0x00, 0x00, 0x1D, 0x10})) << colorMode;
        EXPECT_EQ(Slice(h, 400, 403), (Bytes{0x00, 0x00, 0x00, 0x13}));
        EXPECT_EQ(Slice(h, 420, 423), (Bytes{0x00, 0x00, 0x00, 0x03}));
        EXPECT_EQ(h, ExpectedHeader({{276, 300}, {280, 300}, {352, 595}, {356, 842}, {372, 2480}, {376, 3508},
                                     {384, 8}, {388, 24}, {392, 7440}, {400, 19}, {420, 3}}));
    }
}

// Negative sizes are neither clamped nor rejected: -2 is stored as FF FF FF FE. With one byte per
// pixel, the bytes per line at 392 come out as -2 too.
TEST(BuildPageHeader, NegativeValuesAreSignExtended) {
    JobParams job = MakeJob(-2, 100, 0);
    job.paperWidth = -1;
    job.paperHeight = 0;
    const Bytes h = Header(job);
    EXPECT_EQ(Slice(h, 352, 355), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Slice(h, 372, 375), (Bytes{0xFF, 0xFF, 0xFF, 0xFE}));
    EXPECT_EQ(Slice(h, 392, 395), (Bytes{0xFF, 0xFF, 0xFF, 0xFE}));
}

// The settings table and the loaded band outlive a single test, so the table is reset on both
// sides and the band released afterwards; otherwise a test that turns skipping on would change the
// next one.
class PageHeaderStageTest : public ::testing::Test {
protected:
    void SetUp() override { ResetSettingsTable(); }
    void TearDown() override {
        ResetSettingsTable();
        ReleaseBand();
    }
};

TEST_F(PageHeaderStageTest, WritesOneHeaderAndCountsIt) {
    ASSERT_TRUE(SelectSetting("ZQSkipBlank", "OFF"));
    JobParams job = MakeJob(5, 2, 1);
    LoadBand(Bytes(30, 0xFF));  // white, but skipping is off
    PageState state;
    // Starting at 3 shows that the count is incremented, not set to 1.
    state.pagesWritten = 3;
    OutputCapture capture;
    EXPECT_EQ(WritePageHeader(job, state), 0);
    EXPECT_EQ(capture.Bytes(), Header(job));
    EXPECT_EQ(state.pagesWritten, 4);
    EXPECT_EQ(state.pageFlags & kPageBlank, 0);
}

// WritePageHeader returns 0 for a skipped page as well as for a written one; only the page flag
// and the unchanged count tell them apart.
TEST_F(PageHeaderStageTest, BlankPageIsSkippedWhenSkippingIsOn) {
    ASSERT_TRUE(SelectSetting("ZQSkipBlank", "ON"));
    JobParams job = MakeJob(5, 2, 0);
    // The band holds three bytes per pixel even for this gray job: 5 * 2 * 3 = 30.
    LoadBand(Bytes(30, 0xFF));
    PageState state;
    state.pagesWritten = 1;
    OutputCapture capture;
    EXPECT_EQ(WritePageHeader(job, state), 0);
    EXPECT_TRUE(capture.Bytes().empty());
    EXPECT_EQ(state.pagesWritten, 1);
    EXPECT_EQ(state.pageFlags & kPageBlank, kPageBlank);

    // The next page is not blank: the mark is cleared and the header counted.
    Bytes page(30, 0xFF);
    // The last byte of the last pixel is the only one not white, so the test for blankness has to
    // reach the very end of the page.
    page[29] = 0;
    LoadBand(page);
    EXPECT_EQ(WritePageHeader(job, state), 0);
    // The capture was not cleared in between, so exactly one header also proves that the blank
    // page left nothing behind.
    EXPECT_EQ(capture.Bytes(), Header(job));
    EXPECT_EQ(state.pagesWritten, 2);
    EXPECT_EQ(state.pageFlags & kPageBlank, 0);
}

// Even with a failed output the stage returns 0; the failure shows in the page count, which must
// stay at 0.
TEST_F(PageHeaderStageTest, FailedHeaderWriteIsNotCounted) {
    JobParams job = MakeJob(5, 2, 1);
    LoadBand(Bytes(30, 0));
    PageState state;
    FailingOutput failing;
    // This byte only enters the buffer; the flush is what hits the device and makes the later
    // header write fail.
    WriteOutput("x", 1);
    FlushOutput();  // the output has failed now
    EXPECT_EQ(WritePageHeader(job, state), 0);
    EXPECT_EQ(state.pagesWritten, 0);
}

TEST_F(PageHeaderStageTest, BlankTestLooksAtEveryByte) {
    ASSERT_TRUE(SelectSetting("ZQSkipBlank", "ON"));
    // Widths around the word sizes; every single non-white byte position must count.
    for (int width : {1, 2, 3, 5, 11, 21, 22, 23, 24, 43}) {
        const int height = 2;
        const size_t size = static_cast<size_t>(width) * 3 * height;
        JobParams job = MakeJob(width, height, 1);
        PageState state;
        LoadBand(Bytes(size, 0xFF));
        EXPECT_EQ(IsBlankPage(job, state), 1) << width;
        for (size_t at = 0; at < size; ++at) {
            Bytes page(size, 0xFF);
            // 0xFE is one bit away from white, so a comparison with any tolerance would fail here.
            page[at] = 0xFE;
            LoadBand(page);
            EXPECT_EQ(IsBlankPage(job, state), 0) << "width " << width << " byte " << at;
            EXPECT_EQ(state.pageFlags & kPageBlank, 0);
        }
    }
}

TEST_F(PageHeaderStageTest, BlankTestNeedsSkippingExactlyOnAndABand) {
    JobParams job = MakeJob(5, 1, 1);
    LoadBand(Bytes(15, 0xFF));
    PageState state;
    EXPECT_EQ(IsBlankPage(job, state), 0);  // built-in setting: OFF
    ASSERT_TRUE(SelectSetting("ZQSkipBlank", "ON"));
    EXPECT_EQ(IsBlankPage(job, state), 1);
    JobParams empty = MakeJob(0, 1, 1);
    // The mark is set by hand to show that a page without pixels is not only reported as not blank
    // but also loses a mark left from an earlier page.
    state.pageFlags = kPageBlank;
    EXPECT_EQ(IsBlankPage(empty, state), 0);
    EXPECT_EQ(state.pageFlags & kPageBlank, 0);
    // Skipping is still on and the job is unchanged, so the missing band alone turns the answer to
    // 0.
    ReleaseBand();
    EXPECT_EQ(IsBlankPage(job, state), 0);
}

}  // namespace
