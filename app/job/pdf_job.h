// PDF jobs: the driver's render pipeline (Ghostscript into pwgfilter) with the job's own
// settings, its output to the printer's device.
#ifndef NORVANE_APP_PDF_JOB_H
#define NORVANE_APP_PDF_JOB_H

#include <pappl/pappl.h>

// PAPPL filter callback for application/pdf; data is the ModelDrivers.
bool PrintPdfJob(pappl_job_t* job, pappl_device_t* device, void* data);

#endif  // NORVANE_APP_PDF_JOB_H
