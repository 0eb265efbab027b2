// A job's attributes against what the printer offers, answered by the driver's one rule.
#include "job/submission_check.h"

#include "model_drivers.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using zqdriver::UnsupportedValue;

namespace {

// Finds the job attributes of a request that the printer does not offer, and either has the
// request refused or takes them out so that defaults apply. The checks for media, modes and the
// remaining attributes report through one callback into a shared list, which keeps pointers to the
// request's own attributes. MayProceed turns that list into a verdict, sets the answer, copies the
// values into the response and only then deletes them from the request. The text it keeps is put
// on the created job by NoteOnJob, which has to run after PAPPL has answered.
struct KeywordBit {
    const char* keyword;
    unsigned bit;
};

// Read in both directions: keyword to bit to test the client's value, and bit to keyword to name
// the default used instead.
constexpr KeywordBit kColorModes[] = {
    {"auto", PAPPL_COLOR_MODE_AUTO},
    {"auto-monochrome", PAPPL_COLOR_MODE_AUTO_MONOCHROME},
    {"bi-level", PAPPL_COLOR_MODE_BI_LEVEL},
    {"color", PAPPL_COLOR_MODE_COLOR},
    {"monochrome", PAPPL_COLOR_MODE_MONOCHROME},
    {"process-monochrome", PAPPL_COLOR_MODE_PROCESS_MONOCHROME},
};

constexpr KeywordBit kSides[] = {
    {"one-sided", PAPPL_SIDES_ONE_SIDED},
    {"two-sided-long-edge", PAPPL_SIDES_TWO_SIDED_LONG_EDGE},
    {"two-sided-short-edge", PAPPL_SIDES_TWO_SIDED_SHORT_EDGE},
};

// A null or unlisted keyword gives 0. Masked with the supported bits that stays 0, so an unknown
// keyword counts as not offered without a test of its own.
template <size_t N>
unsigned BitOf(const KeywordBit (&table)[N], const char* keyword)
{
    for (const KeywordBit& k : table)
        if (keyword && strcmp(k.keyword, keyword) == 0)
            return k.bit;
    return 0;
}

// Compares for equality, so it expects a single bit such as a default; a combined mask or an
// unlisted bit gives an empty string.
template <size_t N>
std::string KeywordOf(const KeywordBit (&table)[N], unsigned bit)
{
    for (const KeywordBit& k : table)
        if (k.bit == bit)
            return k.keyword;
    return "";
}

// The scan stops at the array's size even if the driver data's count is larger. Null entries are
// passed over, and a null value matches nothing.
template <size_t N>
bool Holds(const char* const (&list)[N], int count, const char* value)
{
    for (int i = 0; i < count && i < static_cast<int>(N); ++i)
        if (value && list[i] && strcmp(list[i], value) == 0)
            return true;
    return false;
}

// Accepts exactly one value, as a keyword or as a name with or without a language. The callers
// skip an attribute that fails this, so it stays in the request for PAPPL to judge.
bool IsKeyword(ipp_attribute_t* attr)
{
    const ipp_tag_t tag = ippGetValueTag(attr);
    return ippGetCount(attr) == 1 &&
           (tag == IPP_TAG_KEYWORD || tag == IPP_TAG_NAME || tag == IPP_TAG_NAMELANG);
}

// The printer's paper of a media-size, by its dimensions (hundredths of millimetres).
bool OffersSize(const pappl_pr_driver_data_t& data, int width, int length)
{
    for (int i = 0; i < data.num_media && i < PAPPL_MAX_MEDIA; ++i) {
        const pwg_media_t* pwg = pwgMediaForPWG(data.media[i]);
        // Both dimensions must match exactly and in this order: A4 is 21000 by 29700, and 29700 by
        // 21000 does not match it.
        if (pwg && pwg->width == width && pwg->length == length)
            return true;
    }
    return false;
}

// A media-size collection as the client sees it: its PWG name, else its dimensions.
std::string SizeText(int width, int length)
{
    // This text serves the messages only; whether the size is offered has already been decided
    // from the dimensions.
    if (const pwg_media_t* pwg = pwgMediaForSize(width, length))
        return pwg->pwg;
    return std::to_string(width) + "x" + std::to_string(length);
}

// Collects one value the printer does not offer: its name, the value, what is used instead,
// and where it lies (the request, or the media-col holding it).
using AddFound = std::function<void(const std::string& name, const std::string& value,
                                    const std::string& used, ipp_t* owner,
                                    ipp_attribute_t* attr)>;

// media, and media-col's size, source and type.
void CheckMedia(ipp_t* request, const pappl_pr_driver_data_t& data, const AddFound& add)
{
    // IPP_TAG_ZERO finds the attribute whatever its syntax, because media may come as a keyword or
    // as a name; IsKeyword then sorts out the rest.
    if (ipp_attribute_t* attr = ippFindAttribute(request, "media", IPP_TAG_ZERO);
        attr && IsKeyword(attr)) {
        const char* value = ippGetString(attr, 0, nullptr);
        if (!Holds(data.media, data.num_media, value))
            add("media", value ? value : "", data.media_default.size_name, request, attr);
    }
    ipp_attribute_t* col = ippFindAttribute(request, "media-col", IPP_TAG_BEGIN_COLLECTION);
    if (ipp_t* members = col && ippGetCount(col) == 1 ? ippGetCollection(col, 0) : nullptr) {
        // A usable media-size-name decides alone. The dimensions are looked at only when the name
        // is absent or is not a single keyword or name, so a media-col yields at most one finding
        // about its size.
        if (ipp_attribute_t* name = ippFindAttribute(members, "media-size-name", IPP_TAG_ZERO);
            name && IsKeyword(name)) {
            const char* value = ippGetString(name, 0, nullptr);
            // The owner passed on is the collection, not the request, because the member has to be
            // deleted from there later while the other members stay.
            if (!Holds(data.media, data.num_media, value))
                add("media-size-name", value ? value : "", data.media_default.size_name, members,
                    name);
        } else if (ipp_attribute_t* size =
                       ippFindAttribute(members, "media-size", IPP_TAG_BEGIN_COLLECTION)) {
            ipp_t* dims = ippGetCollection(size, 0);
            ipp_attribute_t* x = ippFindAttribute(dims, "x-dimension", IPP_TAG_INTEGER);
            ipp_attribute_t* y = ippFindAttribute(dims, "y-dimension", IPP_TAG_INTEGER);
            // Only plain integers are compared. If a dimension is missing or has another syntax,
            // such as a range, the size is not reported here.
            if (x && y && !OffersSize(data, ippGetInteger(x, 0), ippGetInteger(y, 0)))
                add("media-size", SizeText(ippGetInteger(x, 0), ippGetInteger(y, 0)),
                    data.media_default.size_name, members, size);
        }
        if (ipp_attribute_t* source = ippFindAttribute(members, "media-source", IPP_TAG_ZERO);
            source && IsKeyword(source)) {
            const char* value = ippGetString(source, 0, nullptr);
            if (!Holds(data.source, data.num_source, value))
                add("media-source", value ? value : "", data.media_default.source, members,
                    source);
        }
        if (ipp_attribute_t* type = ippFindAttribute(members, "media-type", IPP_TAG_ZERO);
            type && IsKeyword(type)) {
            const char* value = ippGetString(type, 0, nullptr);
            if (!Holds(data.type, data.num_type, value))
                add("media-type", value ? value : "", data.media_default.type, members, type);
        }
    }
}

// print-color-mode, sides, printer-resolution.
void CheckModes(ipp_t* request, const pappl_pr_driver_data_t& data, const AddFound& add)
{
    if (ipp_attribute_t* attr = ippFindAttribute(request, "print-color-mode", IPP_TAG_ZERO);
        attr && IsKeyword(attr)) {
        const char* value = ippGetString(attr, 0, nullptr);
        // One bit against a mask: "color" on a printer whose mask holds only monochrome modes
        // gives 0 and is reported, with the default mode's keyword as the replacement.
        if (!(BitOf(kColorModes, value) & data.color_supported))
            add("print-color-mode", value ? value : "", KeywordOf(kColorModes, data.color_default),
                request, attr);
    }
    if (ipp_attribute_t* attr = ippFindAttribute(request, "sides", IPP_TAG_ZERO);
        attr && IsKeyword(attr)) {
        const char* value = ippGetString(attr, 0, nullptr);
        if (!(BitOf(kSides, value) & data.sides_supported))
            add("sides", value ? value : "", KeywordOf(kSides, data.sides_default), request, attr);
    }
    if (ipp_attribute_t* attr = ippFindAttribute(request, "printer-resolution", IPP_TAG_RESOLUTION);
        attr && ippGetCount(attr) == 1) {
        ipp_res_t units;
        int ydpi = 0;
        const int xdpi = ippGetResolution(attr, 0, &ydpi, &units);
        bool offered = false;
        // A resolution is offered only if both directions match the same entry and the unit is
        // dots per inch. A value per centimetre is reported even if its numbers equal an entry's.
        for (int i = 0; i < data.num_resolution && i < PAPPL_MAX_RESOLUTION; ++i)
            offered |= units == IPP_RES_PER_INCH && data.x_resolution[i] == xdpi &&
                       data.y_resolution[i] == ydpi;
        // Equal directions are shortened: 600 by 600 reads "600dpi", 1200 by 600 reads
        // "1200x600dpi".
        const auto dpi = [](int x, int y) {
            return x == y ? std::to_string(x) + "dpi"
                          : std::to_string(x) + "x" + std::to_string(y) + "dpi";
        };
        if (!offered)
            add("printer-resolution",
                units == IPP_RES_PER_INCH ? dpi(xdpi, ydpi) : std::to_string(xdpi) + "dpcm",
                dpi(data.x_default, data.y_default), request, attr);
    }
}

// What PAPPL itself would ignore in Print-Job but refuse in Validate-Job.
void CheckOthers(ipp_t* request, const pappl_pr_driver_data_t& data, const AddFound& add)
{
    const std::string byDefault = "the default";
    // The IPP enum runs from 3 (portrait) to 7 (none), both accepted, so 2 or 8 is reported.
    if (ipp_attribute_t* attr = ippFindAttribute(request, "orientation-requested", IPP_TAG_ENUM);
        attr && ippGetCount(attr) == 1 &&
        (ippGetInteger(attr, 0) < IPP_ORIENT_PORTRAIT || ippGetInteger(attr, 0) > IPP_ORIENT_NONE))
        add("orientation-requested", std::to_string(ippGetInteger(attr, 0)), byDefault, request,
            attr);
    if (ipp_attribute_t* attr = ippFindAttribute(request, "multiple-document-handling",
                                                 IPP_TAG_KEYWORD);
        attr && ippGetCount(attr) == 1) {
        const std::string value = ippGetString(attr, 0, nullptr);
        if (value != "separate-documents-collated-copies" &&
            value != "separate-documents-uncollated-copies")
            add("multiple-document-handling", value, byDefault, request, attr);
    }
    if (ipp_attribute_t* attr = ippFindAttribute(request, "print-content-optimize",
                                                 IPP_TAG_KEYWORD);
        attr && ippGetCount(attr) == 1) {
        const std::string value = ippGetString(attr, 0, nullptr);
        if (value != "auto" && value != "graphic" && value != "photo" && value != "text" &&
            value != "text-and-graphic")
            add("print-content-optimize", value, byDefault, request, attr);
    }
    // Banner pages are not offered at all, so every value but "none" is reported, and "none" is
    // also what is used instead.
    if (ipp_attribute_t* attr = ippFindAttribute(request, "job-sheets", IPP_TAG_ZERO);
        attr && IsKeyword(attr)) {
        const char* value = ippGetString(attr, 0, nullptr);
        if (value && strcmp(value, "none") != 0)
            add("job-sheets", value, "none", request, attr);
    }
    // With no darkness levels supported, any value is reported, even 0. Where levels exist, the
    // number itself is not checked here.
    if (ipp_attribute_t* attr = ippFindAttribute(request, "print-darkness", IPP_TAG_INTEGER);
        attr && ippGetCount(attr) == 1 && data.darkness_supported == 0)
        add("print-darkness", std::to_string(ippGetInteger(attr, 0)), byDefault, request, attr);
    // An upper limit of 0 means no speed can be chosen, so any value is reported; otherwise both
    // limits are themselves allowed.
    if (ipp_attribute_t* attr = ippFindAttribute(request, "print-speed", IPP_TAG_INTEGER);
        attr && ippGetCount(attr) == 1 &&
        (data.speed_supported[1] == 0 || ippGetInteger(attr, 0) < data.speed_supported[0] ||
         ippGetInteger(attr, 0) > data.speed_supported[1]))
        add("print-speed", std::to_string(ippGetInteger(attr, 0)), byDefault, request, attr);
}

}  // namespace

// Appends findings in the order of the checks, which is also the order the verdict and the message
// texts receive them. If the driver data cannot be read nothing is added, and the request goes on
// as it came.
void SubmissionCheck::CheckRequest(pappl_printer_t* printer, std::vector<Found>* found) const
{
    ipp_t* request = papplClientGetRequest(client_);
    pappl_pr_driver_data_t data;
    if (!papplPrinterGetDriverData(printer, &data))
        return;
    const ModelDriver* driver = ModelOf(printer);
    const std::string offeredBy =
        " is not offered by " + (driver ? driver->model.name : std::string("this printer"));
    const AddFound add = [&](const std::string& name, const std::string& value,
                             const std::string& used, ipp_t* owner, ipp_attribute_t* attr) {
        // Name, value, reason and replacement are copied into strings, so they outlive the local
        // driver data. The owner and attribute pointers still refer to the request and hold only
        // until the attribute is deleted.
        found->push_back({UnsupportedValue{name, value, value + offeredBy, used}, owner, attr});
    };
    CheckMedia(request, data, add);
    CheckModes(request, data, add);
    CheckOthers(request, data, add);
}

// The values in the response's unsupported group: the request's attributes, and the
// media-col members in one media-col of their own.
void SubmissionCheck::ReportUnsupported(const std::vector<Found>& found) const
{
    ipp_t* response = papplClientGetResponse(client_);
    ipp_t* request = papplClientGetRequest(client_);
    ipp_t* members = nullptr;
    for (const Found& f : found) {
        // Any owner other than the request is its media-col, so these members are gathered and
        // sent as one collection rather than as loose attributes.
        if (f.owner != request) {
            if (!members)
                members = ippNew();
            // The 0 asks for a full copy rather than shared values, so the response stays valid
            // once the originals are deleted.
            ippCopyAttribute(members, f.attr, 0);
            continue;
        }
        ipp_attribute_t* copy = ippCopyAttribute(response, f.attr, 0);
        // The copy arrives with the group it had in the request and has to be moved, or the client
        // would not see it as unsupported.
        ippSetGroupTag(response, &copy, IPP_TAG_UNSUPPORTED_GROUP);
    }
    if (members) {
        ippAddCollection(response, IPP_TAG_UNSUPPORTED_GROUP, "media-col", members);
        // The response holds its own reference to the collection, so this releases only the one
        // from ippNew.
        ippDelete(members);
    }
}

// Other operations, and requests that name no printer, pass unchanged. On refusal the response is
// complete and the request keeps its attributes; on substitution the request is altered and the
// notice is kept for the job.
bool SubmissionCheck::MayProceed()
{
    const ipp_op_t op = papplClientGetOperation(client_);
    pappl_printer_t* printer = papplClientGetPrinter(client_);
    if ((op != IPP_OP_PRINT_JOB && op != IPP_OP_VALIDATE_JOB && op != IPP_OP_CREATE_JOB) ||
        !printer)
        return true;
    std::vector<Found> found;
    CheckRequest(printer, &found);
    std::vector<UnsupportedValue> values;
    for (const Found& f : found)
        values.push_back(f.value);
    ipp_t* request = papplClientGetRequest(client_);
    // A missing attribute counts as false, so the defaults are used unless the client asks for
    // fidelity.
    ipp_attribute_t* fidelity = ippFindAttribute(request, "ipp-attribute-fidelity", IPP_TAG_BOOLEAN);
    const zqdriver::Verdict verdict =
        zqdriver::Judge(fidelity && ippGetBoolean(fidelity, 0) ? zqdriver::Fidelity::Refuse
                                                               : zqdriver::Fidelity::UseDefault,
                        values);
    if (verdict == zqdriver::Verdict::Accept)
        return true;

    const bool refused = verdict == zqdriver::Verdict::Refuse;
    const std::string text =
        refused ? zqdriver::RefusalText(values) : zqdriver::SubstitutionNotice(values);
    papplLogClient(client_, PAPPL_LOGLEVEL_WARN, "%s %s: %s.", ippOpString(op),
                   refused ? "refused" : "with the printer's defaults", text.c_str());
    // The status and its message come before the unsupported group, as operation attributes lead
    // an IPP message. The text holds client values, so it is passed through "%s" and a percent
    // sign in it is not read as a format.
    papplClientRespondIPP(client_,
                          refused ? IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES
                                  : IPP_STATUS_OK_IGNORED_OR_SUBSTITUTED,
                          "%s", text.c_str());
    ReportUnsupported(found);
    if (refused)
        return false;
    // This must follow ReportUnsupported, which still reads these attributes. Each one is in the
    // list once, so none is deleted twice, and the pointers in the list are not used afterwards.
    for (const Found& f : found)
        ippDeleteAttribute(f.owner, f.attr);
    notice_ = text;
    return true;
}

// Does nothing unless MayProceed replaced a value. The job is found through the job-id in PAPPL's
// response, so an answer without one, as for Validate-Job, leaves nothing to mark.
void SubmissionCheck::NoteOnJob() const
{
    if (notice_.empty())
        return;
    ipp_t* response = papplClientGetResponse(client_);
    ipp_attribute_t* id = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER);
    pappl_printer_t* printer = papplClientGetPrinter(client_);
    // Successful codes, including the one for substituted attributes, lie below the redirection
    // range; from there upwards the request did not succeed.
    if (!id || !printer || ippGetStatusCode(response) >= IPP_STATUS_REDIRECTION_OTHER_SITE)
        return;
    // The job is looked up again by number, and if the printer no longer finds it the notice is
    // dropped.
    if (pappl_job_t* job = papplPrinterFindJob(printer, ippGetInteger(id, 0))) {
        papplLogJob(job, PAPPL_LOGLEVEL_WARN, "%s.", notice_.c_str());
        papplJobSetMessage(job, "%s.", notice_.c_str());
    }
}
