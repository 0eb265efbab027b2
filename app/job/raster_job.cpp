// Raster jobs: PAPPL's raster lines -> PPM pages -> one pwgfilter run -> the device. The
// job's start and end, and PAPPL's raster callbacks (the steps: raster_job_steps.h).
#include "job/raster_job.h"

#include "app_system.h"
#include "job/image_job.h"
#include "job/raster_job_steps.h"

#include <unistd.h>

#include <cstring>

namespace {

bool HasFormat(pappl_job_t* job, const char* a, const char* b)
{
    const char* format = papplJobGetFormat(job);
    return format && (strcmp(format, a) == 0 || strcmp(format, b) == 0);
}

RasterJob* StateOf(pappl_job_t* job)
{
    return static_cast<RasterJob*>(papplJobGetData(job));
}

}  // namespace

RasterJob::~RasterJob()
{
    if (ppmFd_ >= 0)
        close(ppmFd_);
    filter_.Signal(SIGTERM);
    filter_.Wait();
    if (collator_.joinable())
        collator_.join();
    output_.Finish();
}

bool RasterJob::Fail(const std::string& message)
{
    failed_ = true;
    ReportJobError(job_, message);
    return false;
}

bool RasterJob::Start(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device)
{
    job_ = job;
    turn_ = std::make_unique<PrinterTurn>(job);
    if (!turn_->Held() || turn_->Repeated())
        return false;  // cancelled while waiting, or started a second time (reported)
    if (!PrepareSettings(options) || !StartOutput(device) || !StartFilter())
        return false;
    ReadDocumentKind();
    if (isImage_ && !PrepareImage(options->copies))
        return false;
    PreparePaper();
    return true;
}

// The job's settings from its options, written to the settings file pwgfilter reads.
bool RasterJob::PrepareSettings(pappl_pr_options_t* options)
{
    driver_ = ModelOf(papplJobGetPrinter(job_));
    if (!driver_)
        return Fail("The printer has no model.");
    std::string error;
    if (PrepareJob(driver_->model, job_, *options, &setup_, &error) != 0)
        return Fail(error);
    if (tmp_.Create(StateDirectory() + "/spool", &error) != 0)
        return Fail(error);
    copyPlan_ = zqdriver::PlanCopies(setup_.table);
    if (settings_.Write(zqdriver::FilterSettings(setup_.table, copyPlan_), driver_->model.name,
                        tmp_.Path(), &error) != 0)
        return Fail(error);
    return true;
}

// The printer job's way to the device; a cancel there stops pwgfilter.
bool RasterJob::StartOutput(pappl_device_t* device)
{
    std::string error;
    if (output_.Start(job_, device, [this] {
            cancelled_ = 1;
            filter_.Signal(SIGTERM);
        }, &error) != 0)
        return Fail(error);
    return true;
}

// Collated and two-sided uncollated copies repeat the finished printer job (whole or sheet
// by sheet) in a collator between pwgfilter and the device; pwgfilter makes one-sided
// uncollated ones.
int RasterJob::StartCollator()
{
    if (!copyPlan_.RepeatsOutput())
        return output_.JobFd();
    int fds[2];
    if (zqdriver::MakePipe(fds) != 0)
        return -1;
    const int collatorIn = fds[0];
    const int out = output_.JobFd();
    const std::string tmp = tmp_.Path();
    collator_ = std::thread([this, collatorIn, out, tmp] {
        collatedPages_ = zqdriver::WriteCollatedCopies(
            collatorIn, out, copyPlan_.copies, copyPlan_.sidesPerSheet, tmp, &collatorError_,
            &cancelled_, copyPlan_.method == zqdriver::CopyMethod::BySheet);
        close(collatorIn);
        output_.CloseJobFd();
    });
    return fds[1];
}

// The one pwgfilter run of the job, reading the pages from ppmFd_.
bool RasterJob::StartFilter()
{
    const int filterOut = StartCollator();
    if (filterOut < 0)
        return Fail("cannot make a pipe");
    int ppm[2];
    if (zqdriver::MakePipe(ppm) != 0) {
        if (filterOut != output_.JobFd())
            close(filterOut);
        return Fail("cannot make a pipe");
    }
    zqdriver::PwgfilterJob run;
    run.paperInfoPath = driver_->model.paperInfoPath;
    run.settingsPath = settings_.Path();
    run.owner = papplJobGetUsername(job_) ? papplJobGetUsername(job_) : "";
    run.title = papplJobGetName(job_) ? papplJobGetName(job_) : "";
    run.tmpDir = tmp_.Path();
    run.inputFd = ppm[0];
    run.outputFd = filterOut;
    run.errorFd = output_.MessageFd();
    std::string error;
    const int started = zqdriver::StartPwgfilter(LoadModelDrivers().tools, run, &filter_, &error);
    close(ppm[0]);
    ppmFd_ = ppm[1];
    if (filterOut != output_.JobFd())
        close(filterOut);
    else
        output_.CloseJobFd();
    output_.CloseMessageFd();
    if (started != 0)
        return Fail(error);
    return true;
}

void RasterJob::ReadDocumentKind()
{
    // PAPPL 1.3.1 delivers every page of a raster document whatever page-ranges says (its
    // image filters print the one image per copy and are left alone).
    if (HasFormat(job_, "image/pwg-raster", "image/urf"))
        range_ = setup_.pages;
    scaling_ = JobScaling(job_);
    // PAPPL places JPEG and PNG itself, neither turned nor scaled as asked: the pages are
    // drawn from the image the application's filter decoded, PAPPL's lines left unused.
    isImage_ = HasFormat(job_, "image/jpeg", "image/png");
}

// The image document, decoded, turned to the paper and placed on it.
bool RasterJob::PrepareImage(int copies)
{
    if (!TakeFilteredImage(&image_)) {
        const char* filename = papplJobGetFilename(job_);
        if (!filename)
            return Fail("The image document is not there (the job was started before it "
                        "arrived).");
        std::string error;
        if (DecodeImage(filename, papplJobGetFormat(job_), &image_, &error) != 0)
            return Fail(error);
    }
    const zqdriver::PaperArea area = Area();
    TurnImage(zqdriver::QuarterTurns(JobOrientation(job_), image_.width / double(image_.xDpi),
                                     image_.height / double(image_.yDpi), area.width,
                                     area.height),
              &image_);
    if (!placement_.Set(image_.width, image_.height, image_.xDpi, image_.yDpi, area, scaling_))
        return Fail("The image has no size.");
    imageCopies_ = copies > 1 ? copies : 1;
    return true;
}

void RasterJob::PreparePaper()
{
    width_ = static_cast<unsigned>(setup_.paper->pixelWidth);
    height_ = static_cast<unsigned>(setup_.paper->pixelHeight);
    grayJob_ = setup_.table.PrintsGray();
    line_.assign(static_cast<size_t>(width_) * 3, 0xff);
    grayLine_.assign(width_, 0xff);
    white_.assign(static_cast<size_t>(width_) * 3, 0xff);
    papplLogJob(job_, PAPPL_LOGLEVEL_INFO, "Printing on %s (%ux%u), %d cop%s, %s.",
                setup_.paper->valueName.c_str(), width_, height_, setup_.copies,
                setup_.copies == 1 ? "y" : "ies", setup_.collate ? "collated" : "uncollated");
}

bool RasterJob::End(bool cancelled)
{
    const int status = StopFilter(cancelled);
    const bool delivered = output_.Finish();
    settings_.Remove();
    if (cancelled) {
        papplLogJob(job_, PAPPL_LOGLEVEL_INFO, "Cancelled; pwgfilter ended with status %d.",
                    status);
        return true;
    }
    if (failed_)
        return false;  // reported
    return Result(status, delivered);
}

// pwgfilter given the end of the pages (or stopped for a cancel) and waited for, with the
// collator; its exit status.
int RasterJob::StopFilter(bool cancelled)
{
    if (cancelled) {
        cancelled_ = 1;
        filter_.Signal(SIGTERM);
    }
    if (ppmFd_ >= 0)
        close(ppmFd_);
    ppmFd_ = -1;
    const int status = filter_.Wait();
    if (collator_.joinable())
        collator_.join();
    return status;
}

bool RasterJob::Result(int filterStatus, bool delivered)
{
    // A job left with no page to print (a range past the end, an empty document) fails.
    std::string none;
    if (pages_ == 0 &&
        zqdriver::CheckPagesPrinted(range_, static_cast<unsigned>(skipped_), &none) != 0)
        return Fail(none);
    if (filterStatus != 0)
        return Fail("pwgfilter failed (status " + std::to_string(filterStatus) + ").");
    if (collatedPages_ < 0)
        return Fail(collatorError_);
    if (!delivered)
        return Fail("The printer did not take the whole job.");
    // PAPPL counted each page it delivered once; pwgfilter printed the pages in the range
    // once per copy.
    papplJobSetImpressionsCompleted(job_, pages_ * (setup_.copies - 1) - skipped_);
    return true;
}

bool RasterStartJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device)
{
    auto state = std::make_unique<RasterJob>();
    if (!state->Start(job, options, device))
        return false;
    papplJobSetData(job, state.release());
    return true;
}

bool RasterStartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*,
                     unsigned page)
{
    RasterJob* state = StateOf(job);
    return state && state->StartPage(options->header, page);
}

bool RasterWriteLine(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned y,
                     const unsigned char* line)
{
    RasterJob* state = StateOf(job);
    return state && state->WriteLine(y, line);
}

bool RasterEndPage(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned)
{
    RasterJob* state = StateOf(job);
    return state && state->EndPage();
}

bool RasterEndJob(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*)
{
    std::unique_ptr<RasterJob> state(StateOf(job));
    papplJobSetData(job, nullptr);
    return state && state->End(papplJobIsCanceled(job));
}

void RasterCancelJob(pappl_job_t* job)
{
    std::unique_ptr<RasterJob> state(StateOf(job));
    papplJobSetData(job, nullptr);
    if (state)
        state->End(true);
}
