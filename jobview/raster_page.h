// One PWG Raster page of a printer job: the 1796-byte page header, checked field by field,
// and the compressed lines decoded into the page's raster as sent.
#ifndef ZQ_JOBVIEW_RASTER_PAGE_H
#define ZQ_JOBVIEW_RASTER_PAGE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "job_reader.h"

namespace jobview {

constexpr size_t kPageHeaderBytes = 1796;

// Reads the page header that starts at data[page->offset] (kPageHeaderBytes must be there)
// into *page. 0, or 1 with *error naming the page, the byte in the job and the field.
int ReadPageHeader(const uint8_t* data, uint64_t maxPageBytes, PageInfo* page,
                   std::string* error);

// Where the page's lines may go: up to `limit`, which is the end of the job or the start of
// what follows the raster (the end of job, or the zero bytes of a cancelled job).
struct LineLimit {
    size_t limit = 0;
    bool endOfData = true;   // limit is the end of the job (else the end of job follows)
    bool mayCut = false;     // a cancelled job: the page may end early, even inside a line
};

// Decodes the lines that start at data[*pos] into *raster (height × bytesPerLine bytes,
// white where a cut page sent nothing), moves *pos past them and sets page->linesSent.
// 0, or 1 with *error naming the page, the line and the byte.
int DecodePageLines(const uint8_t* data, const LineLimit& limit, size_t* pos, PageInfo* page,
                    std::vector<uint8_t>* raster, std::string* error);

}  // namespace jobview

#endif  // ZQ_JOBVIEW_RASTER_PAGE_H
