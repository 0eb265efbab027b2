// Image documents (PNG, JPEG) as PAPPL filters of the application's own. PAPPL 1.3.1's image
// filters fail in two ways: its PNG reader goes back to reading a damaged file for ever after
// a read error, and its JPEG reader opens the job's file without looking, while its job
// dispatch can start a job before the document is there. Here the document is read with the
// application's image reader (image_page.h), bounded, and a job without a readable document
// ends with a reason; PAPPL's image routine (papplJobFilterImage) then starts the driver's
// raster callbacks, which place the image on the paper themselves. The image is decoded once:
// the filter lends it to the raster job that PAPPL starts on the filter's own thread, and
// hands PAPPL one white pixel in its place (the raster job leaves PAPPL's lines unused).
#ifndef NORVANE_APP_IMAGE_JOB_H
#define NORVANE_APP_IMAGE_JOB_H

#include "job/image_page.h"

#include <pappl/pappl.h>

// The destination format that the drivers name as theirs. PAPPL looks for a filter from
// the document's format to the driver's format before the one to image/pwg-raster, so a
// filter registered to this format takes the place of PAPPL's own; it must not be
// image/pwg-raster. PDF is printed by the application and never sent as it is.
extern const char kDriverFormat[];

// PAPPL filter callback for image/png and image/jpeg.
bool PrintImageJob(pappl_job_t* job, pappl_device_t* device, void* data);

// Takes the image that the image filter running on this thread has decoded; false when it
// has none to give (not inside an image filter, or already taken).
bool TakeFilteredImage(DecodedImage* out);

#endif  // NORVANE_APP_IMAGE_JOB_H
