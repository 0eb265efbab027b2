// zqdriver: the driver library shared by the CUPS filter and the printer application.
//
//   settings_table     SettingsTable: an own copy of the 22 settings rows; function list reader
//   device_id          ModelDeviceId, DeviceIdMatches: a model's IEEE 1284 device ID
//   model              ModelInfo, LoadModel: a model's allowed values, defaults and papers
//   option_map         CUPS/PPD and IPP options -> settings rows and value names, checked
//   job_settings       JobSettings: where a job's settings come from (stored < defaults < job)
//   unsupported_values the one answer to values not offered: refused with fidelity, else
//                      replaced by the default with a notice
//   job_settings_file  JobSettingsFile: the per-job settings file, removed with the object
//   tool_paths         ToolPaths: install root, pwgfilter and gs fixed at build time
//   child_process      ChildProcess: an owned child, killed and reaped with the object
//   pwgfilter_process  StartPwgfilter, PpmHeader, WriteCollatedCopies
//   page_relay         RelayPages: gs's pipe -> pwgfilter's, holding about a page between them
//   page_placement     PagePlacement: a page's size and resolution onto the paper's raster
//   print_plan         PageRange, CopyPlan: the pages a job prints and how copies are made
//   render_pipeline    RenderPipeline: gs -> pwgfilter for one PDF or PostScript job
//   render_damage      DamageWatch: the pages the renderer could not draw whole
#ifndef ZQDRIVER_H
#define ZQDRIVER_H

#include "child_process.h"
#include "device_id.h"
#include "job_settings.h"
#include "job_settings_file.h"
#include "model.h"
#include "option_map.h"
#include "page_placement.h"
#include "page_relay.h"
#include "print_plan.h"
#include "pwgfilter_process.h"
#include "render_damage.h"
#include "render_pipeline.h"
#include "settings_table.h"
#include "tool_paths.h"
#include "unsupported_values.h"

#endif  // ZQDRIVER_H
