// Reading and writing binary PPM pages for the bench tools.
#include "ppm_stream.h"

#include <cctype>
#include <climits>

namespace {

// Skips white space and "#" comments (to the end of their line). Returns the first byte of
// the next token, or EOF.
int SkipSpaceAndComments(FILE* fp) {
    int c = std::fgetc(fp);
    for (;;) {
        if (c == '#') {
            while (c != EOF && c != '\n') c = std::fgetc(fp);
        } else if (c != EOF && std::isspace(c)) {
            c = std::fgetc(fp);
        } else {
            return c;
        }
    }
}

// Reads an unsigned decimal number; 0 on success with *value set, -1 otherwise. The byte
// after the digits is consumed and returned in *next.
int ReadNumber(FILE* fp, int* value, int* next) {
    int c = SkipSpaceAndComments(fp);
    if (c == EOF || !std::isdigit(c)) return -1;
    long v = 0;
    while (c != EOF && std::isdigit(c)) {
        v = v * 10 + (c - '0');
        if (v > INT_MAX) return -1;
        c = std::fgetc(fp);
    }
    *value = static_cast<int>(v);
    *next = c;
    return 0;
}

}  // namespace

int ReadPpmPageHeader(FILE* fp, PpmPage& page) {
    int c = SkipSpaceAndComments(fp);
    if (c == EOF) return 1;
    if (c != 'P' || std::fgetc(fp) != '6') return -1;
    int next = 0;
    if (ReadNumber(fp, &page.width, &next) != 0 || !std::isspace(next)) return -1;
    if (ReadNumber(fp, &page.height, &next) != 0 || !std::isspace(next)) return -1;
    if (ReadNumber(fp, &page.maxValue, &next) != 0 || !std::isspace(next)) return -1;
    // The single white-space byte after the maximum value was consumed with the number.
    if (page.width <= 0 || page.height <= 0 || page.maxValue != 255) return -1;
    return 0;
}

int WritePpmPageHeader(FILE* fp, int width, int height) {
    int n = std::fprintf(fp, "P6\n# bench page\n%d %d\n255\n", width, height);
    return n > 0 ? 0 : -1;
}

int LoadPpmPages(const char* path, std::vector<LoadedPage>& pages, size_t maxPages) {
    FilePtr fp(std::fopen(path, "rb"));
    if (!fp) return -1;
    for (;;) {
        if (maxPages != 0 && pages.size() >= maxPages) return 0;
        PpmPage header;
        int status = ReadPpmPageHeader(fp.get(), header);
        if (status == 1) return pages.empty() ? -1 : 0;
        if (status != 0) return -1;
        LoadedPage page;
        page.width = header.width;
        page.height = header.height;
        size_t bytes = static_cast<size_t>(header.width) * 3 * static_cast<size_t>(header.height);
        page.rgb.resize(bytes);
        if (std::fread(page.rgb.data(), 1, bytes, fp.get()) != bytes) return -1;
        pages.push_back(std::move(page));
    }
}
