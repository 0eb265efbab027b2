// ReadPpmHeader on well-formed and malformed page headers, RGB and gray.
#include <gtest/gtest.h>

#include <string>

#include "filter.h"
#include "stage_util.h"

namespace {

// `result` is 0 for a header, 1 for input that ends before its first byte, and -1 for input that
// does not fit. `nextByte` is looked at for result 0 only.
struct Case {
    const char* name;
    std::string input;
    int result;
    int nextByte;  // byte read after a header; -1 for none
};

TEST(ReadPpmHeader, Cases) {
    // The longest token the reader accepts; one more digit makes the header fail.
    const std::string digits70(70, '7');
    // A single whitespace character ends a token, so two in a row, including a carriage return
    // with a line feed, leave an empty token and fail. A "#" opens a comment at the start of a
    // token only: "64#0" is one token and "P6#" is a wrong magic. The three numbers are not
    // checked, hence "-5 +7 abc" passes. The case with the zero byte gives its length, 12, because
    // the string would otherwise end at that byte.
    const Case cases[] = {
        {"empty input", "", 1, -1},
        {"line feeds", "P6\n640 480\n255\nR", 0, 'R'},
        {"raster starting with a whitespace value", "P6\n640 480\n255\n\n\t", 0, '\n'},
        {"raster starting with '#'", "P6\n640 480\n255\n#", 0, '#'},
        {"blanks", "P6 640 480 255 R", 0, 'R'},
        {"tabs, vertical tab, form feed", "P6\t640\v480\f255\rR", 0, 'R'},
        {"carriage return and line feed", "P6\r\n640 480\r\n255\r\nR", -1, -1},
        {"comment line", "P6\n# made by a renderer\n640 480\n255\nR", 0, 'R'},
        {"comment before the magic", "#x\nP6 1 1 255\nR", 0, 'R'},
        {"comment ended by carriage return", "P6\n#x\r640 480 255\nR", 0, 'R'},
        {"comment ended by carriage return and line feed", "P6\n#x\r\n640 480 255\nR", -1, -1},
        {"'#' inside a token", "P6\n64#0 480 255\nR", 0, 'R'},
        {"comment up to the end of input", "P6\n#x", -1, -1},
        {"P3", "P3\n640 480\n255\n", -1, -1},
        {"magic continued with '#'", "P6#\n640 480 255\n", -1, -1},
        {"magic with a zero byte", std::string("P6\0 1 1 255\n", 12), -1, -1},
        {"lower-case magic", "p6 1 1 255\n", -1, -1},
        {"blank before the magic", " P6 1 1 255\n", -1, -1},
        {"line feed before the magic", "\nP6 1 1 255\n", -1, -1},
        {"two separators", "P6  640 480 255\n", -1, -1},
        {"blank line", "P6\n\n640 480 255\n", -1, -1},
        {"end after the maximum value", "P6\n640 480\n255", -1, -1},
        {"end inside the header", "P6\n640", -1, -1},
        {"trailing whitespace", "\n", -1, -1},
        {"width with a letter", "P6\n640x 480\n255\nR", 0, 'R'},
        {"signs and non-numbers", "P6 -5 +7 abc\nR", 0, 'R'},
        {"70-character token", "P6 " + digits70 + " 1 255\nR", 0, 'R'},
        {"71-character token", "P6 " + digits70 + "7 1 255\nR", -1, -1},
        {"71-character magic", std::string(71, 'P') + " 1 1 255\n", -1, -1},
    };
    for (const Case& c : cases) {
        InputStream in;
        ASSERT_EQ(OpenBytesInput(in, c.input), 0);
        EXPECT_EQ(ReadPpmHeader(in), c.result) << c.name;
        if (c.result == 0) {
            // Shows that exactly one whitespace character is consumed after the maximum value.
            // Skipping more would eat raster bytes that look like blanks.
            EXPECT_EQ(InputGetc(in), c.nextByte) << c.name;
        }
    }
}

// Gray ("P5") headers follow the same rules; the reader tells which kind of page follows.
TEST(ReadPpmHeader, GrayHeaders) {
    struct GrayCase {
        const char* name;
        std::string input;
        int result;
        // In the rows that fail, this and `nextByte` are fillers that are not compared.
        int samples;   // after a header
        int nextByte;
    };
    // "P56" starts like a valid magic but fails, because the token has to match as a whole.
    const GrayCase cases[] = {
        {"line feeds", "P5\n640 480\n255\nR", 0, kSamplesGray, 'R'},
        {"blanks", "P5 640 480 255 \n", 0, kSamplesGray, '\n'},
        {"comment line", "P5\n# gray\n640 480\n255\nR", 0, kSamplesGray, 'R'},
        {"comment ended by carriage return", "P5\n#x\r640 480 255\nR", 0, kSamplesGray, 'R'},
        {"RGB for comparison", "P6 1 1 255\nR", 0, kSamplesRgb, 'R'},
        {"carriage return and line feed", "P5\r\n640 480\r\n255\r\nR", -1, 0, -1},
        {"two separators", "P5  640 480 255\n", -1, 0, -1},
        {"blank before the magic", " P5 1 1 255\n", -1, 0, -1},
        {"magic continued with '#'", "P5#\n640 480 255\n", -1, 0, -1},
        {"lower-case magic", "p5 1 1 255\n", -1, 0, -1},
        {"P2 (plain gray)", "P2 1 1 255\n", -1, 0, -1},
        {"P4 (bitmap)", "P4 1 1\n", -1, 0, -1},
        {"P56", "P56 1 1 255\n", -1, 0, -1},
        {"end after the maximum value", "P5\n640 480\n255", -1, 0, -1},
        {"71-character token", "P5 " + std::string(71, '7') + " 1 255\nR", -1, 0, -1},
    };
    for (const GrayCase& c : cases) {
        InputStream in;
        ASSERT_EQ(OpenBytesInput(in, c.input), 0);
        // Neither kind of page, so a reader that reports success without setting it is caught.
        int samples = -7;
        EXPECT_EQ(ReadPpmHeader(in, &samples), c.result) << c.name;
        if (c.result == 0) {
            EXPECT_EQ(samples, c.samples) << c.name;
            EXPECT_EQ(InputGetc(in), c.nextByte) << c.name;
        }
    }
    // Gray and RGB headers in one stream, each telling its own kind.
    InputStream in;
    // Three pages of one pixel with the rasters "x", "rgb" and "y".
    ASSERT_EQ(OpenBytesInput(in, "P5 1 1 255\nxP6 1 1 255\nrgbP5 1 1 255\ny"), 0);
    char raster[3];
    int samples = 0;
    for (const int expected : {kSamplesGray, kSamplesRgb, kSamplesGray}) {
        ASSERT_EQ(ReadPpmHeader(in, &samples), 0);
        EXPECT_EQ(samples, expected);
        // With one pixel per page, the number of samples is also the number of raster bytes. A
        // wrong count would make the next header start at the wrong byte.
        ASSERT_EQ(InputRead(in, raster, expected), expected);
    }
    EXPECT_EQ(ReadPpmHeader(in, &samples), 1);
}

TEST(ReadPpmHeader, PagesFollowEachOther) {
    // Two pages of 2 x 1 pixels: the raster is read by the caller, then the next header.
    const std::string raster1 = "\n\n\n \t ";
    const std::string raster2 = "abcdef";
    InputStream in;
    ASSERT_EQ(OpenBytesInput(in, "P6\n2 1\n255\n" + raster1 + "P6\n2 1\n255\n" + raster2), 0);
    char buffer[6];
    ASSERT_EQ(ReadPpmHeader(in), 0);
    ASSERT_EQ(InputRead(in, buffer, 6), 6);
    // The buffer has no terminating zero, so the length is passed along.
    EXPECT_EQ(std::string(buffer, 6), raster1);
    ASSERT_EQ(ReadPpmHeader(in), 0);
    ASSERT_EQ(InputRead(in, buffer, 6), 6);
    EXPECT_EQ(std::string(buffer, 6), raster2);
    EXPECT_EQ(ReadPpmHeader(in), 1);
    // The end of input is reported again on a repeated call, not turned into an error.
    EXPECT_EQ(ReadPpmHeader(in), 1);
}

}  // namespace
