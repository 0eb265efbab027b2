// A job's settings from PAPPL's print options.
#include "job_options.h"

#include <cstring>
#include <string>

using zqdriver::ModelInfo;

namespace {

// Turns the options PAPPL holds for a job into name and value pairs and lays them over the model's
// own settings. PrepareJob starts from the model, applies the list JobOptionList builds, then
// settles paper, copies, collation and sides in that order. The keyword helpers return null for a
// value they don't know, and such an option is left out of the list. A failure gives -1 with the
// reason in *error, and *out may by then be partly filled.
const char* ColorModeKeyword(pappl_color_mode_t mode)
{
    switch (mode) {
    case PAPPL_COLOR_MODE_AUTO: return "auto";
    case PAPPL_COLOR_MODE_COLOR: return "color";
    case PAPPL_COLOR_MODE_MONOCHROME: return "monochrome";
    case PAPPL_COLOR_MODE_AUTO_MONOCHROME: return "auto-monochrome";
    case PAPPL_COLOR_MODE_BI_LEVEL: return "bi-level";
    case PAPPL_COLOR_MODE_PROCESS_MONOCHROME: return "process-monochrome";
    default: return nullptr;
    }
}

const char* SidesKeyword(pappl_sides_t sides)
{
    switch (sides) {
    case PAPPL_SIDES_ONE_SIDED: return "one-sided";
    case PAPPL_SIDES_TWO_SIDED_LONG_EDGE: return "two-sided-long-edge";
    case PAPPL_SIDES_TWO_SIDED_SHORT_EDGE: return "two-sided-short-edge";
    default: return nullptr;
    }
}

}  // namespace

zqdriver::OptionList JobOptionList(pappl_job_t* job, const pappl_pr_options_t& options)
{
    zqdriver::OptionList list;
    // Null and empty values are dropped, so the model's own setting stays in force for them.
    auto add = [&list](const char* name, const char* value) {
        if (value && *value)
            list.emplace_back(name, value);
    };
    add("media", options.media.size_name);
    add("media-type", options.media.type);
    add("media-source", options.media.source);
    // The quality travels as its IPP number in text, "3" for draft to "5" for high; a value
    // outside that range is not passed on.
    if (options.print_quality >= IPP_QUALITY_DRAFT && options.print_quality <= IPP_QUALITY_HIGH)
        list.emplace_back("print-quality", std::to_string(static_cast<int>(options.print_quality)));
    add("print-color-mode", ColorModeKeyword(options.print_color_mode));
    add("sides", SidesKeyword(options.sides));
    for (int i = 0; i < options.num_vendor; ++i)
        add(options.vendor[i].name, options.vendor[i].value);
    if (ipp_attribute_t* attr = papplJobGetAttribute(job, "multiple-document-handling"))
        add("multiple-document-handling", ippGetString(attr, 0, nullptr));
    return list;
}

int PrepareJob(const ModelInfo& model, pappl_job_t* job, const pappl_pr_options_t& options,
               JobSetup* out, std::string* error)
{
    // PAPPL has refused at submission what the printer does not list; what still does not
    // fit the model is refused here.
    zqdriver::JobSettings settings;
    zqdriver::StartFromModel(model, &settings);
    if (zqdriver::ApplyJobOptions(model, JobOptionList(job, options), zqdriver::Fidelity::Refuse,
                                  &settings, error) != 0)
        return -1;
    const pappl_media_col_t& media = options.media;
    // Only four zero margins together count as a request for borderless printing.
    if (!media.left_margin && !media.right_margin && !media.top_margin && !media.bottom_margin)
        zqdriver::ApplyZeroMargins(model, &settings);
    // Copied after the margins are applied, since they may change the settings; the copy count
    // below goes into this copy only.
    out->table = settings.table;

    out->paper = zqdriver::PaperOf(model, settings);
    if (!out->paper) {
        *error = "media=" + std::string(options.media.size_name) + ": no raster size for the paper";
        return -1;
    }
    out->copies = options.copies > 0 ? options.copies : 1;
    // PAPPL's own image filters (JPEG, PNG) send every copy of the image as a page of its own.
    const char* format = papplJobGetFormat(job);
    // With 3 copies the filter already sends 3 pages, so a device count of 3 would print 9.
    if (format && (strcmp(format, "image/jpeg") == 0 || strcmp(format, "image/png") == 0))
        out->copies = 1;
    const std::string copies = std::to_string(out->copies);
    // Written even when it is 1, so that a count stored in the model's table cannot remain.
    if (SetNumericalParam(zqdriver::kCopies, copies.c_str(), out->table.Raw(), 1) != 0) {
        *error = "copies=" + copies + ": out of the model's range";
        return -1;
    }
    out->collate = out->table.Selected(zqdriver::kCollate) == "ON";
    out->sidesPerSheet = out->table.Selected(zqdriver::kDuplex) == "None" ? 1 : 2;
    return 0;
}
