// JobSettings: where a job's settings come from. Each later step overrides the earlier ones,
// and every value is checked against the model's function list:
//
//   StartFromModel    the model's stored settings
//   ApplyDefaults     the queue's (printer's) defaults, by PPD option name
//   ApplyJobOptions   the job's options and IPP attributes: PPD and IPP names, page-ranges;
//                     a value the model does not offer is replaced by the value already
//                     selected (the default) with a warning, or refused when the job asks
//                     for fidelity (unsupported_values.h)
//   ApplyZeroMargins  a media-col without margins: the borderless paper of that size
//   PaperOf, PlanCopies (print_plan.h)  the paper and how the copies are made
//
// The CUPS filter and the printer application both build a job's settings with these.
#ifndef ZQDRIVER_JOB_SETTINGS_H
#define ZQDRIVER_JOB_SETTINGS_H

#include <map>
#include <string>
#include <vector>

#include "model.h"
#include "option_map.h"
#include "print_plan.h"
#include "settings_table.h"
#include "unsupported_values.h"

namespace zqdriver {

struct JobSettings {
    SettingsTable table;                // what the per-job settings file holds
    PageRange pages;                    // page-ranges (one range)
    std::vector<std::string> warnings;  // one line per value replaced by the default
};

void StartFromModel(const ModelInfo& model, JobSettings* out);

// The queue's defaults ("PageSize" -> "A5"), for the options a queue shows. 0, or -1 with
// *error "The queue's default <name>=<value>: <reason>".
int ApplyDefaults(const ModelInfo& model, const std::map<std::string, std::string>& defaults,
                  JobSettings* out, std::string* error);

// The job's options in ApplyOptions's order. "ipp-attribute-fidelity=true" among them
// makes the fidelity Refuse. A replaced value adds "<name>=<value>: <reason>; <used> is
// used instead" to out->warnings. 0, or -1 with *error "<name>=<value>: <reason>" for every
// value refused (joined by "; ").
int ApplyJobOptions(const ModelInfo& model, const OptionList& options, Fidelity fidelity,
                    JobSettings* out, std::string* error);

// A job whose media-col has no margins (or whose paper is named "<size>.Fullbleed") gets the
// borderless paper of the selected size, where the model has one; otherwise the paper stays,
// with its margins, and false is returned: the client is told so (NoBorderlessNotice).
bool ApplyZeroMargins(const ModelInfo& model, JobSettings* out);

// The selected paper, or nullptr when the model has no raster size for it.
const PaperSize* PaperOf(const ModelInfo& model, const JobSettings& settings);

// "page-ranges" text ("2-3", "5", "1-3,7": the first range only) into a range. False when
// it holds no range.
bool ParsePageRange(const std::string& text, PageRange* out);

}  // namespace zqdriver

#endif  // ZQDRIVER_JOB_SETTINGS_H
