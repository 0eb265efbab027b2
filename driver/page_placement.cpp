// Placing a page on the paper's raster.
#include "page_placement.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zqdriver {

namespace {

// A page up to this much larger than the paper counts as the paper's size: papers' raster
// sizes are rounded down to whole pixels (A4 is 2479 pixels wide, an A4 page 2480).
constexpr double kSizeTolerance = 1.01;

}  // namespace

bool ScalingFromKeyword(const std::string& keyword, Scaling* out)
{
    static const struct { const char* keyword; Scaling scaling; } kNames[] = {
        {"auto", Scaling::Auto}, {"auto-fit", Scaling::AutoFit}, {"fit", Scaling::Fit},
        {"fill", Scaling::Fill}, {"none", Scaling::None},
    };
    for (const auto& n : kNames) {
        if (keyword == n.keyword) {
            *out = n.scaling;
            return true;
        }
    }
    return false;
}

bool PagePlacement::Set(unsigned width, unsigned height, unsigned xDpi, unsigned yDpi,
                        unsigned paperWidth, unsigned paperHeight, Scaling scaling,
                        bool borderless)
{
    if (width == 0 || height == 0 || xDpi == 0 || yDpi == 0 || paperWidth == 0 || paperHeight == 0)
        return false;
    // The page's size in paper pixels when printed at its own size.
    const double naturalX = static_cast<double>(kPrinterDpi) / xDpi;
    const double naturalY = static_cast<double>(kPrinterDpi) / yDpi;
    const double w = width * naturalX, h = height * naturalY;
    const double fit = std::min(paperWidth / w, paperHeight / h);
    const double fill = std::max(paperWidth / w, paperHeight / h);
    const bool larger = w > paperWidth * kSizeTolerance || h > paperHeight * kSizeTolerance;
    double k = 1;
    switch (scaling) {
    case Scaling::Fit: k = fit; break;
    case Scaling::Fill: k = fill; break;
    case Scaling::AutoFit: k = larger ? fit : 1; break;
    case Scaling::Auto: k = larger ? (borderless ? fill : fit) : 1; break;
    case Scaling::None: k = 1; break;
    }
    const double sx = k * naturalX, sy = k * naturalY;
    scale_ = k;
    paperHeight_ = paperHeight;
    offsetY_ = (paperHeight - height * sy) / 2;
    const double offsetX = (paperWidth - width * sx) / 2;
    identity_ = width == paperWidth && height == paperHeight && sx == 1 && sy == 1;
    columns_.assign(paperWidth, -1);
    for (unsigned x = 0; x < paperWidth; ++x) {
        const double in = std::floor((x + 0.5 - offsetX) / sx);
        if (in >= 0 && in < width) columns_[x] = static_cast<int>(in);
    }
    sy_ = sy;
    return true;
}

unsigned PagePlacement::RowBegin(unsigned y) const
{
    // The paper rows whose centre falls in input row y.
    const double row = std::ceil(offsetY_ + y * sy_ - 0.5);
    if (row <= 0) return 0;
    return row >= paperHeight_ ? paperHeight_ : static_cast<unsigned>(row);
}

void PagePlacement::PlaceRow(const unsigned char* rgb, unsigned char* out) const
{
    if (identity_) {
        std::memcpy(out, rgb, columns_.size() * 3);
        return;
    }
    for (size_t x = 0; x < columns_.size(); ++x) {
        const int in = columns_[x];
        if (in < 0) {
            out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = 0xff;
        } else {
            std::memcpy(out + 3 * x, rgb + 3 * static_cast<size_t>(in), 3);
        }
    }
}

}  // namespace zqdriver
