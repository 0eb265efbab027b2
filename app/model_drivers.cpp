// One PAPPL driver per model: the model's files turned into PAPPL driver data.
#include "model_drivers.h"

#include "job/document_format.h"
#include "job/image_job.h"
#include "job/raster_job.h"
#include "web/web_pages.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

using zqdriver::Choice;
using zqdriver::ModelInfo;
using zqdriver::PaperSize;

// Finds the installed printer models and describes each one to PAPPL as a driver. LoadModelDrivers
// scans the install root once and keeps every usable model in one static object;
// ModelDriverCallback later fills PAPPL's driver data from the model whose name is asked for. That
// data holds plain pointers into the static object's strings, so the loaded models must not be
// changed or dropped while the process runs. Option values pass through one lookup, from table row
// to exposed option to IPP keyword, for both the supported lists and the defaults. ModelOf leads
// from a printer back to its model through the driver data's extension pointer.
const char kSkipBlankAttr[] = "zq-skip-blank";

namespace {

const zqdriver::ExposedOption* OptionOfRow(int row)
{
    for (const auto& option : zqdriver::ExposedOptions())
        if (option.row == row)
            return &option;
    return nullptr;
}

// A row that is not among the exposed options gives an empty list, which the callers treat as an
// option the model does not offer.
std::vector<Choice> ChoicesOfRow(const ModelInfo& model, int row)
{
    const zqdriver::ExposedOption* option = OptionOfRow(row);
    return option ? zqdriver::ChoicesOf(model, *option) : std::vector<Choice>{};
}

// Several settings values may share one IPP keyword, so each keyword is kept once, at its first
// place in the model's order. Choices without a keyword are left out, as they cannot be named over
// IPP.
std::vector<std::string> IppChoices(const ModelInfo& model, int row)
{
    std::vector<std::string> out;
    for (const Choice& choice : ChoicesOfRow(model, row))
        if (!choice.ipp.empty() && std::find(out.begin(), out.end(), choice.ipp) == out.end())
            out.push_back(choice.ipp);
    return out;
}

// Maps the value now selected in the model's table to its keyword. The result is empty when the
// row is not exposed or the value has no keyword, so callers need a fallback.
std::string DefaultIppChoice(const ModelInfo& model, int row)
{
    return IppChoice(model, row, model.table.Selected(row));
}

bool LoadOneModel(const zqdriver::ToolPaths& tools, const std::string& name, ModelDriver* out,
                  std::string* error)
{
    if (zqdriver::LoadModel(tools.installRoot, name, &out->model, error) != 0)
        return false;
    // ModelDriverCallback takes papers.front() as its last resort for the default paper, which
    // relies on this refusal of an empty list.
    if (out->model.papers.empty()) {
        *error = name + ": the model allows no paper with a raster size";
        return false;
    }
    out->name = name;
    out->description = "Norvane " + name;
    // Papers with and without borders can share a PWG name, so a name is added only once. The
    // limit is the size of PAPPL's fixed media array, which the callback fills from this list
    // without a further check.
    for (const PaperSize& paper : out->model.papers)
        if (!paper.pwgName.empty() &&
            std::find(out->media.begin(), out->media.end(), paper.pwgName) == out->media.end() &&
            out->media.size() < PAPPL_MAX_MEDIA)
            out->media.push_back(paper.pwgName);
    // "auto" (the model's automatic tray choice) is a source of its own, so that the
    // "Printing Defaults" web page offers and keeps it.
    out->sources = IppChoices(out->model, zqdriver::kInputSlot);
    out->types = IppChoices(out->model, zqdriver::kMediaType);
    // The callback copies sources into PAPPL's fixed arrays without checking bounds, so the list
    // is cut to their size here; the types below are cut for the same reason.
    if (out->sources.size() > PAPPL_MAX_SOURCE)
        out->sources.resize(PAPPL_MAX_SOURCE);
    if (out->types.size() > PAPPL_MAX_TYPE)
        out->types.resize(PAPPL_MAX_TYPE);
    return true;
}

// Models are the directories below the install root that hold a function list.
std::vector<std::string> FindModels(const std::string& root)
{
    // An install root that cannot be opened gives an empty list, not an error.
    std::vector<std::string> names;
    DIR* dir = opendir(root.c_str());
    if (!dir)
        return names;
    while (const dirent* entry = readdir(dir)) {
        // The name becomes part of a path below, so unsuitable directory names are passed over
        // first.
        const std::string name = entry->d_name;
        if (name.size() >= kNameSize || !IsSafeDirectoryName(name.c_str()))
            continue;
        struct stat st;
        // The root is joined without a separator and so must end in a slash. For a directory "X"
        // the file looked for is X/inf/zqXfunc.
        const std::string func = root + name + "/inf/zq" + name + "func";
        if (stat(func.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            names.push_back(name);
    }
    closedir(dir);
    // readdir returns entries in no set order; sorting keeps the driver list the same from run to
    // run.
    std::sort(names.begin(), names.end());
    return names;
}

// Converts points (72 to the inch) to hundredths of a millimetre (2540 to the inch). Adding 36,
// half the divisor, rounds to the nearest for values from zero up: 842 points give 2138716 / 72 =
// 29704, where plain division would give 29703.
int PointsToHmm(int points)
{
    return (points * 2540 + 36) / 72;
}

// The paper as a PAPPL media record, with its own printable area as margins.
pappl_media_col_t MediaCol(const PaperSize& paper, const std::string& source,
                           const std::string& type)
{
    pappl_media_col_t col{};
    snprintf(col.size_name, sizeof(col.size_name), "%s", paper.pwgName.c_str());
    snprintf(col.source, sizeof(col.source), "%s", source.c_str());
    snprintf(col.type, sizeof(col.type), "%s", type.c_str());
    // The PWG table has the exact standard size, while whole points are coarser: A4's width of
    // 21000 would come out as 20990 from 595 points. The points serve only for names the table
    // does not know.
    if (const pwg_media_t* pwg = pwgMediaForPWG(paper.pwgName.c_str())) {
        col.size_width = pwg->width;
        col.size_length = pwg->length;
    } else {
        col.size_width = PointsToHmm(paper.widthPt);
        col.size_length = PointsToHmm(paper.heightPt);
    }
    // Borderless papers keep the zero margins set by the initialiser. The printable area's edges
    // are positions measured from the lower left corner, so the right and top margins are what
    // remains of the paper: width 612 with right edge 600 leaves 12 points, or 423. Negative
    // results are raised to zero.
    if (!paper.borderless) {
        col.left_margin = PointsToHmm(std::max(paper.left, 0));
        col.bottom_margin = PointsToHmm(std::max(paper.bottom, 0));
        col.right_margin = PointsToHmm(std::max(paper.widthPt - paper.right, 0));
        col.top_margin = PointsToHmm(std::max(paper.heightPt - paper.top, 0));
    }
    return col;
}

// An unknown keyword gives 0, which adds nothing when the bits are combined and which the caller's
// check of the default replaces.
pappl_color_mode_t ColorModeBit(const std::string& keyword)
{
    if (keyword == "auto")
        return PAPPL_COLOR_MODE_AUTO;
    if (keyword == "color")
        return PAPPL_COLOR_MODE_COLOR;
    if (keyword == "monochrome")
        return PAPPL_COLOR_MODE_MONOCHROME;
    return 0;
}

// Gives 0 for an unknown keyword, with the same effect as in ColorModeBit.
pappl_sides_t SidesBit(const std::string& keyword)
{
    if (keyword == "one-sided")
        return PAPPL_SIDES_ONE_SIDED;
    if (keyword == "two-sided-long-edge")
        return PAPPL_SIDES_TWO_SIDED_LONG_EDGE;
    if (keyword == "two-sided-short-edge")
        return PAPPL_SIDES_TWO_SIDED_SHORT_EDGE;
    return 0;
}

void AddKeywords(ipp_t* attrs, const char* name, const std::vector<std::string>& values)
{
    // An empty list adds no attribute at all.
    if (values.empty())
        return;
    // These pointers borrow the strings in values, which is enough because libcups copies them
    // while adding the attribute.
    std::vector<const char*> ptrs;
    for (const auto& value : values)
        ptrs.push_back(value.c_str());
    ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, name, static_cast<int>(ptrs.size()),
                  nullptr, ptrs.data());
}

// A choice option of the model offered as a PAPPL vendor attribute with its default.
void AddVendorOption(pappl_pr_driver_data_t* data, ipp_t* attrs, const ModelInfo& model,
                     int row, const char* name)
{
    // The option is offered only with both a list of values and a default, and only while PAPPL's
    // vendor array has room. The name itself is stored as a pointer, so it must outlive the driver
    // data, as kSkipBlankAttr does. That name yields zq-skip-blank-supported and
    // zq-skip-blank-default.
    const std::vector<std::string> values = IppChoices(model, row);
    const std::string def = DefaultIppChoice(model, row);
    if (values.empty() || def.empty() || data->num_vendor >= PAPPL_MAX_VENDOR)
        return;
    data->vendor[data->num_vendor++] = name;
    AddKeywords(attrs, (std::string(name) + "-supported").c_str(), values);
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, (std::string(name) + "-default").c_str(),
                 nullptr, def.c_str());
}

void IdentifyPrinter(pappl_printer_t* printer, pappl_identify_actions_t actions,
                     const char* message)
{
    // The printers have no remote signal: the request is shown in the printer's log.
    papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Identify-Printer (actions 0x%x): %s",
                    actions, message ? message : "");
}

// The printers report no supply levels to the host: their toners are listed with the level
// unknown.
bool ReportSupplies(pappl_printer_t* printer)
{
    static const struct { pappl_supply_color_t color; const char* name; } kToners[] = {
        {PAPPL_SUPPLY_COLOR_BLACK, "Black Toner"}, {PAPPL_SUPPLY_COLOR_CYAN, "Cyan Toner"},
        {PAPPL_SUPPLY_COLOR_MAGENTA, "Magenta Toner"}, {PAPPL_SUPPLY_COLOR_YELLOW, "Yellow Toner"},
    };
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(printer, &data);
    // Automatic colour counts as colour here, because such a printer can print in colour too.
    const bool color = data.color_supported & (PAPPL_COLOR_MODE_COLOR | PAPPL_COLOR_MODE_AUTO);
    pappl_supply_t supplies[4] = {};
    int count = 0;
    for (const auto& toner : kToners) {
        // Black comes first in the table, so a printer without colour stops after that one toner.
        if (count == 1 && !color)
            break;
        pappl_supply_t& supply = supplies[count++];
        supply.color = toner.color;
        snprintf(supply.description, sizeof(supply.description), "%s", toner.name);
        supply.is_consumed = true;
        supply.level = -1;
        supply.type = PAPPL_SUPPLY_TYPE_TONER;
    }
    papplPrinterSetSupplies(printer, count, supplies);
    return true;
}

}  // namespace

ModelDrivers& LoadModelDrivers()
{
    static ModelDrivers drivers;
    static bool loaded = false;
    if (loaded)
        return drivers;
    // Set before the scan, so a scan that finds nothing is not repeated either.
    loaded = true;
    drivers.tools = zqdriver::DefaultToolPaths();
    for (const std::string& name : FindModels(drivers.tools.installRoot)) {
        auto driver = std::make_unique<ModelDriver>();
        std::string error;
        if (!LoadOneModel(drivers.tools, name, driver.get(), &error)) {
            // A model that fails to load is noted and skipped; the others are still offered.
            drivers.problems.push_back(name + ": " + error);
            continue;
        }
        drivers.models.push_back(std::move(driver));
    }
    // The table borrows the name and description pointers of each driver. The drivers live on the
    // heap behind unique_ptr, so growth of the models vector does not move them.
    for (const auto& driver : drivers.models)
        drivers.table.push_back(pappl_pr_driver_t{driver->name.c_str(),
                                                  driver->description.c_str(), nullptr,
                                                  driver.get()});
    return drivers;
}

// Returns null for a null printer or one without driver data. The cast relies on
// ModelDriverCallback having stored a ModelDriver in the extension.
const ModelDriver* ModelOf(pappl_printer_t* printer)
{
    pappl_pr_driver_data_t data;
    if (!printer || !papplPrinterGetDriverData(printer, &data))
        return nullptr;
    return static_cast<const ModelDriver*>(data.extension);
}

// Compares the settings value, not the keyword, and takes the first match.
std::string IppChoice(const ModelInfo& model, int row, const std::string& valueName)
{
    for (const Choice& choice : ChoicesOfRow(model, row))
        if (choice.valueName == valueName)
            return choice.ipp;
    return "";
}

bool ModelDriverCallback(pappl_system_t* system, const char* driver_name,
                         const char* /*device_uri*/, const char* /*device_id*/,
                         pappl_pr_driver_data_t* data, ipp_t** attrs, void* cbdata)
{
    auto* drivers = static_cast<ModelDrivers*>(cbdata);
    ModelDriver* driver = nullptr;
    // A null driver name matches nothing and ends in the logged refusal below, before data or
    // *attrs is touched.
    for (const auto& candidate : drivers->models)
        if (driver_name && candidate->name == driver_name)
            driver = candidate.get();
    if (!driver) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "No printer model \"%s\" under %s.",
                 driver_name ? driver_name : "", drivers->tools.installRoot.c_str());
        return false;
    }
    const ModelInfo& model = driver->model;

    // ModelOf reads this pointer back; the object stays owned by the static ModelDrivers.
    data->extension = driver;
    data->identify_cb = IdentifyPrinter;
    data->rstartjob_cb = RasterStartJob;
    data->rstartpage_cb = RasterStartPage;
    data->rwriteline_cb = RasterWriteLine;
    data->rendpage_cb = RasterEndPage;
    data->rendjob_cb = RasterEndJob;
    data->format = kDriverFormat;
    snprintf(data->make_and_model, sizeof(data->make_and_model), "%s",
             driver->description.c_str());
    data->ppm = 20;
    data->kind = PAPPL_KIND_DOCUMENT;
    for (const PaperSize& paper : model.papers) {
        // rfind with start 0 tests only the beginning of the name, so "Env" counts as a prefix,
        // while "Postcard" below may stand anywhere.
        if (paper.valueName.rfind("Env", 0) == 0)
            data->kind |= PAPPL_KIND_ENVELOPE;
        if (paper.valueName.find("Postcard") != std::string::npos)
            data->kind |= PAPPL_KIND_POSTCARD;
    }
    // IPP Everywhere's checks ask for a default of portrait or landscape; a job that names
    // no orientation still has its pages turned to the paper's (JobOrientation).
    data->orient_default = IPP_ORIENT_PORTRAIT;
    data->status_cb = ReportSupplies;
    SetPrinterIcons(data);
    data->content_default = PAPPL_CONTENT_AUTO;
    data->scaling_default = PAPPL_SCALING_AUTO;
    data->identify_supported = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
    data->identify_default = PAPPL_IDENTIFY_ACTIONS_DISPLAY;

    // RGB pages reach pwgfilter as RGB, gray pages as gray.
    data->raster_types = PAPPL_PWG_RASTER_TYPE_SGRAY_8 | PAPPL_PWG_RASTER_TYPE_SRGB_8;
    data->num_resolution = 1;
    data->x_resolution[0] = data->y_resolution[0] = 300;
    data->x_default = data->y_default = 300;

    for (const std::string& mode : IppChoices(model, zqdriver::kMonoColor))
        data->color_supported |= ColorModeBit(mode);
    data->color_default = ColorModeBit(DefaultIppChoice(model, zqdriver::kMonoColor));
    // A model whose colour choices give no known mode is offered as a colour printer, so that the
    // set is not empty.
    if (!data->color_supported)
        data->color_supported = PAPPL_COLOR_MODE_COLOR;
    // The default must be one of the supported modes. If it is not, x & -x picks the lowest
    // supported bit: 11000 in binary gives 01000.
    if (!(data->color_supported & data->color_default))
        data->color_default = data->color_supported & -data->color_supported;
    if (data->color_supported & (PAPPL_COLOR_MODE_COLOR | PAPPL_COLOR_MODE_AUTO))
        data->ppm_color = data->ppm;

    // The keyword for a quality is its IPP number as text, such as "4" for normal, the same form
    // JobOptionList sends for a job.
    const std::string quality = DefaultIppChoice(model, zqdriver::kResolution);
    data->quality_default = quality.empty() ? IPP_QUALITY_NORMAL
                                            : static_cast<ipp_quality_t>(atoi(quality.c_str()));

    for (const std::string& side : IppChoices(model, zqdriver::kDuplex))
        data->sides_supported |= SidesBit(side);
    // One-sided is offered even when the model lists no duplex choice, which also guarantees that
    // the fallback default below is supported.
    data->sides_supported |= PAPPL_SIDES_ONE_SIDED;
    data->sides_default = SidesBit(DefaultIppChoice(model, zqdriver::kDuplex));
    if (!(data->sides_supported & data->sides_default))
        data->sides_default = PAPPL_SIDES_ONE_SIDED;
    // pwgfilter turns long-edge back sides itself: clients send every side upright.
    data->duplex = data->sides_supported != PAPPL_SIDES_ONE_SIDED ? PAPPL_DUPLEX_NORMAL
                                                                   : PAPPL_DUPLEX_NONE;

    data->num_media = static_cast<int>(driver->media.size());
    for (size_t i = 0; i < driver->media.size(); ++i)
        data->media[i] = driver->media[i].c_str();
    // The stored page size may name a paper that is not in the list; the first paper then stands
    // in.
    const PaperSize* def_paper = model.FindPaper(model.table.Selected(zqdriver::kPageSize));
    if (!def_paper)
        def_paper = &model.papers.front();
    // PAPPL 1.3.1 offers zero margins for every size or for none: they are offered only
    // when every size has a borderless paper. A job that asks for zero margins still gets
    // the borderless paper of its size where the model has one.
    const PaperSize* margins = def_paper;
    data->borderless = true;
    // Each media name needs at least one borderless paper, and a single name without one turns the
    // flag off for the whole printer.
    for (const std::string& name : driver->media) {
        bool borderless = false;
        for (const PaperSize& paper : model.papers)
            borderless = borderless || (paper.borderless && paper.pwgName == name);
        data->borderless = data->borderless && borderless;
    }
    // If the default paper is borderless, its zero margins say nothing about ordinary printing, so
    // the first paper with borders is used. Once it is found the condition no longer holds; if
    // every paper is borderless, the margins stay zero.
    for (const PaperSize& paper : model.papers)
        if (margins->borderless && !paper.borderless)
            margins = &paper;
    const pappl_media_col_t margin_col = MediaCol(*margins, "", "");
    // PAPPL takes one value for left and right and one for bottom and top, so the larger of each
    // pair is given and neither edge is promised too much.
    data->left_right = std::max(margin_col.left_margin, margin_col.right_margin);
    data->bottom_top = std::max(margin_col.bottom_margin, margin_col.top_margin);

    data->num_source = static_cast<int>(driver->sources.size());
    for (size_t i = 0; i < driver->sources.size(); ++i)
        data->source[i] = driver->sources[i].c_str();
    data->num_type = static_cast<int>(driver->types.size());
    for (size_t i = 0; i < driver->types.size(); ++i)
        data->type[i] = driver->types[i].c_str();
    const std::string def_type = DefaultIppChoice(model, zqdriver::kMediaType);
    std::string def_source = DefaultIppChoice(model, zqdriver::kInputSlot);
    // Without a keyword for the stored tray, the first source the model offers becomes the
    // default.
    if (def_source.empty() && !driver->sources.empty())
        def_source = driver->sources.front();
    data->media_default = MediaCol(*def_paper, def_source, def_type);
    // The model's files do not say what is loaded, so every source is shown as holding the default
    // paper and type.
    for (size_t i = 0; i < driver->sources.size(); ++i)
        data->media_ready[i] = MediaCol(*def_paper, driver->sources[i], def_type);

    // These attributes are handed to the caller through *attrs at the end; no path after this
    // point returns early, so the set is not lost.
    ipp_t* extra = ippNew();
    AddVendorOption(data, extra, model, zqdriver::kSkipBlank, kSkipBlankAttr);
    // IPP Everywhere's checks ask for overrides-supported with these values (the first as
    // ipptool spells it). Every page of a job prints with the job's settings: a job that
    // carries overrides is aborted with the reason (PrepareJob).
    AddKeywords(extra, "overrides-supported", {"document-number", "document-numbers", "pages"});
    ippAddBoolean(extra, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
    // Ghostscript's own colour rendering; there is no choice of intent.
    AddKeywords(extra, "print-rendering-intent-supported", {"auto"});
    ippAddString(extra, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-default",
                 nullptr, "auto");
    *attrs = extra;
    return true;
}
