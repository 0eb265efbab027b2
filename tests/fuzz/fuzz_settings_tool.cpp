// The settings tool run in-process, as its main runs it, on generated model files with
// fuzzed switches and values. Checked against the plain reference tool: the exit status, the
// settings file afterwards (exactly the expected new text with mode 0666, or byte for byte
// the old file), the other settings file untouched, and nothing left behind in the model's
// directory (no backup, no temporary file).
//
// Input: the function list (allowed values and ranges), the settings file (generated, raw
// bytes, or missing) and the command line, all drawn with FuzzedDataProvider.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "harness_support.h"
#include "printconf.h"
#include "reference_readers.h"
#include "zqfiletool.h"

namespace {

// ---- Glue to the tool: the one place that knows how it is started -----------------------

int RunTool(const std::string& model, const std::vector<std::string>& args) {
    ResetSettingsTable();  // a new process starts with the built-in table
    std::vector<std::string> strings = {"/usr/bin/zqprintconf_" + model};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    return PrintconfMain(static_cast<int>(strings.size()), argv.data());
}

// -----------------------------------------------------------------------------------------

bool IsNumericRow(size_t row) { return row == 4 || (row >= 13 && row <= 18); }

std::string FunctionList(FuzzedDataProvider& in, const RefTable& table) {
    std::string text = "[SelectionItem]\n";
    for (size_t row = 0; row < 20; ++row) {
        const RefRow& r = table.rows[row];
        if (in.ConsumeIntegralInRange(0, 7) == 0) continue;  // the row is not mentioned
        if (IsNumericRow(row)) {
            text += r.key + "={\"" + std::to_string(in.ConsumeIntegral<int16_t>() % 200) + "~" +
                    std::to_string(in.ConsumeIntegral<int16_t>() % 200) + "\"}\n";
            continue;
        }
        const uint64_t mask = in.ConsumeIntegral<uint64_t>();
        std::string list;
        for (size_t v = 0; v < r.values.size() && v < 64; ++v) {
            if ((mask >> v) & 1) list += (list.empty() ? "" : ",") + r.values[v];
        }
        text += r.key + "={" + list + "}\n";
    }
    return text;
}

// A settings file as an administrator or the tool may have left it.
std::string SettingsFile(FuzzedDataProvider& in, const RefTable& table, const std::string& model) {
    if (in.ConsumeIntegralInRange(0, 3) == 3) return in.ConsumeRandomLengthString(512);
    std::string text = in.ConsumeIntegralInRange(0, 3) != 3 ? "[" + model + "]\n"
                                                           : "[Other" + std::to_string(in.ConsumeIntegral<uint8_t>()) + "]\n";
    for (size_t row = 0; row < table.rows.size(); ++row) {
        const RefRow& r = table.rows[row];
        if (in.ConsumeIntegralInRange(0, 3) == 0) continue;
        if (r.values.empty()) {
            text += r.key + "=" + std::to_string(in.ConsumeIntegral<int16_t>() % 300) + "\n";
        } else {
            text += r.key + "=" + r.values[in.ConsumeIntegralInRange<size_t>(0, r.values.size() - 1)] + "\n";
        }
    }
    return text;
}

std::string Argument(FuzzedDataProvider& in, const RefTable& table, bool switchPosition,
                     const std::vector<std::string>& rcPaths, const std::string& before) {
    if (before == "-rcfile" && in.ConsumeIntegralInRange(0, 7) != 0) {
        return rcPaths[in.ConsumeIntegralInRange<size_t>(0, rcPaths.size() - 1)];
    }
    const auto row = std::find_if(table.rows.begin(), table.rows.end(),
                                  [&before](const RefRow& r) { return !r.option.empty() && r.option == before; });
    std::string text;
    const int kind = in.ConsumeIntegralInRange(0, 7);
    if (kind == 7) {
        text = in.ConsumeRandomLengthString(24);
    } else if (kind == 6) {
        text = std::to_string(in.ConsumeIntegralInRange<int64_t>(-300, 70000));
    } else if (switchPosition && kind >= 1) {  // a switch, now and then "-rcfile"
        const RefRow& r = table.rows[in.ConsumeIntegralInRange<size_t>(0, table.rows.size() - 1)];
        text = r.option.empty() || in.ConsumeIntegralInRange(0, 12) == 0 ? "-rcfile" : r.option;
    } else if (!switchPosition && kind >= 1 && row != table.rows.end()) {  // a value of its switch
        text = row->values.empty() ? std::to_string(in.ConsumeIntegralInRange(-300, 1100))
                                   : row->values[in.ConsumeIntegralInRange<size_t>(0, row->values.size() - 1)];
    } else {  // a value name of any row
        const RefRow& r = table.rows[in.ConsumeIntegralInRange<size_t>(0, table.rows.size() - 1)];
        text = r.values.empty() ? "0" : r.values[in.ConsumeIntegralInRange<size_t>(0, r.values.size() - 1)];
    }
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    return text;
}

struct ModelFile {
    std::string path;
    bool exists = false;
    std::string content;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const ScratchPrinter printer;
    ResetSettingsTable();
    RefTable expected = SnapshotTable(g_RcInfo);
    expected.printerName = printer.name;

    const std::string functionList = FunctionList(in, expected);
    ModelFile settings;
    settings.path = printer.infDir + "zq" + printer.name + "rc";
    ModelFile other;
    other.path = printer.infDir + "other.rc";
    settings.exists = in.ConsumeIntegralInRange(0, 15) != 15;
    if (settings.exists) settings.content = SettingsFile(in, expected, printer.name);
    other.exists = true;
    other.content = SettingsFile(in, expected, printer.name);
    const std::vector<std::string> rcPaths = {settings.path, other.path, printer.infDir + "none.rc",
                                              printer.infDir + "none/x.rc"};
    std::vector<std::string> args;
    // Mostly pairs; now and then a switch without its value.
    const int count = 2 * in.ConsumeIntegralInRange(0, 4) + (in.ConsumeIntegralInRange(0, 7) == 7 ? 1 : 0);
    for (int i = 0; i < count; ++i) {
        args.push_back(Argument(in, expected, i % 2 == 0, rcPaths, i > 0 ? args.back() : ""));
    }

    WriteFileBytes(printer.infDir + "zq" + printer.name + "func", functionList);
    for (const ModelFile* f : {&settings, &other}) {
        if (f->exists) WriteFileBytes(f->path, f->content);
    }
    const std::vector<std::string> filesBefore = ListDirectory(printer.infDir);

    // What the tool should do.
    ReferenceReadFunctionList(functionList, expected);
    std::string path = settings.path;
    for (size_t i = 0; args.size() >= 2 && i + 1 < args.size(); i += 2) {
        if (args[i] == "-rcfile") path = args[i + 1];
    }
    const ModelFile* target = path == settings.path ? &settings : path == other.path ? &other : nullptr;
    int expectedStatus = 0;
    if (target == nullptr || !target->exists) {
        expectedStatus = ERR_OPEN_FILE;
    } else if (ReferenceReadSettings(target->content, expected) != 0) {
        expectedStatus = ERR_INVALID_PRINTER_NAME;
    } else if (args.size() % 2 != 0) {
        expectedStatus = ERR_INVALID_OPTION;
    } else if (!args.empty()) {
        expectedStatus = ReferenceApplyPairs(args, expected);
    }
    const bool rewritten = expectedStatus == 0 && !args.empty();

    const int status = RunTool(printer.name, args);
    std::string commandLine;
    for (const std::string& a : args) commandLine += " '" + a + "'";
    FuzzNote("status " + std::to_string(status) + (rewritten ? " rewritten" : "") + " for" + commandLine);
    FUZZ_CHECK(status == expectedStatus, "status: expected " + std::to_string(expectedStatus) + ", got " +
                                             std::to_string(status) + " for" + commandLine);
    for (const ModelFile* f : {&settings, &other}) {
        std::string now;
        const bool present = ReadFileBytes(f->path, &now);
        FUZZ_CHECK(present == f->exists, f->path + (present ? " appeared" : " disappeared"));
        if (!present) continue;
        if (rewritten && f == target) {
            FUZZ_CHECK(now == ReferenceSettingsText(expected), "new settings file differs for" + commandLine + ":\n" + now);
            struct stat st {};
            FUZZ_CHECK(stat(f->path.c_str(), &st) == 0 && (st.st_mode & 0777) == 0666, "mode of the new settings file");
        } else {
            FUZZ_CHECK(now == f->content, f->path + " changed for" + commandLine);
        }
    }
    FUZZ_CHECK(ListDirectory(printer.infDir) == filesBefore, "files left behind or removed for" + commandLine);
    return 0;
}
