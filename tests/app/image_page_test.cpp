// The application's image reader on JPEG files written here with libjpeg: a photo's Exif
// orientation (both byte orders) gives the picture a viewer shows, and CMYK JPEGs (Adobe's
// inverted inks and plain ones) print their colours.
#include <gtest/gtest.h>

#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "file_text.h"
#include "job/image_page.h"
#include "temp_dir.h"

namespace {

struct Rgb {
    int r, g, b;
};
const Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kBlack{0, 0, 0};

// A JPEG (quality 100, no chroma subsampling) of `components` bytes a pixel (3: RGB,
// 4: CMYK, written with Adobe's marker, which libjpeg adds for CMYK).
std::string WriteJpeg(const std::string& path, unsigned width, unsigned height, int components,
                      const std::vector<unsigned char>& pixels)
{
    FILE* fp = fopen(path.c_str(), "wb");
    if (!fp)
        return "";
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, fp);
    info.image_width = width;
    info.image_height = height;
    info.input_components = components;
    info.in_color_space = components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    for (int c = 0; c < info.num_components; ++c)
        info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < height) {
        JSAMPROW row = const_cast<unsigned char*>(pixels.data()) +
                       static_cast<size_t>(info.next_scanline) * width * components;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    fclose(fp);
    return ReadFileText(path);
}

// The JPEG with an Exif APP1 marker right after its start: one directory holding the
// Orientation tag, in big-endian ("MM") or little-endian ("II") order.
std::string WithExifOrientation(const std::string& jpeg, int orientation, bool bigEndian)
{
    const auto u16 = [&](unsigned v) {
        return bigEndian ? std::string{char(v >> 8), char(v & 0xff)}
                         : std::string{char(v & 0xff), char(v >> 8)};
    };
    const auto u32 = [&](unsigned v) {
        return bigEndian ? u16(v >> 16) + u16(v & 0xffff) : u16(v & 0xffff) + u16(v >> 16);
    };
    std::string tiff = std::string(bigEndian ? "MM" : "II") + u16(42) + u32(8);
    tiff += u16(1) + u16(0x0112) + u16(3) + u32(1) + u16(orientation) + u16(0) + u32(0);
    const std::string app1 = std::string("Exif\0\0", 6) + tiff;
    const unsigned length = static_cast<unsigned>(app1.size() + 2);
    return jpeg.substr(0, 2) + "\xff\xe1" + char(length >> 8) + char(length & 0xff) + app1 +
           jpeg.substr(2);
}

::testing::AssertionResult PixelIs(const DecodedImage& image, unsigned x, unsigned y, Rgb want)
{
    const unsigned char* p = &image.rgb[(static_cast<size_t>(y) * image.width + x) * 3];
    if (std::abs(p[0] - want.r) > 12 || std::abs(p[1] - want.g) > 12 ||
        std::abs(p[2] - want.b) > 12)
        return ::testing::AssertionFailure()
               << "(" << x << ", " << y << ") is " << int(p[0]) << "," << int(p[1]) << ","
               << int(p[2]) << ", not " << want.r << "," << want.g << "," << want.b;
    return ::testing::AssertionSuccess();
}

TEST(ImagePageTest, ExifOrientationShowsThePictureUpright)
{
    // Stored 32x16: red top left, green top right, blue bottom left, black bottom right.
    const unsigned w = 32, h = 16;
    std::vector<unsigned char> pixels;
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            const Rgb c = y < h / 2 ? (x < w / 2 ? kRed : kGreen) : (x < w / 2 ? kBlue : kBlack);
            pixels.insert(pixels.end(), {static_cast<unsigned char>(c.r),
                                         static_cast<unsigned char>(c.g),
                                         static_cast<unsigned char>(c.b)});
        }
    TempDir dir;
    const std::string plain = WriteJpeg(dir.File("plain.jpg"), w, h, 3, pixels);
    ASSERT_FALSE(plain.empty());
    const struct {
        int orientation;
        Rgb topLeft, topRight, bottomLeft, bottomRight;  // as shown
    } cases[] = {
        {1, kRed, kGreen, kBlue, kBlack},  {2, kGreen, kRed, kBlack, kBlue},
        {3, kBlack, kBlue, kGreen, kRed},  {4, kBlue, kBlack, kRed, kGreen},
        {5, kRed, kBlue, kGreen, kBlack},  {6, kBlue, kRed, kBlack, kGreen},
        {7, kBlack, kGreen, kBlue, kRed},  {8, kGreen, kBlack, kRed, kBlue},
        {0, kRed, kGreen, kBlue, kBlack},  {9, kRed, kGreen, kBlue, kBlack},  // not a value
    };
    for (const auto& c : cases) {
        for (const bool bigEndian : {true, false}) {
            SCOPED_TRACE("orientation " + std::to_string(c.orientation) +
                         (bigEndian ? " MM" : " II"));
            const std::string path = dir.Write(
                "exif.jpg", WithExifOrientation(plain, c.orientation, bigEndian));
            DecodedImage image;
            std::string error;
            ASSERT_EQ(DecodeImage(path, "image/jpeg", &image, &error), 0) << error;
            const bool across = c.orientation >= 5 && c.orientation <= 8;
            ASSERT_EQ(image.width, across ? h : w);
            ASSERT_EQ(image.height, across ? w : h);
            const unsigned x0 = image.width / 4, x1 = image.width * 3 / 4;
            const unsigned y0 = image.height / 4, y1 = image.height * 3 / 4;
            EXPECT_TRUE(PixelIs(image, x0, y0, c.topLeft));
            EXPECT_TRUE(PixelIs(image, x1, y0, c.topRight));
            EXPECT_TRUE(PixelIs(image, x0, y1, c.bottomLeft));
            EXPECT_TRUE(PixelIs(image, x1, y1, c.bottomRight));
        }
    }
    // A cut Exif marker is no orientation; the picture is read as stored.
    // (SOI, APP1 and its length, "Exif\0\0", the TIFF header, the entry count; the marker
    // ends there, its one entry and the next-directory offset gone.)
    std::string cut = WithExifOrientation(plain, 6, true);
    const size_t entry = 2 + 2 + 2 + 6 + 8 + 2;
    cut.erase(entry, 12 + 4);
    cut[4] = 0;
    cut[5] = static_cast<char>(entry - 4);
    DecodedImage image;
    std::string error;
    ASSERT_EQ(DecodeImage(dir.Write("cut.jpg", cut), "image/jpeg", &image, &error), 0) << error;
    EXPECT_EQ(image.width, w);
}

TEST(ImagePageTest, CmykJpegsPrintTheirColours)
{
    struct Ink {
        unsigned char c, m, y, k;  // amounts of ink, 255 full
        Rgb rgb;
    };
    const Ink inks[] = {
        {0, 0, 0, 0, {255, 255, 255}},   {255, 0, 0, 0, {0, 255, 255}},
        {0, 255, 255, 0, {255, 0, 0}},   {0, 0, 0, 255, {0, 0, 0}},
        {0, 0, 0, 128, {127, 127, 127}}, {0, 128, 255, 0, {255, 127, 0}},
    };
    const unsigned side = 8;  // one 8x8 block of each ink, side by side
    for (const bool adobe : {true, false}) {
        SCOPED_TRACE(adobe ? "Adobe's inverted inks" : "plain inks");
        const unsigned w = side * static_cast<unsigned>(std::size(inks));
        std::vector<unsigned char> pixels;
        for (unsigned y = 0; y < side; ++y)
            for (unsigned x = 0; x < w; ++x) {
                const Ink& ink = inks[x / side];
                for (const unsigned char v : {ink.c, ink.m, ink.y, ink.k})
                    pixels.push_back(adobe ? static_cast<unsigned char>(255 - v) : v);
            }
        TempDir dir;
        std::string jpeg = WriteJpeg(dir.File("cmyk.jpg"), w, side, 4, pixels);
        ASSERT_FALSE(jpeg.empty());
        if (!adobe) {  // without the marker the inks are read as they are stored
            const size_t marker = jpeg.find("\xff\xee");
            ASSERT_NE(marker, std::string::npos);
            const size_t length = static_cast<unsigned char>(jpeg[marker + 2]) << 8 |
                                  static_cast<unsigned char>(jpeg[marker + 3]);
            jpeg.erase(marker, 2 + length);
        }
        DecodedImage image;
        std::string error;
        ASSERT_EQ(DecodeImage(dir.Write("cmyk.jpg", jpeg), "image/jpeg", &image, &error), 0)
            << error;
        ASSERT_EQ(image.width, w);
        for (size_t i = 0; i < std::size(inks); ++i)
            EXPECT_TRUE(PixelIs(image, static_cast<unsigned>(i) * side + side / 2, side / 2,
                                inks[i].rgb))
                << "ink " << i;
    }
}

}  // namespace
