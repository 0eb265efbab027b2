// Test documents made by Ghostscript.
#include "documents.h"

#include "app_server.h"

#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace apptest {

// Builds a PostScript program as text, saves it beside the output as name + ".ps", and has
// Ghostscript render it to the requested device. The two page loops exclude each other through
// recipe.numbered, so a document holds either numbered marks or the drawing. The directory,
// including any subdirectory in the name, must already exist.
std::string MakeDocument(const std::string& dir, const DocumentRecipe& recipe)
{
    std::string ps = "%!PS\n/Helvetica findfont 40 scalefont setfont\n";
    // The page digit is pasted after "0.", so page 3 gets gray 0.3; page 10 would give 0.10, the
    // same as page 1, hence the limit of 9. On a 595 x 842 page with a 144-point mark, the stack
    // arithmetic puts the corner at x 225.5, y 349.
    for (int page = 1; page <= recipe.pages && recipe.numbered; ++page)
        ps += "0." + std::to_string(page) + " setgray currentpagedevice /PageSize get aload pop "
              "2 div 72 sub exch 2 div " + std::to_string(recipe.markWidth / 2) + " sub exch " +
              std::to_string(recipe.markWidth) + " 144 rectfill showpage\n";
    for (int page = 1; page <= recipe.pages && !recipe.numbered; ++page)
        ps += "1 0 0 setrgbcolor 60 " + std::to_string(400 + 20 * page) +
              " 200 150 rectfill\n0 0.6 0 setrgbcolor 320 200 150 " +
              std::to_string(100 + 30 * page) + " rectfill\n0 setgray 72 700 moveto (Page " +
              std::to_string(page) + ") show\nshowpage\n";
    if (recipe.blankLast)
        ps += "showpage\n";
    const std::string source = dir + "/" + recipe.name + ".ps";
    // The temporary stream closes at the end of this statement, so the program is on disk before
    // Ghostscript opens it.
    std::ofstream(source) << ps;
    const std::string out = dir + "/" + recipe.name;
    std::vector<std::string> argv{"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER",
                                  "-sDEVICE=" + recipe.device, "-sOutputFile=" + out};
    // Ghostscript handles its arguments in order, so the options must come before the source file
    // to affect it.
    argv.insert(argv.end(), recipe.options.begin(), recipe.options.end());
    argv.push_back(source);
    return Run(argv).status == 0 ? out : "";
}

namespace {

// The gray of pixel (x, y): the mean of its colour components.
int GrayAt(const pwgtest::CupsPage& page, unsigned x, unsigned y)
{
    const unsigned bytes = page.header.cupsBitsPerPixel / 8;
    // Rows are cupsBytesPerLine apart, which may exceed width times pixel size.
    const size_t at = static_cast<size_t>(y) * page.header.cupsBytesPerLine + x * bytes;
    int sum = 0;
    for (unsigned i = 0; i < bytes; ++i)
        sum += page.pixels[at + i];
    return bytes > 0 ? sum / static_cast<int>(bytes) : 0;
}

}  // namespace

int PageNumberOf(const pwgtest::CupsPage& page)
{
    const int gray = GrayAt(page, page.header.cupsWidth / 2, page.header.cupsHeight / 2);
    if (gray >= 250)
        return 0;
    // Rounds to the nearest tenth, then accepts at most 6 gray levels of deviation: 77 gives n = 3
    // (off by 5 of 60), while 90 gives n = 4, off by 120, so -1.
    const int n = (gray * 10 + 127) / 255;
    return std::abs(n * 255 - gray * 10) <= 60 ? n : -1;
}

std::vector<unsigned> InkBox(const pwgtest::CupsPage& page)
{
    // The box starts inverted so that the first inked pixel sets all four sides.
    unsigned left = page.header.cupsWidth, top = page.header.cupsHeight, right = 0, bottom = 0;
    for (unsigned y = 0; y < page.header.cupsHeight; ++y)
        for (unsigned x = 0; x < page.header.cupsWidth; ++x)
            if (GrayAt(page, x, y) < 250) {
                left = std::min(left, x);
                right = std::max(right, x + 1);
                top = std::min(top, y);
                bottom = std::max(bottom, y + 1);
            }
    // Right is exclusive, so ink even in column 0 makes it 1; 0 means no ink was found.
    if (right == 0)
        return {0, 0, 0, 0};
    return {left, top, right, bottom};
}

bool PwgToUrf(const std::string& pwgPath, const std::string& urfPath)
{
    const int in = open(pwgPath.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = open(urfPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    cups_raster_t* reader = in >= 0 ? cupsRasterOpen(in, CUPS_RASTER_READ) : nullptr;
    cups_raster_t* writer = out >= 0 ? cupsRasterOpen(out, CUPS_RASTER_WRITE_APPLE) : nullptr;
    bool ok = reader && writer;
    cups_page_header2_t header;
    while (ok && cupsRasterReadHeader2(reader, &header)) {
        // Sized anew for each page, since pages may differ in line length.
        std::vector<unsigned char> line(header.cupsBytesPerLine);
        ok = cupsRasterWriteHeader2(writer, &header) != 0;
        for (unsigned y = 0; ok && y < header.cupsHeight; ++y)
            ok = cupsRasterReadPixels(reader, line.data(), header.cupsBytesPerLine) ==
                     header.cupsBytesPerLine &&
                 cupsRasterWritePixels(writer, line.data(), header.cupsBytesPerLine) ==
                     header.cupsBytesPerLine;
    }
    if (reader)
        cupsRasterClose(reader);
    if (writer)
        cupsRasterClose(writer);
    // cupsRasterClose leaves the descriptor open, so each is closed here, after its stream.
    if (in >= 0)
        close(in);
    if (out >= 0)
        close(out);
    return ok;
}

}  // namespace apptest
