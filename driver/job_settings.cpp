// Where a job's settings come from.
#include "job_settings.h"

#include <cstdlib>
#include <strings.h>

namespace zqdriver {

namespace {

// The value a row holds now, as the warning names it.
std::string InUse(const SettingsTable& table, int row)
{
    // Copies is a plain number held in nValue; the other rows show their selected value.
    if (row == kCopies) return std::to_string(table.Item(kCopies).nValue);
    return table.Selected(row);
}

// The rows an option can change (the warning names what they hold after it).
std::vector<int> RowsOf(const std::string& name)
{
    if (name == "copies") return {kCopies};
    if (name == "collate") return {kCollate};
    // PageRegion has no row of its own here: its warning names the paper in use.
    if (name == "PageRegion") return {kPageSize};
    for (const ExposedOption& o : ExposedOptions()) {
        if (name == o.ppdName || name == o.ippName) return {o.row};
    }
    return {};
}

const std::string kFullbleed = ".Fullbleed";

bool IsPaperOption(const std::string& name)
{
    return name == "media" || name == "PageSize" || name == "PageRegion";
}

bool EndsWithFullbleed(const std::string& value)
{
    // The size must be strictly greater, so ".Fullbleed" alone is not taken as a paper.
    // "A4.fullbleed" has 12 characters, and cutting the 10 of the suffix leaves "A4".
    return value.size() > kFullbleed.size() &&
           strcasecmp(value.c_str() + value.size() - kFullbleed.size(), kFullbleed.c_str()) == 0;
}

// An option's refusal ("<name>=<shown value>: <reason>", the value shown printable) as the
// value it refused.
UnsupportedValue FromRefusal(const std::string& name, const std::string& value,
                             const std::string& refusal, const std::string& used)
{
    // Offset of the reason text: for name "media" and value "A3" it is 5 + 1 + 2 + 2 = 10, the
    // length of "media=A3: ".
    const size_t reason = name.size() + 1 + value.size() + 2;
    if (refusal.size() < reason || refusal.compare(0, name.size() + 1, name + "=") != 0 ||
        refusal.compare(reason - 2, 2, ": ") != 0)
        return {"", "", refusal, used};
    return {name, refusal.substr(name.size() + 1, value.size()), refusal.substr(reason), used};
}

}  // namespace

void StartFromModel(const ModelInfo& model, JobSettings* out)
{
    // All three fields are set, so a reused JobSettings carries nothing over from an earlier job.
    out->table = model.table;
    out->pages = PageRange();
    out->warnings.clear();
}

int ApplyDefaults(const ModelInfo& model, const std::map<std::string, std::string>& defaults,
                  JobSettings* out, std::string* error)
{
    // The loop walks the exposed options, not the map, so a default under another name is ignored.
    // A refusal stops at once, with the earlier defaults already in out->table.
    for (const ExposedOption& option : ExposedOptions()) {
        const auto def = defaults.find(option.ppdName);
        if (def == defaults.end() || def->second.empty()) continue;
        if (ApplyOption(model, &out->table, option.ppdName, def->second, error) ==
            OptionResult::Refused) {
            *error = "The queue's default " + *error;
            return -1;
        }
    }
    return 0;
}

int ApplyJobOptions(const ModelInfo& model, const OptionList& options, Fidelity fidelity,
                    JobSettings* out, std::string* error)
{
    OptionList list;
    bool borderless = false;  // a paper named with ".Fullbleed" (CUPS's borderless names)
    for (const auto& [name, value] : options) {
        if (IsPaperOption(name) && EndsWithFullbleed(value)) {
            borderless = true;
            list.emplace_back(name, value.substr(0, value.size() - kFullbleed.size()));
        } else if (name == "ipp-attribute-fidelity") {
            // The attribute can only tighten: "false" does not undo a Refuse passed by the caller.
            if (FidelityOf(value) == Fidelity::Refuse) fidelity = Fidelity::Refuse;
        } else if (name == "page-ranges") {
            ParsePageRange(value, &out->pages);
        } else if (name == "media") {
            // Each part of "media" (size, source, type) stands or is replaced on its own.
            for (size_t start = 0; start <= value.size();) {
                // "A4,,tray" gives "A4" and "tray", as an empty part is skipped. After the last
                // part start is size + 1, which ends the loop.
                size_t end = value.find(',', start);
                if (end == std::string::npos) end = value.size();
                if (end > start) list.emplace_back(name, value.substr(start, end - start));
                start = end + 1;
            }
        } else {
            list.emplace_back(name, value);
        }
    }
    // IPP names first, as ApplyOptions orders them, one option at a time.
    std::vector<UnsupportedValue> unsupported;
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& [name, value] : list) {
            // Pass 0 takes the IPP names and pass 1 the rest, so where both set the same row, the
            // PPD option has the last word. Within a pass the job's order is kept.
            if (IsIppOptionName(name) != (pass == 0)) continue;
            // Each option is tried on a copy, so a refused one cannot leave out->table half
            // changed, and the warning below can read the value that stays.
            SettingsTable next = out->table;
            std::string why;
            if (ApplyOption(model, &next, name, value, &why) != OptionResult::Refused) {
                out->table = next;
                continue;
            }
            std::string used;
            for (int row : RowsOf(name)) {
                used += (used.empty() ? "" : ", ") + InUse(out->table, row);
            }
            unsupported.push_back(FromRefusal(name, value, why, used));
        }
    }
    // A size without a borderless paper keeps its size and prints with margins, and says so.
    if (borderless && !ApplyZeroMargins(model, out)) {
        out->warnings.push_back(NoBorderlessNotice(out->table.Selected(kPageSize)));
    }
    // Accepted options are already in out->table when the verdict comes, so after -1 its contents
    // are not a complete job.
    switch (Judge(fidelity, unsupported)) {
    case Verdict::Accept: return 0;
    case Verdict::Refuse:
        *error = RefusalText(unsupported);
        return -1;
    case Verdict::Substitute:
        for (const UnsupportedValue& v : unsupported) out->warnings.push_back(v.Notice());
        return 0;
    }
    return 0;
}

bool ApplyZeroMargins(const ModelInfo& model, JobSettings* out)
{
    const PaperSize* paper = model.FindPaper(out->table.Selected(kPageSize));
    if (paper == nullptr) return false;
    if (paper->borderless) return true;
    for (const PaperSize& candidate : model.papers) {
        // The PWG name links the two papers because both variants of a standard size get the same
        // one, such as "iso_a4_210x297mm". The PPD names differ by ".Fullbleed" and would not
        // match.
        if (candidate.borderless && candidate.pwgName == paper->pwgName) {
            SelectParamValue(kPageSize, candidate.valueName.c_str(), out->table.Raw(), 1);
            return true;
        }
    }
    return false;
}

const PaperSize* PaperOf(const ModelInfo& model, const JobSettings& settings)
{
    return model.FindPaper(settings.table.Selected(kPageSize));
}

bool ParsePageRange(const std::string& text, PageRange* out)
{
    const char* p = text.c_str();
    char* end = nullptr;
    const unsigned long first = std::strtoul(p, &end, 10);
    // Pages count from 1, so 0 is no range. *out is written only at the end, and a failed parse
    // keeps the range it held.
    if (end == p || first == 0) return false;
    unsigned long last = first;
    if (*end == '-') {
        const char* q = end + 1;
        last = std::strtoul(q, &end, 10);
        if (end == q) last = UINT_MAX;  // "5-": to the end
    }
    // "1-3,7" arrives here as 1 and 3, since strtoul stops at the comma; "7-3" is rejected.
    if (last < first) return false;
    out->first = static_cast<unsigned>(first);
    // unsigned long can be wider than unsigned, so a huge end page is clamped instead of wrapping
    // to a small one.
    out->last = last >= UINT_MAX ? UINT_MAX : static_cast<unsigned>(last);
    return true;
}

}  // namespace zqdriver
