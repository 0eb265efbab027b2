// Raster jobs: PAPPL's raster lines -> PPM pages -> one pwgfilter run -> the device.
#include "job/raster_job.h"

#include "app_system.h"
#include "job/image_job.h"
#include "job/image_page.h"
#include "job/job_options.h"
#include "job/job_output.h"
#include "job/job_temp_dir.h"
#include "model_drivers.h"
#include "pappl_fix/printer_turn.h"

#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Pixels on a side of a raster page: more than any paper of the family at 1200 dpi.
constexpr unsigned kMaxRasterSide = 65535;

class RasterJob {
public:
    ~RasterJob();
    bool Start(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
    bool StartPage(const cups_page_header2_t& header, unsigned page);
    bool WriteLine(unsigned y, const unsigned char* line);
    bool EndPage();
    bool End(bool cancelled);

private:
    bool Fail(const std::string& message);
    bool WriteRows(unsigned count);
    bool WriteImagePage();
    size_t LineBytes() const { return static_cast<size_t>(width_) * (gray_ ? 1 : 3); }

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

RasterJob* StateOf(pappl_job_t* job)
{
    return static_cast<RasterJob*>(papplJobGetData(job));
}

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
    driver_ = ModelOf(papplJobGetPrinter(job));
    if (!driver_)
        return Fail("The printer has no model.");
    std::string error;
    if (PrepareJob(driver_->model, job, *options, &setup_, &error) != 0)
        return Fail(error);
    if (tmp_.Create(StateDirectory() + "/spool", &error) != 0)
        return Fail(error);
    const std::string tmp = tmp_.Path();
    copyPlan_ = zqdriver::PlanCopies(setup_.table);
    if (settings_.Write(zqdriver::FilterSettings(setup_.table, copyPlan_), driver_->model.name,
                        tmp, &error) != 0)
        return Fail(error);
    if (output_.Start(job, device, [this] {
            cancelled_ = 1;
            filter_.Signal(SIGTERM);
        }, &error) != 0)
        return Fail(error);

    // Collated and two-sided uncollated copies repeat the finished printer job (whole or
    // sheet by sheet); pwgfilter makes one-sided uncollated ones.
    int filterOut = output_.JobFd();
    int collatorIn = -1;
    if (copyPlan_.RepeatsOutput()) {
        int fds[2];
        if (zqdriver::MakePipe(fds) != 0)
            return Fail("cannot make a pipe");
        collatorIn = fds[0];
        filterOut = fds[1];
        const int out = output_.JobFd();
        collator_ = std::thread([this, collatorIn, out, tmp] {
            collatedPages_ = zqdriver::WriteCollatedCopies(
                collatorIn, out, copyPlan_.copies, copyPlan_.sidesPerSheet, tmp, &collatorError_,
                &cancelled_, copyPlan_.method == zqdriver::CopyMethod::BySheet);
            close(collatorIn);
            output_.CloseJobFd();
        });
    }

    int ppm[2];
    if (zqdriver::MakePipe(ppm) != 0) {
        if (filterOut != output_.JobFd())
            close(filterOut);
        return Fail("cannot make a pipe");
    }
    zqdriver::PwgfilterJob run;
    run.paperInfoPath = driver_->model.paperInfoPath;
    run.settingsPath = settings_.Path();
    run.owner = papplJobGetUsername(job) ? papplJobGetUsername(job) : "";
    run.title = papplJobGetName(job) ? papplJobGetName(job) : "";
    run.tmpDir = tmp;
    run.inputFd = ppm[0];
    run.outputFd = filterOut;
    run.errorFd = output_.MessageFd();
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

    // PAPPL 1.3.1 delivers every page of a raster document whatever page-ranges says (its
    // image filters print the one image per copy and are left alone).
    const char* format = papplJobGetFormat(job);
    if (format && (strcmp(format, "image/pwg-raster") == 0 || strcmp(format, "image/urf") == 0)) {
        range_ = setup_.pages;
    }
    scaling_ = JobScaling(job);
    // PAPPL places JPEG and PNG itself, neither turned nor scaled as asked: the pages are
    // drawn from the image the application's filter decoded, PAPPL's lines left unused.
    if (format && (strcmp(format, "image/jpeg") == 0 || strcmp(format, "image/png") == 0)) {
        if (!TakeFilteredImage(&image_)) {
            const char* filename = papplJobGetFilename(job);
            if (!filename)
                return Fail("The image document is not there (the job was started before it "
                            "arrived).");
            if (DecodeImage(filename, format, &image_, &error) != 0)
                return Fail(error);
        }
        const zqdriver::PaperArea area = zqdriver::AreaOf(*setup_.paper, zqdriver::kPrinterDpi);
        TurnImage(zqdriver::QuarterTurns(JobOrientation(job),
                                         image_.width / double(image_.xDpi),
                                         image_.height / double(image_.yDpi), area.width,
                                         area.height),
                  &image_);
        if (!placement_.Set(image_.width, image_.height, image_.xDpi, image_.yDpi, area, scaling_))
            return Fail("The image has no size.");
        isImage_ = true;
        imageCopies_ = options->copies > 1 ? options->copies : 1;
    }
    width_ = static_cast<unsigned>(setup_.paper->pixelWidth);
    height_ = static_cast<unsigned>(setup_.paper->pixelHeight);
    grayJob_ = setup_.table.PrintsGray();
    line_.assign(static_cast<size_t>(width_) * 3, 0xff);
    grayLine_.assign(width_, 0xff);
    white_.assign(static_cast<size_t>(width_) * 3, 0xff);
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Printing on %s (%ux%u), %d cop%s, %s.",
                setup_.paper->valueName.c_str(), width_, height_, setup_.copies,
                setup_.copies == 1 ? "y" : "ies", setup_.collate ? "collated" : "uncollated");
    return true;
}

bool RasterJob::StartPage(const cups_page_header2_t& header, unsigned page)
{
    if (failed_)
        return false;
    // Every page's lines are read, those of a page left out too: a page too large for any
    // paper is refused before it is read, whether it prints or not.
    if (header.cupsWidth > kMaxRasterSide || header.cupsHeight > kMaxRasterSide)
        return Fail("The raster page is too large: " + std::to_string(header.cupsWidth) + "x" +
                    std::to_string(header.cupsHeight) + " pixels (at most " +
                    std::to_string(kMaxRasterSide) + " on a side).");
    // Pages count from 1.
    skipping_ = !range_.Holds(page);
    if (skipping_) {
        ++skipped_;
        return true;
    }
    inWidth_ = header.cupsWidth;
    inBits_ = header.cupsBitsPerPixel;
    inSpace_ = header.cupsColorSpace;
    if (header.cupsBitsPerColor != 8 || (inBits_ != 8 && inBits_ != 24))
        return Fail("Unsupported raster: " + std::to_string(header.cupsBitsPerColor) +
                    " bits per colour, " + std::to_string(inBits_) + " bits per pixel.");
    // A monochrome job's pages go gray, converted here with white kept 255 (pwgfilter's own
    // conversion of RGB would make white paper 254); gray raster goes gray as it came, and
    // pwgfilter expands it for a colour job.
    gray_ = grayJob_ || (inBits_ == 8 && !isImage_);
    if (isImage_)
        return WriteImagePage();
    in_.assign(static_cast<size_t>(inWidth_) * 3, 0xff);
    // A page whose orientation is not the paper's is held whole and turned to it (a raster
    // page follows no orientation-requested: it comes laid out for the paper).
    const zqdriver::PaperArea area = zqdriver::AreaOf(*setup_.paper, zqdriver::kPrinterDpi);
    turns_ = header.HWResolution[0] && header.HWResolution[1]
                 ? zqdriver::QuarterTurns(zqdriver::Orientation::Auto,
                                          header.cupsWidth / double(header.HWResolution[0]),
                                          header.cupsHeight / double(header.HWResolution[1]),
                                          area.width, area.height)
                 : 0;
    if (turns_ != 0) {  // held in colour, converted line by line when written
        const unsigned long long pixels =
            static_cast<unsigned long long>(header.cupsWidth) * header.cupsHeight;
        if (pixels > kMaxImagePixels)
            return Fail("Unsupported raster: page " + std::to_string(page) + " has " +
                        std::to_string(header.cupsWidth) + "x" +
                        std::to_string(header.cupsHeight) + " pixels.");
        image_.width = header.cupsWidth;
        image_.height = header.cupsHeight;
        image_.xDpi = header.HWResolution[0];
        image_.yDpi = header.HWResolution[1];
        image_.rgb.assign(static_cast<size_t>(pixels) * 3, 0xff);
        return true;
    }
    // A page at another resolution than the printer's is scaled to the paper's raster.
    if (!placement_.Set(header.cupsWidth, header.cupsHeight, header.HWResolution[0],
                        header.HWResolution[1], area, scaling_))
        return Fail("Unsupported raster: page " + std::to_string(page) + " has a size or "
                    "resolution of 0 (" + std::to_string(header.cupsWidth) + "x" +
                    std::to_string(header.cupsHeight) + " pixels, " +
                    std::to_string(header.HWResolution[0]) + "x" +
                    std::to_string(header.HWResolution[1]) + " dpi).");
    rows_ = 0;
    const std::string ppm = zqdriver::PpmHeader(static_cast<int>(width_),
                                                static_cast<int>(height_), gray_);
    if (!WriteAll(ppmFd_, ppm.data(), ppm.size()))
        return Fail("pwgfilter stopped reading the pages.");
    return true;
}

bool RasterJob::WriteImagePage()
{
    rows_ = 0;
    const std::string ppm = zqdriver::PpmHeader(static_cast<int>(width_),
                                                static_cast<int>(height_), gray_);
    if (!WriteAll(ppmFd_, ppm.data(), ppm.size()))
        return Fail("pwgfilter stopped reading the pages.");
    for (unsigned y = 0; y < image_.height && rows_ < height_; ++y) {
        const unsigned begin = placement_.RowBegin(y), end = placement_.RowBegin(y + 1);
        if (begin > rows_ && !WriteRows(begin - rows_))
            return false;
        if (end <= rows_)
            continue;
        placement_.PlaceRow(image_.rgb.data() + static_cast<size_t>(y) * image_.width * 3,
                            line_.data());
        const unsigned char* row = line_.data();
        if (gray_) {
            ConvertRasterLine(line_.data(), width_, 24, CUPS_CSPACE_SRGB, grayLine_.data(),
                              width_, true);
            row = grayLine_.data();
        }
        for (; rows_ < end; ++rows_)
            if (!WriteAll(ppmFd_, row, LineBytes()))
                return Fail("pwgfilter stopped reading the pages.");
    }
    return true;
}

bool RasterJob::WriteRows(unsigned count)
{
    for (; count > 0 && rows_ < height_; --count, ++rows_)
        if (!WriteAll(ppmFd_, white_.data(), LineBytes()))
            return Fail("pwgfilter stopped reading the pages.");
    return true;
}

bool RasterJob::WriteLine(unsigned y, const unsigned char* line)
{
    if (failed_ || papplJobIsCanceled(job_))
        return false;
    if (skipping_ || isImage_)
        return true;
    if (turns_ != 0) {  // kept for the turn at the end of the page
        if (y < image_.height &&
            !ConvertRasterLine(line, inWidth_, inBits_, inSpace_,
                               image_.rgb.data() + static_cast<size_t>(y) * image_.width * 3,
                               inWidth_))
            return Fail("Unsupported raster colour space.");
        return true;
    }
    // The paper rows this input row covers; rows above it are white, rows already
    // written (or below the paper) are cut.
    const unsigned begin = placement_.RowBegin(y), end = placement_.RowBegin(y + 1);
    if (begin > rows_ && !WriteRows(begin - rows_))
        return false;
    if (end <= rows_)
        return true;
    if (!ConvertRasterLine(line, inWidth_, inBits_, inSpace_, in_.data(), inWidth_, gray_))
        return Fail("Unsupported raster colour space.");
    placement_.PlaceRow(in_.data(), line_.data(), gray_ ? 1 : 3);
    for (; rows_ < end; ++rows_)
        if (!WriteAll(ppmFd_, line_.data(), LineBytes()))
            return Fail("pwgfilter stopped reading the pages.");
    return true;
}

bool RasterJob::EndPage()
{
    if (failed_)
        return false;
    if (skipping_)
        return true;
    if (turns_ != 0) {
        TurnImage(turns_, &image_);
        if (!placement_.Set(image_.width, image_.height, image_.xDpi, image_.yDpi,
                            zqdriver::AreaOf(*setup_.paper, zqdriver::kPrinterDpi), scaling_) ||
            !WriteImagePage())
            return failed_ ? false : Fail("Unsupported raster: a page of size 0.");
    }
    if (!WriteRows(height_ - rows_))
        return false;
    ++pages_;
    // Two-sided, every copy of an image gets a sheet of its own: a white back side.
    if (isImage_ && setup_.sidesPerSheet == 2 && pages_ < imageCopies_) {
        const std::string ppm = zqdriver::PpmHeader(static_cast<int>(width_),
                                                    static_cast<int>(height_), gray_);
        rows_ = 0;
        if (!WriteAll(ppmFd_, ppm.data(), ppm.size()) || !WriteRows(height_))
            return failed_ ? false : Fail("pwgfilter stopped reading the pages.");
    }
    return true;
}

bool RasterJob::End(bool cancelled)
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
    const bool delivered = output_.Finish();
    settings_.Remove();
    if (cancelled) {
        papplLogJob(job_, PAPPL_LOGLEVEL_INFO, "Cancelled; pwgfilter ended with status %d.",
                    status);
        return true;
    }
    if (failed_)
        return false;  // reported
    // A job left with no page to print (a range past the end, an empty document) fails.
    std::string none;
    if (pages_ == 0 &&
        zqdriver::CheckPagesPrinted(range_, static_cast<unsigned>(skipped_), &none) != 0)
        return Fail(none);
    if (status != 0)
        return Fail("pwgfilter failed (status " + std::to_string(status) + ").");
    if (collatedPages_ < 0)
        return Fail(collatorError_);
    if (!delivered)
        return Fail("The printer did not take the whole job.");
    // PAPPL counted each page it delivered once; pwgfilter printed the pages in the range
    // once per copy.
    papplJobSetImpressionsCompleted(job_, pages_ * (setup_.copies - 1) - skipped_);
    return !failed_;
}

}  // namespace

bool ConvertRasterLine(const unsigned char* in, unsigned width, unsigned bits_per_pixel,
                       cups_cspace_t space, unsigned char* out, unsigned out_width, bool gray)
{
    const unsigned n = width < out_width ? width : out_width;
    const bool rgb = space == CUPS_CSPACE_RGB || space == CUPS_CSPACE_SRGB ||
                     space == CUPS_CSPACE_ADOBERGB;
    if (gray && bits_per_pixel == 24) {
        if (!rgb)
            return false;
        // The luminance weights of pwgfilter's own conversion, rounded: white stays 255 and
        // a gray given as RGB keeps its value.
        for (unsigned x = 0; x < n; ++x) {
            const unsigned char* p = in + 3 * static_cast<size_t>(x);
            out[x] = static_cast<unsigned char>((30u * p[0] + 59u * p[1] + 11u * p[2] + 50u) / 100u);
        }
        memset(out + n, 0xff, out_width - n);
        return true;
    }
    if (gray) {
        if (bits_per_pixel != 8)
            return false;
        const bool black = space == CUPS_CSPACE_K;  // 0 is white
        if (!black && space != CUPS_CSPACE_SW && space != CUPS_CSPACE_W)
            return false;
        if (black) {
            for (unsigned x = 0; x < n; ++x)
                out[x] = static_cast<unsigned char>(255 - in[x]);
        } else {
            memcpy(out, in, n);
        }
        memset(out + n, 0xff, out_width - n);
        return true;
    }
    if (bits_per_pixel == 24) {
        if (!rgb)
            return false;
        memcpy(out, in, static_cast<size_t>(n) * 3);
    } else if (bits_per_pixel == 8) {
        const bool black = space == CUPS_CSPACE_K;  // 0 is white
        if (!black && space != CUPS_CSPACE_SW && space != CUPS_CSPACE_W)
            return false;
        for (unsigned x = 0; x < n; ++x) {
            const unsigned char v = black ? static_cast<unsigned char>(255 - in[x]) : in[x];
            out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = v;
        }
    } else {
        return false;
    }
    memset(out + static_cast<size_t>(n) * 3, 0xff, static_cast<size_t>(out_width - n) * 3);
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
