// PWG Raster page header and compressed lines. A line is a line repeat byte (the line stands
// for that many lines plus one) and segments covering the line from left to right: a
// control byte 0-127 is one pixel repeated 1-128 times, 129-255 is 257 minus it pixels as
// they are. 128 is never written by the filter and is refused here.
#include "raster_page.h"

#include <cstdio>
#include <cstring>

#include "message_text.h"

namespace jobview {

namespace {

// Header numbers are big-endian: the bytes 00 00 09 AF give 2479. Reading them byte by byte needs
// no alignment and works on any host byte order.
uint32_t Field(const uint8_t* header, size_t at) {
    const uint8_t* p = header + at;
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// A text field of the page header, up to its first zero byte, printable characters only.
std::string TextField(const uint8_t* header, size_t at, size_t size) {
    // Stops at size when the field has no zero byte, and replaces other bytes by '?', so that the
    // text can be printed without control characters.
    std::string text;
    for (size_t i = 0; i < size && header[at + i] != 0; ++i) {
        const uint8_t c = header[at + i];
        text += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
    }
    return text;
}

// "page 2, byte 2187 (page header BitsPerPixel): "
std::string FieldPlace(const PageInfo& page, size_t at, const char* name) {
    // The byte named is counted from the start of the job, not of the header, so it can be looked
    // up directly in the file.
    return Format("page %d, byte %zu (page header %s): ", page.number, page.offset + at, name);
}

// Lines are counted from 0 in the decoder and from 1 in messages.
std::string LinePlace(const PageInfo& page, uint32_t line, size_t at) {
    return Format("page %d, line %u, byte %zu: ", page.number, line + 1, at);
}

}  // namespace

// Fills *page first and checks afterwards, so the fields keep the header's values even when 1 is
// returned. page->number and page->offset must be set by the caller.
int ReadPageHeader(const uint8_t* data, uint64_t maxPageBytes, PageInfo* page,
                   std::string* error) {
    const uint8_t* h = data + page->offset;
    // Ten bytes are compared: the nine letters and the zero byte that ends the string literal.
    if (std::memcmp(h, "PwgRaster", 10) != 0) {
        *error = Format("page %d, byte %zu: a page header (\"PwgRaster\") expected, found "
                        "%02X %02X %02X %02X",
                        page->number, page->offset, h[0], h[1], h[2], h[3]);
        return 1;
    }
    page->mediaType = TextField(h, 128, 64);
    page->xDpi = Field(h, 276);
    page->yDpi = Field(h, 280);
    page->widthPt = Field(h, 352);
    page->heightPt = Field(h, 356);
    page->width = Field(h, 372);
    page->height = Field(h, 376);
    page->bitsPerPixel = Field(h, 388);
    page->bytesPerLine = Field(h, 392);
    page->colorSpace = Field(h, 400);
    const uint32_t bitsPerColor = Field(h, 384);
    const uint32_t numColors = Field(h, 420);

    // One row per checked field: its offset for the message, the value found, whether it passes
    // and what was expected.
    struct Check {
        size_t at;
        const char* name;
        uint32_t value;
        bool ok;
        std::string expected;
    };
    // Anything but 8 bits is treated as three-byte RGB from here on. A value such as 16 does not
    // get through, because its own check accepts only 8 and 24.
    const bool gray = page->bitsPerPixel == 8;
    // Computed in 64 bits, since three times a 32-bit width may not fit in 32.
    const uint64_t lineBytes = static_cast<uint64_t>(page->width) * (gray ? 1 : 3);
    const Check checks[] = {
        {276, "HWResolution", page->xDpi, page->xDpi > 0, "more than 0"},
        {280, "HWResolution", page->yDpi, page->yDpi > 0, "more than 0"},
        {372, "Width", page->width, page->width > 0, "more than 0"},
        {376, "Height", page->height, page->height > 0, "more than 0"},
        {384, "BitsPerColor", bitsPerColor, bitsPerColor == 8, "8"},
        {388, "BitsPerPixel", page->bitsPerPixel, gray || page->bitsPerPixel == 24, "8 or 24"},
        {392, "BytesPerLine", page->bytesPerLine, page->bytesPerLine == lineBytes,
         Format("%llu for Width %u", static_cast<unsigned long long>(lineBytes), page->width)},
        {400, "ColorSpace", page->colorSpace, page->colorSpace == (gray ? 18u : 19u),
         gray ? "18 (sGray) for 8 bits per pixel" : "19 (sRGB) for 24 bits per pixel"},
        {420, "NumColors", numColors, numColors == (gray ? 1u : 3u), gray ? "1" : "3"},
    };
    // Only the first failing field is reported, so the table's order matters: BitsPerPixel comes
    // before BytesPerLine, ColorSpace and NumColors, whose expected values depend on it.
    for (const Check& c : checks) {
        if (!c.ok) {
            *error = FieldPlace(*page, c.at, c.name) +
                     Format("%u, expected %s", c.value, c.expected.c_str());
            return 1;
        }
    }
    // Cannot overflow: lineBytes has just been found equal to the 32-bit BytesPerLine, and the
    // product of two 32-bit numbers fits in 64 bits. The limit is applied here, before
    // DecodePageLines allocates the raster from these sizes.
    const uint64_t pageBytes = lineBytes * page->height;
    if (pageBytes > maxPageBytes) {
        *error = FieldPlace(*page, 372, "Width") +
                 Format("%u x %u pixels is more than the %llu MiB a page this tool decodes",
                        page->width, page->height,
                        static_cast<unsigned long long>(maxPageBytes >> 20));
        return 1;
    }
    return 0;
}

// Relies on the checks of ReadPageHeader: a pixel of 1 or 3 bytes and bytesPerLine equal to width
// times that size. *pos moves only on success. For a gray page 5 pixels wide, the bytes 01 02 40
// FF 10 20 are two equal lines: a run of three pixels 40, then a stretch of the two pixels 10 and
// 20.
int DecodePageLines(const uint8_t* data, const LineLimit& limit, size_t* pos, PageInfo* page,
                    std::vector<uint8_t>* raster, std::string* error) {
    const size_t pixelSize = page->bitsPerPixel / 8;
    const size_t lineBytes = page->bytesPerLine;
    raster->assign(lineBytes * page->height, 0xff);
    const char* ends = limit.endOfData ? "the job ends inside the line"
                                       : "the line runs into the PJL end of job";
    size_t p = *pos;
    uint32_t y = 0;
    page->linesSent = 0;
    while (y < page->height) {
        const size_t lineStart = p;
        if (p >= limit.limit) {
            // A cancelled job that stops between two lines is no error; linesSent already holds
            // the number of whole lines.
            if (limit.mayCut) break;
            *error = LinePlace(*page, y, p) + ends;
            return 1;
        }
        // The stored byte is one less than the count: 0 is a single line, 255 is 256 lines.
        const uint32_t lines = data[p++] + 1u;
        // Checked before anything is decoded, because the copies made at the end of the loop would
        // otherwise run past the raster.
        if (y + lines > page->height) {
            *error = LinePlace(*page, y, lineStart) +
                     Format("a line repeat of %u lines goes past the page's %u lines", lines,
                            page->height);
            return 1;
        }
        uint8_t* line = raster->data() + static_cast<size_t>(y) * lineBytes;
        uint32_t x = 0;
        bool cut = false;
        while (x < page->width) {
            if (p >= limit.limit) {
                cut = true;
                break;
            }
            const uint32_t control = data[p];
            if (control == 128) {
                *error = LinePlace(*page, y, p) +
                         "control byte 128, which is not a run or a stretch of pixels";
                return 1;
            }
            // Control 5 gives a run of 6 pixels, control 254 a stretch of 257 - 254 = 3. The value
            // 128, refused above, would count as 129.
            const uint32_t count = control < 128 ? control + 1 : 257 - control;
            // A segment may end exactly at the line's end but not cross it; segments do not wrap
            // into the next line.
            if (x + count > page->width) {
                *error = LinePlace(*page, y, p) +
                         Format("%s of %u pixels goes past the line's end (pixel %u of %u)",
                                control < 128 ? "a run" : "a stretch", count, x + 1,
                                page->width);
                return 1;
            }
            // A run carries one pixel whatever its count, a stretch carries all of its pixels.
            const size_t bytes = (control < 128 ? 1 : count) * pixelSize;
            // p is below the limit here, so the subtraction cannot wrap around. The test is made
            // before the segment's data is read, and a segment that is only partly there is not
            // used at all.
            if (limit.limit - (p + 1) < bytes) {
                cut = true;
                break;
            }
            ++p;
            uint8_t* out = line + static_cast<size_t>(x) * pixelSize;
            if (control >= 128) {
                std::memcpy(out, data + p, bytes);
            } else if (pixelSize == 1) {
                std::memset(out, data[p], count);
            } else {
                // An RGB pixel has three bytes that may differ, so memset cannot fill the run.
                for (uint32_t i = 0; i < count; ++i) std::memcpy(out + i * pixelSize, data + p, pixelSize);
            }
            p += bytes;
            x += count;
        }
        if (cut) {
            // For a cancelled job the incomplete line is dropped whole and left out of linesSent;
            // for another job it is an error placed at the line's first byte.
            if (limit.mayCut) {
                // The rest of a cut line is left white, like the lines never sent.
                std::memset(line, 0xff, lineBytes);
                break;
            }
            *error = LinePlace(*page, y, lineStart) + ends;
            return 1;
        }
        // The decoded line is copied down for the remaining repeats; a repeat count of one copies
        // nothing.
        for (uint32_t i = 1; i < lines; ++i) std::memcpy(line + i * lineBytes, line, lineBytes);
        y += lines;
        page->linesSent = y;
    }
    *pos = limit.mayCut && page->linesSent < page->height ? limit.limit : p;
    return 0;
}

}  // namespace jobview
