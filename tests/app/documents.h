// Test documents made by Ghostscript from a small PostScript program: coloured areas and
// text on every page, optionally a blank last page.
#ifndef ZQ_TEST_APP_DOCUMENTS_H
#define ZQ_TEST_APP_DOCUMENTS_H

#include <string>
#include <vector>

#include "cups_readback.h"

namespace apptest {

struct DocumentRecipe {
    std::string name;                  // file name in the directory
    std::string device;                // Ghostscript device: pwgraster, urf, pdfwrite, jpeg
    std::vector<std::string> options;  // further Ghostscript options (-sPAPERSIZE=a4, ...)
    int pages = 2;                     // pages with content
    bool blankLast = false;            // and a blank page after them
    // Instead of the drawing: page N holds only a 2-inch square of gray level N/10 (N up to
    // 9) in the middle of the page, so that a printed page tells which page it is.
    bool numbered = false;
    int markWidth = 144;  // points: the width of the numbered pages' mark (its height is 144)
};

// Writes the document into dir; returns its path, or "" when Ghostscript failed.
std::string MakeDocument(const std::string& dir, const DocumentRecipe& recipe);

// The page number a printed page of a numbered document shows: the gray level at the
// middle of the page (0 for a white page, -1 for no gray there).
int PageNumberOf(const pwgtest::CupsPage& page);
// The box of the page's pixels that are not white: left, top, right, bottom (exclusive);
// all 0 for a white page.
std::vector<unsigned> InkBox(const pwgtest::CupsPage& page);

// Rewrites a PWG raster file as Apple raster (URF) with libcups; false on failure.
bool PwgToUrf(const std::string& pwgPath, const std::string& urfPath);

}  // namespace apptest

#endif  // ZQ_TEST_APP_DOCUMENTS_H
