// A raster document read page by page from its spool file into the driver's raster job.
#include "job/raster_file.h"

#include "job/job_output.h"
#include "job/raster_job.h"

#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Reads a raster document from its spool file and plays the part of PAPPL's raster reader: start
// the job, then start, lines and end for each page, then end the job. The state between these
// calls hangs on the PAPPL job, so once RasterStartJob has succeeded, exactly one of RasterEndJob
// and RasterCancelJob must follow to release it. How the last page ended decides which one.
struct FileCloser {
    void operator()(const int* fd) const { close(*fd); delete fd; }
};
struct RasterCloser {
    void operator()(cups_raster_t* ras) const { cupsRasterClose(ras); }
};
struct OptionsDeleter {
    void operator()(pappl_pr_options_t* options) const { papplJobDeletePrintOptions(options); }
};

// kCut means that the data ran out inside the page and nobody has reported it yet; kStopped means
// a cancel or a callback that refused to go on.
enum class PageEnd { kWhole, kCut, kStopped };

// Hands one page's lines to the raster job; stops at a cancel and at the end of the data.
PageEnd SendPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                 cups_raster_t* ras, unsigned page)
{
    // The caller must have copied the page's header into the options, as RasterStartPage reads it
    // there too.
    const cups_page_header2_t& header = options->header;
    if (!RasterStartPage(job, options, device, page))
        return PageEnd::kStopped;  // reported (a page too large is refused before any line)
    std::vector<unsigned char> line(header.cupsBytesPerLine);
    for (unsigned y = 0; y < header.cupsHeight; ++y) {
        if (papplJobIsCanceled(job))
            return PageEnd::kStopped;
        if (cupsRasterReadPixels(ras, line.data(), header.cupsBytesPerLine) !=
            header.cupsBytesPerLine)
            return PageEnd::kCut;
        if (!RasterWriteLine(job, options, device, y, line.data()))
            return PageEnd::kStopped;
    }
    return RasterEndPage(job, options, device, page) ? PageEnd::kWhole : PageEnd::kStopped;
}

}  // namespace

bool PrintRasterFile(pappl_job_t* job, pappl_device_t* device, void*)
{
    const char* path = papplJobGetFilename(job);
    if (!path) {
        ReportJobError(job, "The job has no document.");
        return false;
    }
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ReportJobError(job, std::string("Cannot open the document: ") + path);
        return false;
    }
    const std::unique_ptr<int, FileCloser> file(new int(fd));
    // Closing a CUPS raster stream leaves its descriptor open, hence the separate owner above.
    // Declared second, the stream is closed before the file.
    const std::unique_ptr<cups_raster_t, RasterCloser> ras(cupsRasterOpen(fd, CUPS_RASTER_READ));
    cups_page_header2_t header;
    if (!ras || !cupsRasterReadHeader2(ras.get(), &header)) {
        ReportJobError(job, "The document holds no raster page.");
        return false;
    }
    // Zero means that the document does not tell its page count; the job's own number then stays
    // as it is.
    if (header.cupsInteger[CUPS_RASTER_PWG_TotalPageCount] > 0)
        papplJobSetImpressions(job, static_cast<int>(header.cupsInteger[CUPS_RASTER_PWG_TotalPageCount]));
    // More than 8 bits per pixel is taken as colour: 24-bit pages are, 8-bit gray ones are not.
    const std::unique_ptr<pappl_pr_options_t, OptionsDeleter> options(papplJobCreatePrintOptions(
        job, static_cast<unsigned>(papplJobGetImpressions(job)), header.cupsBitsPerPixel > 8));
    if (!options) {
        ReportJobError(job, "Cannot read the job's options.");
        return false;
    }
    // A failed start attaches no state to the job, so there is nothing to end or cancel here.
    if (!RasterStartJob(job, options.get(), device))
        return false;  // reported
    unsigned page = 0;
    PageEnd end = PageEnd::kWhole;
    // The first header was read before the job started, so the loop handles a page first and reads
    // the next header afterwards.
    do {
        if (papplJobIsCanceled(job))
            break;
        ++page;
        options->header = header;
        // Counts the page for one copy; RasterEndJob adds the rest. 3 pages in 2 copies: 3 here
        // and 3 * (2 - 1) there make 6.
        papplJobSetImpressionsCompleted(job, 1);
        end = SendPage(job, options.get(), device, ras.get(), page);
    } while (end == PageEnd::kWhole && cupsRasterReadHeader2(ras.get(), &header));
    // Cancelling stops pwgfilter. RasterEndJob would instead close its input as if the document
    // were complete.
    if (end == PageEnd::kCut) {
        ReportJobError(job, "The document ends inside page " + std::to_string(page) + ".");
        RasterCancelJob(job);
        return false;
    }
    // Also called after a stop, as it waits for pwgfilter and frees the job's state.
    const bool ended = RasterEndJob(job, options.get(), device);
    return ended && end == PageEnd::kWhole;
}
