// Whole small jobs compared byte for byte with the expected printer job.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cups_readback.h"

namespace {

using pwgtest::FilterJob;
using pwgtest::Page;
using pwgtest::PaperEntry;

// The hex escape stops at the percent sign, which is no hex digit, so the string is ESC and eight
// more characters.
const std::string kUel = "\x1b%-12345X";

// The job header of the default settings (A4, plain paper, normal quality, automatic tray,
// colour, no duplex) without OWNER and TITLE.
std::string DefaultJobHeader(const std::string& renderMode = "COLOR") {
    // The text ends with RaS2, the sync word of the raster stream. It comes once a job, so
    // PageHeader leaves it out.
    return kUel +
           "@PJL \n"
           "@PJL SET PAPER=A4\n"
           "@PJL SET BORDERLESS=OFF\n"
           "@PJL SET JTTOPMARGIN=300\n"
           "@PJL SET JTBOTMARGIN=300\n"
           "@PJL SET JTLEFTMARGIN=300\n"
           "@PJL SET JTRIGHTMARGIN=300\n"
           "@PJL SET RENDERMODE=" + renderMode + "\n"
           "@PJL SET PRINTQUALITY=NORMAL\n"
           "@PJL SET DUPLEX=OFF\n"
           "@PJL SET MEDIATYPE=REGULAR\n"
           "@PJL SET SOURCETRAY=AUTO\n"
           "@PJL SET FIDELITY=TRUE\n"
           "@PJL ENTER LANGUAGE=PWGRASTER\n"
           "RaS2";
}

// Offsets of the PWG Raster page header fields the filter sets.
enum HeaderOffset : size_t {
    kPwgRaster = 0,
    kMediaType = 128,
    kResolutionX = 276,
    kResolutionY = 280,
    kPageWidth = 352,
    kPageHeight = 356,
    kWidth = 372,
    kHeight = 376,
    kBitsPerColor = 384,
    kBitsPerPixel = 388,
    kBytesPerLine = 392,
    kColorSpace = 400,
    kNumColors = 420,
    kHeaderSize = 1796,
};

void PutBigEndian32(std::string& out, size_t offset, uint32_t value) {
    // Writes the highest byte first over four existing bytes: 300 becomes 00 00 01 2C. The string
    // must already reach past offset + 3.
    for (int i = 0; i < 4; ++i) out[offset + i] = static_cast<char>(value >> (24 - 8 * i));
}

std::string PageHeader(const PaperEntry& paper, bool gray) {
    // All 1796 bytes start as zero, so a header field that is not set below is expected to be zero
    // in the filter's output too.
    std::string h(kHeaderSize, '\0');
    h.replace(kPwgRaster, 9, "PwgRaster");
    h.replace(kMediaType, 4, "auto");
    PutBigEndian32(h, kResolutionX, 300);
    PutBigEndian32(h, kResolutionY, 300);
    PutBigEndian32(h, kPageWidth, paper.paperWidth);
    PutBigEndian32(h, kPageHeight, paper.paperHeight);
    PutBigEndian32(h, kWidth, paper.pixelWidth);
    PutBigEndian32(h, kHeight, paper.pixelHeight);
    PutBigEndian32(h, kBitsPerColor, 8);
    PutBigEndian32(h, kBitsPerPixel, gray ? 8 : 24);
    PutBigEndian32(h, kBytesPerLine, paper.pixelWidth * (gray ? 1 : 3));
    // 18 is sGray and 19 is sRGB, the values of CUPS_CSPACE_SW and CUPS_CSPACE_SRGB.
    PutBigEndian32(h, kColorSpace, gray ? 18 : 19);
    PutBigEndian32(h, kNumColors, gray ? 1 : 3);
    return h;
}

// Built byte by byte because the encoded lines contain zeros, at which a string made from a plain
// literal would end.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

// A one-line page from gray levels, each pixel (v, v, v).
Page GrayLine(std::initializer_list<int> levels) {
    Page page = pwgtest::SolidPage(static_cast<int>(levels.size()), 1, 0, 0, 0);
    int x = 0;
    for (int v : levels) {
        uint8_t* p = page.Pixel(x++, 0);
        p[0] = p[1] = p[2] = static_cast<uint8_t>(v);
    }
    return page;
}

std::string FilterOutput(const PaperEntry& paper, const std::string& settings,
                         const std::string& input,
                         const std::vector<std::pair<std::string, std::string>>& env = {}) {
    FilterJob job({paper}, settings);
    ProcessSetup options;
    options.setEnv = env;
    const ProgramResult r = job.Run(input, options);
    EXPECT_EQ(r.status, 0);
    // Every job run through here must finish without any other message, so a warning fails the
    // test even when the output bytes are right.
    EXPECT_EQ(r.err, "INFO: The printer is ready to print.\n");
    return r.out;
}

// No filter runs here. The length pins the expected text itself, on which all the other tests
// build.
TEST(ExactJob, DefaultHeaderIs344Bytes) { EXPECT_EQ(DefaultJobHeader().size(), 344u); }

TEST(ExactJob, ColourLine) {
    const PaperEntry paper = {"A4", 5, 1, 595, 842};
    Page page = pwgtest::SolidPage(5, 1, 255, 255, 255);
    page.Pixel(4, 0)[0] = 1;
    page.Pixel(4, 0)[1] = 2;
    page.Pixel(4, 0)[2] = 3;
    // The leading 00 says the line occurs once. 03 repeats the next pixel four times, here white,
    // and 00 gives the last pixel 1 2 3 once.
    EXPECT_EQ(FilterOutput(paper, "", pwgtest::Ppm(page)),
              DefaultJobHeader() + PageHeader(paper, false) +
                  Bytes({0x00, 0x03, 0xFF, 0xFF, 0xFF, 0x00, 0x01, 0x02, 0x03}) + kUel + kUel);
}

TEST(ExactJob, GrayLineAndGroups) {
    // Gray levels 05 05 05 01 02 03 03 come from the neutral pixels one level higher.
    const PaperEntry paper = {"A4", 7, 1, 595, 842};
    // After the line count 00, 02 05 is three pixels of 5. FF starts a run of 257 - 255 = 2
    // differing pixels, 1 and 2, and 01 03 is two pixels of 3.
    EXPECT_EQ(FilterOutput(paper, "ZQMonoColor=Mono\n", pwgtest::Ppm(GrayLine({6, 6, 6, 2, 3, 4, 4}))),
              DefaultJobHeader("GRAYSCALE") + PageHeader(paper, true) +
                  Bytes({0x00, 0x02, 0x05, 0xFF, 0x01, 0x02, 0x01, 0x03}) + kUel + kUel);

    // 300 equal lines: groups of 256 and 44 lines.
    const PaperEntry tall = {"A4", 1, 300, 595, 842};
    // A line count is stored less one in a single byte, so a group holds at most 256 lines. FF
    // stands for 256 and 2B, which is 43, for 44, together 300. Each group then codes its one
    // pixel as 00 07.
    EXPECT_EQ(FilterOutput(tall, "ZQMonoColor=Mono\n", pwgtest::Ppm(pwgtest::SolidPage(1, 300, 8, 8, 8))),
              DefaultJobHeader("GRAYSCALE") + PageHeader(tall, true) +
                  Bytes({0xFF, 0x00, 0x07, 0x2B, 0x00, 0x07}) + kUel + kUel);
}

TEST(ExactJob, OwnerTitleAndUncollatedCopies) {
    const PaperEntry paper = {"A4", 2, 3, 595, 842};
    Page page = pwgtest::SolidPage(2, 3, 10, 20, 30);
    // 02 means three lines and 01 two pixels of 10 20 30.
    const std::string lines = Bytes({0x02, 0x01, 10, 20, 30});  // three equal lines
    // The user and job lines go in after the opening PJL line. The substr drops the UEL and the
    // six bytes of that line from the default header, as both are already written here.
    const std::string header =
        kUel +
        "@PJL \n"
        "@PJL SET USERNAME=\"alice\"\n"
        "@PJL SET JOBNAME=\"report.pdf\"\n"
        "@PJL SET LOGINUSER=\"alice\"\n"
        "@PJL JOB NAME=\"report.pdf\"\n" +
        DefaultJobHeader().substr(kUel.size() + 6);
    // Each copy is a full page with its own header, and the second is identical to the first. The
    // title also adds the EOJ line between the closing UELs, which ends in CR LF unlike the header
    // lines.
    EXPECT_EQ(FilterOutput(paper, "Copies=2\nCollate=OFF\n", pwgtest::Ppm(page),
                  {{"OWNER", "alice"}, {"TITLE", "report.pdf"}}),
              header + PageHeader(paper, false) + lines + PageHeader(paper, false) + lines + kUel +
                  "@PJL EOJ NAME=\"report.pdf\"\r\n" + kUel);
}

TEST(ExactJob, BlankPageLeavesNoTrace) {
    const PaperEntry paper = {"A4", 5, 1, 595, 842};
    const Page white = pwgtest::SolidPage(5, 1, 255, 255, 255);
    const Page black = pwgtest::SolidPage(5, 1, 0, 0, 0);
    // Only the black page remains: one line, 04 for five pixels, all zero. The skipped page leaves
    // not even a page header.
    EXPECT_EQ(FilterOutput(paper, "ZQSkipBlank=ON\n", pwgtest::Ppm(white) + pwgtest::Ppm(black)),
              DefaultJobHeader() + PageHeader(paper, false) + Bytes({0x00, 0x04, 0, 0, 0}) + kUel +
                  kUel);
    // Only blank pages: the job is opened and closed, nothing in between.
    EXPECT_EQ(FilterOutput(paper, "ZQSkipBlank=ON\n", pwgtest::Ppm(white)), DefaultJobHeader() + kUel + kUel);
}

TEST(ExactJob, LongEdgeBackSideTurned) {
    const PaperEntry paper = {"A4", 3, 2, 595, 842};
    Page page = pwgtest::SolidPage(3, 2, 255, 255, 255);
    page.Pixel(0, 0)[0] = 0;  // top left, red channel
    const std::string header = DefaultJobHeader("GRAYSCALE");
    // Swaps one line of the default header; 20 is the length of the DUPLEX=OFF line with its
    // newline.
    const std::string duplexHeader =
        header.substr(0, header.find("@PJL SET DUPLEX=OFF\n")) + "@PJL SET DUPLEX=ON\n" +
        header.substr(header.find("@PJL SET DUPLEX=OFF\n") + 20);
    // Front: first line 178 254 254 (the pixel 0 255 255 is gray 178), then a white line.
    const std::string front = Bytes({0x00, 0x00, 178, 0x01, 254, 0x00, 0x02, 254});
    // Back: the white line first, then the first line with its pixels reversed.
    const std::string back = Bytes({0x00, 0x02, 254, 0x00, 0x01, 254, 0x00, 178});
    // Three pages make front, back, front. The third is not turned, and no blank back side is
    // added after it.
    EXPECT_EQ(FilterOutput(paper, "ZQMonoColor=Mono\nZQDuplex=DuplexNoTumble\n",
                  pwgtest::Ppm(page) + pwgtest::Ppm(page) + pwgtest::Ppm(page)),
              duplexHeader + PageHeader(paper, true) + front + PageHeader(paper, true) + back +
                  PageHeader(paper, true) + front + kUel + kUel);
}

}  // namespace
