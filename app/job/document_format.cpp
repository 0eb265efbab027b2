// Printable document formats and their signatures.
#include "job/document_format.h"

#include <cstring>

const char kRasterFormat[] = "image/pwg-raster";
const char kAutoFormat[] = "application/octet-stream";

namespace {

struct Signature {
    const char* format;
    const char* magic;
    size_t size;
};

// Every format a job may have, with the bytes its documents start with.
const Signature kFormats[] = {
    {"application/pdf", "%PDF", 4},
    {kRasterFormat, "RaS2", 4},
    {"image/urf", "UNIRAST", 8},  // with its terminating zero byte
    {"image/jpeg", "\xff\xd8\xff", 3},
    {"image/png", "\x89PNG\r\n\x1a\n", 8},
};

}  // namespace

bool IsPrintableFormat(const std::string& format)
{
    for (const Signature& known : kFormats)
        if (format == known.format)
            return true;
    return false;
}

std::string RecognizeFormat(const unsigned char* data, size_t size)
{
    for (const Signature& known : kFormats)
        if (size >= known.size && memcmp(data, known.magic, known.size) == 0)
            return known.format;
    return "";
}
