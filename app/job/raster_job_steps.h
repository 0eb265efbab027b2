// The steps of a raster job (raster_job.h), shared by the job's start and end
// (raster_job.cpp) and its pages (raster_page.cpp).
//
// Start: the printer's turn, the job's settings, the device output, pwgfilter (and the copy
// collator), the kind of document, the paper. Each page: its size checked, then the
// page-ranges test (a page left out is read and dropped), its pixel format checked, then its
// lines converted and placed on the paper (a page laid out across the paper held whole and
// turned at its end) and written to pwgfilter. The end: pwgfilter and the output waited for,
// then the job's result.
#ifndef NORVANE_APP_RASTER_JOB_STEPS_H
#define NORVANE_APP_RASTER_JOB_STEPS_H

#include "job/image_page.h"
#include "job/job_options.h"
#include "job/job_output.h"
#include "job/job_temp_dir.h"
#include "model_drivers.h"
#include "pappl_fix/printer_turn.h"

#include <pappl/pappl.h>

#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Pixels on a side of a raster page: more than any paper of the family at 1200 dpi.
constexpr unsigned kMaxRasterSide = 65535;

// One raster job, kept as PAPPL's job data from the job's start to its end. Each step
// returns false after reporting why the job fails (Fail), and later steps then do nothing.
class RasterJob {
public:
    ~RasterJob();
    bool Start(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
    bool StartPage(const cups_page_header2_t& header, unsigned page);
    bool WriteLine(unsigned y, const unsigned char* line);
    bool EndPage();
    bool End(bool cancelled);

private:
    // Start, in its steps.
    bool PrepareSettings(pappl_pr_options_t* options);
    bool StartOutput(pappl_device_t* device);
    bool StartFilter();
    int StartCollator();  // the descriptor pwgfilter writes to, or -1
    void ReadDocumentKind();
    bool PrepareImage(int copies);
    void PreparePaper();
    // Each page, in its steps.
    bool CheckPageSize(const cups_page_header2_t& header);
    bool CheckPixelFormat(const cups_page_header2_t& header);
    bool BeginTurnedPage(const cups_page_header2_t& header, unsigned page);
    bool BeginPlacedPage(const cups_page_header2_t& header, unsigned page);
    bool KeepTurnedLine(unsigned y, const unsigned char* line);
    bool PlaceLine(unsigned y, const unsigned char* line);
    bool WritePageHeader();
    bool WriteRows(unsigned count);
    bool WritePlacedRow(const unsigned char* row, unsigned end);
    bool WriteImagePage();
    bool AddBlankBackSide();
    // The end, in its steps.
    int StopFilter(bool cancelled);
    bool Result(int filterStatus, bool delivered);

    bool Fail(const std::string& message);
    size_t LineBytes() const { return static_cast<size_t>(width_) * (gray_ ? 1 : 3); }
    zqdriver::PaperArea Area() const
    {
        return zqdriver::AreaOf(*setup_.paper, zqdriver::kPrinterDpi);
    }

    std::unique_ptr<PrinterTurn> turn_;  // first, so it is given back after everything else
    pappl_job_t* job_ = nullptr;
    const ModelDriver* driver_ = nullptr;
    JobSetup setup_;
    JobTempDir tmp_;  // declared before what it holds, so it goes last
    zqdriver::JobSettingsFile settings_;
    zqdriver::ChildProcess filter_;
    DeviceOutput output_;
    std::thread collator_;
    std::string collatorError_;
    volatile sig_atomic_t cancelled_ = 0;
    long collatedPages_ = 0;
    int ppmFd_ = -1;
    unsigned width_ = 0, height_ = 0;   // the paper's raster size
    unsigned rows_ = 0;                 // rows of the current page written so far
    int pages_ = 0;                     // pages handed to pwgfilter
    zqdriver::PageRange range_;         // page-ranges (one range)
    zqdriver::CopyPlan copyPlan_;
    zqdriver::Scaling scaling_ = zqdriver::Scaling::Auto;
    bool skipping_ = false;             // the current page is outside page-ranges
    int skipped_ = 0;                   // pages left out for page-ranges
    unsigned inWidth_ = 0, inBits_ = 0;
    bool gray_ = false;                 // the current page goes to pwgfilter gray (P5)
    bool grayJob_ = false;              // every page does (a monochrome job)
    cups_cspace_t inSpace_ = CUPS_CSPACE_SRGB;
    zqdriver::PagePlacement placement_;  // the current page on the paper
    DecodedImage image_;                 // an image document, placed by the driver's rule
    bool isImage_ = false;
    int turns_ = 0;                      // quarter turns of the current raster page
    int imageCopies_ = 1;                // PAPPL sends every copy of an image as a page
    std::vector<unsigned char> in_, line_, grayLine_, white_;
    bool failed_ = false;
};

#endif  // NORVANE_APP_RASTER_JOB_STEPS_H
