// Slow, plain encoders written straight from the line format, used as the yardstick for
// the filter's fast ones.
#ifndef PWGFILTER_TEST_REFERENCE_ENCODER_UTIL_H
#define PWGFILTER_TEST_REFERENCE_ENCODER_UTIL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

// Gray byte of one RGB pixel: (R*21617278211378380 + G*42513980482377480 +
// B*7926335344172073) >> 56 in unsigned 64-bit arithmetic.
unsigned char ReferenceGray(unsigned r, unsigned g, unsigned b);

// One encoded line (repeat byte 0 first) of `pixels` pixels of `pixelSize` bytes, pixel by
// pixel as the format describes it.
Bytes ReferenceEncodeLine(const unsigned char* line, int64_t pixels, int pixelSize);

// Everything the encoder writes for one page of RGB raster (height lines of width * 3
// bytes): gray conversion, turning by 180 degrees, encoding and grouping of equal lines.
Bytes ReferenceEncodePage(const unsigned char* rgb, int width, int height, bool gray, bool turned);

// The line groups of an encoded page, parsed back: repeat byte and the encoded line after
// it. Parsing stops (and `complete` is false) where the data does not fit the format.
struct ParsedGroup {
    int repeat = 0;   // the repeat byte: the group stands for repeat + 1 lines
    Bytes line;       // encoded line without its repeat byte
};
std::vector<ParsedGroup> ParseGroups(const Bytes& data, int width, int pixelSize, bool* complete);

// Pixels of one encoded line (without the repeat byte) expanded again.
Bytes DecodeLine(const Bytes& encoded, int pixelSize);

// A 1796-byte PWG page header written field by field, for jobs made byte by byte: gray (8
// bits, sGray) or colour (24 bits, sRGB), 300 dpi, A4, media type "auto".
std::string ReferencePageHeader(uint32_t width, uint32_t height, bool gray = true);
// Sets a 32-bit big-endian field of a page header.
void SetHeaderField(std::string* header, size_t offset, uint32_t value);

#endif  // PWGFILTER_TEST_REFERENCE_ENCODER_UTIL_H
