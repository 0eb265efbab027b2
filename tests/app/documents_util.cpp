// Test documents made by Ghostscript.
#include "documents.h"

#include "app_server.h"

#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>

namespace apptest {

std::string MakeDocument(const std::string& dir, const DocumentRecipe& recipe)
{
    std::string ps = "%!PS\n/Helvetica findfont 40 scalefont setfont\n";
    for (int page = 1; page <= recipe.pages; ++page)
        ps += "1 0 0 setrgbcolor 60 " + std::to_string(400 + 20 * page) +
              " 200 150 rectfill\n0 0.6 0 setrgbcolor 320 200 150 " +
              std::to_string(100 + 30 * page) + " rectfill\n0 setgray 72 700 moveto (Page " +
              std::to_string(page) + ") show\nshowpage\n";
    if (recipe.blankLast)
        ps += "showpage\n";
    const std::string source = dir + "/" + recipe.name + ".ps";
    std::ofstream(source) << ps;
    const std::string out = dir + "/" + recipe.name;
    std::vector<std::string> argv{"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER",
                                  "-sDEVICE=" + recipe.device, "-sOutputFile=" + out};
    argv.insert(argv.end(), recipe.options.begin(), recipe.options.end());
    argv.push_back(source);
    return Run(argv).status == 0 ? out : "";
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
    if (in >= 0)
        close(in);
    if (out >= 0)
        close(out);
    return ok;
}

}  // namespace apptest
