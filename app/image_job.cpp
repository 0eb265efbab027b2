// Image documents read by the application and handed to PAPPL's image routine.
#include "image_job.h"

#include "image_page.h"
#include "job_output.h"

#include <string>

const char kDriverFormat[] = "application/pdf";

// The whole image is decoded into memory first, so a file that cannot be decoded fails before any
// page is sent to the device.
bool PrintImageJob(pappl_job_t* job, pappl_device_t* device, void*)
{
    const char* format = papplJobGetFormat(job);
    // Any format but image/png is called JPEG, a null one included; this is wording for messages,
    // and DecodeImage gets the format itself.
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
    // PAPPL takes one resolution for both axes: 300 by 300 gives 300, while 300 by 600 gives 0,
    // unknown.
    const int ppi = image.xDpi == image.yDpi ? static_cast<int>(image.xDpi) : 0;
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "%s image of %ux%u pixels, %d ppi.", kind.c_str(),
                image.width, image.height, ppi);
    // A gray image (every pixel with equal components) prints gray in print-color-mode auto.
    bool colour = false;
    // Stops at the first coloured pixel; a gray image is read to its end. Testing i + 2 keeps all
    // three components in range, also for an empty buffer.
    for (size_t i = 0; !colour && i + 2 < image.rgb.size(); i += 3)
        colour = image.rgb[i] != image.rgb[i + 1] || image.rgb[i] != image.rgb[i + 2];
    pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 1, colour);
    const bool printed =
        options && papplJobFilterImage(job, device, options, image.rgb.data(),
                                       static_cast<int>(image.width),
                                       static_cast<int>(image.height), 3, ppi, false);
    papplJobDeletePrintOptions(options);
    return printed;
}
