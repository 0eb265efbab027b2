// Pictures of pages: a page's raster as it lands on paper, small copies of it, and PNG files
// written with libpng.
#ifndef ZQ_JOBVIEW_PAGE_PICTURE_H
#define ZQ_JOBVIEW_PAGE_PICTURE_H

#include <cstdint>
#include <string>
#include <vector>

#include "job_reader.h"

namespace jobview {

// Pixels in rows, top to bottom, each pixel `channels` bytes (1 gray, 3 RGB).
struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    int channels = 3;
    std::vector<uint8_t> pixels;
};

// Borrowed pixels laid out like Image.
struct ImageView {
    uint32_t width = 0;
    uint32_t height = 0;
    int channels = 3;
    const uint8_t* pixels = nullptr;
};

// The page as the printer puts it on paper and a reader holds it: a page sent turned is
// turned back by 180 degrees (the way up of the document), unless asSent, which keeps the
// raster as the job carries it. *turnedBack receives the turned copy when one is needed;
// the view borrows from it or from raster.
ImageView PaperView(const PageInfo& page, const std::vector<uint8_t>& raster, bool asSent,
                    std::vector<uint8_t>* turnedBack);

// A small RGB copy of the view at `dpi` dots per inch (each pixel the mean of the pixels it
// covers), the page's resolution taken from its header.
Image Shrink(const PageInfo& page, const ImageView& view, int dpi);

// Writes the image as a PNG file (8 bits per channel, gray or RGB). 0, or 1 with *error.
int WritePngFile(const std::string& path, const ImageView& image, std::string* error);
// The PNG file's bytes in memory.
int EncodePng(const ImageView& image, std::vector<uint8_t>* png, std::string* error);

inline ImageView ViewOf(const Image& image) {
    return {image.width, image.height, image.channels, image.pixels.data()};
}

}  // namespace jobview

#endif  // ZQ_JOBVIEW_PAGE_PICTURE_H
