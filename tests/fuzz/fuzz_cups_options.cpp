// The CUPS filter's option handling: the queue's defaults read from its PPD, the job's option
// text as CUPS hands it to the filter ("name=value name2='v v' ..."), and the copies argument,
// applied to the sample model's settings in the filter's order, then the per-job settings
// file written and read back with ReadSettingsFile.
//
// Checks: a refusal names one of the options given (its name and value, or for "media" one
// of its comma-separated parts), is one line and leaves no file; otherwise the file is
// written (mode 0600, in the directory asked for), reads back to exactly the job's table,
// every row that no given option names keeps the model's stored setting, every list row
// holds a value the model allows (or its stored one) and Copies is within its range;
// nothing is left once the job's file goes.
//
// Input: a byte choosing which queue defaults the PPD has, each default either one of the
// model's choices or fuzzed text, the copies argument, then the option text.
#include <fuzzer/FuzzedDataProvider.h>

#include <cups/cups.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "harness_support.h"
#include "ppd_reader.h"
#include "ppd_writer.h"
#include "reference_readers.h"
#include "zqdriver.h"

namespace {

using zqdriver::ExposedOption;
using zqdriver::ExposedOptions;
using zqdriver::ModelInfo;
using zqdriver::SettingsTable;

const ModelInfo& SampleModel() {
    static const ModelInfo model = [] {
        ModelInfo m;
        std::string error;
        FUZZ_CHECK(zqdriver::LoadModel(ZQ_SAMPLE_ROOT, "DemoPrinter", &m, &error) == 0,
                   "the sample model does not load: " + error);
        return m;
    }();
    return model;
}

// ---- Glue to the CUPS filter: the steps of zqcupsfilter's main up to the job's settings --

struct FilterOutcome {
    bool refused = false;
    bool byQueue = false;        // refused by a queue default (else by a job option)
    std::string error;           // "<name>=<value>: <reason>"
    zqcups::QueuePpd queue;      // what the filter read from the PPD
    zqdriver::OptionList jobOptions;  // the job's options as parsed, copies last
    SettingsTable job;
};

// Stored settings, then the queue's defaults, then the job's options, as zqcupsfilter's
// main builds them; a value the model does not offer is refused here (fidelity), so that
// every refusal reaches the checks below.
FilterOutcome BuildJobSettings(const ModelInfo& model, const char* ppdPath, const std::string& copies,
                               const std::string& optionText) {
    FilterOutcome out;
    FUZZ_CHECK(zqcups::ReadQueuePpd(ppdPath, &out.queue) == 0, "ReadQueuePpd");
    zqdriver::JobSettings settings;
    zqdriver::StartFromModel(model, &settings);
    if (zqdriver::ApplyDefaults(model, out.queue.defaults, &settings, &out.error) != 0) {
        out.error.erase(0, std::string("The queue's default ").size());
        out.refused = out.byQueue = true;
        return out;
    }
    cups_option_t* options = nullptr;
    const int count = cupsParseOptions(optionText.c_str(), 0, &options);
    for (int i = 0; i < count; ++i) out.jobOptions.emplace_back(options[i].name, options[i].value);
    cupsFreeOptions(count, options);
    out.jobOptions.emplace_back("copies", copies);
    out.refused = zqdriver::ApplyJobOptions(model, out.jobOptions, zqdriver::Fidelity::Refuse,
                                            &settings, &out.error) != 0;
    out.job = settings.table;
    return out;
}

// -----------------------------------------------------------------------------------------

// The rows an option name can change.
std::vector<int> RowsNamedBy(const std::string& name) {
    if (name == "copies") return {zqdriver::kCopies};
    if (name == "media") return {zqdriver::kPageSize, zqdriver::kInputSlot, zqdriver::kMediaType};
    if (name == "PageRegion") return {zqdriver::kPageSize};
    if (name == "collate") return {zqdriver::kCollate};
    for (const ExposedOption& o : ExposedOptions()) {
        if (name == o.ppdName || name == o.ippName) return {o.row};
    }
    return {};
}

bool HasControlCharacters(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// True when the refusal names one of the options: "<name>=<value>: ", where "media" may name
// one comma-separated part of its value. A value with control characters only has to be
// named by its option (how the message shows such characters is the code's choice).
bool NamesAnOption(const std::string& error, const zqdriver::OptionList& options) {
    for (const auto& [name, value] : options) {
        if (HasControlCharacters(value) && error.rfind(name + "=", 0) == 0) return true;
        std::vector<std::string> values{value};
        if (name == "media") {
            for (size_t start = 0; start <= value.size();) {
                const size_t end = std::min(value.find(',', start), value.size());
                values.push_back(value.substr(start, end - start));
                start = end + 1;
            }
        }
        for (const std::string& v : values) {
            if (error.rfind(name + "=" + v + ": ", 0) == 0) return true;
        }
    }
    return false;
}

// A PPD value line's text: no line breaks, no blanks at its ends.
std::string PpdValue(std::string text) {
    std::erase_if(text, [](char c) { return c == '\n' || c == '\r'; });
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

void CheckWrittenFile(const ModelInfo& model, const FilterOutcome& out, const ScratchPrinter& dir) {
    const std::string tmpDir = dir.infDir.substr(0, dir.infDir.size() - 1);
    {
        zqdriver::JobSettingsFile file;
        std::string error;
        FUZZ_CHECK(file.Write(out.job, model.name, tmpDir, &error) == 0, "Write: " + error);
        FUZZ_CHECK(file.Path().rfind(tmpDir + "/", 0) == 0, "written outside the directory: " + file.Path());
        FUZZ_CHECK(ListDirectory(tmpDir).size() == 1, "files in the directory after Write");
        struct stat st{};
        FUZZ_CHECK(stat(file.Path().c_str(), &st) == 0 && (st.st_mode & 07777) == 0600,
                   "mode of the job's settings file");

        // Read back into a table with every selection cleared: each row must come from the file.
        SettingsTable back = model.table;
        for (int row = 0; row < kParamCount; ++row) {
            ParamItem& item = back.Item(row);
            if (item.nValueCount > 0) {
                item.nIndex = -1;
            } else {
                item.nValue = -1;
            }
        }
        FUZZ_CHECK(ReadSettingsFile(file.Path().c_str(), back.Raw()) == 0, "ReadSettingsFile refused the job's file");
        RefTable expected = SnapshotTable(*out.job.Raw());
        expected.printerName = model.name;
        const std::string difference = TableDifference(expected, SnapshotTable(*back.Raw()));
        FUZZ_CHECK(difference.empty(), "read back: " + difference);
    }
    FUZZ_CHECK(ListDirectory(tmpDir).empty(), "the job's settings file is left behind");
}

void CheckRows(const ModelInfo& model, const FilterOutcome& out) {
    std::set<int> named;
    for (const ExposedOption& o : ExposedOptions()) {
        if (out.queue.defaults.count(o.ppdName) != 0) named.insert(o.row);
    }
    for (const auto& option : out.jobOptions) {
        for (int row : RowsNamedBy(option.first)) named.insert(row);
    }
    for (int row = 0; row < kParamCount; ++row) {
        const ParamItem& item = out.job.Item(row);
        const ParamItem& stored = model.table.Item(row);
        const std::string at = std::string(item.pszName) + ": ";
        if (named.count(row) == 0) {
            FUZZ_CHECK(item.nIndex == stored.nIndex && item.nValue == stored.nValue, at + "changed by no option");
        } else if (item.nValueCount > 0) {
            const std::string value = out.job.Selected(row);
            FUZZ_CHECK(model.table.Allows(row, value) || value == model.table.Selected(row),
                       at + "not allowed: " + value);
        } else {
            FUZZ_CHECK(item.nValue >= item.nMin && item.nValue <= item.nMax,
                       at + "out of range: " + std::to_string(item.nValue));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ModelInfo& model = SampleModel();
    FuzzedDataProvider provider(data, size);

    // The queue's PPD: the model and some of its defaults.
    std::string ppd = std::string("*") + zqcups::kModelAttribute + ": \"" + model.name + "\"\n";
    std::vector<std::pair<std::string, std::string>> defaults;
    const uint8_t present = provider.ConsumeIntegral<uint8_t>();
    for (size_t i = 0; i < ExposedOptions().size() && i < 8; ++i) {
        if ((present >> i & 1) == 0) continue;
        const ExposedOption& option = ExposedOptions()[i];
        const std::vector<zqdriver::Choice> choices = zqdriver::ChoicesOf(model, option);
        const uint8_t pick = provider.ConsumeIntegral<uint8_t>();
        std::string value = pick < choices.size() * 4 && !choices.empty()
                                ? choices[pick % choices.size()].ppd
                                : PpdValue(provider.ConsumeRandomLengthString(32));
        defaults.emplace_back(option.ppdName, value);
        ppd += std::string("*Default") + option.ppdName + ": " + value + "\n";
    }
    const std::string copies = provider.ConsumeRandomLengthString(8);
    const std::string optionText = provider.ConsumeRemainingBytesAsString();

    ScratchPrinter dir;
    const MemoryFile ppdFile(ppd);
    const FilterOutcome out = BuildJobSettings(model, ppdFile.Path(), copies, optionText);
    FUZZ_CHECK(out.queue.model == model.name, "model read from the PPD: " + out.queue.model);
    for (const auto& [name, value] : defaults) {
        const auto read = out.queue.defaults.find(name);
        FUZZ_CHECK(read != out.queue.defaults.end() && read->second == value, "queue default " + name);
    }
    FuzzNote(std::string(out.refused ? "refused: " + out.error : "applied") + " <- " + optionText);

    if (out.refused) {
        zqdriver::OptionList queueOptions(out.queue.defaults.begin(), out.queue.defaults.end());
        FUZZ_CHECK(NamesAnOption(out.error, out.byQueue ? queueOptions : out.jobOptions),
                   "the refusal names no option given: " + out.error);
        // The filter writes the refusal as one "ERROR: " line of its messages to CUPS: a line
        // break from an option's value would start a line of the sender's choosing ("ATTR:",
        // "PPD:", ...).
        FUZZ_CHECK(out.error.find_first_of("\r\n") == std::string::npos,
                   "the refusal is more than one line: " + Hex(reinterpret_cast<const unsigned char*>(out.error.data()),
                                                               out.error.size()));
        FUZZ_CHECK(ListDirectory(dir.infDir).empty(), "a file for a refused job");
        return 0;
    }
    CheckRows(model, out);
    CheckWrittenFile(model, out, dir);
    return 0;
}
