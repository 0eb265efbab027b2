// Image documents read by the application and handed to PAPPL's image routine.
#include "job/image_job.h"

#include "job/job_output.h"

#include <string>
#include <utility>

// Decodes a PNG or JPEG job into memory, then has PAPPL's image routine start the driver's raster
// callbacks, which can fetch the pixels through TakeFilteredImage. A thread-local pointer links
// the two: it is set just before the routine is called and cleared when PrintImageJob returns. A
// document that cannot be read ends the job with a message before that routine is reached.
const char kDriverFormat[] = "application/pdf";

namespace {

// The image of the filter running on this thread, while PAPPL's image routine runs.
thread_local DecodedImage* t_filteredImage = nullptr;

class ImageLoan {
public:
    explicit ImageLoan(DecodedImage* image) { t_filteredImage = image; }
    ~ImageLoan() { t_filteredImage = nullptr; }
    ImageLoan(const ImageLoan&) = delete;
    ImageLoan& operator=(const ImageLoan&) = delete;
};

}  // namespace

bool TakeFilteredImage(DecodedImage* out)
{
    // An emptied buffer counts as nothing to give, so a second call during the same filter gets
    // false.
    if (!t_filteredImage || t_filteredImage->rgb.empty())
        return false;
    *out = std::move(*t_filteredImage);
    // The move need not leave the source empty, and the check above relies on it.
    t_filteredImage->rgb.clear();
    return true;
}

bool PrintImageJob(pappl_job_t* job, pappl_device_t* device, void*)
{
    const char* format = papplJobGetFormat(job);
    const std::string kind = format && std::string(format) == "image/png" ? "PNG" : "JPEG";
    const char* filename = papplJobGetFilename(job);
    if (!filename || !format) {
        ReportJobError(job, "The " + kind + " document is not there (the job was started "
                            "before it arrived).");
        return false;
    }
    DecodedImage image;
    std::string error;
    if (DecodeImage(filename, format, &image, &error) != 0) {
        ReportJobError(job, "The " + kind + " document cannot be read: " + error + ".");
        papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
        return false;
    }
    // PAPPL's routine takes one resolution for both axes; unequal ones, such as 200 by 100, are
    // passed as 0.
    const int ppi = image.xDpi == image.yDpi ? static_cast<int>(image.xDpi) : 0;
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "%s image of %ux%u pixels, %d ppi.", kind.c_str(),
                image.width, image.height, ppi);
    // A gray image (every pixel with equal components) prints gray in print-color-mode auto.
    bool colour = false;
    for (size_t i = 0; !colour && i + 2 < image.rgb.size(); i += 3)
        colour = image.rgb[i] != image.rgb[i + 1] || image.rgb[i] != image.rgb[i + 2];
    pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 1, colour);
    static const unsigned char kWhitePixel[3] = {255, 255, 255};
    // Declared after image, so it is destroyed first and the thread's pointer never outlives the
    // pixels.
    const ImageLoan loan(&image);
    const bool printed =
        options && papplJobFilterImage(job, device, options, kWhitePixel, 1, 1, 3, ppi, false);
    papplJobDeletePrintOptions(options);
    return printed;
}
