// Plain readers and writers written straight from the file formats, slow and simple, used as
// the yardsticks of the fuzz targets: the PPM page header, the settings file, the function
// list, the settings tool's checks and the file it writes, and the paper files.
#ifndef ZQ_TESTS_FUZZ_REFERENCE_READERS_H
#define ZQ_TESTS_FUZZ_REFERENCE_READERS_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct RcInfo;

// ---- PPM page header --------------------------------------------------------------------

// Result of reading one header ("P6" RGB or "P5" gray) from `stream` at `pos`: 0 (a page
// follows; `end` is the offset of its first raster byte, `samples` its bytes a pixel, 3 or
// 1), 1 (end of input before any byte) or -1 (malformed).
struct PpmHeaderResult {
    int result = -1;
    size_t end = 0;
    int samples = 0;
};
PpmHeaderResult ReferencePpmHeader(std::string_view stream, size_t pos);

// ---- Text lines and numbers -------------------------------------------------------------

// The lines a reader with a 1024-byte line buffer sees: pieces of at most 1023 bytes, each
// ending after a line feed or where the buffer is full; the line feed is dropped and a zero
// byte ends the text of its piece.
std::vector<std::string> ReferenceLines(std::string_view file);
// The line without its blanks and tabs.
std::string WithoutBlanks(std::string_view line);
// A decimal number as the settings files write it: blanks, a sign, the leading digits; no
// digits give 0; beyond the 32-bit range the nearest end of it.
int32_t ReferenceDecimal(std::string_view text);

// ---- Settings table ---------------------------------------------------------------------

struct RefRow {
    std::string key;
    std::string option;              // empty: no switch
    std::vector<std::string> values; // value names; empty for a numeric row
    int index = -1;                  // selected value
    int16_t number = 0;              // value of a numeric row
    std::vector<int16_t> allowed;    // one flag per value
    int16_t min = 0;
    int16_t max = 0;
};
struct RefTable {
    std::string printerName;
    std::vector<RefRow> rows;
};
// The state of the library's table, copied field by field (its data, not its logic).
RefTable SnapshotTable(const RcInfo& info);
// Text naming the first difference between two tables, or empty when they are equal.
std::string TableDifference(const RefTable& expected, const RefTable& actual);

// Reads a settings file into the table: 0 or 5 (malformed section header).
int ReferenceReadSettings(std::string_view file, RefTable& table);
// Reads a function list into the table's allowed flags and ranges.
void ReferenceReadFunctionList(std::string_view file, RefTable& table);
// The settings file that the settings tool writes for the table.
std::string ReferenceSettingsText(const RefTable& table);
// Applies the settings tool's switch/value pairs (args without the program name): 0, or
// the code of the first refused pair (2, 11, 12).
int ReferenceApplyPairs(const std::vector<std::string>& args, RefTable& table);

// ---- Paper files ------------------------------------------------------------------------

// The paper info file: 0 with the raster size, 6 (format) or 7 (paper not found).
int ReferencePaperInfo(std::string_view file, std::string_view pageSize, int16_t* width,
                       int16_t* height);
// A geometry file (ImagingArea: 4 numbers, PaperDimension: 2): 0 when the paper's line is
// there and complete (values set), 1 when the paper has no line, -1 when its line lacks an item.
int ReferenceGeometryLine(std::string_view file, std::string_view pageSize, int count,
                          int16_t* values);

#endif  // ZQ_TESTS_FUZZ_REFERENCE_READERS_H
