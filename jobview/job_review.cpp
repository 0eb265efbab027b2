/*
 * Runs ReadJob with a handler that turns each decoded page into pictures, so the pages are handled
 * one after another while the job is read. ReviewJob writes the page PNGs during the reading, then
 * builds the summary from the page records and renders the contact sheet last, once it holds its
 * pages. FirstPagesPng makes only the sheet, in memory, and ends the reading as soon as the sheet
 * is full.
 */
#include "job_review.h"

#include <cstdio>

#include "job_words.h"
#include "page_picture.h"

namespace jobview {

namespace {

std::string PagePngName(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "page-%03d.png", number);
    return name;
}

}  // namespace

JobReview ReviewJob(const uint8_t* data, size_t size, const std::string& name,
                      const ReviewOptions& options) {
    JobReview result;
    ContactSheet sheet(options.sheet);
    const bool wantSheet = !options.sheetPath.empty();
    std::vector<uint8_t> turned;
    PageHandler handler;
    if (!options.pngDir.empty() || wantSheet) {
        handler = [&](const PageInfo& page, const std::vector<uint8_t>& raster) {
            const ImageView view = PaperView(page, raster, options.asSent, &turned);
            // After the first picture that fails, no further picture is written, the contact sheet
            // included; the reading and the summary go on.
            if (!options.pngDir.empty() && result.pictureError.empty()) {
                const std::string path = options.pngDir + "/" + PagePngName(page.number);
                if (WritePngFile(path, view, &result.pictureError) == 0) {
                    result.pictures.push_back(path);
                }
            }
            if (wantSheet) sheet.Add(page, view);
            return true;
        };
    }
    ReadOptions read;
    read.binding = options.binding;
    result.status = ReadJob(data, size, read, &result.job, handler, &result.error);
    if (result.job.pjl.bytes > 0) {
        result.summary = DescribeSettings(result.job, name, options.bindingGiven);
        for (const PageInfo& page : result.job.pages) {
            result.summary += "  " + DescribePage(page) + "\n";
        }
        // The end of job is described only for a job read whole; a malformed one ends with the
        // pages read so far.
        if (result.status == kWholeJob) result.summary += DescribeEnd(result.job);
    }
    if (wantSheet && sheet.Pages() > 0 && result.pictureError.empty()) {
        const Image image = sheet.Render();
        if (WritePngFile(options.sheetPath, ViewOf(image), &result.pictureError) == 0) {
            result.pictures.push_back(options.sheetPath);
        }
    }
    return result;
}

int FirstPagesPng(const uint8_t* data, size_t size, const SheetOptions& options,
                  std::vector<uint8_t>* png, std::string* error, Binding binding) {
    ContactSheet sheet(options);
    std::vector<uint8_t> turned;
    JobInfo job;
    ReadOptions read;
    read.binding = binding;
    const int status = ReadJob(
        data, size, read, &job,
        [&](const PageInfo& page, const std::vector<uint8_t>& raster) {
            sheet.Add(page, PaperView(page, raster, false, &turned));
            // With maxPages 0 the sheet is never full and the whole job is read.
            return !sheet.Full();
        },
        error);
    // Success depends on having a page, not on the status: a job that breaks off after page 1
    // still gives a picture.
    if (sheet.Pages() == 0) {
        if (status != kMalformed) *error = "the job has no page";
        return 1;
    }
    const Image image = sheet.Render();
    return EncodePng(ViewOf(image), png, error);
}

}  // namespace jobview
