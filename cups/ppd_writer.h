// The PPD of a model, made from the model's own files (see driver/model.h).
#ifndef ZQCUPS_PPD_WRITER_H
#define ZQCUPS_PPD_WRITER_H

#include <string>

#include "model.h"

namespace zqcups {

// The PPD attribute that names the model whose files the CUPS filter uses.
inline constexpr char kModelAttribute[] = "ZQModelName";
// The CUPS filter program named in the PPD.
inline constexpr char kFilterProgram[] = "zqcupsfilter";

// The PPD text of the model: the options that change the printer job, with the model's
// allowed values, its stored settings as defaults, and its papers.
std::string FormatPpd(const zqdriver::ModelInfo& model);

}  // namespace zqcups

#endif  // ZQCUPS_PPD_WRITER_H
