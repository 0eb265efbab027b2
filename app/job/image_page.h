// Image documents (JPEG, PNG) decoded by the application itself, so that an image is placed
// on the paper by the same rule as PDF and raster pages (print-scaling, orientation-requested,
// centred): PAPPL 1.3.1's own image filter neither turns an image nor scales it as asked.
#ifndef NORVANE_APP_IMAGE_PAGE_H
#define NORVANE_APP_IMAGE_PAGE_H

#include <string>
#include <vector>

struct DecodedImage {
    unsigned width = 0, height = 0;
    unsigned xDpi = 0, yDpi = 0;        // the image's own resolution (72 when it names none)
    std::vector<unsigned char> rgb;     // height rows of width RGB pixels
};

// The most pixels an image may have (some 300 MB of RGB).
constexpr unsigned long long kMaxImagePixels = 100000000ULL;

// Decodes a JPEG ("image/jpeg") or PNG ("image/png") file to RGB as a viewer shows it: a
// JPEG's Exif orientation applied, CMYK JPEG inks turned into RGB, a PNG's transparent
// areas white. 0, or -1 with *error set.
int DecodeImage(const std::string& path, const std::string& format, DecodedImage* out,
                std::string* error);

// The image turned counter-clockwise by quarterTurns quarters (0 to 3).
void TurnImage(int quarterTurns, DecodedImage* image);

#endif  // NORVANE_APP_IMAGE_PAGE_H
