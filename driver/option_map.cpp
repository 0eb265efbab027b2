// CUPS/PPD and IPP options -> settings rows and value names, checked against the model.
#include "option_map.h"

#include <cups/cups.h>

#include <cstring>
#include <strings.h>

namespace zqdriver {

namespace {

// Names of one settings value: PPD choice and IPP keyword.
struct ValueNames {
    int row;
    const char* value;
    const char* ppd;
    const char* ipp;
};

constexpr ValueNames kValueNames[] = {
    {kMediaType, "Plain", "Plain", "stationery"},
    {kMediaType, "Thin", "Thin", "stationery-lightweight"},
    {kMediaType, "Thick", "Thick", "stationery-heavyweight"},
    {kMediaType, "Thicker", "Thicker", "stationery-extra-heavyweight"},
    {kMediaType, "BOND", "BOND", "stationery-bond"},
    {kMediaType, "Recycled", "Recycled", "stationery-recycled"},
    {kMediaType, "Env", "Env", "envelope"},
    {kMediaType, "EnvThin", "EnvThin", "envelope-lightweight"},
    {kMediaType, "EnvThick", "EnvThick", "envelope-heavyweight"},
    {kMediaType, "PostCard", "PostCard", "cardstock"},
    {kMediaType, "Label", "Label", "labels"},
    {kMediaType, "Glossy", "Glossy", "photographic-glossy"},
    {kMediaType, "Inkjet", "Inkjet", "stationery-inkjet"},
    {kInputSlot, "AutoSelect", "AutoSelect", "auto"},
    {kInputSlot, "Tray1", "Tray1", "tray-1"},
    {kInputSlot, "Tray2", "Tray2", "tray-2"},
    {kInputSlot, "MPTray", "MPTray", "by-pass-tray"},
    {kInputSlot, "Manual", "Manual", "manual"},
    {kResolution, "Draft", "Draft", "3"},
    {kResolution, "Normal", "Normal", "4"},
    {kResolution, "Fine", "High", "5"},
    {kMonoColor, "Auto", "Auto", "auto"},
    {kMonoColor, "FullColor", "RGB", "color"},
    {kMonoColor, "Mono", "Gray", "monochrome"},
    {kDuplex, "None", "None", "one-sided"},
    {kDuplex, "DuplexNoTumble", "DuplexNoTumble", "two-sided-long-edge"},
    {kDuplex, "DuplexTumble", "DuplexTumble", "two-sided-short-edge"},
    {kCollate, "ON", "True", "separate-documents-collated-copies"},
    {kCollate, "OFF", "False", "separate-documents-uncollated-copies"},
    {kSkipBlank, "OFF", "False", "false"},
    {kSkipBlank, "ON", "True", "true"},
};

// Further spellings that CUPS users and programs send.
struct Alias {
    int row;
    const char* text;
    const char* value;
};

constexpr Alias kAliases[] = {
    {kResolution, "draft", "Draft"},
    {kResolution, "normal", "Normal"},
    {kResolution, "high", "Fine"},
    {kMonoColor, "auto-monochrome", "Mono"},
    {kMonoColor, "bi-level", "Mono"},
    {kCollate, "true", "ON"},
    {kCollate, "false", "OFF"},
    {kCollate, "single-document", "ON"},
    {kCollate, "single-document-new-sheet", "ON"},
    {kSkipBlank, "on", "ON"},
    {kSkipBlank, "off", "OFF"},
};

const ExposedOption kExposed[] = {
    {"PageSize", "media", kPageSize, "Media Size"},
    {"MediaType", "media-type", kMediaType, "Media Type"},
    {"InputSlot", "media-source", kInputSlot, "Media Source"},
    {"cupsPrintQuality", "print-quality", kResolution, "Print Quality"},
    {"ColorModel", "print-color-mode", kMonoColor, "Color Mode"},
    {"Duplex", "sides", kDuplex, "2-Sided Printing"},
    {"Collate", "multiple-document-handling", kCollate, "Collate Copies"},
    {"ZQSkipBlank", "zq-skip-blank", kSkipBlank, "Skip Blank Pages"},
};

}  // namespace

bool IsIppOptionName(const std::string& name)
{
    if (name == "collate" || name == "copies") return true;
    for (const ExposedOption& o : kExposed) {
        if (name == o.ippName) return true;
    }
    return false;
}

namespace {

// The text shows the value as the job gave it, except that control characters (a line
// break, a carriage return, ...) appear as '?': the text ends up on one line of the filter's
// standard error, where a line break would start a message of the sender's choosing. Only
// known option names are refused, so the name needs no such care.
std::string Printable(std::string text)
{
    for (char& c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) c = '?';
    }
    return text;
}

std::string Refusal(const std::string& name, const std::string& value, const std::string& why)
{
    return name + "=" + Printable(value) + ": " + why;
}

// The reason for a known value that the model does not offer, the same on every route.
std::string NotOffered(const ModelInfo& model, const std::string& shown)
{
    return Printable(shown) + " is not offered by " + model.name;
}

// The standard paper a media name stands for (PWG, legacy IPP or PPD name), or nullptr.
const pwg_media_t* StandardMedia(const std::string& text)
{
    const pwg_media_t* media = pwgMediaForPWG(text.c_str());
    if (media == nullptr) media = pwgMediaForLegacy(text.c_str());
    if (media == nullptr) media = pwgMediaForPPD(text.c_str());
    if (media == nullptr && !text.empty() && text[0] >= 'a' && text[0] <= 'z') {
        // CUPS users write PPD names in lower case ("a3", "tabloid").
        std::string ppd = text;
        ppd[0] = static_cast<char>(ppd[0] - 'a' + 'A');
        media = pwgMediaForPPD(ppd.c_str());
    }
    return media;
}

// The settings value name a text stands for in a row (PPD choice, IPP keyword, alias or the
// value name itself), or "" when none. A row's value names are looked up in the table even
// when the model does not allow them, so that the refusal can say so.
std::string ValueFor(int row, const std::string& text)
{
    for (const ValueNames& v : kValueNames) {
        if (v.row == row && (text == v.ppd || text == v.ipp || text == v.value)) return v.value;
    }
    for (const Alias& a : kAliases) {
        if (a.row == row && strcasecmp(text.c_str(), a.text) == 0) return a.value;
    }
    return "";
}

bool Near(int points, int hundredthsMm)
{
    const int p = static_cast<int>(PWG_TO_POINTS(hundredthsMm) + 0.5);
    return points - p <= 1 && p - points <= 1;
}

// The paper a media name stands for: PPD choice, value name, PWG name, or any name libcups
// knows (PWG, legacy IPP, PPD) whose size is a paper of the model; borderless papers only
// by their own names. Letter case is ignored for PPD names, as CUPS does.
const PaperSize* PaperFor(const ModelInfo& model, const std::string& text)
{
    if (const PaperSize* p = model.FindPaperByPpd(text)) return p;
    if (const PaperSize* p = model.FindPaper(text)) return p;
    if (const PaperSize* p = model.FindPaperByPwg(text)) return p;
    // CUPS users write PPD names in any letter case ("a5", "letter").
    for (const PaperSize& p : model.papers) {
        if (strcasecmp(p.ppdName.c_str(), text.c_str()) == 0) return &p;
    }
    const pwg_media_t* media = StandardMedia(text);
    if (media == nullptr) return nullptr;
    for (const PaperSize& p : model.papers) {
        if (!p.borderless && Near(p.widthPt, media->width) && Near(p.heightPt, media->length)) {
            return &p;
        }
    }
    return nullptr;
}

OptionResult Select(const ModelInfo& model, SettingsTable* job, int row,
                    const std::string& valueName, const std::string& name,
                    const std::string& value, std::string* error)
{
    if (valueName.empty()) {
        *error = Refusal(name, value, "unknown value");
        return OptionResult::Refused;
    }
    // The value already selected (the stored setting) stands even where the function list
    // does not name it: a model without duplex takes sides=one-sided.
    if (valueName == job->Selected(row)) return OptionResult::Applied;
    if (SelectAllowedValue(row, valueName.c_str(), job->Raw()) != 0) {
        *error = Refusal(name, value, NotOffered(model, value));
        return OptionResult::Refused;
    }
    return OptionResult::Applied;
}

OptionResult ApplyPaper(const ModelInfo& model, SettingsTable* job, const std::string& name,
                        const std::string& value, std::string* error)
{
    const PaperSize* paper = PaperFor(model, value);
    if (paper != nullptr) {
        return Select(model, job, kPageSize, paper->valueName, name, value, error);
    }
    // A value name of the table, or a standard paper, that this model does not offer.
    const bool known = !model.table.Description(kPageSize, value).empty();
    const pwg_media_t* media = known ? nullptr : StandardMedia(value);
    if (media != nullptr && media->ppd != nullptr && *media->ppd != '\0') {
        *error = Refusal(name, value, NotOffered(model, media->ppd));
        return OptionResult::Refused;
    }
    return Select(model, job, kPageSize, known ? value : "", name, value, error);
}

// "media" may name a size, a source and a type, separated by commas.
OptionResult ApplyMedia(const ModelInfo& model, SettingsTable* job, const std::string& value,
                        std::string* error)
{
    size_t start = 0;
    while (start <= value.size()) {
        size_t end = value.find(',', start);
        if (end == std::string::npos) end = value.size();
        const std::string part = value.substr(start, end - start);
        start = end + 1;
        if (part.empty()) continue;
        OptionResult result;
        if (PaperFor(model, part) != nullptr) {
            result = ApplyPaper(model, job, "media", part, error);
        } else if (!ValueFor(kInputSlot, part).empty()) {
            result = Select(model, job, kInputSlot, ValueFor(kInputSlot, part), "media", part, error);
        } else if (!ValueFor(kMediaType, part).empty()) {
            result = Select(model, job, kMediaType, ValueFor(kMediaType, part), "media", part, error);
        } else {
            result = ApplyPaper(model, job, "media", part, error);
        }
        if (result == OptionResult::Refused) return result;
    }
    return OptionResult::Applied;
}

// UI texts of the PPD and the web pages where the settings tool's own listing text is not
// plain English (the tool keeps its text).
struct PlainText {
    int row;
    const char* value;
    const char* text;
};
constexpr PlainText kPlainTexts[] = {
    {kDuplex, "DuplexTumble", "Short-edge binding (flip on short edge)"},
    {kDuplex, "DuplexNoTumble", "Long-edge binding (flip on long edge)"},
    {kMonoColor, "Auto", "Automatic"},
    {kMonoColor, "FullColor", "Color"},
    {kMonoColor, "Mono", "Grayscale"},
    {kCollate, "OFF", "Off"},
    {kCollate, "ON", "On"},
    {kSkipBlank, "OFF", "Off"},
    {kSkipBlank, "ON", "On"},
};

std::string ChoiceText(const ModelInfo& model, int row, const std::string& value)
{
    for (const PlainText& t : kPlainTexts) {
        if (t.row == row && value == t.value) return t.text;
    }
    return model.table.Description(row, value);
}

}  // namespace

const std::vector<ExposedOption>& ExposedOptions()
{
    static const std::vector<ExposedOption> options(std::begin(kExposed), std::end(kExposed));
    return options;
}

std::vector<Choice> ChoicesOf(const ModelInfo& model, const ExposedOption& option)
{
    std::vector<Choice> choices;
    if (option.row == kPageSize) {
        for (const PaperSize& p : model.papers) {
            choices.push_back({p.valueName, p.ppdName, p.pwgName, p.description});
        }
        return choices;
    }
    for (const std::string& value : model.table.AllowedValues(option.row)) {
        for (const ValueNames& v : kValueNames) {
            if (v.row == option.row && value == v.value) {
                choices.push_back({v.value, v.ppd, v.ipp, ChoiceText(model, v.row, value)});
            }
        }
    }
    return choices;
}

OptionResult ApplyOption(const ModelInfo& model, SettingsTable* job, const std::string& name,
                         const std::string& value, std::string* error)
{
    if (name == "copies") {
        if (SetNumericalParam(kCopies, value.c_str(), job->Raw(), 1) == 0) return OptionResult::Applied;
        const ParamItem& copies = job->Item(kCopies);
        *error = Refusal(name, value, "out of range " + std::to_string(copies.nMin) + ".." +
                                          std::to_string(copies.nMax));
        return OptionResult::Refused;
    }
    if (name == "media") return ApplyMedia(model, job, value, error);
    if (name == "PageSize" || name == "PageRegion") return ApplyPaper(model, job, name, value, error);
    if (name == "collate") return Select(model, job, kCollate, ValueFor(kCollate, value), name, value, error);
    for (const ExposedOption& o : kExposed) {
        if (name == o.ppdName || name == o.ippName) {
            return Select(model, job, o.row, ValueFor(o.row, value), name, value, error);
        }
    }
    return OptionResult::Ignored;
}

int ApplyOptions(const ModelInfo& model, SettingsTable* job, const OptionList& options,
                 std::string* error)
{
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& [name, value] : options) {
            if (IsIppOptionName(name) != (pass == 0)) continue;
            if (ApplyOption(model, job, name, value, error) == OptionResult::Refused) return -1;
        }
    }
    return 0;
}

}  // namespace zqdriver
