// Compression of one raster line (EncodeLine) and conversion of RGB lines to gray.
//
// A line is a repeat byte followed by segments: a control byte c <= 127 and one pixel that
// stands for c + 1 equal pixels, or c >= 129 and 257 - c pixels as they are (a lone pixel
// is written with control byte 0). Two equal neighbours always start a run.
//
// The scans compare a line with itself shifted by one pixel, eight bytes at a time: the
// byte-wise difference of the two is zero exactly where a pixel equals its right-hand
// neighbour, so runs end at the first non-zero difference byte and literal stretches end
// at the first pixel whose difference bytes are all zero.
#include <bit>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "filter.h"
#include "line_encoder.h"

namespace {

constexpr int64_t kMinWorkCapacity = 65536;
constexpr int64_t kMaxSegmentPixels = 128;

// Eight bytes at p as a number whose lowest byte is p[0], whatever the host byte order.
inline uint64_t LoadLittle64(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

// 0x80 in every byte of v that is zero, 0 in every other byte (exact, no borrows).
inline uint64_t ZeroByteFlags(uint64_t v) {
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    const uint64_t nonZeroLow = (v & kLow7) + kLow7;  // high bit set where the low 7 bits are not 0
    return ~(nonZeroLow | v | kLow7);
}

inline bool PixelsEqual(const unsigned char* a, const unsigned char* b, int p) {
    if (p == 1) return a[0] == b[0];
    if (p == 3) return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
    return std::memcmp(a, b, static_cast<size_t>(p)) == 0;
}

// Bytes the work buffer needs for lines of this encoder: twice the line, at least 64 KiB,
// and never less than the longest possible encoding (a control byte for every pixel).
int64_t NeededCapacity(const LineEncoder& enc) {
    const int64_t lineBytes = enc.lineBytes > 0 ? enc.lineBytes : 0;
    const int64_t pixels = lineBytes / enc.pixelSize;
    int64_t needed = 2 * lineBytes;
    if (needed < kMinWorkCapacity) needed = kMinWorkCapacity;
    const int64_t longest = 1 + pixels * (enc.pixelSize + 1);
    return needed < longest ? longest : needed;
}

// The scans and the encoder are instantiated for pixels of 1 and 3 bytes, where every pixel
// compare and copy has a fixed size; kP 0 is the general version with the size in p.
template <int kP>
constexpr int PixelSize(int p) {
    return kP > 0 ? kP : p;
}

// Copies n bytes; short copies (typical of short literal stretches) without a call.
inline void CopyBytes(unsigned char* dst, const unsigned char* src, size_t n) {
    if (n >= 8 && n <= 16) {
        uint64_t head;
        uint64_t tail;
        std::memcpy(&head, src, 8);
        std::memcpy(&tail, src + n - 8, 8);
        std::memcpy(dst, &head, 8);
        std::memcpy(dst + n - 8, &tail, 8);
    } else if (n < 8) {
        for (size_t i = 0; i < n; ++i) dst[i] = src[i];
    } else {
        std::memcpy(dst, src, n);
    }
}

// Number of equal pixels starting at pixel i (at least 1, at most 128), for i < n.
template <int kP>
int64_t RunLength(const unsigned char* line, int64_t i, int64_t n, int runtimeP) {
    const int p = PixelSize<kP>(runtimeP);
    int64_t pairs = n - 1 - i;  // neighbour pairs that can extend the run
    if (pairs > kMaxSegmentPixels - 1) pairs = kMaxSegmentPixels - 1;
    const int64_t span = pairs * p;  // difference bytes to look at
    const unsigned char* a = line + i * p;
    const unsigned char* b = a + p;
    int64_t d = 0;
    // Long runs (white margins) 64 or 32 bytes per step, once the first word is equal
    // (short runs end in it); the step that holds the end of the run is looked at in smaller
    // steps below.
    if (span >= 8) {
        const uint64_t diff = LoadLittle64(a) ^ LoadLittle64(b);
        if (diff != 0) return std::countr_zero(diff) / 8 / p + 1;
        d = 8;
    }
#if defined(__SSE2__)
    // (Colour only: a gray run of at most 128 bytes gains nothing from it, measured.)
    while (kP == 3 && d + 64 <= span) {
        const auto equal16 = [&](int64_t at) {
            return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + at)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at)));
        };
        const __m128i equal = _mm_and_si128(_mm_and_si128(equal16(d), equal16(d + 16)),
                                            _mm_and_si128(equal16(d + 32), equal16(d + 48)));
        if (_mm_movemask_epi8(equal) != 0xFFFF) break;
        d += 64;
    }
#endif
    while (d + 32 <= span) {
        const uint64_t diff = (LoadLittle64(a + d) ^ LoadLittle64(b + d)) |
                              (LoadLittle64(a + d + 8) ^ LoadLittle64(b + d + 8)) |
                              (LoadLittle64(a + d + 16) ^ LoadLittle64(b + d + 16)) |
                              (LoadLittle64(a + d + 24) ^ LoadLittle64(b + d + 24));
        if (diff != 0) break;
        d += 32;
    }
    while (d + 8 <= span) {
        const uint64_t diff = LoadLittle64(a + d) ^ LoadLittle64(b + d);
        if (diff != 0) {
            d += std::countr_zero(diff) / 8;
            return d / p + 1;
        }
        d += 8;
    }
    while (d < span && a[d] == b[d]) ++d;
    return d / p + 1;
}

// First pixel j in [from, limit) that equals pixel j + 1, or limit. Needs limit < n.
template <int kP>
int64_t FindEqualNeighbour(const unsigned char* line, int64_t from, int64_t limit, int runtimeP) {
    const int p = PixelSize<kP>(runtimeP);
    int64_t j = from;
#if defined(__SSE2__)
    // Sixteen pixels per step with byte compares of the line against itself shifted by one
    // pixel: bit k of `equal` is set when difference byte k is zero.
    if constexpr (kP == 1) {
        while (j + 16 <= limit) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + j));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + j + 1));
            const unsigned equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
            if (equal != 0) return j + std::countr_zero(equal);
            j += 16;
        }
    }
    if constexpr (kP == 3) {
        constexpr uint64_t kPixelStarts = 0x249249249249ULL;  // bits 0, 3, ..., 45
        while (j + 16 <= limit) {
            const unsigned char* p3 = line + j * 3;
            uint64_t equal = 0;
            for (int w = 0; w < 3; ++w) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p3 + 16 * w));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p3 + 16 * w + 3));
                equal |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b))))
                         << (16 * w);
            }
            const uint64_t pixels = equal & (equal >> 1) & (equal >> 2) & kPixelStarts;
            if (pixels != 0) return j + std::countr_zero(pixels) / 3;
            j += 16;
        }
    }
#endif
    if constexpr (kP == 1) {
        while (j + 8 <= limit) {
            const uint64_t zero = ZeroByteFlags(LoadLittle64(line + j) ^ LoadLittle64(line + j + 1));
            if (zero != 0) return j + std::countr_zero(zero) / 8;
            j += 8;
        }
        while (j < limit && line[j] != line[j + 1]) ++j;
        return j;
    }
    if constexpr (kP == 3) {
        // Eight pixels (24 difference bytes, three words) per step: pixel q is equal to its
        // neighbour when difference bytes 3q, 3q + 1 and 3q + 2 are all zero.
        constexpr uint64_t kPixelStart0 = 0x0080000080000080ULL;  // bytes 0, 3, 6
        constexpr uint64_t kPixelStart1 = 0x8000008000008000ULL;  // bytes 9, 12, 15
        constexpr uint64_t kPixelStart2 = 0x0000800000800000ULL;  // bytes 18, 21
        while (j + 8 <= limit) {
            const unsigned char* a = line + j * 3;
            const uint64_t z0 = ZeroByteFlags(LoadLittle64(a) ^ LoadLittle64(a + 3));
            const uint64_t z1 = ZeroByteFlags(LoadLittle64(a + 8) ^ LoadLittle64(a + 11));
            const uint64_t z2 = ZeroByteFlags(LoadLittle64(a + 16) ^ LoadLittle64(a + 19));
            const uint64_t t0 = z0 & ((z0 >> 8) | (z1 << 56)) & ((z0 >> 16) | (z1 << 48));
            const uint64_t t1 = z1 & ((z1 >> 8) | (z2 << 56)) & ((z1 >> 16) | (z2 << 48));
            const uint64_t t2 = z2 & (z2 >> 8) & (z2 >> 16);
            if (const uint64_t m = t0 & kPixelStart0) return j + std::countr_zero(m) / 8 / 3;
            if (const uint64_t m = t1 & kPixelStart1) return j + (8 + std::countr_zero(m) / 8) / 3;
            if (const uint64_t m = t2 & kPixelStart2) return j + (16 + std::countr_zero(m) / 8) / 3;
            j += 8;
        }
    }
    for (; j < limit; ++j) {
        if (PixelsEqual(line + j * p, line + (j + 1) * p, p)) return j;
    }
    return j;
}

// Writes the segments of a line of n pixels to out; returns the bytes written.
template <int kP>
int64_t EncodePixels(const unsigned char* line, int64_t n, int runtimeP, unsigned char* out) {
    const int p = PixelSize<kP>(runtimeP);
    int64_t o = 0;
    int64_t i = 0;
    while (i < n) {
        const unsigned char* pixel = line + i * p;
        if (i == n - 1) {
            out[o++] = 0;
            CopyBytes(out + o, pixel, static_cast<size_t>(p));
            o += p;
            break;
        }
        if (PixelsEqual(pixel, pixel + p, p)) {
            const int64_t k = RunLength<kP>(line, i, n, p);
            out[o++] = static_cast<unsigned char>(k - 1);
            CopyBytes(out + o, pixel, static_cast<size_t>(p));
            o += p;
            i += k;
            continue;
        }
        // Literal stretch: ends after 128 pixels, at the end of the line, or before the
        // first pixel that equals its right-hand neighbour.
        int64_t stop = i + kMaxSegmentPixels < n ? i + kMaxSegmentPixels : n;
        const int64_t limit = stop < n - 1 ? stop : n - 1;
        const int64_t equal = FindEqualNeighbour<kP>(line, i + 1, limit, p);
        if (equal < limit) stop = equal;
        const int64_t k = stop - i;
        out[o++] = static_cast<unsigned char>(k == 1 ? 0 : 257 - k);
        CopyBytes(out + o, pixel, static_cast<size_t>(k * p));
        o += k * p;
        i = stop;
    }
    return o;
}

// Exact products of the gray weights; (R + G + B entries) >> 56 is the gray byte.
struct GrayTables {
    uint64_t red[256];
    uint64_t green[256];
    uint64_t blue[256];
};

constexpr GrayTables MakeGrayTables() {
    GrayTables t{};
    for (uint64_t v = 0; v < 256; ++v) {
        t.red[v] = v * kGrayWeightRed;
        t.green[v] = v * kGrayWeightGreen;
        t.blue[v] = v * kGrayWeightBlue;
    }
    return t;
}

constexpr GrayTables kGrayTables = MakeGrayTables();

}  // namespace

int ReserveWorkBuffer(LineEncoder& enc) {
    if (enc.pixelSize <= 0) return -1;
    const int64_t needed = NeededCapacity(enc);
    if (enc.workCapacity >= needed && enc.workBuffer) return 0;
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[needed]);
    if (!buffer) return -1;
    enc.workBuffer = std::move(buffer);
    enc.workCapacity = needed;
    return 0;
}

int64_t EncodeLine(LineEncoder& enc, const unsigned char* line) {
    if (ReserveWorkBuffer(enc) != 0) return -1;
    const int p = enc.pixelSize;
    const int64_t n = enc.lineBytes > 0 ? enc.lineBytes / p : 0;
    unsigned char* out = enc.workBuffer.get();
    out[0] = static_cast<unsigned char>(enc.lineRepeat - 1);
    switch (p) {
        case 1: return 1 + EncodePixels<1>(line, n, p, out + 1);
        case 3: return 1 + EncodePixels<3>(line, n, p, out + 1);
        default: return 1 + EncodePixels<0>(line, n, p, out + 1);
    }
}

void RgbToGray(unsigned char* dst, const unsigned char* src, int16_t count) {
    // White, the bulk of most pages, eight pixels (three words) at a time.
    constexpr uint64_t kWhiteWord = ~uint64_t{0};
    constexpr unsigned char kWhiteGray = static_cast<unsigned char>(
        (kGrayTables.red[255] + kGrayTables.green[255] + kGrayTables.blue[255]) >> 56);
    constexpr uint64_t kWhiteGrayWord = kWhiteGray * 0x0101010101010101ULL;
    int i = 0;
    while (i + 8 <= count) {
        const unsigned char* rgb = src + 3 * i;
        uint64_t w0;
        uint64_t w1;
        uint64_t w2;
        std::memcpy(&w0, rgb, 8);
        std::memcpy(&w1, rgb + 8, 8);
        std::memcpy(&w2, rgb + 16, 8);
        if ((w0 & w1 & w2) == kWhiteWord) {
            std::memcpy(dst + i, &kWhiteGrayWord, 8);
        } else {
            for (int k = 0; k < 8; ++k) {
                dst[i + k] = static_cast<unsigned char>((kGrayTables.red[rgb[3 * k]] +
                                                         kGrayTables.green[rgb[3 * k + 1]] +
                                                         kGrayTables.blue[rgb[3 * k + 2]]) >> 56);
            }
        }
        i += 8;
    }
    for (; i < count; ++i) {
        const unsigned char* rgb = src + 3 * i;
        dst[i] = static_cast<unsigned char>(
            (kGrayTables.red[rgb[0]] + kGrayTables.green[rgb[1]] + kGrayTables.blue[rgb[2]]) >> 56);
    }
}
