// Reading the filter's PWG Raster back with libcups.
#ifndef PWGFILTER_TEST_CUPS_READBACK_H
#define PWGFILTER_TEST_CUPS_READBACK_H

#include <cups/raster.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "filter_harness.h"

namespace pwgtest {

struct CupsPage {
    cups_page_header2_t header;
    std::vector<uint8_t> pixels;  // cupsHeight lines of cupsBytesPerLine bytes
};

struct CupsJob {
    std::string pjlHeader;      // up to and including "@PJL ENTER LANGUAGE=PWGRASTER\n"
    std::vector<CupsPage> pages;
    std::string endOfJob;       // from the UEL that starts the end of job
};

// Skips the PJL job header, cuts off the PJL end of job, and reads every page of the rest
// with cupsRasterOpen / cupsRasterReadHeader2 / cupsRasterReadPixels until libcups reports
// the end of the stream. Fails when libcups cannot read the raster whole.
::testing::AssertionResult ReadBackWithCups(const std::string& job, CupsJob* out);

// As ReadBackWithCups, libcups reading every line, but keeping only the page headers (each
// page's pixels empty): for runs that only count and measure many jobs.
::testing::AssertionResult ReadPageHeadersWithCups(const std::string& job, CupsJob* out);

// Checks one page's header fields and pixels against what the printer should receive.
::testing::AssertionResult PageMatches(const CupsPage& page, const PaperEntry& paper, bool gray,
                                       const std::vector<uint8_t>& expectedPixels);

// Ghostscript's own 8-bit gray rendering (device pgmraw) of every page of a PDF at 300 dpi,
// fitted to width x height pixels: one byte a pixel, page by page.
::testing::AssertionResult RenderGrayWithGhostscript(const std::string& pdf, unsigned width,
                                                     unsigned height,
                                                     std::vector<std::vector<uint8_t>>* pages);

// A page of a monochrome job: 8-bit sGray, white paper 255, and every byte within one level
// of the reference rendering.
::testing::AssertionResult GrayPageMatches(const CupsPage& page,
                                           const std::vector<uint8_t>& reference);

}  // namespace pwgtest

#endif  // PWGFILTER_TEST_CUPS_READBACK_H
