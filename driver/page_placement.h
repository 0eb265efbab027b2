// PagePlacement: where a page of a given size and resolution lands on the paper's raster
// (300 dpi), as print-scaling asks (PWG 5100.13): scaled by the ratio of the resolutions
// ('none'), to fit the printable area ('fit'), to cover the paper ('fill'), or to fit only
// when it is larger than the paper ('auto-fit'; 'auto' fills a borderless paper instead).
// What is not cut is centred. Raster pages are placed line by line with nearest-neighbour
// sampling; pages of a document with page sizes of its own (PDF) by a transformation that
// the renderer applies.
#ifndef ZQDRIVER_PAGE_PLACEMENT_H
#define ZQDRIVER_PAGE_PLACEMENT_H

#include <string>
#include <vector>

#include "model.h"

namespace zqdriver {

enum class Scaling { Auto, AutoFit, Fit, Fill, None };

// "auto", "auto-fit", "fit", "fill", "none"; false for another keyword.
bool ScalingFromKeyword(const std::string& keyword, Scaling* out);

// orientation-requested: Auto ('none', or not given) turns a page whose orientation is not
// the paper's a quarter; the others turn every page as IPP defines them.
enum class Orientation { Auto, Portrait, Landscape, ReverseLandscape, ReversePortrait };

// Quarter turns counter-clockwise (0 to 3) of a page of width x height on a paper of
// paperWidth x paperHeight.
int QuarterTurns(Orientation orientation, double width, double height, double paperWidth,
                 double paperHeight);

// The resolution of the paper's raster.
constexpr int kPrinterDpi = 300;

// A paper's raster and printable area in one unit (pixels at kPrinterDpi, or points).
struct PaperArea {
    double width = 0, height = 0;                 // the paper's raster
    double printableWidth = 0, printableHeight = 0;
    bool borderless = false;
};
PaperArea AreaOf(const PaperSize& paper, double unitsPerInch);

// The scale that print-scaling gives a page of width x height (the unit of the area): 1 for
// a page printed at its own size. 'fit' fits the printable area, 'fill' covers the paper;
// 'auto' and 'auto-fit' fit only a page larger than the paper ('auto' fills a borderless
// paper).
double ScaleFor(double width, double height, const PaperArea& area, Scaling scaling);

// A page of a document with page sizes of its own (PDF) on the paper, in points: turned as
// QuarterTurns says, scaled, centred.
struct PageTransform {
    double tx = 0, ty = 0;  // where the page's origin lands
    double scale = 1;
    int quarterTurns = 0;   // counter-clockwise
    double width = 0, height = 0;  // the page's own size: what is drawn outside is cut off
};
PageTransform PlacePage(double width, double height, const PaperArea& area, Scaling scaling,
                        Orientation orientation);

// A Ghostscript BeginPage procedure that places page N (from 1) by transforms[N - 1], and
// later pages by the last one, each clipped to its own page box as a viewer shows it (marks
// a PDF page holds outside its box would otherwise print beside the page); "" when every
// page lands as the paper itself (within a pixel), which the renderer's own fit to the
// paper draws the same.
std::string BeginPageProcedure(const std::vector<PageTransform>& transforms);

class PagePlacement {
public:
    // A page of width x height pixels at xDpi x yDpi on the paper's raster (the area in
    // pixels at kPrinterDpi). Returns false for a resolution or size of 0.
    bool Set(unsigned width, unsigned height, unsigned xDpi, unsigned yDpi,
             const PaperArea& area, Scaling scaling);

    // The paper's rows that input row y covers: [RowBegin(y), RowBegin(y + 1)), clipped to
    // the paper. Rows before RowBegin(0) and from RowBegin(height) on are white.
    unsigned RowBegin(unsigned y) const;
    // Fills one paper row (paperWidth pixels) from an input row, both of bytesPerPixel
    // bytes a pixel (3 for RGB, 1 for gray).
    void PlaceRow(const unsigned char* in, unsigned char* out, int bytesPerPixel = 3) const;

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
