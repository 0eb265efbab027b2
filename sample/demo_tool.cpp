// Helper of the demo (run_demo.sh):
//
//   demo_tool page <out.ppm>              writes three A4 pages at 300 dpi as binary PPM: a page
//                                         with colour and gray areas and text-like lines, a
//                                         text page, and a blank page
//   demo_tool summary <job> <pages.ppm>   tells what the printer job holds: pages, bytes and
//                                         the compression against the raw raster
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 2479;   // A4 at 300 dpi
constexpr int kHeight = 3508;
constexpr int kMargin = 150;   // white margins, half an inch

// Pixels are stored row by row from the top, three bytes each and without padding, so WritePages
// can write the vector as it stands after a PPM header. It starts at 255 throughout, which makes
// an untouched Canvas the blank page.
struct Canvas {
    std::vector<uint8_t> rgb = std::vector<uint8_t>(static_cast<size_t>(kWidth) * kHeight * 3, 255);

    // Paints the columns x0 to x1 - 1 of the rows y0 to y1 - 1. The right and bottom edges are
    // clipped to the page, but x0 and y0 are not checked and must not be negative.
    void Fill(int x0, int y0, int x1, int y1, uint8_t r, uint8_t g, uint8_t b) {
        for (int y = y0; y < y1 && y < kHeight; ++y) {
            for (int x = x0; x < x1 && x < kWidth; ++x) {
                uint8_t* p = &rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
                p[0] = r;
                p[1] = g;
                p[2] = b;
            }
        }
    }
};

// A small deterministic generator, so every run draws the same pages.
struct Random {
    uint32_t state;
    int Next(int limit) {
        // Unsigned arithmetic wraps at 32 bits by definition, so a seed gives the same sequence on
        // any platform.
        state = state * 1664525u + 1013904223u;
        // Gives 0 to limit - 1; limit must be above zero. The low 8 bits are dropped because the
        // low bits of a generator of this kind repeat in short cycles.
        return static_cast<int>((state >> 8) % static_cast<uint32_t>(limit));
    }
};

// One line of "text": words of letter-like blocks, some with ascenders.
void TextLine(Canvas& c, Random& rnd, int x0, int x1, int baseline, uint8_t ink) {
    int x = x0;
    while (x < x1) {
        // 2 to 10 letters in a word.
        const int letters = 2 + rnd.Next(9);
        // A letter is 16 pixels wide, so this test stops the word before a letter could reach x1.
        for (int i = 0; i < letters && x + 18 < x1; ++i) {
            const int height = rnd.Next(4) == 0 ? 36 : 24;
            c.Fill(x, baseline - height, x + 16, baseline, ink, ink, ink);
            x += 21;
        }
        // Added even when no letter fitted, which is what ends the outer loop. With the 5 pixels
        // left after the last letter, the gap between words is 35.
        x += 30;
    }
}

// y is the baseline of the first line and the lines stand 60 pixels apart. The last one stops at
// two thirds of the width: between 150 and 2329 it ends at 150 + 2179 * 2 / 3 = 1602.
void Paragraph(Canvas& c, Random& rnd, int x0, int x1, int y, int lines) {
    for (int i = 0; i < lines; ++i) {
        const int end = i == lines - 1 ? x0 + (x1 - x0) * 2 / 3 : x1;
        TextLine(c, rnd, x0, end, y + i * 60, 20);
    }
}

Canvas ColourPage() {
    Canvas c;
    Random rnd{1};
    const int right = kWidth - kMargin;
    // Title bar with light "text" on it.
    c.Fill(kMargin, kMargin, right, kMargin + 200, 20, 40, 120);
    // The title draws from its own generator, so a change to it leaves the words of the paragraphs
    // below as they are.
    Random title{7};
    TextLine(c, title, kMargin + 60, kMargin + 1300, kMargin + 130, 235);
    Paragraph(c, rnd, kMargin, right, 500, 10);
    // A colour gradient and a row of swatches.
    const int gx = kMargin;
    const int gy = 1150;
    const int gw = 1300;
    const int gh = 800;
    for (int y = 0; y < gh; ++y) {
        for (int x = 0; x < gw; ++x) {
            // Written directly, without the clipping of Fill: the area must stay inside the page,
            // as columns 150 to 1449 and rows 1150 to 1949 do.
            uint8_t* p = &c.rgb[(static_cast<size_t>(gy + y) * kWidth + gx + x) * 3];
            // Red rises from 0 at the left to 1299 * 255 / 1300 = 254 at the right, while blue
            // falls from 255 to 1; green rises downwards in the same way.
            p[0] = static_cast<uint8_t>(x * 255 / gw);
            p[1] = static_cast<uint8_t>(y * 255 / gh);
            p[2] = static_cast<uint8_t>(255 - x * 255 / gw);
        }
    }
    const uint8_t swatches[6][3] = {{230, 30, 30},  {30, 170, 60},  {30, 60, 220},
                                    {0, 180, 220},  {220, 0, 150},  {250, 220, 0}};
    for (int i = 0; i < 6; ++i) {
        // Two columns at x = 1550 and 1920, three rows at y = 1150, 1430 and 1710; the last row
        // ends at 1950, level with the gradient.
        const int x = gx + gw + 100 + (i % 2) * 370;
        const int y = gy + (i / 2) * 280;
        c.Fill(x, y, x + 330, y + 240, swatches[i][0], swatches[i][1], swatches[i][2]);
    }
    // A gray ramp of 16 steps.
    const int step = (right - kMargin) / 16;
    for (int i = 0; i < 16; ++i) {
        // 15 * 17 = 255, so the ramp runs from full black to full white.
        const uint8_t v = static_cast<uint8_t>(i * 17);
        c.Fill(kMargin + i * step, 2050, kMargin + (i + 1) * step, 2250, v, v, v);
    }
    Paragraph(c, rnd, kMargin, right, 2400, 16);
    return c;
}

Canvas TextPage() {
    Canvas c;
    Random rnd{2};
    const int middle = kWidth / 2;
    for (int column = 0; column < 2; ++column) {
        const int x0 = column == 0 ? kMargin : middle + 50;
        const int x1 = column == 0 ? middle - 50 : kWidth - kMargin;
        for (int block = 0; block < 6; ++block) {
            // Seven lines span 360 pixels, so a step of 530 leaves a wider gap between blocks. The
            // last baseline is 210 + 5 * 530 + 360 = 3220, above the bottom margin.
            Paragraph(c, rnd, x0, x1, kMargin + 60 + block * 530, 7);
        }
    }
    return c;
}

int WritePages(const char* path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const Canvas pages[] = {ColourPage(), TextPage(), Canvas()};
    for (const Canvas& page : pages) {
        // Summary parses this exact header, with 255 as the maximum value; change both together.
        out << "P6\n" << kWidth << " " << kHeight << "\n255\n";
        out.write(reinterpret_cast<const char*>(page.rgb.data()),
                  static_cast<std::streamsize>(page.rgb.size()));
    }
    // A failed open or write leaves the stream in its failed state and later output does nothing,
    // so one check after the loop is enough to notice it.
    if (!out) {
        std::cerr << "cannot write " << path << "\n";
        return 1;
    }
    return 0;
}

// A file that cannot be opened gives an empty string. Summary then rejects an empty job, and
// counts zero pages for an empty input.
std::string ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

uint32_t BigEndian32(const std::string& s, size_t at) {
    uint32_t v = 0;
    // The cast keeps a byte above 127 from being sign-extended into the higher bytes. 00 00 09 AF
    // gives 2479. The caller ensures that four bytes are there.
    for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
    return v;
}

// Skips one page's compressed lines; false when the data ends early.
bool SkipLines(const std::string& job, size_t* pos, uint32_t width, uint32_t height,
               uint32_t pixelSize) {
    uint32_t lines = 0;
    while (lines < height) {
        if (*pos >= job.size()) return false;
        // The byte holds the number of repeats beyond the first, so 0 stands for one line and 255
        // for 256 equal lines.
        lines += static_cast<uint8_t>(job[(*pos)++]) + 1u;
        uint32_t x = 0;
        while (x < width) {
            if (*pos >= job.size()) return false;
            const uint32_t control = static_cast<uint8_t>(job[(*pos)++]);
            // Below 128 one stored pixel is repeated: 5 gives 6 pixels from one. From 128 up the
            // pixels are stored one by one: 254 gives 257 - 254 = 3 pixels.
            const uint32_t count = control < 128 ? control + 1 : 257 - control;
            *pos += (control < 128 ? 1 : count) * pixelSize;
            x += count;
        }
    }
    // The last run may have moved the position past the end of the data, which the checks inside
    // the loops no longer see.
    return *pos <= job.size();
}

std::string Grouped(uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before a digit when the digits left, itself included, are a multiple of
        // three: 1234567 becomes 1,234,567. The test on i keeps 123 from starting with a comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

int Summary(const char* jobPath, const char* pagesPath) {
    const std::string job = ReadFile(jobPath);
    const std::string input = ReadFile(pagesPath);
    const std::string enter = "@PJL ENTER LANGUAGE=PWGRASTER\n";
    const size_t enterAt = job.find(enter);
    if (enterAt == std::string::npos || job.compare(enterAt + enter.size(), 4, "RaS2") != 0) {
        std::cerr << jobPath << ": not a PJL + PWG Raster job\n";
        return 1;
    }
    size_t pos = enterAt + enter.size() + 4;
    std::cout << "Printer job " << jobPath << ": " << Grouped(job.size()) << " bytes\n";
    std::cout << "  PJL job header: " << Grouped(pos) << " bytes\n";
    int pages = 0;
    // SkipLines succeeds only with pos inside the data or at its end, so compare gets a valid
    // position here. Data that is not a whole page header ends the loop and is counted as the end
    // of job.
    while (job.compare(pos, 9, "PwgRaster") == 0 && pos + 1796 <= job.size()) {
        const std::string header = job.substr(pos, 1796);
        const uint32_t width = BigEndian32(header, 372);
        const uint32_t height = BigEndian32(header, 376);
        const uint32_t bitsPerPixel = BigEndian32(header, 388);
        const size_t start = pos;
        pos += 1796;
        // The header gives bits per pixel and the runs are counted in bytes: 24 bits make 3 bytes,
        // 8 bits make 1.
        if (!SkipLines(job, &pos, width, height, bitsPerPixel / 8)) {
            std::cerr << "page " << pages + 1 << " is cut short\n";
            return 1;
        }
        ++pages;
        std::cout << "  page " << pages << ": " << width << " x " << height << " pixels, "
                  << (bitsPerPixel == 8 ? "gray" : "colour") << ", " << Grouped(pos - start)
                  << " bytes\n";
    }
    std::cout << "  PJL end of job: " << Grouped(job.size() - pos) << " bytes\n";

    // The raw raster of the input pages (each header is "P6\n<w> <h>\n255\n").
    uint64_t raster = 0;
    int inputPages = 0;
    size_t at = 0;
    while (at < input.size()) {
        int w = 0;
        int h = 0;
        int consumed = 0;
        // %n is not counted in the result, hence 2. It stays 0 when the text after the two numbers
        // does not match, so that is tested as well.
        if (std::sscanf(input.c_str() + at, "P6\n%d %d\n255\n%n", &w, &h, &consumed) != 2 ||
            consumed == 0) {
            break;
        }
        raster += static_cast<uint64_t>(w) * h * 3;
        at += static_cast<size_t>(consumed) + static_cast<size_t>(w) * h * 3;
        ++inputPages;
    }
    std::cout << "Input " << pagesPath << ": " << inputPages << " pages, " << Grouped(raster)
              << " bytes of raster\n";
    std::cout << "Pages printed: " << pages << " (blank pages are left out)\n";
    if (!job.empty()) {
        char ratio[32];
        std::snprintf(ratio, sizeof ratio, "%.1f", static_cast<double>(raster) / job.size());
        std::cout << "Compression: " << ratio << " : 1 (input raster bytes per job byte)\n";
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "page") == 0) return WritePages(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "summary") == 0) return Summary(argv[2], argv[3]);
    // Wrong arguments end with 2, while a command that fails on its files ends with 1.
    std::cerr << "usage: demo_tool page <out.ppm>\n"
                 "       demo_tool summary <job> <pages.ppm>\n";
    return 2;
}
