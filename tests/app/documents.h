// Test documents made by Ghostscript from a small PostScript program: coloured areas and
// text on every page, optionally a blank last page.
#ifndef ZQ_TEST_APP_DOCUMENTS_H
#define ZQ_TEST_APP_DOCUMENTS_H

#include <string>
#include <vector>

namespace apptest {

struct DocumentRecipe {
    std::string name;                  // file name in the directory
    std::string device;                // Ghostscript device: pwgraster, urf, pdfwrite, jpeg
    std::vector<std::string> options;  // further Ghostscript options (-sPAPERSIZE=a4, ...)
    int pages = 2;                     // pages with content
    bool blankLast = false;            // and a blank page after them
};

// Writes the document into dir; returns its path, or "" when Ghostscript failed.
std::string MakeDocument(const std::string& dir, const DocumentRecipe& recipe);

// Rewrites a PWG raster file as Apple raster (URF) with libcups; false on failure.
bool PwgToUrf(const std::string& pwgPath, const std::string& urfPath);

}  // namespace apptest

#endif  // ZQ_TEST_APP_DOCUMENTS_H
