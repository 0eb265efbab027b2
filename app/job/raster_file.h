// PWG and Apple raster documents printed from their spool file (PAPPL 1.3.1 prints them only
// while they are uploaded, see pappl_fix/document_upload.h): the pages go through the
// driver's raster callbacks (raster_job.h) as PAPPL would deliver them, and a document that
// ends inside a page ends the job aborted ("The document ends inside page N").
#ifndef NORVANE_APP_RASTER_FILE_H
#define NORVANE_APP_RASTER_FILE_H

#include <pappl/pappl.h>

// PAPPL filter callback for image/pwg-raster and image/urf to the drivers' format.
bool PrintRasterFile(pappl_job_t* job, pappl_device_t* device, void* data);

#endif  // NORVANE_APP_RASTER_FILE_H
