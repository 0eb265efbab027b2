// The application's conversion of a raster line to a line of the paper's raster, on its own:
// RGB copied, gray expanded, black inverted, RGB to gray by the luminance weights rounded to
// the nearest value, white where the input ends, other pixel formats refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "job/raster_line.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Each table row goes once through ConvertRasterLine into a fresh output line exactly as wide as
// the paper, and both the returned verdict and the bytes written are compared with the row. The
// rows share no state, so a new pixel format or rounding case can be added anywhere in the table.
TEST(ConvertRasterLineTest, EachPixelFormatBecomesThePapersLine)
{
    // width counts the pixels of the input and outWidth those of the paper, and the two may differ
    // either way. In the first row 2 pixels become 3, so the third is white as 255, 255, 255; in
    // the second row the paper takes 1 pixel and the last 3 input bytes are dropped.
    const struct {
        const char* name;
        Bytes in;
        unsigned width, bits;
        cups_cspace_t space;
        bool gray;
        unsigned outWidth;
        Bytes out;  // empty: refused
    } cases[] = {
        {"RGB copied, white after the input", {10, 20, 30, 40, 50, 60}, 2, 24, CUPS_CSPACE_SRGB,
         false, 3, {10, 20, 30, 40, 50, 60, 255, 255, 255}},
        {"RGB cut to the paper", {10, 20, 30, 40, 50, 60}, 2, 24, CUPS_CSPACE_RGB, false, 1,
         {10, 20, 30}},
        {"Adobe RGB copied", {1, 2, 3}, 1, 24, CUPS_CSPACE_ADOBERGB, false, 1, {1, 2, 3}},
        {"gray expanded to RGB", {0, 128}, 2, 8, CUPS_CSPACE_SW, false, 2, {0, 0, 0, 128, 128, 128}},
        {"black inverted to RGB", {0, 255}, 2, 8, CUPS_CSPACE_K, false, 2,
         {255, 255, 255, 0, 0, 0}},
        {"gray kept", {0, 77, 255}, 3, 8, CUPS_CSPACE_W, true, 4, {0, 77, 255, 255}},
        {"black inverted", {0, 200}, 2, 8, CUPS_CSPACE_K, true, 2, {255, 55}},
        // 0.30 R + 0.59 G + 0.11 B, to the nearest value.
        {"white stays white", {255, 255, 255}, 1, 24, CUPS_CSPACE_SRGB, true, 1, {255}},
        {"a neutral gray keeps its value", {77, 77, 77, 128, 128, 128}, 2, 24, CUPS_CSPACE_SRGB,
         true, 2, {77, 128}},
        {"red rounds up (76.5)", {255, 0, 0}, 1, 24, CUPS_CSPACE_SRGB, true, 1, {77}},
        {"yellow rounds up (226.95)", {255, 255, 0}, 1, 24, CUPS_CSPACE_SRGB, true, 1, {227}},
        {"green rounds down (150.45)", {0, 255, 0}, 1, 24, CUPS_CSPACE_SRGB, true, 1, {150}},
        {"blue (28.05)", {0, 0, 255}, 1, 24, CUPS_CSPACE_SRGB, true, 1, {28}},
        {"a colour with every weight (102.6)", {100, 110, 70}, 1, 24, CUPS_CSPACE_SRGB, true, 1,
         {103}},
        {"RGB to gray, white after the input", {0, 0, 0}, 1, 24, CUPS_CSPACE_SRGB, true, 3,
         {0, 255, 255}},
        {"CMYK refused", {0, 0, 0, 0}, 1, 32, CUPS_CSPACE_CMYK, false, 1, {}},
        {"CMY as 24 bits refused", {0, 0, 0}, 1, 24, CUPS_CSPACE_CMY, false, 1, {}},
        {"CMY to gray refused", {0, 0, 0}, 1, 24, CUPS_CSPACE_CMY, true, 1, {}},
        {"1-bit refused", {0}, 8, 1, CUPS_CSPACE_K, false, 8, {}},
        {"16-bit gray refused", {0, 0}, 1, 16, CUPS_CSPACE_SW, true, 1, {}},
        {"8-bit RGB space refused", {0}, 1, 8, CUPS_CSPACE_SRGB, false, 1, {}},
    };
    for (const auto& c : cases) {
        // A gray pixel takes one byte and an RGB pixel three, so an outWidth of 3 needs 3 or 9
        // bytes.
        const size_t outBytes = c.outWidth * (c.gray ? 1u : 3u);
        // The filler 0x11 (17) occurs in no expected line, so a byte the conversion leaves
        // unwritten shows up as a difference.
        Bytes out(outBytes, 0x11);
        const bool converted =
            ConvertRasterLine(c.in.data(), c.width, c.bits, c.space, out.data(), c.outWidth, c.gray);
        // An empty expected line stands for a refusal, and what a refused conversion leaves in the
        // buffer is not compared.
        EXPECT_EQ(converted, !c.out.empty()) << c.name;
        if (converted) {
            EXPECT_EQ(out, c.out) << c.name;
        }
    }
}

}  // namespace
