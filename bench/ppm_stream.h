// Reading and writing binary PPM ("P6") pages for the bench tools: the page generator, the
// libcups peer converter and the encoder micro-benchmarks. Not part of the filter.
#ifndef BENCH_PPM_STREAM_H
#define BENCH_PPM_STREAM_H

#include <cstddef>
#include <cstdio>
#include <memory>
#include <vector>

struct PpmPage {
    int width = 0;
    int height = 0;
    int maxValue = 0;
};

// Closes a FILE* it owns.
struct FileCloser {
    void operator()(FILE* fp) const {
        if (fp) std::fclose(fp);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Reads the header of the next page: "P6", width, height, maximum value, each separated by
// white space and "#" comment lines, then the single white-space byte before the raster.
// Returns 0 with the stream at the first raster byte, 1 at the end of input (no byte left),
// -1 for a malformed header or one other than 8-bit RGB.
int ReadPpmPageHeader(FILE* fp, PpmPage& page);

// Writes a page header with one comment line, as Ghostscript does. 0 or -1.
int WritePpmPageHeader(FILE* fp, int width, int height);

// A page held in memory: width x height pixels of three bytes.
struct LoadedPage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;   // height lines of width * 3 bytes
};

// Loads every page of a PPM file (at most maxPages, 0 for all). Returns 0, or -1 when the
// file cannot be opened, a header is malformed or a page is short.
int LoadPpmPages(const char* path, std::vector<LoadedPage>& pages, size_t maxPages);

#endif  // BENCH_PPM_STREAM_H
