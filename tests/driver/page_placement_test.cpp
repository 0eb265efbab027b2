// Where a page lands on the paper, on its own: the scale print-scaling gives a page, how a
// page with a size of its own (PDF) is turned and centred, and where the rows and columns of
// a raster page of any resolution land on the paper's 300 dpi raster.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "page_placement.h"

namespace {

using zqdriver::Orientation;
using zqdriver::PaperArea;
using zqdriver::Scaling;

// Builds a paper from its full size and the printable size within it. The unit is the caller's:
// 300 dpi pixels for the A4 constants, points in the PlacePage test.
PaperArea Area(double width, double height, double printableWidth, double printableHeight,
               bool borderless = false)
{
    PaperArea area;
    area.width = width;
    area.height = height;
    area.printableWidth = printableWidth;
    area.printableHeight = printableHeight;
    area.borderless = borderless;
    return area;
}

// A4 at 300 dpi with margins, and its borderless paper.
const PaperArea kA4 = Area(2479, 3508, 2400, 3400);
// The printable size equals the paper and the flag is set, which is what makes Auto fill instead
// of fit below.
const PaperArea kA4Borderless = Area(2479, 3508, 2479, 3508, true);

TEST(ScaleForTest, PrintScalingGivesEachPageItsScale)
{
    // The page is about A4 at 600 dpi. The width decides the fit: 2400 / 4958 is 0.4841 and 3400 /
    // 7016 is 0.4846. For the fill both ratios are exactly 0.5.
    const double fitLarge = std::min(2400.0 / 4958, 3400.0 / 7016);
    const double fillLarge = std::max(2479.0 / 4958, 3508.0 / 7016);
    // Fit takes the smaller ratio to the printable area, fill the larger ratio to the whole paper.
    // For 1000 x 2000, fit chooses between 2.4 and 1.7 and gives 1.7; for 1000 x 1000, fill
    // chooses between 2.479 and 3.508. The last three rows pin the tolerance: 2480 against 2479
    // still counts as the paper's size and keeps scale 1, although the printable width is only
    // 2400, while 2529 is fitted.
    const struct {
        const char* name;
        double width, height;
        const PaperArea& area;
        Scaling scaling;
        double scale;
    } cases[] = {
        {"none keeps the size", 600, 600, kA4, Scaling::None, 1},
        {"none keeps a large page's size", 4958, 7016, kA4, Scaling::None, 1},
        {"fit: the printable area", 600, 600, kA4, Scaling::Fit, 4},
        {"fit: the narrower side decides", 1000, 2000, kA4, Scaling::Fit, 1.7},
        {"fill: the whole paper", 1000, 1000, kA4, Scaling::Fill, 3.508},
        {"auto-fit keeps a small page", 600, 600, kA4, Scaling::AutoFit, 1},
        {"auto-fit fits a large page", 4958, 7016, kA4, Scaling::AutoFit, fitLarge},
        {"auto keeps a small page", 600, 600, kA4, Scaling::Auto, 1},
        {"auto fits a large page", 4958, 7016, kA4, Scaling::Auto, fitLarge},
        {"auto fills a borderless paper", 4958, 7016, kA4Borderless, Scaling::Auto, fillLarge},
        {"a page a pixel larger is the paper's size", 2480, 3508, kA4, Scaling::Auto, 1},
        {"auto-fit: a page a pixel larger too", 2480, 3508, kA4, Scaling::AutoFit, 1},
        {"auto: 2 % larger is larger", 2529, 3508, kA4, Scaling::Auto, 2400.0 / 2529},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(zqdriver::ScaleFor(c.width, c.height, c.area, c.scaling), c.scale, 1e-9)
            << c.name;
}

TEST(PlacePageTest, PagesWithSizesOfTheirOwnAreTurnedScaledAndCentred)
{
    // A4 in points, printable 559 x 806.
    const PaperArea a4 = Area(595, 842, 559, 806);
    // The fit of a landscape page that stays unturned on portrait paper: 559 / 842 is about 0.664
    // and 806 / 595 about 1.355, so the width decides.
    const double fitTurned = std::min(559.0 / 842, 806.0 / 595);
    // tx and ty are the shift after scaling and turning. Centring 144 x 144 gives (595 - 144) / 2
    // = 225.5 and (842 - 144) / 2 = 349. A turned page reaches into negative coordinates, so its
    // extent is added: to tx for one turn, to both for two, to ty for three. The 842 x 595 page
    // turned once therefore has tx 595, its own height.
    const struct {
        const char* name;
        double width, height;
        Scaling scaling;
        Orientation orientation;
        int turns;
        double scale, tx, ty;
    } cases[] = {
        {"the paper's size", 595, 842, Scaling::None, Orientation::Auto, 0, 1, 0, 0},
        {"a small page centred", 144, 144, Scaling::None, Orientation::Auto, 0, 1, 225.5, 349},
        {"fit to the printable area", 144, 144, Scaling::Fit, Orientation::Auto, 0, 559.0 / 144,
         18, (842 - 559) / 2.0},
        {"landscape on portrait paper is turned", 842, 595, Scaling::None, Orientation::Auto, 1,
         1, 595, 0},
        {"asked portrait: not turned, fitted", 842, 595, Scaling::Fit, Orientation::Portrait, 0,
         fitTurned, (595 - 842 * fitTurned) / 2, (842 - 595 * fitTurned) / 2},
        {"asked landscape", 144, 144, Scaling::None, Orientation::Landscape, 1, 1, 225.5 + 144,
         349},
        {"asked reverse portrait", 144, 144, Scaling::None, Orientation::ReversePortrait, 2, 1,
         225.5 + 144, 349 + 144},
        {"asked reverse landscape", 144, 144, Scaling::None, Orientation::ReverseLandscape, 3, 1,
         225.5, 349 + 144},
        {"a page without a size is left alone", 0, 842, Scaling::Fit, Orientation::Auto, 0, 1, 0,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const zqdriver::PageTransform t =
            zqdriver::PlacePage(c.width, c.height, a4, c.scaling, c.orientation);
        EXPECT_EQ(t.quarterTurns, c.turns);
        EXPECT_NEAR(t.scale, c.scale, 1e-9);
        EXPECT_NEAR(t.tx, c.tx, 1e-6);
        EXPECT_NEAR(t.ty, c.ty, 1e-6);
    }
}

// What a placed raster page covers on the paper: the first and the number of paper columns
// an all-black input row fills, and the same for the rows.
struct Covered {
    unsigned firstColumn = 0, columns = 0, firstRow = 0, rows = 0;
};
Covered CoveredBy(const zqdriver::PagePlacement& placement, unsigned width, unsigned height,
                  const PaperArea& area)
{
    // The input is all 0 and the output starts as 0x80, so afterwards 0 marks a covered column and
    // any 0x80 left is a column PlaceRow() did not write. This counts only if the margins are
    // filled with something other than 0.
    const std::vector<unsigned char> black(width, 0);
    std::vector<unsigned char> row(static_cast<size_t>(area.width), 0x80);
    placement.PlaceRow(black.data(), row.data(), 1);
    Covered covered;
    const auto first = std::find(row.begin(), row.end(), 0);
    covered.firstColumn = static_cast<unsigned>(first - row.begin());
    covered.columns = static_cast<unsigned>(std::count(row.begin(), row.end(), 0));
    EXPECT_EQ(std::count(row.begin(), row.end(), 0x80), 0) << "a paper column left unset";
    covered.firstRow = placement.RowBegin(0);
    // RowBegin(height) is one past the last paper row, so the difference is the number of rows
    // covered.
    covered.rows = placement.RowBegin(height) - placement.RowBegin(0);
    return covered;
}

TEST(PagePlacementTest, RasterPagesLandAtTheirSizeWhateverTheirResolution)
{
    // Paper pixels are input pixels times 300 / dpi, then scaled and cut. A4 at 150 dpi gives 1240
    // * 2 = 2480 columns, one more than the paper has. Letter fitted has scale 2400 / 2550, so
    // 3300 rows become 3106. Letter filling has scale 3508 / 3300, so its width of about 2711 is
    // cut to 2479.
    const struct {
        const char* name;
        unsigned width, height, xDpi, yDpi;
        Scaling scaling;
        unsigned columns, rows;  // paper pixels covered, centred
    } cases[] = {
        // A 2-inch square: 600 paper pixels at any resolution.
        {"300 dpi at its own size", 600, 600, 300, 300, Scaling::None, 600, 600},
        {"150 dpi is drawn twice as large", 300, 300, 150, 150, Scaling::None, 600, 600},
        {"600 dpi is drawn half as large", 1200, 1200, 600, 600, Scaling::None, 600, 600},
        {"150 x 300 dpi", 300, 600, 150, 300, Scaling::None, 600, 600},
        {"auto keeps a small page's size", 300, 300, 150, 150, Scaling::Auto, 600, 600},
        {"fit to the printable width", 600, 600, 300, 300, Scaling::Fit, 2400, 2400},
        // A whole A4 page at 150 and 600 dpi covers the paper.
        {"A4 at 150 dpi", 1240, 1754, 150, 150, Scaling::Auto, 2479, 3508},
        {"A4 at 600 dpi", 4960, 7016, 600, 600, Scaling::Auto, 2479, 3508},
        // Letter (8.5 x 11 inches) on A4: fitted, cut to the paper, or filling it.
        {"letter fitted", 2550, 3300, 300, 300, Scaling::Auto, 2400, 3106},
        {"letter at its size, cut", 2550, 3300, 300, 300, Scaling::None, 2479, 3300},
        {"letter filling the paper", 2550, 3300, 300, 300, Scaling::Fill, 2479, 3508},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zqdriver::PagePlacement placement;
        // An assertion rather than an expectation, since the checks that follow read the placement
        // it sets up.
        ASSERT_TRUE(placement.Set(c.width, c.height, c.xDpi, c.yDpi, kA4, c.scaling));
        const Covered covered = CoveredBy(placement, c.width, c.height, kA4);
        // One pixel of tolerance leaves room for rounding. A centred 600-pixel square starts at
        // column (2479 - 600) / 2 = 939.5, which no whole column can match exactly.
        EXPECT_NEAR(covered.columns, c.columns, 1);
        EXPECT_NEAR(covered.rows, c.rows, 1);
        EXPECT_NEAR(covered.firstColumn, (2479 - c.columns) / 2.0, 1);
        EXPECT_NEAR(covered.firstRow, (3508 - c.rows) / 2.0, 1);
    }
}

TEST(PagePlacementTest, APageOfThePapersRasterIsCopiedAsItIs)
{
    zqdriver::PagePlacement placement;
    ASSERT_TRUE(placement.Set(2479, 3508, 300, 300, kA4, Scaling::Auto));
    EXPECT_TRUE(placement.Identity());
    // Three bytes a pixel, the layout PlaceRow() is given here without its third argument;
    // CoveredBy() passes 1 for single-byte rows.
    std::vector<unsigned char> in(2479 * 3), out(2479 * 3, 0);
    // Neighbouring bytes differ and the pattern repeats only after 256 bytes, so a row shifted by
    // a pixel would not compare equal.
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<unsigned char>(i * 7);
    placement.PlaceRow(in.data(), out.data());
    EXPECT_EQ(out, in);
    EXPECT_EQ(placement.RowBegin(0), 0u);
    EXPECT_EQ(placement.RowBegin(3508), 3508u);
}

TEST(PagePlacementTest, AZeroSizeOrResolutionIsRefused)
{
    // Each call has one bad value among good ones, so each check is exercised by itself; the last
    // has a paper of no size.
    zqdriver::PagePlacement placement;
    EXPECT_FALSE(placement.Set(0, 100, 300, 300, kA4, Scaling::Auto));
    EXPECT_FALSE(placement.Set(100, 0, 300, 300, kA4, Scaling::Auto));
    EXPECT_FALSE(placement.Set(100, 100, 0, 300, kA4, Scaling::Auto));
    EXPECT_FALSE(placement.Set(100, 100, 300, 0, kA4, Scaling::Auto));
    EXPECT_FALSE(placement.Set(100, 100, 300, 300, Area(0, 0, 0, 0), Scaling::Auto));
}

}  // namespace
