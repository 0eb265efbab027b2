// One job looked at whole: read and checked, summed up in words, and its pictures written
// (one PNG per page, a contact sheet). The command, the virtual printer and the printer
// application all go through here.
#ifndef ZQ_JOBVIEW_JOB_REVIEW_H
#define ZQ_JOBVIEW_JOB_REVIEW_H

#include <cstdint>
#include <string>
#include <vector>

#include "contact_sheet.h"
#include "job_reader.h"

namespace jobview {

struct ReviewOptions {
    Binding binding = Binding::Long;
    bool bindingGiven = false;  // the user named the binding
    bool asSent = false;        // pictures of turned pages as the job carries them
    std::string pngDir;         // one PNG per page here (page-001.png, ...), "" for none
    std::string sheetPath;      // the contact sheet as a PNG file, "" for none
    SheetOptions sheet;
};

struct JobReview {
    int status = kWholeJob;            // kWholeJob or kMalformed from ReadJob
    JobInfo job;
    std::string error;                 // where and why the job is malformed
    std::string summary;               // the job in words: settings, pages read, end of job
    std::vector<std::string> pictures; // the PNG files written
    std::string pictureError;          // a picture that could not be written, else ""
};

// Reads the job, writes the pictures asked for (also of the pages read before a fault).
JobReview ReviewJob(const uint8_t* data, size_t size, const std::string& name,
                      const ReviewOptions& options);

// A contact sheet of the job's first pages as PNG bytes, for a web page; binding is the edge
// a two-sided job is bound on. 0, or 1 with *error when the job is malformed before any page
// or the picture cannot be made.
int FirstPagesPng(const uint8_t* data, size_t size, const SheetOptions& options,
                  std::vector<uint8_t>* png, std::string* error,
                  Binding binding = Binding::Long);

}  // namespace jobview

#endif  // ZQ_JOBVIEW_JOB_REVIEW_H
