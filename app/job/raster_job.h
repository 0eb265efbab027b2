// Raster jobs (PWG Raster, Apple raster, and the images PAPPL decodes): the pages PAPPL
// delivers line by line become pages of exactly the paper's raster size (cropped or padded
// with white), binary PPM for RGB raster and binary PGM for gray raster and for every page
// of a monochrome job, on the standard input of one pwgfilter run with the job's own
// settings file; its output goes to the printer's device.
#ifndef NORVANE_APP_RASTER_JOB_H
#define NORVANE_APP_RASTER_JOB_H

#include <pappl/pappl.h>

bool RasterStartJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
bool RasterStartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                     unsigned page);
bool RasterWriteLine(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                     unsigned y, const unsigned char* line);
bool RasterEndPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                   unsigned page);
bool RasterEndJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
// Ends the raster job as a cancel does (pwgfilter stopped, the printer job closed), for a
// document that cannot go on; the caller reports why.
void RasterCancelJob(pappl_job_t* job);

#endif  // NORVANE_APP_RASTER_JOB_H
