// ReadSettingsFile against the plain reference reader (status and the whole table state),
// then the round trip: the settings tool's text for the table read back gives the same table.
//
// Input: the settings file.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "harness_support.h"
#include "printconf.h"
#include "reference_readers.h"
#include "zqfiletool.h"

namespace {

// ---- Glue to the library and the tool: the one place that knows their entry points -----

// A fresh table named as the settings tool names it before it reads the file.
void FreshTable() {
    ResetSettingsTable();
    std::snprintf(g_RcInfo.szPrinterName, sizeof g_RcInfo.szPrinterName, "%s", "Fz");
}

int ReadWithLibrary(std::string_view file) {
    MemoryFile f(file);
    return ReadSettingsFile(f.Path(), &g_RcInfo);
}

// The text the settings tool writes for the table.
std::string ToolText() {
    std::string text;
    FUZZ_CHECK(FormatSettingsFile(&g_RcInfo, text) == 0, "FormatSettingsFile refused the table");
    return text;
}

// -----------------------------------------------------------------------------------------

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    FreshTable();
    RefTable expected = SnapshotTable(g_RcInfo);
    const int expectedStatus = ReferenceReadSettings(file, expected);
    const int status = ReadWithLibrary(file);
    FUZZ_CHECK(status == expectedStatus,
               "status: expected " + std::to_string(expectedStatus) + ", got " + std::to_string(status));
    const std::string difference = TableDifference(expected, SnapshotTable(g_RcInfo));
    FUZZ_CHECK(difference.empty(), difference);

    // Whatever the table holds now, also after a refused file, is what the tool would write.
    const std::string text = ToolText();
    FUZZ_CHECK(text == ReferenceSettingsText(expected), "tool text differs:\n" + text);
    FreshTable();
    FUZZ_CHECK(ReadWithLibrary(text) == 0, "the tool's text is refused:\n" + text);
    const std::string again = TableDifference(expected, SnapshotTable(g_RcInfo));
    FUZZ_CHECK(again.empty(), "read back: " + again);
    return 0;
}
