// The option mapping: CUPS/PPD and IPP job and queue options to settings rows and value
// names, each checked against the model's function list. The same names are used by the
// PPD generator and the printer application, so all three agree.
#ifndef ZQDRIVER_OPTION_MAP_H
#define ZQDRIVER_OPTION_MAP_H

#include <string>
#include <utility>
#include <vector>

#include "model.h"
#include "settings_table.h"

namespace zqdriver {

// The options a queue exposes, each bound to one settings row.
struct ExposedOption {
    const char* ppdName;    // "PageSize", "MediaType", "InputSlot", "cupsPrintQuality",
                            // "ColorModel", "Duplex", "Collate", "ZQSkipBlank"
    const char* ippName;    // "media", "media-type", "media-source", "print-quality",
                            // "print-color-mode", "sides", "multiple-document-handling",
                            // "zq-skip-blank"
    int row;                // settings row
    const char* text;       // UI text of the option
};
const std::vector<ExposedOption>& ExposedOptions();

// One choice of an exposed option.
struct Choice {
    std::string valueName;  // settings value name: "DuplexNoTumble"
    std::string ppd;        // PPD choice keyword: "DuplexNoTumble"
    std::string ipp;        // IPP keyword: "two-sided-long-edge" (print-quality: "3".."5")
    std::string text;       // UI text, from the settings table's descriptions
};
// The choices of an exposed option that the model allows, in table order.
std::vector<Choice> ChoicesOf(const ModelInfo& model, const ExposedOption& option);

using OptionList = std::vector<std::pair<std::string, std::string>>;

// True for the IPP names of the options (and "copies", "collate"), which ApplyOptions applies
// before the PPD names.
bool IsIppOptionName(const std::string& name);

enum class OptionResult { Applied, Ignored, Refused };

// Applies one option (PPD or IPP name) to the job's table. Ignored: the name is not a
// printer option (or a value that means "no preference", such as "auto" for media-source).
// Refused: *error holds "<name>=<value>: <reason>" (not allowed by the model, unknown value,
// out of range).
OptionResult ApplyOption(const ModelInfo& model, SettingsTable* job, const std::string& name,
                         const std::string& value, std::string* error);

// Applies a list in order; IPP names first, then PPD names, so that a PPD choice that CUPS
// derived from an IPP attribute and the attribute itself cannot disagree in the outcome.
// Returns 0, or -1 at the first refused option (*error as above).
int ApplyOptions(const ModelInfo& model, SettingsTable* job, const OptionList& options,
                 std::string* error);

}  // namespace zqdriver

#endif  // ZQDRIVER_OPTION_MAP_H
