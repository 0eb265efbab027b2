// A raster job's pages: checked, converted, placed on the paper, written to pwgfilter.
#include "job/raster_job_steps.h"

#include "job/image_job.h"
#include "job/raster_line.h"

#include <unistd.h>

#include <cstring>

namespace {

const char kFilterStopped[] = "pwgfilter stopped reading the pages.";

std::string PixelsText(unsigned width, unsigned height)
{
    return std::to_string(width) + "x" + std::to_string(height) + " pixels";
}

}  // namespace

bool RasterJob::StartPage(const cups_page_header2_t& header, unsigned page)
{
    if (failed_)
        return false;
    // Every page's lines are read, those of a page left out too: a page too large for any
    // paper is refused before it is read, whether it prints or not.
    if (!CheckPageSize(header))
        return false;
    skipping_ = !range_.Holds(page);  // pages count from 1
    if (skipping_) {
        ++skipped_;
        return true;
    }
    if (!CheckPixelFormat(header))
        return false;
    if (isImage_)
        return WriteImagePage();
    in_.assign(static_cast<size_t>(inWidth_) * 3, 0xff);
    // A page whose orientation is not the paper's is held whole and turned to it (a raster
    // page follows no orientation-requested: it comes laid out for the paper).
    const zqdriver::PaperArea area = Area();
    turns_ = header.HWResolution[0] && header.HWResolution[1]
                 ? zqdriver::QuarterTurns(zqdriver::Orientation::Auto,
                                          header.cupsWidth / double(header.HWResolution[0]),
                                          header.cupsHeight / double(header.HWResolution[1]),
                                          area.width, area.height)
                 : 0;
    return turns_ != 0 ? BeginTurnedPage(header, page) : BeginPlacedPage(header, page);
}

bool RasterJob::CheckPageSize(const cups_page_header2_t& header)
{
    if (header.cupsWidth > kMaxRasterSide || header.cupsHeight > kMaxRasterSide)
        return Fail("The raster page is too large: " +
                    PixelsText(header.cupsWidth, header.cupsHeight) + " (at most " +
                    std::to_string(kMaxRasterSide) + " on a side).");
    return true;
}

bool RasterJob::CheckPixelFormat(const cups_page_header2_t& header)
{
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
    return true;
}

// A page to turn is held in colour, converted line by line as its lines come.
bool RasterJob::BeginTurnedPage(const cups_page_header2_t& header, unsigned page)
{
    const unsigned long long pixels =
        static_cast<unsigned long long>(header.cupsWidth) * header.cupsHeight;
    if (pixels > kMaxImagePixels)
        return Fail("Unsupported raster: page " + std::to_string(page) + " has " +
                    PixelsText(header.cupsWidth, header.cupsHeight) + ".");
    image_.width = header.cupsWidth;
    image_.height = header.cupsHeight;
    image_.xDpi = header.HWResolution[0];
    image_.yDpi = header.HWResolution[1];
    image_.rgb.assign(static_cast<size_t>(pixels) * 3, 0xff);
    return true;
}

// A page at another resolution than the printer's is scaled to the paper's raster.
bool RasterJob::BeginPlacedPage(const cups_page_header2_t& header, unsigned page)
{
    if (!placement_.Set(header.cupsWidth, header.cupsHeight, header.HWResolution[0],
                        header.HWResolution[1], Area(), scaling_))
        return Fail("Unsupported raster: page " + std::to_string(page) + " has a size or "
                    "resolution of 0 (" + PixelsText(header.cupsWidth, header.cupsHeight) +
                    ", " + std::to_string(header.HWResolution[0]) + "x" +
                    std::to_string(header.HWResolution[1]) + " dpi).");
    return WritePageHeader();
}

bool RasterJob::WritePageHeader()
{
    rows_ = 0;
    const std::string ppm = zqdriver::PpmHeader(static_cast<int>(width_),
                                                static_cast<int>(height_), gray_);
    if (!WriteAll(ppmFd_, ppm.data(), ppm.size()))
        return Fail(kFilterStopped);
    return true;
}

// White rows, up to the paper's end.
bool RasterJob::WriteRows(unsigned count)
{
    for (; count > 0 && rows_ < height_; --count, ++rows_)
        if (!WriteAll(ppmFd_, white_.data(), LineBytes()))
            return Fail(kFilterStopped);
    return true;
}

// A row of the paper repeated up to paper row `end`.
bool RasterJob::WritePlacedRow(const unsigned char* row, unsigned end)
{
    for (; rows_ < end; ++rows_)
        if (!WriteAll(ppmFd_, row, LineBytes()))
            return Fail(kFilterStopped);
    return true;
}

// The page of an image (or of a turned raster page), placed on the paper row by row.
bool RasterJob::WriteImagePage()
{
    if (!WritePageHeader())
        return false;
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
        if (!WritePlacedRow(row, end))
            return false;
    }
    return true;
}

bool RasterJob::WriteLine(unsigned y, const unsigned char* line)
{
    if (failed_ || papplJobIsCanceled(job_))
        return false;
    if (skipping_ || isImage_)
        return true;
    return turns_ != 0 ? KeepTurnedLine(y, line) : PlaceLine(y, line);
}

// A line of a page to turn, kept for the turn at the end of the page.
bool RasterJob::KeepTurnedLine(unsigned y, const unsigned char* line)
{
    if (y < image_.height &&
        !ConvertRasterLine(line, inWidth_, inBits_, inSpace_,
                           image_.rgb.data() + static_cast<size_t>(y) * image_.width * 3,
                           inWidth_))
        return Fail("Unsupported raster colour space.");
    return true;
}

// The paper rows an input line covers; rows above it are white, rows already written (or
// below the paper) are cut.
bool RasterJob::PlaceLine(unsigned y, const unsigned char* line)
{
    const unsigned begin = placement_.RowBegin(y), end = placement_.RowBegin(y + 1);
    if (begin > rows_ && !WriteRows(begin - rows_))
        return false;
    if (end <= rows_)
        return true;
    if (!ConvertRasterLine(line, inWidth_, inBits_, inSpace_, in_.data(), inWidth_, gray_))
        return Fail("Unsupported raster colour space.");
    placement_.PlaceRow(in_.data(), line_.data(), gray_ ? 1 : 3);
    return WritePlacedRow(line_.data(), end);
}

bool RasterJob::EndPage()
{
    if (failed_)
        return false;
    if (skipping_)
        return true;
    if (turns_ != 0) {
        TurnImage(turns_, &image_);
        if (!placement_.Set(image_.width, image_.height, image_.xDpi, image_.yDpi, Area(),
                            scaling_) ||
            !WriteImagePage())
            return failed_ ? false : Fail("Unsupported raster: a page of size 0.");
    }
    if (!WriteRows(height_ - rows_))
        return false;
    ++pages_;
    // Two-sided, every copy of an image gets a sheet of its own: a white back side.
    if (isImage_ && setup_.sidesPerSheet == 2 && pages_ < imageCopies_)
        return AddBlankBackSide();
    return true;
}

bool RasterJob::AddBlankBackSide()
{
    return WritePageHeader() && WriteRows(height_);
}
