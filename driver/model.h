// ModelInfo: what one printer model offers, read from its own files under the install root:
// the function list (allowed values and ranges), the stored settings (the defaults), the
// paper info file (raster size per paper), PaperDimension and ImagingArea (size and
// printable area in points), with PPD and PWG media names for every paper.
#ifndef ZQDRIVER_MODEL_H
#define ZQDRIVER_MODEL_H

#include <string>
#include <vector>

#include "settings_table.h"

namespace zqdriver {

struct PaperSize {
    std::string valueName;     // PageSize value name: "A4", "ZqA4_B"
    std::string description;   // from the settings table: "A4 (Borderless)"
    int pixelWidth = 0;        // raster size at 300 dpi, from the paper info file
    int pixelHeight = 0;
    int widthPt = 0;           // paper size in points, from PaperDimension
    int heightPt = 0;
    int left = 0, bottom = 0, right = 0, top = 0;  // printable area in points (ImagingArea)
    bool borderless = false;   // printable area is the whole paper
    std::string ppdName;       // PPD PageSize choice: "A4", "A4.Fullbleed", "EnvDL", "ZqPhotoL_S"
    std::string pwgName;       // PWG media name: "iso_a4_210x297mm", or a custom_ name
};

struct ModelInfo {
    std::string name;            // model (printer) name: the directory under the root
    std::string functionListPath;
    std::string settingsPath;    // the stored settings file, zq<model>rc
    std::string paperInfoPath;   // <model>.pinf
    SettingsTable table;         // allowed flags and ranges; selections = stored settings
    std::vector<PaperSize> papers;  // allowed PageSize values with a raster size, table order

    // Paper by PageSize value name, PPD choice or PWG name; nullptr when none.
    const PaperSize* FindPaper(const std::string& valueName) const;
    const PaperSize* FindPaperByPpd(const std::string& ppdName) const;
    const PaperSize* FindPaperByPwg(const std::string& pwgName) const;
};

// The paper info file name below <root><model>/inf/ ("%s" is the model name).
inline constexpr char kPaperInfoName[] = "%s.pinf";

// Loads the model's files from root (ending in "/"). Returns 0, or non-zero with a one-line
// reason in *error ("cannot open <path>", "<path>: no raster size for the paper A4", ...).
int LoadModel(const std::string& root, const std::string& model, ModelInfo* out,
              std::string* error);

}  // namespace zqdriver

#endif  // ZQDRIVER_MODEL_H
