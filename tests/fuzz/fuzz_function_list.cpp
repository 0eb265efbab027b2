// The settings tool's function list reader against the plain reference reader: the allowed
// flags and numeric ranges of every row, and nothing else of the table changed.
//
// Input: the function list.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "harness_support.h"
#include "printconf.h"
#include "reference_readers.h"
#include "zqfiletool.h"

namespace {

// ---- Glue to the tool: the one place that knows its function list reader ----------------

void ReadWithTool(std::string_view file) {
    MemoryFile f(file);
    std::unique_ptr<FILE, int (*)(FILE*)> fp(std::fopen(f.Path(), "r"), std::fclose);
    FUZZ_CHECK(fp != nullptr, "open the function list");
    ReadFunctionList(fp.get(), &g_RcInfo);
}

// -----------------------------------------------------------------------------------------

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    ResetSettingsTable();
    RefTable expected = SnapshotTable(g_RcInfo);
    ReferenceReadFunctionList(file, expected);
    ReadWithTool(file);
    const std::string difference = TableDifference(expected, SnapshotTable(g_RcInfo));
    FUZZ_CHECK(difference.empty(), difference);
    return 0;
}
