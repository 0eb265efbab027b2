/*
 * Collects shrunken pages and paints them as one RGB picture, three bytes a pixel. Add shrinks
 * each page as it arrives, so the full-size raster need not be kept; Render then groups the small
 * pages into boxes, measures the largest page, sizes the image from that and draws box by box.
 * Pages have to be added in job order, because the grouping compares a page with the newest box
 * alone. Render changes no member, so it can be called again after more pages are added.
 */
#include "contact_sheet.h"

#include <algorithm>
#include <string>

namespace jobview {

namespace {

// Digits of 5 x 7 dots, one row a byte, the leftmost dot in bit 4.
constexpr uint8_t kDigits[10][7] = {
    {0x0e, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0e}, {0x04, 0x0c, 0x04, 0x04, 0x04, 0x04, 0x0e},
    {0x0e, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1f}, {0x1f, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0e},
    {0x02, 0x06, 0x0a, 0x12, 0x1f, 0x02, 0x02}, {0x1f, 0x10, 0x1e, 0x01, 0x01, 0x11, 0x0e},
    {0x06, 0x08, 0x10, 0x1e, 0x11, 0x11, 0x0e}, {0x1f, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0e, 0x11, 0x11, 0x0e, 0x11, 0x11, 0x0e}, {0x0e, 0x11, 0x11, 0x0f, 0x01, 0x02, 0x0c},
};
constexpr int kDot = 2;                       // screen pixels per dot of a digit
constexpr int kDigitWidth = 6 * kDot;         // with one dot of space
// 24 pixels: 14 for the digits, 5 above them, which Render adds when it places the number, and 5
// below.
constexpr int kLabelHeight = 7 * kDot + 10;   // digits and the space above and below them
constexpr int kPad = 10;                      // inside a box, around its pages
constexpr int kGap = 8;                       // between the pages of one sheet
constexpr int kMargin = 12;                   // between boxes and around the image

struct Rgb {
    uint8_t r, g, b;
};
constexpr Rgb kBackground{190, 190, 190};
constexpr Rgb kBox{228, 228, 228};
constexpr Rgb kFrame{90, 90, 90};
constexpr Rgb kInk{30, 30, 30};

// Clips the rectangle to the image on all four sides, so a part that lies outside is skipped.
void Fill(Image* image, int x0, int y0, int w, int h, Rgb c) {
    for (int y = std::max(y0, 0); y < y0 + h && y < static_cast<int>(image->height); ++y) {
        for (int x = std::max(x0, 0); x < x0 + w && x < static_cast<int>(image->width); ++x) {
            uint8_t* p = &image->pixels[(static_cast<size_t>(y) * image->width + x) * 3];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
    }
}

// Copies whole rows without clipping: the caller must place the picture fully inside the image,
// and both must have three bytes a pixel.
void Blit(Image* image, int x0, int y0, const Image& small) {
    for (uint32_t y = 0; y < small.height; ++y) {
        const size_t row = static_cast<size_t>(y0 + y) * image->width + x0;
        std::copy_n(&small.pixels[static_cast<size_t>(y) * small.width * 3], small.width * 3,
                    &image->pixels[row * 3]);
    }
}

// The number centred on x, its top at y.
void Number(Image* image, int centre, int y, int number) {
    const std::string digits = std::to_string(number);
    // "12" is 2 * 12 = 24 pixels wide, so it starts 12 pixels left of the centre. The number must
    // not be negative: a minus sign has no entry in kDigits.
    const int x0 = centre - static_cast<int>(digits.size()) * kDigitWidth / 2;
    for (size_t i = 0; i < digits.size(); ++i) {
        const uint8_t* glyph = kDigits[digits[i] - '0'];
        for (int row = 0; row < 7; ++row) {
            for (int col = 0; col < 5; ++col) {
                // Column 0 tests bit 4 and column 4 tests bit 0, so a row of 0x11 draws just the
                // outer two dots.
                if (glyph[row] & (0x10 >> col)) {
                    Fill(image, x0 + static_cast<int>(i) * kDigitWidth + col * kDot,
                         y + row * kDot, kDot, kDot, kInk);
                }
            }
        }
    }
}

}  // namespace

void ContactSheet::Add(const PageInfo& page, const ImageView& paperView) {
    // Tested before Shrink, so a page beyond the limit costs no work.
    if (Full()) return;
    m_pages.push_back({page.number, page.sheet, page.twoSided, Shrink(page, paperView, m_options.dpi)});
}

Image ContactSheet::Render() const {
    Image image;
    if (m_pages.empty()) return image;
    // One box per sheet of paper: its pages, in order.
    std::vector<std::vector<const SmallPage*>> boxes;
    for (const SmallPage& page : m_pages) {
        // A one-sided page opens a box of its own; a two-sided page joins the last box if it has
        // the same sheet number. Sheets 1, 1, 2 give the boxes {1, 2} and {3}.
        if (boxes.empty() || !page.twoSided || boxes.back().front()->sheet != page.sheet) {
            boxes.emplace_back();
        }
        boxes.back().push_back(&page);
    }
    // PlacePage takes twoSided from the job's single duplex setting, so the first page speaks for
    // all pages of a job.
    const bool twoSided = m_pages.front().twoSided;
    int pageWidth = 0;
    int pageHeight = 0;
    for (const SmallPage& page : m_pages) {
        // The 2 extra pixels are the frame, one on each side.
        pageWidth = std::max(pageWidth, static_cast<int>(page.picture.width) + 2);
        pageHeight = std::max(pageHeight, static_cast<int>(page.picture.height) + 2);
    }
    const int perBox = twoSided ? 2 : 1;
    // Two-sided A4 at 20 dpi: pages of 168 x 236 with their frames give a box 20 + 336 + 8 = 364
    // wide and 20 + 236 + 24 = 280 high.
    const int boxWidth = 2 * kPad + perBox * pageWidth + (perBox - 1) * kGap;
    const int boxHeight = 2 * kPad + pageHeight + kLabelHeight;
    // Fewer boxes than fit a row make a narrower image. The inner max keeps pagesPerRow = 1 on a
    // two-sided job (1 / 2 = 0) from giving no column and a division by zero below.
    const int columns = std::max(1, std::min(static_cast<int>(boxes.size()),
                                             std::max(1, m_options.pagesPerRow / perBox)));
    // Rounds up: 5 boxes in 3 columns need 7 / 3 = 2 rows.
    const int rows = (static_cast<int>(boxes.size()) + columns - 1) / columns;
    image.width = static_cast<uint32_t>(kMargin + columns * (boxWidth + kMargin));
    image.height = static_cast<uint32_t>(kMargin + rows * (boxHeight + kMargin));
    image.channels = 3;
    image.pixels.resize(static_cast<size_t>(image.width) * image.height * 3);
    Fill(&image, 0, 0, static_cast<int>(image.width), static_cast<int>(image.height), kBackground);
    for (size_t b = 0; b < boxes.size(); ++b) {
        const int bx = kMargin + static_cast<int>(b % columns) * (boxWidth + kMargin);
        const int by = kMargin + static_cast<int>(b / columns) * (boxHeight + kMargin);
        Fill(&image, bx, by, boxWidth, boxHeight, kBox);
        for (size_t i = 0; i < boxes[b].size(); ++i) {
            const SmallPage& page = *boxes[b][i];
            // A back side keeps its place on the right even when it comes alone.
            const int slot = page.twoSided && page.number % 2 == 0 ? 1 : static_cast<int>(i);
            const int px = bx + kPad + slot * (pageWidth + kGap);
            const int py = by + kPad;
            const int w = static_cast<int>(page.picture.width);
            const int h = static_cast<int>(page.picture.height);
            // Centres a picture narrower than the widest one in its slot; the tops stay aligned.
            const int x = px + (pageWidth - 2 - w) / 2;
            // The frame is a filled rectangle that the picture then covers except for its
            // one-pixel edge, so Fill has to come before Blit.
            Fill(&image, x, py, w + 2, h + 2, kFrame);
            Blit(&image, x + 1, py + 1, page.picture);
            Number(&image, px + pageWidth / 2, py + pageHeight + 5, page.number);
        }
    }
    return image;
}

}  // namespace jobview
