// PagePlacement: where a page of a given size and resolution lands on the paper's raster
// (300 dpi), as print-scaling asks (PWG 5100.13): scaled by the ratio of the resolutions
// ('none'), to fit the paper whole ('fit'), to cover it ('fill'), or to fit only when it is
// larger ('auto-fit'; 'auto' also fills a borderless paper). What is not cut is centred.
// Raster pages are placed line by line with nearest-neighbour sampling.
#ifndef ZQDRIVER_PAGE_PLACEMENT_H
#define ZQDRIVER_PAGE_PLACEMENT_H

#include <string>
#include <vector>

namespace zqdriver {

enum class Scaling { Auto, AutoFit, Fit, Fill, None };

// "auto", "auto-fit", "fit", "fill", "none"; false for another keyword.
bool ScalingFromKeyword(const std::string& keyword, Scaling* out);

// The resolution of the paper's raster.
constexpr int kPrinterDpi = 300;

class PagePlacement {
public:
    // A page of width x height pixels at xDpi x yDpi on a raster of paperWidth x
    // paperHeight pixels at kPrinterDpi. Returns false for a resolution or size of 0.
    bool Set(unsigned width, unsigned height, unsigned xDpi, unsigned yDpi,
             unsigned paperWidth, unsigned paperHeight, Scaling scaling, bool borderless);

    // The paper's rows that input row y covers: [RowBegin(y), RowBegin(y + 1)), clipped to
    // the paper. Rows before RowBegin(0) and from RowBegin(height) on are white.
    unsigned RowBegin(unsigned y) const;
    // Fills one paper row (paperWidth RGB pixels) from an input row of RGB pixels.
    void PlaceRow(const unsigned char* rgb, unsigned char* out) const;

    double Scale() const { return scale_; }   // paper pixels per input pixel
    bool Identity() const { return identity_; }

private:
    std::vector<int> columns_;   // input column of every paper column, -1 for white
    unsigned paperHeight_ = 0;
    double scale_ = 1, offsetY_ = 0, sy_ = 1;
    bool identity_ = false;
};

}  // namespace zqdriver

#endif  // ZQDRIVER_PAGE_PLACEMENT_H
