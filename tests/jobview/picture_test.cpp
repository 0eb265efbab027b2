// The pictures zqjobview writes, read back with libpng: one PNG per page equal to the
// decoded raster (back sides the right way up, or as sent with --as-sent), and the contact
// sheet with the pages of a sheet of paper side by side.
#include <gtest/gtest.h>

#include <algorithm>

#include "file_text.h"
#include "filter_harness.h"
#include "jobview_util.h"
#include "temp_dir.h"

namespace {

using jobviewtest::Png;
using jobviewtest::ReadPng;
using jobviewtest::RunJobview;

std::string Printed(const std::vector<pwgtest::Page>& pages, const std::string& settings, int w,
                    int h) {
    pwgtest::FilterJob filter({{"A4", w, h, 595, 842}}, settings);
    std::string ppm;
    for (const pwgtest::Page& page : pages) ppm += pwgtest::Ppm(page);
    const ProgramResult made = filter.Run(ppm);
    EXPECT_EQ(made.status, 0) << made.err;
    return made.out;
}

TEST(PagePictures, PngOfEveryPageIsTheDecodedPage) {
    struct Case {
        const char* name;
        const char* settings;
        bool gray;
    };
    for (const Case& c : {Case{"colour", "ZQMonoColor=FullColor\nZQDuplex=DuplexNoTumble\n", false},
                          Case{"gray", "ZQMonoColor=Mono\nZQDuplex=DuplexNoTumble\n", true}}) {
        SCOPED_TRACE(c.name);
        const std::vector<pwgtest::Page> pages = {pwgtest::RandomPage(57, 41, 3),
                                                  pwgtest::RandomPage(57, 41, 4)};
        TempDir dir;
        const std::string job = dir.Write("job.prn", Printed(pages, c.settings, 57, 41));
        for (const bool asSent : {false, true}) {
            const std::string out = dir.File(asSent ? "sent" : "paper");
            std::vector<std::string> args = {"--png", out, job};
            if (asSent) args.insert(args.begin(), "--as-sent");
            const ProgramResult r = RunJobview(args);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_NE(r.out.find("Pictures: 2 pages as PNG in " + out + "/\n"), std::string::npos)
                << r.out;
            EXPECT_EQ(ListDirectory(out), (std::vector<std::string>{"page-001.png", "page-002.png"}));
            for (int i = 0; i < 2; ++i) {
                Png png;
                ASSERT_TRUE(ReadPng(out + "/page-00" + std::to_string(i + 1) + ".png", &png));
                EXPECT_EQ(png.width, 57u);
                EXPECT_EQ(png.height, 41u);
                EXPECT_EQ(png.channels, c.gray ? 1 : 3);
                // The back side (page 2) was sent turned.
                const bool turned = asSent && i == 1;
                EXPECT_EQ(png.pixels, pwgtest::ExpectedPixels(pages[i], c.gray, turned))
                    << "page " << i + 1 << (asSent ? " as sent" : " on paper");
            }
        }
    }
}

// Where the pixels of one exact colour lie on an image.
struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    int Width() const { return x1 - x0 + 1; }
    int Height() const { return y1 - y0 + 1; }
};
Box Find(const Png& png, uint8_t r, uint8_t g, uint8_t b) {
    Box box;
    for (uint32_t y = 0; y < png.height; ++y) {
        for (uint32_t x = 0; x < png.width; ++x) {
            const uint8_t* p = &png.pixels[(static_cast<size_t>(y) * png.width + x) * 3];
            if (p[0] == r && p[1] == g && p[2] == b) {
                box.x0 = std::min(box.x0, static_cast<int>(x));
                box.y0 = std::min(box.y0, static_cast<int>(y));
                box.x1 = std::max(box.x1, static_cast<int>(x));
                box.y1 = std::max(box.y1, static_cast<int>(y));
            }
        }
    }
    return box;
}

// Two-sided, long edge: page 1 (green) and page 2 (red top half, blue bottom half, sent
// turned) share a box, red above blue as on paper; page 3 (yellow) starts the next box.
// One-sided, the three pages are evenly spaced in a row.
TEST(ContactSheet, PagesOfOneSheetSideBySideAndTheRightWayUp) {
    pwgtest::Page two = pwgtest::SolidPage(600, 900, 255, 0, 0);
    for (int y = 450; y < 900; ++y) {
        for (int x = 0; x < 600; ++x) {
            uint8_t* p = two.Pixel(x, y);
            p[0] = 0;
            p[2] = 255;
        }
    }
    const std::vector<pwgtest::Page> pages = {pwgtest::SolidPage(600, 900, 0, 255, 0), two,
                                              pwgtest::SolidPage(600, 900, 255, 255, 0)};
    TempDir dir;
    for (const bool duplex : {true, false}) {
        SCOPED_TRACE(duplex ? "two-sided" : "one-sided");
        const std::string settings =
            std::string("ZQMonoColor=FullColor\n") + (duplex ? "ZQDuplex=DuplexNoTumble\n" : "");
        const std::string job = dir.Write("job.prn", Printed(pages, settings, 600, 900));
        const std::string sheet = dir.File(duplex ? "duplex.png" : "simplex.png");
        const ProgramResult r = RunJobview({"--sheet", sheet, job});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("Contact sheet: " + sheet + "\n"), std::string::npos) << r.out;
        Png png;
        ASSERT_TRUE(ReadPng(sheet, &png));
        ASSERT_EQ(png.channels, 3);
        const Box green = Find(png, 0, 255, 0);
        const Box red = Find(png, 255, 0, 0);
        const Box blue = Find(png, 0, 0, 255);
        const Box yellow = Find(png, 255, 255, 0);
        // 600 x 900 pixels at 300 dpi are 40 x 60 at the sheet's 20 dpi.
        EXPECT_EQ(green.Width(), 40);
        EXPECT_EQ(green.Height(), 60);
        EXPECT_EQ(red.Height() + blue.Height(), 60);
        EXPECT_LT(red.y1, blue.y0);
        EXPECT_EQ(red.x0, blue.x0);
        EXPECT_EQ(green.y0, red.y0);
        EXPECT_EQ(yellow.y0, green.y0);
        EXPECT_GT(red.x0, green.x1);
        EXPECT_GT(yellow.x0, red.x1);
        const int withinSheet = red.x0 - green.x1;
        const int betweenSheets = yellow.x0 - red.x1;
        if (duplex) {
            EXPECT_LT(withinSheet, betweenSheets);
        } else {
            EXPECT_EQ(withinSheet, betweenSheets);
        }
    }
}

}  // namespace
