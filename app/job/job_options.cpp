// A job's settings from PAPPL's print options.
#include "job/job_options.h"

#include <climits>
#include <cstring>
#include <string>

using zqdriver::ModelInfo;

namespace {

// Translates PAPPL's enums, print options and job attributes into the driver's terms and builds a
// job's settings from them. PrepareJob starts from the model's stored settings, lays the list from
// JobOptionList over them, then handles margins, paper and copies, and reads collation and sides
// back from the finished table. The job's own attributes are consulted where PAPPL's combined
// options would not show whether the job itself asked for something.
const char* ColorModeKeyword(pappl_color_mode_t mode)
{
    switch (mode) {
    case PAPPL_COLOR_MODE_AUTO: return "auto";
    case PAPPL_COLOR_MODE_COLOR: return "color";
    case PAPPL_COLOR_MODE_MONOCHROME: return "monochrome";
    case PAPPL_COLOR_MODE_AUTO_MONOCHROME: return "auto-monochrome";
    case PAPPL_COLOR_MODE_BI_LEVEL: return "bi-level";
    case PAPPL_COLOR_MODE_PROCESS_MONOCHROME: return "process-monochrome";
    // A null keyword makes JobOptionList leave the option out, so the setting already in place is
    // not overridden.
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

// IPP_TAG_ZERO accepts a value of any type, so a source given as a keyword or as a name counts
// alike.
bool JobNamesSource(pappl_job_t* job)
{
    ipp_attribute_t* col = papplJobGetAttribute(job, "media-col");
    ipp_t* members = col ? ippGetCollection(col, 0) : nullptr;
    return members && ippFindAttribute(members, "media-source", IPP_TAG_ZERO);
}

}  // namespace

zqdriver::Scaling ScalingOf(pappl_scaling_t scaling)
{
    switch (scaling) {
    case PAPPL_SCALING_AUTO_FIT: return zqdriver::Scaling::AutoFit;
    case PAPPL_SCALING_FILL: return zqdriver::Scaling::Fill;
    case PAPPL_SCALING_FIT: return zqdriver::Scaling::Fit;
    case PAPPL_SCALING_NONE: return zqdriver::Scaling::None;
    // Covers PAPPL's own auto value and any value not listed above.
    default: return zqdriver::Scaling::Auto;
    }
}

zqdriver::Orientation OrientationOf(ipp_orient_t orientation)
{
    switch (orientation) {
    case IPP_ORIENT_PORTRAIT: return zqdriver::Orientation::Portrait;
    case IPP_ORIENT_LANDSCAPE: return zqdriver::Orientation::Landscape;
    case IPP_ORIENT_REVERSE_LANDSCAPE: return zqdriver::Orientation::ReverseLandscape;
    case IPP_ORIENT_REVERSE_PORTRAIT: return zqdriver::Orientation::ReversePortrait;
    default: return zqdriver::Orientation::Auto;
    }
}

zqdriver::Orientation JobOrientation(pappl_job_t* job)
{
    if (ipp_attribute_t* attr = papplJobGetAttribute(job, "orientation-requested"))
        return OrientationOf(static_cast<ipp_orient_t>(ippGetInteger(attr, 0)));
    return zqdriver::Orientation::Auto;
}

zqdriver::Scaling JobScaling(pappl_job_t* job)
{
    zqdriver::Scaling scaling = zqdriver::Scaling::Auto;
    if (ipp_attribute_t* attr = papplJobGetAttribute(job, "print-scaling")) {
        const char* keyword = ippGetString(attr, 0, nullptr);
        // A keyword the driver does not know is not an error here: the printer's default below is
        // used, as for a job that names none.
        if (keyword && zqdriver::ScalingFromKeyword(keyword, &scaling))
            return scaling;
    }
    pappl_pr_driver_data_t data;
    if (papplPrinterGetDriverData(papplJobGetPrinter(job), &data))
        return ScalingOf(data.scaling_default);
    return scaling;
}

zqdriver::OptionList JobOptionList(pappl_job_t* job, const pappl_pr_options_t& options)
{
    zqdriver::OptionList list;
    // Null and empty values are skipped, so callers can pass a lookup's result unchecked.
    auto add = [&list](const char* name, const char* value) {
        if (value && *value)
            list.emplace_back(name, value);
    };
    add("media", options.media.size_name);
    add("media-type", options.media.type);
    // PAPPL fills a job's media-col that names a size but no source with the first tray
    // holding that size: only a source the job names itself counts, otherwise the printer's
    // default source (with "auto" the stored setting) stays.
    if (JobNamesSource(job)) {
        add("media-source", options.media.source);
    } else {
        pappl_pr_driver_data_t data;
        if (papplPrinterGetDriverData(papplJobGetPrinter(job), &data))
            add("media-source", data.media_default.source);
    }
    // A value outside the draft to high range, such as 0 for unset, adds no pair.
    if (options.print_quality >= IPP_QUALITY_DRAFT && options.print_quality <= IPP_QUALITY_HIGH)
        list.emplace_back("print-quality", std::to_string(static_cast<int>(options.print_quality)));
    add("print-color-mode", ColorModeKeyword(options.print_color_mode));
    add("sides", SidesKeyword(options.sides));
    for (int i = 0; i < options.num_vendor; ++i)
        add(options.vendor[i].name, options.vendor[i].value);
    // A first page of at most 1 with a last page of 0 or INT_MAX means the whole document, so no
    // range is added. Pages 2 to 5 give "2-5"; from page 3 with no upper limit gives
    // "3-2147483647".
    if (options.first_page > 1 || (options.last_page > 0 && options.last_page < INT_MAX))
        list.emplace_back("page-ranges", std::to_string(options.first_page) + "-" +
                                             std::to_string(options.last_page));
    if (ipp_attribute_t* attr = papplJobGetAttribute(job, "multiple-document-handling"))
        add("multiple-document-handling", ippGetString(attr, 0, nullptr));
    return list;
}

// The steps build on each other, and a failure at any of them returns -1 at once. *out may be
// partly filled by then, so it is usable only after a return of 0.
int PrepareJob(const ModelInfo& model, pappl_job_t* job, const pappl_pr_options_t& options,
               JobSetup* out, std::string* error)
{
    // Every page prints with the job's settings: page overrides would print wrong.
    if (papplJobGetAttribute(job, "overrides")) {
        *error = "overrides: pages with settings of their own are not supported; print them "
                 "as a job of their own.";
        return -1;
    }
    // PAPPL has refused at submission what the printer does not list; what still does not
    // fit the model is refused here.
    zqdriver::JobSettings settings;
    // Has to come before ApplyJobOptions, so that the job's options override the stored settings
    // and the rest keep their values.
    zqdriver::StartFromModel(model, &settings);
    if (zqdriver::ApplyJobOptions(model, JobOptionList(job, options), zqdriver::Fidelity::Refuse,
                                  &settings, error) != 0)
        return -1;
    const pappl_media_col_t& media = options.media;
    // Four zero margins are taken as a request for borderless printing; a single nonzero one is
    // enough to make it an ordinary job.
    const bool zeroMargins =
        !media.left_margin && !media.right_margin && !media.top_margin && !media.bottom_margin;
    // ApplyZeroMargins runs only for such a request, and may change settings, so this has to
    // precede the copy into out->table and the paper lookup. When it returns false, the job goes
    // on with margins and a notice.
    const bool withMargins = zeroMargins && !zqdriver::ApplyZeroMargins(model, &settings);
    out->table = settings.table;
    out->pages = settings.pages;

    out->paper = zqdriver::PaperOf(model, settings);
    if (!out->paper) {
        *error = "media=" + std::string(options.media.size_name) + ": no raster size for the paper";
        return -1;
    }
    if (withMargins) {
        // Said, not hidden: the page prints with the paper's margins (after what was
        // replaced at submission, when anything was).
        const std::string notice = zqdriver::NoBorderlessNotice(out->paper->valueName);
        const char* said = papplJobGetMessage(job);
        // Copied before papplJobSetMessage replaces the job's message, so that the earlier text is
        // kept in front of the notice.
        const std::string before = said && *said ? std::string(said) + " " : "";
        papplLogJob(job, PAPPL_LOGLEVEL_WARN, "%s", notice.c_str());
        papplJobSetMessage(job, "%s%s", before.c_str(), notice.c_str());
    }
    // An unset or negative count becomes one copy.
    out->copies = options.copies > 0 ? options.copies : 1;
    // PAPPL's own image filters (JPEG, PNG) send every copy of the image as a page of its own.
    const char* format = papplJobGetFormat(job);
    // The count in the table would multiply those pages: 3 copies sent as 3 pages, each printed 3
    // times, would give 9.
    if (format && (strcmp(format, "image/jpeg") == 0 || strcmp(format, "image/png") == 0))
        out->copies = 1;
    const std::string copies = std::to_string(out->copies);
    // Written straight into out->table, because settings has already been copied and a change
    // there would be lost.
    if (SetNumericalParam(zqdriver::kCopies, copies.c_str(), out->table.Raw(), 1) != 0) {
        *error = "copies=" + copies + ": out of the model's range";
        return -1;
    }
    // Read from the table rather than from PAPPL's options, so that a value stored in the model
    // counts when the job names none.
    out->collate = out->table.Selected(zqdriver::kCollate) == "ON";
    // Any selection other than "None" counts as printing on both sides.
    out->sidesPerSheet = out->table.Selected(zqdriver::kDuplex) == "None" ? 1 : 2;
    return 0;
}
