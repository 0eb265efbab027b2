// A job's settings: the model's stored settings with the printer's defaults and the job's
// attributes (as PAPPL combines them) applied through the driver's checked option mapping.
#ifndef NORVANE_APP_JOB_OPTIONS_H
#define NORVANE_APP_JOB_OPTIONS_H

#include <pappl/pappl.h>

#include <string>

#include "zqdriver.h"

struct JobSetup {
    zqdriver::SettingsTable table;            // what the per-job settings file holds
    const zqdriver::PaperSize* paper = nullptr;  // the selected paper (raster size)
    int copies = 1;
    bool collate = true;
    int sidesPerSheet = 1;                    // 2 when the printer prints both sides
    zqdriver::PageRange pages;                // page-ranges (PAPPL takes one range)
};

// The IPP name=value pairs of the options PAPPL made for the job, and the job's
// multiple-document-handling (which PAPPL keeps as a job attribute only).
zqdriver::OptionList JobOptionList(pappl_job_t* job, const pappl_pr_options_t& options);

// PAPPL's print-scaling and orientation-requested as the driver's page placement takes them.
zqdriver::Scaling ScalingOf(pappl_scaling_t scaling);
zqdriver::Orientation OrientationOf(ipp_orient_t orientation);
// The job's orientation-requested; a job that names none has its pages turned to the
// paper's orientation. (PAPPL's print options hold the printer's default, or what its own
// image filter chose for the image it placed.)
zqdriver::Orientation JobOrientation(pappl_job_t* job);
// The job's print-scaling, else the printer's default (for the same reason).
zqdriver::Scaling JobScaling(pappl_job_t* job);

// Fills *out. Returns 0, or -1 with *error naming the refused option and value.
int PrepareJob(const zqdriver::ModelInfo& model, pappl_job_t* job,
               const pappl_pr_options_t& options,
               JobSetup* out, std::string* error);

#endif  // NORVANE_APP_JOB_OPTIONS_H
