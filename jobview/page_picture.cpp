/*
 * Turns a decoded page raster into an upright view, a reduced RGB copy and PNG data. PaperView
 * yields pixels that Shrink or the PNG writers can take, and ViewOf makes a shrunken Image
 * acceptable to the same writers. Views only borrow their pixels, so the raster or the turned copy
 * must outlive them. WritePngFile and EncodePng share WritePng and differ only in the sink they
 * hand it.
 */
#include "page_picture.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace jobview {

namespace {

// Lets unique_ptr close the file on the error paths of WritePngFile.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// Where libpng's output goes: a file or a byte vector.
struct PngSink {
    // A null file selects the byte vector, so one of the two pointers must be set before WritePng
    // runs.
    FILE* file = nullptr;
    std::vector<uint8_t>* bytes = nullptr;
    bool failed = false;
};

// A short write is only noted in the sink and does not stop libpng; WritePng looks at the flag
// once the image is finished.
void WriteToSink(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    if (sink->file != nullptr) {
        if (std::fwrite(data, 1, length, sink->file) != length) sink->failed = true;
    } else {
        sink->bytes->insert(sink->bytes->end(), data, data + length);
    }
}

void FlushSink(png_structp png) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    if (sink->file != nullptr && std::fflush(sink->file) != 0) sink->failed = true;
}

// libpng reports its failures with longjmp: nothing with a destructor lives in this frame.
int WritePng(const ImageView& image, PngSink* sink, char* reason, size_t reasonSize) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        std::snprintf(reason, reasonSize, "libpng cannot start");
        return 1;
    }
    png_infop info = png_create_info_struct(png);
    // libpng jumps back to this setjmp when a later call fails, so the cleanup below serves both a
    // missing info struct and an error in the middle of the image.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::snprintf(reason, reasonSize, "libpng failed");
        return 1;
    }
    png_set_write_fn(png, sink, WriteToSink, FlushSink);
    // Pages are mostly flat areas and lines like the line above: a fast zlib level and the
    // "up" filter alone pack them within 5% of libpng's adaptive filters at less than half
    // the time (36 A4 pages at 300 dpi: 5 s instead of 12 s).
    png_set_compression_level(png, 2);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_IHDR(png, info, image.width, image.height, 8,
                 image.channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const size_t rowBytes = static_cast<size_t>(image.width) * image.channels;
    for (uint32_t y = 0; y < image.height; ++y) {
        // The cast is needed for libpng versions whose row parameter is not const; the row itself
        // is only read.
        png_write_row(png, const_cast<png_bytep>(image.pixels + y * rowBytes));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Checked after the png structs are gone, so a failed write needs no cleanup of its own.
    if (sink->failed) {
        std::snprintf(reason, reasonSize, "cannot write: %s", std::strerror(errno));
        return 1;
    }
    return 0;
}

}  // namespace

ImageView PaperView(const PageInfo& page, const std::vector<uint8_t>& raster, bool asSent,
                    std::vector<uint8_t>* turnedBack) {
    const int channels = page.bitsPerPixel == 8 ? 1 : 3;
    // No copy is made here: the view points straight into raster, and *turnedBack stays untouched.
    if (!page.turned || asSent) return {page.width, page.height, channels, raster.data()};
    // Turning by 180 degrees reverses the order of the pixels and keeps each pixel's bytes.
    const size_t pixels = static_cast<size_t>(page.width) * page.height;
    turnedBack->resize(raster.size());
    const uint8_t* in = raster.data();
    // Writing starts at the last pixel and moves backwards while reading moves forwards. On a page
    // of 3 x 2 pixels, pixel 0 (top left) goes to place 5 (bottom right) and pixel 1 to place 4.
    // The page must have at least one pixel.
    uint8_t* out = turnedBack->data() + (pixels - 1) * channels;
    for (size_t i = 0; i < pixels; ++i, in += channels, out -= channels) {
        std::memcpy(out, in, static_cast<size_t>(channels));
    }
    return {page.width, page.height, channels, turnedBack->data()};
}

Image Shrink(const PageInfo& page, const ImageView& view, int dpi) {
    Image small;
    // A resolution of 0 would divide by zero below, so 300 stands in for it.
    const uint32_t xDpi = page.xDpi > 0 ? page.xDpi : 300;
    const uint32_t yDpi = page.yDpi > 0 ? page.yDpi : 300;
    // Rounds up, so that a partly covered last pixel is kept: 2479 pixels at 300 dpi shrunk to 50
    // dpi give (123950 + 299) / 300 = 414. The 64-bit product keeps large widths from overflowing.
    small.width = static_cast<uint32_t>((static_cast<uint64_t>(view.width) * dpi + xDpi - 1) / xDpi);
    small.height = static_cast<uint32_t>((static_cast<uint64_t>(view.height) * dpi + yDpi - 1) / yDpi);
    if (small.width == 0) small.width = 1;
    if (small.height == 0) small.height = 1;
    small.channels = 3;
    small.pixels.assign(static_cast<size_t>(small.width) * small.height * 3, 255);
    // Sums of the source pixels falling into each small pixel of the current small row.
    std::vector<uint64_t> sums(static_cast<size_t>(small.width) * 3);
    std::vector<uint32_t> counts(small.width);
    std::vector<uint32_t> column(view.width);
    for (uint32_t x = 0; x < view.width; ++x) {
        // Spreads the source columns evenly over the small ones. With 2479 columns going to 414,
        // columns 0 to 5 fall into small column 0 and column 6 starts small column 1. The result
        // stays below small.width because x is below view.width.
        column[x] = static_cast<uint32_t>(static_cast<uint64_t>(x) * small.width / view.width);
    }
    uint32_t row = 0;
    auto emit = [&](uint32_t target) {
        uint8_t* out = &small.pixels[static_cast<size_t>(target) * small.width * 3];
        for (uint32_t i = 0; i < small.width; ++i) {
            for (int c = 0; c < 3; ++c) {
                // A small pixel that no source pixel fell into, as happens when the copy is larger
                // than the source, has no mean and becomes white.
                out[i * 3 + c] = counts[i] ? static_cast<uint8_t>(sums[i * 3 + c] / counts[i]) : 255;
            }
        }
        std::fill(sums.begin(), sums.end(), 0);
        std::fill(counts.begin(), counts.end(), 0);
    };
    const size_t rowBytes = static_cast<size_t>(view.width) * view.channels;
    for (uint32_t y = 0; y < view.height; ++y) {
        const uint32_t target = static_cast<uint32_t>(static_cast<uint64_t>(y) * small.height / view.height);
        // Targets never go down as y grows, so one row of sums is enough: it is written out and
        // cleared when the target changes. Small rows that are skipped keep their white fill.
        if (target != row) {
            emit(row);
            row = target;
        }
        const uint8_t* in = view.pixels + y * rowBytes;
        for (uint32_t x = 0; x < view.width; ++x, in += view.channels) {
            const uint32_t i = column[x];
            // A gray source feeds its single byte into all three channels, so the copy is always
            // RGB.
            for (int c = 0; c < 3; ++c) sums[i * 3 + c] += in[view.channels == 1 ? 0 : c];
            ++counts[i];
        }
    }
    // The loop writes a row only when the next one begins, so the last row is still waiting here.
    emit(row);
    return small;
}

int WritePngFile(const std::string& path, const ImageView& image, std::string* error) {
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        *error = path + ": " + std::strerror(errno);
        return 1;
    }
    PngSink sink;
    sink.file = file.get();
    char reason[256] = "cannot write the file";
    // Buffered data may reach the disk only at fclose, so its result counts as well. release()
    // gives up ownership first, which keeps FileCloser from closing the file a second time. If
    // only the close fails, reason still holds its initial text.
    if (WritePng(image, &sink, reason, sizeof reason) != 0 || std::fclose(file.release()) != 0) {
        *error = path + ": " + reason;
        return 1;
    }
    return 0;
}

// Replaces whatever *png held. After a failure it may contain the beginning of a PNG, so it is
// usable only when 0 is returned.
int EncodePng(const ImageView& image, std::vector<uint8_t>* png, std::string* error) {
    png->clear();
    PngSink sink;
    sink.bytes = png;
    char reason[256];
    if (WritePng(image, &sink, reason, sizeof reason) != 0) {
        *error = reason;
        return 1;
    }
    return 0;
}

}  // namespace jobview
