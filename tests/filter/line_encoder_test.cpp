// EncodeLine and RgbToGray: the fixed vectors of the line format, and agreement with the
// plain reference encoder on random and adversarial lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "filter.h"
#include "reference_encoder_util.h"
#include "stage_util.h"

namespace {

// Encodes a line with a fresh encoder. The line is copied into memory of exactly its size,
// so that a read past its end is caught by the sanitizers.
Bytes Encode(const Bytes& line, int pixelSize) {
    LineEncoder enc;
    enc.pixelSize = pixelSize;
    enc.lineBytes = static_cast<int>(line.size());
    enc.lineRepeat = 1;
    std::unique_ptr<unsigned char[]> exact(new unsigned char[line.size() + (line.empty() ? 1 : 0)]);
    if (!line.empty()) std::memcpy(exact.get(), line.data(), line.size());
    const int64_t n = EncodeLine(enc, exact.get());
    if (n < 0) return {};
    return Bytes(enc.workBuffer.get(), enc.workBuffer.get() + n);
}

void ExpectSameAsReference(const Bytes& line, int pixelSize, const std::string& what) {
    const Bytes expected = ReferenceEncodeLine(line.data(), static_cast<int64_t>(line.size()) / pixelSize, pixelSize);
    const Bytes actual = Encode(line, pixelSize);
    ASSERT_EQ(actual, expected) << what << " (pixel size " << pixelSize << ", " << line.size() << " bytes)";
    ASSERT_EQ(DecodeLine(Bytes(actual.begin() + 1, actual.end()), pixelSize), line) << what;
}

Bytes Repeat(const Bytes& pixel, int count) {
    Bytes out;
    for (int i = 0; i < count; ++i) out.insert(out.end(), pixel.begin(), pixel.end());
    return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Distinct pixels (no two neighbours equal) of the given size, starting at `first`.
Bytes Distinct(int count, int pixelSize, int first = 0) {
    Bytes out;
    for (int i = 0; i < count; ++i) {
        for (int b = 0; b < pixelSize; ++b) out.push_back(static_cast<unsigned char>((first + i) * (b + 1)));
    }
    return out;
}

struct Vector {
    const char* name;
    int pixelSize;
    Bytes line;
    Bytes encoded;
};

Bytes Iota(int from, int count) {
    Bytes out;
    for (int i = 0; i < count; ++i) out.push_back(static_cast<unsigned char>(from + i));
    return out;
}

TEST(EncodeLine, KnownVectors) {
    const Vector vectors[] = {
        {"run, literal, run", 1, {0x05, 0x05, 0x05, 0x01, 0x02, 0x03, 0x03},
         {0x00, 0x02, 0x05, 0xFF, 0x01, 0x02, 0x01, 0x03}},
        {"three different", 1, {0x01, 0x02, 0x03}, {0x00, 0xFE, 0x01, 0x02, 0x03}},
        {"two equal", 1, {0x07, 0x07}, {0x00, 0x01, 0x07}},
        {"one pixel", 1, {0x07}, {0x00, 0x00, 0x07}},
        {"two different", 1, {0x01, 0x02}, {0x00, 0xFF, 0x01, 0x02}},
        {"lone pixel before a run", 1, {0x01, 0x02, 0x02}, {0x00, 0x00, 0x01, 0x01, 0x02}},
        {"run then last pixel", 1, {0x01, 0x01, 0x02}, {0x00, 0x01, 0x01, 0x00, 0x02}},
        {"129 equal", 1, Bytes(129, 0x09), {0x00, 0x7F, 0x09, 0x00, 0x09}},
        {"256 equal", 1, Bytes(256, 0x04), {0x00, 0x7F, 0x04, 0x7F, 0x04}},
        {"130 different", 1, Iota(0, 130), Concat({{0x00, 0x81}, Iota(0, 128), {0xFF, 0x80, 0x81}})},
        {"four white and one colour pixel", 3, Concat({Bytes(12, 0xFF), {0x01, 0x02, 0x03}}),
         {0x00, 0x03, 0xFF, 0xFF, 0xFF, 0x00, 0x01, 0x02, 0x03}},
        {"two colour pixels", 3, {0x0A, 0x14, 0x1E, 0x28, 0x32, 0x3C},
         {0x00, 0xFF, 0x0A, 0x14, 0x1E, 0x28, 0x32, 0x3C}},
        {"empty line", 1, {}, {0x00}},
    };
    for (const Vector& v : vectors) {
        EXPECT_EQ(Encode(v.line, v.pixelSize), v.encoded) << v.name;
    }
}

TEST(EncodeLine, RepeatByteAndWorkBuffer) {
    const Bytes line = {1, 2, 3, 3, 3};
    LineEncoder enc;
    enc.pixelSize = 1;
    enc.lineBytes = 5;
    enc.lineRepeat = 7;
    ASSERT_EQ(EncodeLine(enc, line.data()), 6);
    EXPECT_EQ(enc.workBuffer[0], 6);
    EXPECT_GE(enc.workCapacity, 65536);

    // Later lines reuse the buffer; a longer encoder line makes it grow, never shrink.
    const unsigned char* first = enc.workBuffer.get();
    enc.lineRepeat = 1;
    ASSERT_EQ(EncodeLine(enc, line.data()), 6);
    EXPECT_EQ(enc.workBuffer.get(), first);
    const Bytes wide = RandomBytes(1, 60000, 256);
    enc.lineBytes = static_cast<int>(wide.size());
    ASSERT_GT(EncodeLine(enc, wide.data()), 0);
    EXPECT_GE(enc.workCapacity, 120000);
    const int64_t grown = enc.workCapacity;
    enc.lineBytes = 5;
    ASSERT_EQ(EncodeLine(enc, line.data()), 6);
    EXPECT_EQ(enc.workCapacity, grown);
}

TEST(EncodeLine, SegmentBoundariesMatchReference) {
    for (int pixelSize : {1, 3}) {
        const Bytes a = Distinct(1, pixelSize, 1);
        const Bytes b = Distinct(1, pixelSize, 2);
        for (int run : {1, 2, 3, 126, 127, 128, 129, 130, 255, 256, 257, 384, 385}) {
            ExpectSameAsReference(Repeat(a, run), pixelSize, "run " + std::to_string(run));
            ExpectSameAsReference(Concat({b, Repeat(a, run), b}), pixelSize, "framed run " + std::to_string(run));
            ExpectSameAsReference(Concat({Distinct(run, pixelSize, 3), a, a}), pixelSize,
                                  "literal " + std::to_string(run) + " then run");
            ExpectSameAsReference(Distinct(run, pixelSize, 3), pixelSize, "literal " + std::to_string(run));
        }
    }
}

TEST(EncodeLine, ColourPixelsDifferingInOneByteMatchReference) {
    // Neighbours that differ only in their first, middle or last byte, and zero difference
    // bytes that straddle two pixels, must not be taken for equal pixels.
    for (int byte = 0; byte < 3; ++byte) {
        Bytes line;
        for (int i = 0; i < 300; ++i) {
            Bytes pixel = {0x10, 0x20, 0x30};
            if (i % 2 == 1) pixel[static_cast<size_t>(byte)] ^= 0x01;
            if (i % 7 == 3) pixel = line.empty() ? pixel : Bytes(line.end() - 3, line.end());  // an equal pair
            line.insert(line.end(), pixel.begin(), pixel.end());
        }
        ExpectSameAsReference(line, 3, "one byte differs: " + std::to_string(byte));
    }
    // Neighbours that differ alternately in the first and the last byte: four zero
    // difference bytes in a row, straddling the pixel boundary, and no equal pixels.
    Bytes straddle;
    for (int i = 0; i < 100; ++i) {
        const Bytes pixel = {static_cast<unsigned char>(1 + (i + 1) / 2), 5, static_cast<unsigned char>(1 + i / 2)};
        straddle.insert(straddle.end(), pixel.begin(), pixel.end());
    }
    ExpectSameAsReference(straddle, 3, "zero differences across pixel boundaries");
}

TEST(EncodeLine, RandomLinesMatchReference) {
    std::mt19937_64 rng(20240611);
    for (int pixelSize : {1, 3}) {
        for (int alphabet : {2, 3, 4, 256}) {
            // Short lines of every width, then longer ones of random width.
            for (int width = 1; width <= 80; ++width) {
                const Bytes line = RandomBytes(rng(), static_cast<size_t>(width * pixelSize), alphabet);
                ExpectSameAsReference(line, pixelSize, "alphabet " + std::to_string(alphabet));
            }
            for (int n = 0; n < 40; ++n) {
                const int width = 1 + static_cast<int>(rng() % 3000);
                const Bytes line = RandomBytes(rng(), static_cast<size_t>(width * pixelSize), alphabet);
                ExpectSameAsReference(line, pixelSize, "alphabet " + std::to_string(alphabet));
            }
        }
    }
}

TEST(EncodeLine, RandomPixelRunsMatchReference) {
    // Lines built from runs of random length of random pixels, as on real pages.
    std::mt19937_64 rng(77);
    for (int pixelSize : {1, 3}) {
        for (int n = 0; n < 200; ++n) {
            Bytes line;
            const int width = 1 + static_cast<int>(rng() % 2000);
            while (static_cast<int>(line.size()) < width * pixelSize) {
                const Bytes pixel = RandomBytes(rng(), static_cast<size_t>(pixelSize), n % 2 == 0 ? 3 : 256);
                const int run = 1 + static_cast<int>(rng() % (rng() % 4 == 0 ? 300 : 3));
                for (int r = 0; r < run && static_cast<int>(line.size()) < width * pixelSize; ++r) {
                    line.insert(line.end(), pixel.begin(), pixel.end());
                }
            }
            ExpectSameAsReference(line, pixelSize, "runs");
        }
    }
}

TEST(RgbToGray, KnownValues) {
    struct Case {
        unsigned char r, g, b, gray;
    };
    const Case cases[] = {
        {255, 255, 255, 254}, {128, 128, 128, 127}, {100, 100, 100, 99}, {0, 0, 0, 0},
        {255, 0, 0, 76},      {0, 255, 0, 150},     {0, 0, 255, 28},     {200, 100, 50, 124},
    };
    for (const Case& c : cases) {
        const unsigned char rgb[3] = {c.r, c.g, c.b};
        unsigned char gray = 0xAA;
        RgbToGray(&gray, rgb, 1);
        EXPECT_EQ(gray, c.gray) << int{c.r} << "," << int{c.g} << "," << int{c.b};
        EXPECT_EQ(ReferenceGray(c.r, c.g, c.b), c.gray);
    }
}

TEST(RgbToGray, EveryColourMatchesTheFormula) {
    unsigned char rgb[256 * 3];
    unsigned char gray[256];
    for (unsigned r = 0; r < 256; ++r) {
        for (unsigned g = 0; g < 256; ++g) {
            for (unsigned b = 0; b < 256; ++b) {
                rgb[3 * b] = static_cast<unsigned char>(r);
                rgb[3 * b + 1] = static_cast<unsigned char>(g);
                rgb[3 * b + 2] = static_cast<unsigned char>(b);
            }
            RgbToGray(gray, rgb, 256);
            for (unsigned b = 0; b < 256; ++b) {
                if (gray[b] != ReferenceGray(r, g, b)) {
                    FAIL() << "colour " << r << "," << g << "," << b << ": " << int{gray[b]} << " instead of "
                           << int{ReferenceGray(r, g, b)};
                }
            }
        }
    }
}

TEST(RgbToGray, NeutralGraysLoseOneAndNothingIsWrittenForNoPixels) {
    for (unsigned v = 1; v < 256; ++v) EXPECT_EQ(ReferenceGray(v, v, v), v - 1);
    const unsigned char rgb[3] = {9, 9, 9};
    unsigned char dst[2] = {0xAA, 0xAA};
    RgbToGray(dst, rgb, 0);
    RgbToGray(dst, rgb, -5);
    EXPECT_EQ(dst[0], 0xAA);
    EXPECT_EQ(dst[1], 0xAA);
}

}  // namespace

// White runs are converted eight pixels at a time: a single byte short of white anywhere in
// such a group, groups cut by the end of the line, and lines of every length up to a few
// groups must still give the formula's value for every pixel, and nothing past the count.
TEST(RgbToGray, WhiteGroupsBrokenByOneByte) {
    for (int count = 1; count <= 35; ++count) {
        for (int broken = -1; broken < count * 3; ++broken) {
            for (const unsigned char value : {0x00, 0xFE}) {
                std::vector<unsigned char> rgb(static_cast<size_t>(count) * 3, 0xFF);
                if (broken >= 0) rgb[static_cast<size_t>(broken)] = value;
                std::vector<unsigned char> gray(static_cast<size_t>(count) + 1, 0xAA);
                RgbToGray(gray.data(), rgb.data(), static_cast<int16_t>(count));
                for (int i = 0; i < count; ++i) {
                    const unsigned char* p = &rgb[static_cast<size_t>(i) * 3];
                    ASSERT_EQ(gray[static_cast<size_t>(i)], ReferenceGray(p[0], p[1], p[2]))
                        << "count " << count << " broken byte " << broken << " pixel " << i;
                }
                ASSERT_EQ(gray.back(), 0xAA) << "count " << count;
            }
        }
    }
}

// Runs are scanned a word and then 32 bytes at a time: a run that ends at every position
// within such a step, on a pixel that differs in only one of its bytes, and runs that end
// at the end of the line.
TEST(EncodeLine, RunEndsAtEveryByteOfAScanStep) {
    for (int pixelSize : {1, 3}) {
        for (int run = 1; run <= 140; ++run) {
            for (int byte = 0; byte < pixelSize; ++byte) {
                const Bytes pixel(static_cast<size_t>(pixelSize), 0xFF);
                Bytes other = pixel;
                other[static_cast<size_t>(byte)] = 0xFE;
                const std::string what = "run " + std::to_string(run) + " byte " + std::to_string(byte);
                ExpectSameAsReference(Concat({Repeat(pixel, run), other, pixel}), pixelSize, what);
                ExpectSameAsReference(Concat({other, Repeat(pixel, run)}), pixelSize, what + " at the end");
            }
        }
    }
}

// Literal stretches are scanned 8 or 16 pixels at a time: one equal pair placed at every
// position of such steps, in lines of every length around them, for both pixel sizes. For
// colour, the pixels around the pair differ from it in one byte only.
TEST(EncodeLine, EqualPairAtEveryPositionOfAScanStep) {
    for (int pixelSize : {1, 3}) {
        for (int width = 2; width <= 70; ++width) {
            for (int pair = 0; pair + 1 < width; ++pair) {
                Bytes line = Distinct(width, pixelSize, 1);
                if (pixelSize == 3) {
                    for (int i = 0; i < width; ++i) {  // neighbours differ in the last byte only
                        line[static_cast<size_t>(3 * i)] = 0x40;
                        line[static_cast<size_t>(3 * i + 1)] = 0x41;
                    }
                }
                std::copy_n(line.begin() + pair * pixelSize, pixelSize, line.begin() + (pair + 1) * pixelSize);
                ExpectSameAsReference(line, pixelSize,
                                      "width " + std::to_string(width) + " pair at " + std::to_string(pair));
            }
        }
    }
}
