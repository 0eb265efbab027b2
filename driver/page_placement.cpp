// Placing a page on the paper's raster.
#include "page_placement.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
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

PaperArea AreaOf(const PaperSize& paper, double unitsPerInch)
{
    PaperArea area;
    area.width = paper.pixelWidth * unitsPerInch / kPrinterDpi;
    area.height = paper.pixelHeight * unitsPerInch / kPrinterDpi;
    area.borderless = paper.borderless;
    const double printableWidth = (paper.right - paper.left) * unitsPerInch / 72;
    const double printableHeight = (paper.top - paper.bottom) * unitsPerInch / 72;
    area.printableWidth =
        paper.borderless || printableWidth <= 0 ? area.width : std::min(printableWidth, area.width);
    area.printableHeight = paper.borderless || printableHeight <= 0
                               ? area.height
                               : std::min(printableHeight, area.height);
    return area;
}

double ScaleFor(double width, double height, const PaperArea& area, Scaling scaling)
{
    const double fit = std::min(area.printableWidth / width, area.printableHeight / height);
    const double fill = std::max(area.width / width, area.height / height);
    const bool larger =
        width > area.width * kSizeTolerance || height > area.height * kSizeTolerance;
    switch (scaling) {
    case Scaling::Fit: return fit;
    case Scaling::Fill: return fill;
    case Scaling::AutoFit: return larger ? fit : 1;
    case Scaling::Auto: return larger ? (area.borderless ? fill : fit) : 1;
    case Scaling::None: break;
    }
    return 1;
}

int QuarterTurns(Orientation orientation, double width, double height, double paperWidth,
                 double paperHeight)
{
    switch (orientation) {
    case Orientation::Portrait: return 0;
    case Orientation::Landscape: return 1;
    case Orientation::ReversePortrait: return 2;
    case Orientation::ReverseLandscape: return 3;
    case Orientation::Auto: break;
    }
    const bool differs = width != height && (width > height) != (paperWidth > paperHeight);
    return differs ? 1 : 0;
}

PageTransform PlacePage(double width, double height, const PaperArea& area, Scaling scaling,
                        Orientation orientation)
{
    PageTransform t;
    if (width <= 0 || height <= 0 || area.width <= 0 || area.height <= 0) return t;
    t.width = width;
    t.height = height;
    t.quarterTurns = QuarterTurns(orientation, width, height, area.width, area.height);
    const bool across = t.quarterTurns % 2 == 1;
    const double w = across ? height : width;  // the page's size as it lies on the paper
    const double h = across ? width : height;
    t.scale = ScaleFor(w, h, area, scaling);
    const double left = (area.width - w * t.scale) / 2;
    const double bottom = (area.height - h * t.scale) / 2;
    // Where the page's origin lands once the page is turned about it.
    switch (t.quarterTurns) {
    case 1: t.tx = left + w * t.scale; t.ty = bottom; break;
    case 2: t.tx = left + w * t.scale; t.ty = bottom + h * t.scale; break;
    case 3: t.tx = left; t.ty = bottom + h * t.scale; break;
    default: t.tx = left; t.ty = bottom; break;
    }
    return t;
}

std::string BeginPageProcedure(const std::vector<PageTransform>& transforms)
{
    if (transforms.empty()) return "";
    // Pages that land as the paper itself (within a pixel) are left to the renderer's own
    // fit, which draws them exactly as Ghostscript does for the paper.
    const bool paperSized =
        std::all_of(transforms.begin(), transforms.end(), [](const PageTransform& t) {
            return t.quarterTurns == 0 && std::fabs(t.scale - 1) < 1e-3 &&
                   std::fabs(t.tx) < 0.25 &&
                   std::fabs(t.ty) < 0.25;
        });
    if (paperSized) return "";
    char item[160];
    std::string table = "[";
    for (const PageTransform& t : transforms) {
        std::snprintf(item, sizeof item, "[%.4f %.4f %.6f %d %.4f %.4f]", t.tx, t.ty, t.scale,
                      90 * t.quarterTurns, t.width, t.height);
        table += item;
    }
    table += "]";
    // The procedure gets the number of pages shown so far; the item's tx ty scale angle
    // width height become "tx ty translate angle rotate scale dup scale 0 0 width height
    // rectclip".
    return "<</BeginPage{" + table + " exch 1 index length 1 sub 2 copy gt{exch}if pop get "
           "aload pop 4 2 roll 6 -2 roll translate rotate dup scale 0 0 4 2 roll rectclip}"
           "bind>>setpagedevice";
}

bool PagePlacement::Set(unsigned width, unsigned height, unsigned xDpi, unsigned yDpi,
                        const PaperArea& area, Scaling scaling)
{
    const unsigned paperWidth = static_cast<unsigned>(area.width);
    const unsigned paperHeight = static_cast<unsigned>(area.height);
    if (width == 0 || height == 0 || xDpi == 0 || yDpi == 0 || paperWidth == 0 || paperHeight == 0)
        return false;
    // The page's size in paper pixels when printed at its own size.
    const double naturalX = static_cast<double>(kPrinterDpi) / xDpi;
    const double naturalY = static_cast<double>(kPrinterDpi) / yDpi;
    const double k = ScaleFor(width * naturalX, height * naturalY, area, scaling);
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

void PagePlacement::PlaceRow(const unsigned char* in, unsigned char* out,
                             int bytesPerPixel) const
{
    const size_t bpp = bytesPerPixel == 1 ? 1 : 3;
    if (identity_) {
        std::memcpy(out, in, columns_.size() * bpp);
        return;
    }
    for (size_t x = 0; x < columns_.size(); ++x) {
        const int column = columns_[x];
        if (column < 0)
            std::memset(out + bpp * x, 0xff, bpp);
        else
            std::memcpy(out + bpp * x, in + bpp * static_cast<size_t>(column), bpp);
    }
}

}  // namespace zqdriver
