// The PWG Raster page header in front of every page, and the skipping of blank pages: a
// page is blank when every byte of its raster as read is 0xFF (white in all three channels
// of an RGB page, white in a gray one).
#include <cstring>

#include "big_endian.h"
#include "filter.h"

namespace {

// Byte offsets and sizes of the header fields that the filter sets; all others stay zero.
constexpr size_t kOffsetPwgRaster = 0;        // text, 64 bytes
constexpr size_t kSizePwgRaster = 64;
constexpr size_t kOffsetMediaType = 128;      // text, 64 bytes
constexpr size_t kSizeMediaType = 64;
constexpr size_t kOffsetHwResolutionX = 276;  // cross-feed direction
constexpr size_t kOffsetHwResolutionY = 280;  // feed direction
constexpr size_t kOffsetPageSizeWidth = 352;
constexpr size_t kOffsetPageSizeHeight = 356;
constexpr size_t kOffsetWidth = 372;
constexpr size_t kOffsetHeight = 376;
constexpr size_t kOffsetBitsPerColor = 384;
constexpr size_t kOffsetBitsPerPixel = 388;
constexpr size_t kOffsetBytesPerLine = 392;
constexpr size_t kOffsetColorSpace = 400;
constexpr size_t kOffsetNumColors = 420;

constexpr int32_t kResolution = 300;
constexpr int32_t kBitsPerColor = 8;
constexpr int32_t kColorSpaceSrgb = 19;
constexpr int32_t kColorSpaceSgray = 18;

// Copies text into a zero-filled field of fieldSize bytes, always leaving a final zero.
void PutText(unsigned char* header, size_t offset, size_t fieldSize, const char* text) {
    size_t length = std::strlen(text);
    if (length > fieldSize - 1) length = fieldSize - 1;
    std::memcpy(header + offset, text, length);
}

void PutNumber(unsigned char* header, size_t offset, int32_t value) {
    PutBigEndian32Signed(header + offset, value);
}

// True when all n bytes at p are 0xFF: whole 64-bit words first, then the bytes after them.
bool AllWhite(const unsigned char* p, int64_t n) {
    constexpr uint64_t kWhite = ~uint64_t{0};
    constexpr int64_t kBlock = 64;  // eight words per check
    int64_t i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        uint64_t all = kWhite;
        for (int64_t w = 0; w < kBlock; w += 8) {
            uint64_t word;
            std::memcpy(&word, p + i + w, 8);
            all &= word;
        }
        if (all != kWhite) return false;
    }
    for (; i + 8 <= n; i += 8) {
        uint64_t word;
        std::memcpy(&word, p + i, 8);
        if (word != kWhite) return false;
    }
    for (; i < n; ++i) {
        if (p[i] != 0xFF) return false;
    }
    return true;
}

}  // namespace

void BuildPageHeader(const JobParams& job, unsigned char out[kPageHeaderSize]) {
    const bool colour = job.colorMode != 0;
    std::memset(out, 0, kPageHeaderSize);
    PutText(out, kOffsetPwgRaster, kSizePwgRaster, "PwgRaster");
    PutText(out, kOffsetMediaType, kSizeMediaType, "auto");
    PutNumber(out, kOffsetHwResolutionX, kResolution);
    PutNumber(out, kOffsetHwResolutionY, kResolution);
    PutNumber(out, kOffsetPageSizeWidth, job.paperWidth);
    PutNumber(out, kOffsetPageSizeHeight, job.paperHeight);
    PutNumber(out, kOffsetWidth, job.pixelWidth);
    PutNumber(out, kOffsetHeight, job.pixelHeight);
    PutNumber(out, kOffsetBitsPerColor, kBitsPerColor);
    PutNumber(out, kOffsetBitsPerPixel, colour ? 3 * kBitsPerColor : kBitsPerColor);
    PutNumber(out, kOffsetBytesPerLine, colour ? job.bytesPerLine : int32_t{job.pixelWidth});
    PutNumber(out, kOffsetColorSpace, colour ? kColorSpaceSrgb : kColorSpaceSgray);
    PutNumber(out, kOffsetNumColors, colour ? 3 : 1);
}

int IsBlankPage(JobParams& job, PageState& state) {
    state.pageFlags &= static_cast<uint16_t>(~kPageBlank);

    const char* skipBlank = GetCurrentValue("ZQSkipBlank");
    if (skipBlank == nullptr || std::strcmp(skipBlank, "ON") != 0) return 0;

    int64_t n = int64_t{job.pixelHeight} * PageLineBytes(job, state);
    // Only the bytes the band really holds are looked at.
    if (g_BandBuffer.data == nullptr) return 0;
    if (n > g_BandBuffer.size) n = g_BandBuffer.size;
    if (n <= 0) return 0;
    // Piece by piece, so that a page being read from the input is looked at while it is in
    // the cache and a page that is not blank is known as such after its first dark byte.
    constexpr int64_t kPiece = 256 * 1024;
    for (int64_t start = 0; start < n; start += kPiece) {
        const int64_t end = n - start > kPiece ? start + kPiece : n;
        const unsigned char* band = MakeBandReady(end);
        if (band == nullptr || !AllWhite(band + start, end - start)) return 0;
    }
    state.pageFlags |= kPageBlank;
    return 1;
}

int16_t WritePageHeader(JobParams& job, PageState& state) {
    if (IsBlankPage(job, state) == 1) return 0;
    unsigned char header[kPageHeaderSize];
    BuildPageHeader(job, header);
    if (WriteOutput(header, kPageHeaderSize) == 1) ++state.pagesWritten;
    return 0;
}
