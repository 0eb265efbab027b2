/*
 * Builds the expected bytes of an encoded page one pixel at a time, and takes encoded data apart
 * again so that tests can look inside it. Going forward, a page is read row by row, turned and
 * converted to gray if asked, encoded line by line, and equal neighbouring lines are folded into
 * one group. Going back, ParseGroups splits a page into groups with bounds checks, and DecodeLine
 * expands one of their lines without such checks, so it should be given lines that ParseGroups
 * accepted. The functions share no state.
 */
#include "reference_encoder_util.h"

#include <cstring>

namespace {

bool SamePixel(const unsigned char* line, int64_t a, int64_t b, int pixelSize) {
    return std::memcmp(line + a * pixelSize, line + b * pixelSize, static_cast<size_t>(pixelSize)) == 0;
}

void AppendPixels(Bytes& out, const unsigned char* line, int64_t first, int64_t count, int pixelSize) {
    out.insert(out.end(), line + first * pixelSize, line + (first + count) * pixelSize);
}

}  // namespace

// The factors add up to 2^56 - 3, so the sum cannot overflow 64 bits for samples up to 255. The
// shift cuts off the fraction: white gives 255 * 2^56 - 765, which becomes 254, not 255. Rounding
// the factors or the result would change such bytes.
unsigned char ReferenceGray(unsigned r, unsigned g, unsigned b) {
    const uint64_t sum = uint64_t{r} * 21617278211378380ULL + uint64_t{g} * 42513980482377480ULL +
                         uint64_t{b} * 7926335344172073ULL;
    return static_cast<unsigned char>(sum >> 56);
}

Bytes ReferenceEncodeLine(const unsigned char* line, int64_t pixels, int pixelSize) {
    // The braces make a vector holding one byte, the repeat count 0; parentheses would make an
    // empty one.
    Bytes out{0};
    int64_t i = 0;
    while (i < pixels) {
        // Handled first, so that the comparison with pixel i + 1 below stays inside the line.
        if (i == pixels - 1) {  // the last pixel on its own
            out.push_back(0);
            AppendPixels(out, line, i, 1, pixelSize);
            break;
        }
        if (SamePixel(line, i, i + 1, pixelSize)) {  // a run
            int64_t k = 1;
            while (i + k < pixels && k < 128 && SamePixel(line, i, i + k, pixelSize)) ++k;
            // Runs hold 2 to 128 pixels, coded 1 to 127. For 200 equal pixels this gives 127 and
            // then 71.
            out.push_back(static_cast<unsigned char>(k - 1));
            AppendPixels(out, line, i, 1, pixelSize);
            i += k;
            continue;
        }
        int64_t k = 1;  // a literal stretch
        for (int64_t j = i + 1; j < pixels && k < 128; ++j) {
            // A pixel joins the stretch only if it differs from its successor, so one that opens a
            // run is left for the next round. ABCC gives 255 A B, then 1 C.
            if (j == pixels - 1 || !SamePixel(line, j, j + 1, pixelSize)) {
                ++k;
            } else {
                break;
            }
        }
        // Stretches of 2 to 128 pixels are coded 255 down to 129. A single pixel takes code 0,
        // like a run of one, and 128 does not occur.
        out.push_back(static_cast<unsigned char>(k == 1 ? 0 : 257 - k));
        AppendPixels(out, line, i, k, pixelSize);
        i += k;
    }
    return out;
}

Bytes ReferenceEncodePage(const unsigned char* rgb, int width, int height, bool gray, bool turned) {
    const int pixelSize = gray ? 1 : 3;
    Bytes out;
    Bytes pending;
    bool havePending = false;
    for (int row = 0; row < height; ++row) {
        // Rows are taken from the bottom and pixels from the right when turned, while the three
        // bytes of a pixel keep their order. The source has 3 bytes per pixel even for gray
        // output.
        const unsigned char* source = rgb + static_cast<int64_t>(turned ? height - 1 - row : row) * width * 3;
        Bytes pixels;
        for (int m = 0; m < width; ++m) {
            const unsigned char* px = source + 3 * (turned ? width - 1 - m : m);
            if (gray) {
                pixels.push_back(ReferenceGray(px[0], px[1], px[2]));
            } else {
                pixels.insert(pixels.end(), px, px + 3);
            }
        }
        const Bytes encoded = ReferenceEncodeLine(pixels.data(), width, pixelSize);
        if (!havePending) {
            pending = encoded;
            havePending = true;
        } else if (encoded.size() == pending.size() &&
                   std::equal(encoded.begin() + 1, encoded.end(), pending.begin() + 1)) {
            // This line is the 256th of its group, the most one repeat byte can hold, so the group
            // is written at once and the next line opens a new one. 300 equal lines give the
            // repeat bytes 255 and 43.
            if (pending[0] == 254) {
                pending[0] = 255;
                out.insert(out.end(), pending.begin(), pending.end());
                havePending = false;
            } else {
                ++pending[0];
            }
        } else {
            out.insert(out.end(), pending.begin(), pending.end());
            pending = encoded;
        }
    }
    // Nothing is pending if the page had no rows or ended on a full group.
    if (havePending) out.insert(out.end(), pending.begin(), pending.end());
    return out;
}

std::vector<ParsedGroup> ParseGroups(const Bytes& data, int width, int pixelSize, bool* complete) {
    std::vector<ParsedGroup> groups;
    size_t pos = 0;
    *complete = true;
    while (pos < data.size()) {
        ParsedGroup group;
        group.repeat = data[pos++];
        const size_t start = pos;
        int covered = 0;
        // The format has no end-of-line mark; a line ends once its pixels add up to the width.
        while (covered < width) {
            if (pos >= data.size()) {
                *complete = false;
                return groups;
            }
            const int control = data[pos++];
            int64_t take;
            if (control <= 127) {
                covered += control + 1;
                take = pixelSize;
            } else if (control >= 129) {
                covered += 257 - control;
                take = int64_t{257 - control} * pixelSize;
            } else {
                *complete = false;
                return groups;
            }
            // A piece may neither run past the data nor past the line's width. The groups finished
            // before it are still returned.
            if (pos + static_cast<size_t>(take) > data.size() || covered > width) {
                *complete = false;
                return groups;
            }
            pos += static_cast<size_t>(take);
        }
        group.line.assign(data.begin() + static_cast<std::ptrdiff_t>(start),
                          data.begin() + static_cast<std::ptrdiff_t>(pos));
        groups.push_back(std::move(group));
    }
    return groups;
}

Bytes DecodeLine(const Bytes& encoded, int pixelSize) {
    Bytes pixels;
    size_t pos = 0;
    while (pos < encoded.size()) {
        const int control = encoded[pos++];
        if (control <= 127) {
            for (int n = 0; n <= control; ++n) {
                pixels.insert(pixels.end(), encoded.begin() + static_cast<std::ptrdiff_t>(pos),
                              encoded.begin() + static_cast<std::ptrdiff_t>(pos + pixelSize));
            }
            // Moved on after the loop, since the same stored pixel is copied control + 1 times.
            pos += static_cast<size_t>(pixelSize);
        } else {
            const size_t count = static_cast<size_t>(257 - control) * pixelSize;
            pixels.insert(pixels.end(), encoded.begin() + static_cast<std::ptrdiff_t>(pos),
                          encoded.begin() + static_cast<std::ptrdiff_t>(pos + count));
            pos += count;
        }
    }
    return pixels;
}

// Overwrites four bytes in place, so the string must already reach offset + 4. 300 is stored as 00
// 00 01 2C.
void SetHeaderField(std::string* header, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        (*header)[offset + i] = static_cast<char>(value >> (24 - 8 * i));
    }
}

std::string ReferencePageHeader(uint32_t width, uint32_t height, bool gray) {
    std::string h(1796, '\0');
    // Text of the same length replaces the zero bytes, which keeps the size at 1796 and later
    // offsets valid.
    h.replace(0, 9, "PwgRaster");
    h.replace(128, 4, "auto");
    SetHeaderField(&h, 276, 300);
    SetHeaderField(&h, 280, 300);
    // A4 in points, whatever the pixel size passed in.
    SetHeaderField(&h, 352, 595);
    SetHeaderField(&h, 356, 842);
    SetHeaderField(&h, 372, width);
    SetHeaderField(&h, 376, height);
    SetHeaderField(&h, 384, 8);
    SetHeaderField(&h, 388, gray ? 8 : 24);
    // Bytes per line, which has to agree with the bits per pixel above: a width of 40 gives 40 in
    // gray and 120 in colour.
    SetHeaderField(&h, 392, gray ? width : width * 3);
    SetHeaderField(&h, 400, gray ? 18 : 19);
    SetHeaderField(&h, 420, gray ? 1 : 3);
    return h;
}
