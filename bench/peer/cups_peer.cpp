// pwg_peer: a plain libcups-based converter kept as the reference point of the benchmarks.
// It reads a stream of binary PPM pages from a file and writes PWG Raster to standard
// output with libcups' own encoder, one cupsRasterWritePixels call per line:
//
//   pwg_peer [-gray] [-copies N] input.ppm > out.pwg
//
// -gray converts every pixel with the same fixed-point formula as the filter. -copies N
// writes every page N times in a row (uncollated), keeping the page in memory meanwhile.
// No PJL framing: the job framing is a few hundred bytes and does not matter for speed.
#include <cups/raster.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "ppm_stream.h"

namespace {

struct RasterCloser {
    void operator()(cups_raster_t* r) const {
        if (r) cupsRasterClose(r);
    }
};
using RasterPtr = std::unique_ptr<cups_raster_t, RasterCloser>;

constexpr unsigned kDpi = 300;
constexpr unsigned kPaperWidthPt = 595;    // A4 in points
constexpr unsigned kPaperHeightPt = 842;

void GrayLine(unsigned char* dst, const unsigned char* rgb, int pixels) {
    for (int i = 0; i < pixels; ++i, rgb += 3) {
        uint64_t v = uint64_t{rgb[0]} * 21617278211378380ULL + uint64_t{rgb[1]} * 42513980482377480ULL +
                     uint64_t{rgb[2]} * 7926335344172073ULL;
        dst[i] = static_cast<unsigned char>(v >> 56);
    }
}

void FillHeader(cups_page_header2_t& h, int width, int height, bool gray) {
    std::memset(&h, 0, sizeof h);
    std::snprintf(h.MediaType, sizeof h.MediaType, "%s", "auto");
    h.HWResolution[0] = kDpi;
    h.HWResolution[1] = kDpi;
    h.PageSize[0] = kPaperWidthPt;
    h.PageSize[1] = kPaperHeightPt;
    h.cupsWidth = static_cast<unsigned>(width);
    h.cupsHeight = static_cast<unsigned>(height);
    h.cupsBitsPerColor = 8;
    h.cupsBitsPerPixel = gray ? 8 : 24;
    h.cupsBytesPerLine = static_cast<unsigned>(width) * (gray ? 1 : 3);
    h.cupsColorOrder = CUPS_ORDER_CHUNKED;
    h.cupsColorSpace = gray ? CUPS_CSPACE_SW : CUPS_CSPACE_SRGB;
    h.cupsNumColors = gray ? 1 : 3;
}

// Encodes one page whose lines come from next_line(y).
template <typename LineSource>
int WritePage(cups_raster_t* raster, const PpmPage& page, bool gray, std::vector<unsigned char>& grayBuf,
              LineSource next_line) {
    cups_page_header2_t h;
    FillHeader(h, page.width, page.height, gray);
    if (!cupsRasterWriteHeader2(raster, &h)) return -1;
    for (int y = 0; y < page.height; ++y) {
        unsigned char* line = next_line(y);
        if (!line) return -1;
        unsigned char* out = line;
        if (gray) {
            GrayLine(grayBuf.data(), line, page.width);
            out = grayBuf.data();
        }
        if (cupsRasterWritePixels(raster, out, h.cupsBytesPerLine) != h.cupsBytesPerLine) return -1;
    }
    return 0;
}

int Usage() {
    std::fprintf(stderr, "usage: pwg_peer [-gray] [-copies N] input.ppm > out.pwg\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool gray = false;
    int copies = 1;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-gray") == 0) {
            gray = true;
        } else if (std::strcmp(argv[i], "-copies") == 0 && i + 1 < argc) {
            copies = std::atoi(argv[++i]);
            if (copies < 1) copies = 1;
        } else if (!path) {
            path = argv[i];
        } else {
            return Usage();
        }
    }
    if (!path) return Usage();

    FilePtr in(std::fopen(path, "rb"));
    if (!in) {
        std::fprintf(stderr, "pwg_peer: cannot open %s\n", path);
        return 1;
    }
    // Large reads: one syscall per few hundred lines rather than one or two per line.
    std::vector<char> inBuf(1 << 20);
    std::setvbuf(in.get(), inBuf.data(), _IOFBF, inBuf.size());
    RasterPtr raster(cupsRasterOpen(1, CUPS_RASTER_WRITE_PWG));
    if (!raster) {
        std::fprintf(stderr, "pwg_peer: cupsRasterOpen failed\n");
        return 1;
    }

    std::vector<unsigned char> line;
    std::vector<unsigned char> pageBuf;   // only with copies
    std::vector<unsigned char> grayBuf;
    int pages = 0;
    for (;;) {
        PpmPage page;
        int status = ReadPpmPageHeader(in.get(), page);
        if (status == 1) break;
        if (status != 0) {
            std::fprintf(stderr, "pwg_peer: malformed page header\n");
            return 1;
        }
        size_t lineBytes = static_cast<size_t>(page.width) * 3;
        grayBuf.resize(static_cast<size_t>(page.width));
        if (copies == 1) {
            line.resize(lineBytes);
            auto next = [&](int) -> unsigned char* {
                return std::fread(line.data(), 1, lineBytes, in.get()) == lineBytes ? line.data() : nullptr;
            };
            if (WritePage(raster.get(), page, gray, grayBuf, next) != 0) {
                std::fprintf(stderr, "pwg_peer: page %d failed\n", pages + 1);
                return 1;
            }
        } else {
            pageBuf.resize(lineBytes * static_cast<size_t>(page.height));
            if (std::fread(pageBuf.data(), 1, pageBuf.size(), in.get()) != pageBuf.size()) {
                std::fprintf(stderr, "pwg_peer: short page %d\n", pages + 1);
                return 1;
            }
            auto next = [&](int y) -> unsigned char* { return pageBuf.data() + lineBytes * static_cast<size_t>(y); };
            for (int c = 0; c < copies; ++c) {
                if (WritePage(raster.get(), page, gray, grayBuf, next) != 0) {
                    std::fprintf(stderr, "pwg_peer: page %d failed\n", pages + 1);
                    return 1;
                }
            }
        }
        ++pages;
    }
    if (pages == 0) {
        std::fprintf(stderr, "pwg_peer: no pages\n");
        return 1;
    }
    return 0;
}
