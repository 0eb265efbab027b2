// A raster line of a job as a line of the paper's raster.
#include "job/raster_line.h"

#include <cstring>

// Turns one input line into one line of the paper's raster by choosing a branch from the output
// kind and the pixel depth. Each branch checks the colour space before it writes, so a false
// return leaves the output buffer untouched. The first min(width, out_width) pixels are converted,
// extra input pixels are cut, and the rest of the line is filled with white.
bool ConvertRasterLine(const unsigned char* in, unsigned width, unsigned bits_per_pixel,
                       cups_cspace_t space, unsigned char* out, unsigned out_width, bool gray)
{
    // This bound keeps reads inside the input and writes inside the output, and keeps out_width -
    // n from wrapping below zero in the fills.
    const unsigned n = width < out_width ? width : out_width;
    const bool rgb = space == CUPS_CSPACE_RGB || space == CUPS_CSPACE_SRGB ||
                     space == CUPS_CSPACE_ADOBERGB;
    if (gray && bits_per_pixel == 24) {
        if (!rgb)
            return false;
        // The luminance weights of pwgfilter's own conversion, rounded: white stays 255 and
        // a gray given as RGB keeps its value.
        for (unsigned x = 0; x < n; ++x) {
            const unsigned char* p = in + 3 * static_cast<size_t>(x);
            // Adding 50 rounds to the nearest value: pure red gives (30 * 255 + 50) / 100 = 77.
            out[x] = static_cast<unsigned char>((30u * p[0] + 59u * p[1] + 11u * p[2] + 50u) / 100u);
        }
        memset(out + n, 0xff, out_width - n);
        return true;
    }
    if (gray) {
        if (bits_per_pixel != 8)
            return false;
        const bool black = space == CUPS_CSPACE_K;  // 0 is white
        if (!black && space != CUPS_CSPACE_SW && space != CUPS_CSPACE_W)
            return false;
        if (black) {
            for (unsigned x = 0; x < n; ++x)
                out[x] = static_cast<unsigned char>(255 - in[x]);
        } else {
            memcpy(out, in, n);
        }
        memset(out + n, 0xff, out_width - n);
        return true;
    }
    if (bits_per_pixel == 24) {
        if (!rgb)
            return false;
        memcpy(out, in, static_cast<size_t>(n) * 3);
    } else if (bits_per_pixel == 8) {
        const bool black = space == CUPS_CSPACE_K;  // 0 is white
        if (!black && space != CUPS_CSPACE_SW && space != CUPS_CSPACE_W)
            return false;
        // Gray is repeated in all three channels, so black-space 255 becomes 0, 0, 0.
        for (unsigned x = 0; x < n; ++x) {
            const unsigned char v = black ? static_cast<unsigned char>(255 - in[x]) : in[x];
            out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = v;
        }
    } else {
        return false;
    }
    memset(out + static_cast<size_t>(n) * 3, 0xff, static_cast<size_t>(out_width - n) * 3);
    return true;
}
