// PNG documents, read by the application: PAPPL 1.3.1's own PNG filter never ends on a
// damaged file (after a read error it goes back to reading the same file, for ever), so a
// PNG job is decoded here with libpng, bounded by PAPPL's image size limits, and placed on
// the page by PAPPL's image routine (papplJobFilterImage), which prints it through the
// driver's raster callbacks like PAPPL's filter would.
#ifndef NORVANE_APP_PNG_JOB_H
#define NORVANE_APP_PNG_JOB_H

#include <pappl/pappl.h>

// The destination format that the drivers name as theirs. PAPPL looks for a filter from
// the document's format to the driver's format before the one to image/pwg-raster, so a
// filter registered to this format takes the place of PAPPL's own; it must not be
// image/pwg-raster. PDF is printed by the application and never sent as it is.
extern const char kDriverFormat[];

// PAPPL filter callback for image/png.
bool PrintPngJob(pappl_job_t* job, pappl_device_t* device, void* data);

// PAPPL filter callback for image/jpeg: PAPPL 1.3.1's own JPEG filter opens the job's file
// without looking, and a job that PAPPL starts before its document is there (a race of its
// job dispatch under load) has none; here such a job ends with a reason. The image is
// decoded with the application's image reader.
bool PrintJpegJob(pappl_job_t* job, pappl_device_t* device, void* data);

#endif  // NORVANE_APP_PNG_JOB_H
