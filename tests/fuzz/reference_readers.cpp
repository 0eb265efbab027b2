/*
 * Parses page headers, settings files, function lists and paper files held in memory, giving
 * results and codes that can be set against another implementation. For settings, a RefTable
 * carries the state: the function list sets allowed flags and ranges, the settings file sets the
 * printer name and the selections, and switch/value pairs are checked against those flags and
 * ranges before they change a row. The table can then be turned into settings text or compared
 * with a second one. Rows are told apart by position, so their order in the table matters.
 */
#include "reference_readers.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "zqfiletool.h"

namespace {

bool IsBlank(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Row sets by position in the table of 22 options.
bool IsNumericRow(size_t row) { return row == 4 || (row >= 13 && row <= 18); }
// Rows 20 and 21 are neither here nor among the numeric rows, so a function list cannot change
// them.
bool IsFunctionListListRow(size_t row) {
    return row <= 3 || (row >= 5 && row <= 12) || row == 19;
}
// The bound is tested first because a shift by the width of the type or more is undefined, and a
// search without a match passes the table's size as the row.
bool InMask(unsigned long mask, size_t row) { return row < 22 && ((mask >> row) & 1UL) != 0; }
// Bit n stands for row n: 0x181fef holds rows 0 to 3, 5 to 12, 19 and 20. kWrittenByName adds row
// 21, which is written to the file but refused as a switch. kNumeric holds row 4 and rows 13 to 18
// and must agree with IsNumericRow.
constexpr unsigned long kSetByName = 0x181fefUL;
constexpr unsigned long kNumeric = 0x7e010UL;
constexpr unsigned long kWrittenByName = 0x381fefUL;

int FindRowByKey(const RefTable& table, std::string_view key) {
    for (size_t i = 0; i < table.rows.size(); ++i) {
        if (table.rows[i].key == key) return static_cast<int>(i);
    }
    return -1;
}

// Saturates instead of wrapping: 70000 gives 32767 and -40000 gives -32768.
int16_t ClampTo16(int32_t value) {
    return static_cast<int16_t>(std::clamp<int32_t>(value, SHRT_MIN, SHRT_MAX));
}

// A cursor over the text of a paper file, as the C library's formatted input reads it.
struct Scan {
    std::string_view text;
    size_t pos = 0;
    void SkipBlanks() {
        while (pos < text.size() && IsBlank(static_cast<unsigned char>(text[pos]))) ++pos;
    }
    // A word of 1 to maxLength characters.
    bool Word(size_t maxLength, std::string_view* word = nullptr) {
        SkipBlanks();
        const size_t start = pos;
        while (pos < text.size() && !IsBlank(static_cast<unsigned char>(text[pos]))) ++pos;
        if (word != nullptr) *word = text.substr(start, pos - start);
        // An overlong word has been consumed whole by now, so false means that the scan is spent,
        // not that it can be retried.
        return pos > start && pos - start <= maxLength;
    }
    // An integer: a sign and at least one digit; beyond 64 bits the nearest end. Low 16 bits.
    bool Integer(int16_t* value) {
        SkipBlanks();
        bool negative = false;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
        if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') return false;
        unsigned __int128 magnitude = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            magnitude = magnitude * 10 + static_cast<unsigned>(text[pos++] - '0');
            // Held at 2^64, the next multiplication by ten still fits in 128 bits, and the value
            // stays beyond both 64-bit ends however many digits follow.
            if (magnitude > (static_cast<unsigned __int128>(1) << 64)) magnitude = static_cast<unsigned __int128>(1) << 64;
        }
        // Saturation happens at 64 bits, and only then are the low 16 bits kept: 70000 becomes
        // 4464, a row of twenty nines becomes INT64_MAX and then -1, and its negative becomes
        // INT64_MIN and then 0.
        int64_t v;
        if (negative) {
            v = magnitude >= (static_cast<unsigned __int128>(1) << 63) ? INT64_MIN : -static_cast<int64_t>(magnitude);
        } else {
            v = magnitude > static_cast<unsigned __int128>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(magnitude);
        }
        *value = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v) & 0xFFFFu));
        return true;
    }
};

// The colon must follow the name directly: for "A4", the words "A4:" and "A4:100" match,
// "A4Small:" does not.
bool NamesPaper(std::string_view word, std::string_view pageSize) {
    return word.size() > pageSize.size() && word.substr(0, pageSize.size()) == pageSize &&
           word[pageSize.size()] == ':';
}

}  // namespace

// ---- PPM page header --------------------------------------------------------------------

PpmHeaderResult ReferencePpmHeader(std::string_view stream, size_t pos) {
    // For "P6\n2 2\n255\n" read from 0, the blanks after "P6", "2" and "2" raise expected to 3,
    // and the one after "255" returns 0 with end 11 and 3 samples.
    std::string token;
    int expected = 0;  // magic, width, height, maxval
    int samples = 0;
    bool inComment = false;
    bool readAny = false;
    for (;;) {
        // Running out of bytes is the normal end of the stream only before the first byte; after
        // that, even inside a comment, the header is cut short.
        if (pos >= stream.size()) return {readAny ? -1 : 1, pos};
        const int c = static_cast<unsigned char>(stream[pos++]);
        readAny = true;
        if (inComment) {
            if (c == '\r' || c == '\n') inComment = false;
            continue;
        }
        // A "#" opens a comment only where a token could start; within a token it is an ordinary
        // character.
        if (c == '#' && token.empty()) {
            inComment = true;
            continue;
        }
        if (!IsBlank(c)) {
            token += static_cast<char>(c);
            if (token.size() > 70) return {-1, pos};
            continue;
        }
        // One blank ends a token, so a second one in a row is malformed, as in "P6\r\n". The line
        // end that closes a comment is taken by the branch above and does not count as a blank.
        if (token.empty()) return {-1, pos};
        if (expected == 0) {
            if (token != "P6" && token != "P5") return {-1, pos};
            samples = token == "P6" ? 3 : 1;
        }
        // Just one blank is consumed after the last token, so a raster whose first byte looks like
        // a blank keeps it.
        if (expected == 3) return {0, pos, samples};
        ++expected;
        token.clear();
    }
}

// ---- Text lines and numbers -------------------------------------------------------------

std::vector<std::string> ReferenceLines(std::string_view file) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < file.size()) {
        size_t end = pos;
        // A line of 2000 bytes without a line feed gives pieces of 1023 and 977. When the line
        // feed is byte 1024, it forms a piece of its own and adds an empty line.
        while (end < file.size() && end - pos < 1023) {
            if (file[end++] == '\n') break;
        }
        std::string_view piece = file.substr(pos, end - pos);
        // A missing character is npos, the largest value, so min picks whichever terminator
        // exists, or the whole piece when neither does.
        lines.emplace_back(piece.substr(0, std::min(piece.find('\n'), piece.find('\0'))));
        pos = end;
    }
    return lines;
}

// Blanks inside the text go too, but a carriage return stays and becomes part of a value, which
// then matches no value name.
std::string WithoutBlanks(std::string_view line) {
    std::string out;
    for (char c : line) {
        if (c != ' ' && c != '\t') out += c;
    }
    return out;
}

int32_t ReferenceDecimal(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size() && IsBlank(static_cast<unsigned char>(text[pos]))) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    int64_t magnitude = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        // The cap at 2^32 keeps the next step within 64 bits and still lies outside the 32-bit
        // range, so the final clamp gives the nearest end.
        magnitude = std::min<int64_t>(magnitude * 10 + (text[pos++] - '0'), int64_t{1} << 32);
    }
    const int64_t value = negative ? -magnitude : magnitude;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// ---- Settings table ---------------------------------------------------------------------

RefTable SnapshotTable(const RcInfo& info) {
    RefTable table;
    // strnlen bounds the read to the array in case the name fills it without a terminator.
    table.printerName.assign(info.szPrinterName, strnlen(info.szPrinterName, sizeof info.szPrinterName));
    for (int i = 0; i < info.nParamCount; ++i) {
        const ParamItem& item = info.pItems[i];
        RefRow row;
        row.key = item.pszName != nullptr ? item.pszName : "";
        row.option = item.pszOption != nullptr ? item.pszOption : "";
        // Names and flags are appended together, so a position found in values is valid in allowed
        // as well.
        for (int v = 0; v < item.nValueCount && v < kMaxValues; ++v) {
            row.values.emplace_back(item.ppszValues[v]);
            row.allowed.push_back(item.nAllowed[v]);
        }
        row.index = item.nIndex;
        row.number = item.nValue;
        row.min = item.nMin;
        row.max = item.nMax;
        table.rows.push_back(row);
    }
    return table;
}

// Compares what the readers and the switch pairs can change. Keys, switches and value names are
// not compared, so both tables are expected to come from the same layout.
std::string TableDifference(const RefTable& expected, const RefTable& actual) {
    if (expected.printerName != actual.printerName) {
        return "printer name: expected \"" + expected.printerName + "\", got \"" + actual.printerName + "\"";
    }
    if (expected.rows.size() != actual.rows.size()) return "row count";
    for (size_t i = 0; i < expected.rows.size(); ++i) {
        const RefRow& e = expected.rows[i];
        const RefRow& a = actual.rows[i];
        const std::string where = "row " + std::to_string(i) + " (" + e.key + ") ";
        if (e.index != a.index) {
            return where + "selection: expected " + std::to_string(e.index) + ", got " + std::to_string(a.index);
        }
        if (e.number != a.number) {
            return where + "number: expected " + std::to_string(e.number) + ", got " + std::to_string(a.number);
        }
        if (e.min != a.min || e.max != a.max) {
            return where + "range: expected " + std::to_string(e.min) + "~" + std::to_string(e.max) +
                   ", got " + std::to_string(a.min) + "~" + std::to_string(a.max);
        }
        for (size_t v = 0; v < e.allowed.size() && v < a.allowed.size(); ++v) {
            if (e.allowed[v] != a.allowed[v]) return where + "allowed flag of " + e.values[v];
        }
    }
    return "";
}

namespace {

// The lines that count in a settings file or function list: blanks removed, empty lines and
// comments left out.
std::vector<std::string> CountedLines(std::string_view file) {
    std::vector<std::string> lines;
    for (const std::string& raw : ReferenceLines(file)) {
        std::string line = WithoutBlanks(raw);
        // Testing after the blanks are gone makes an indented "#" a comment too, and lets callers
        // read line[0] without a check.
        if (!line.empty() && line[0] != '#') lines.push_back(std::move(line));
    }
    return lines;
}

// A key=value line: false when it has no "=" or its key names no row.
bool SplitSetting(const RefTable& table, const std::string& line, size_t* row, std::string* value) {
    // The first "=" splits the line, so "A=b=c" has the value "b=c".
    const size_t equal = line.find('=');
    if (equal == std::string::npos) return false;
    const int found = FindRowByKey(table, std::string_view(line).substr(0, equal));
    if (found < 0) return false;
    *row = static_cast<size_t>(found);
    *value = line.substr(equal + 1);
    return true;
}

}  // namespace

int ReferenceReadSettings(std::string_view file, RefTable& table) {
    bool headerRead = false;
    for (const std::string& line : CountedLines(file)) {
        if (line[0] == '[') {
            const size_t close = line.find(']', 1);
            // Without a "]" the rest of the line is the name, and text after a "]" is ignored;
            // "[]" gives an empty name and is refused below.
            const std::string name = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            // The name becomes a directory of the printer's paths: one plain directory name.
            if (headerRead || name.empty() || name.size() > 31 || name.find('/') != std::string::npos ||
                name == "." || name == "..") {
                return 5;
            }
            table.printerName = name;
            headerRead = true;
            continue;
        }
        // Any counted line before the header is an error, even one that names no row. A file with
        // no counted lines returns 0 and leaves the table as it was.
        if (!headerRead) return 5;
        size_t row = 0;
        std::string value;
        if (!SplitSetting(table, line, &row, &value) || row >= 22) continue;
        RefRow& r = table.rows[row];
        if (IsNumericRow(row)) {
            // No range check here, and the cast keeps the low 16 bits: 70000 is stored as 4464.
            r.number = static_cast<int16_t>(ReferenceDecimal(value));
            continue;
        }
        // An unknown value name leaves the earlier selection in place and is not an error.
        for (size_t v = 0; v < r.values.size(); ++v) {
            if (r.values[v] == value) {
                r.index = static_cast<int>(v);
                break;
            }
        }
    }
    return 0;
}

void ReferenceReadFunctionList(std::string_view file, RefTable& table) {
    bool sectionOpen = false;
    for (const std::string& line : CountedLines(file)) {
        if (line[0] == '[') {
            // Any other header closes the section, and the section may be opened again later.
            // Blanks are already removed, so "[ Selection Item ]" opens it too.
            sectionOpen = line == "[SelectionItem]";
            continue;
        }
        size_t row = 0;
        std::string value;
        if (!sectionOpen || !SplitSetting(table, line, &row, &value) || value.empty() || value[0] != '{') {
            continue;
        }
        RefRow& r = table.rows[row];
        if (IsFunctionListListRow(row)) {
            auto allow = [&r](std::string_view name) {
                for (size_t v = 0; v < r.values.size(); ++v) {
                    if (r.values[v] == name) {
                        r.allowed[v] = 1;
                        return;
                    }
                }
            };
            // Names separated by ",": every name before a comma counts, the last one only
            // when its "}" is there.
            std::string_view rest = std::string_view(value).substr(1);
            // "{A,B}" allows A and B, while "{A,B" allows only A. Flags are only ever set here, so
            // repeated lines for a row add up.
            for (size_t comma; (comma = rest.find(',')) != std::string_view::npos; rest.remove_prefix(comma + 1)) {
                allow(rest.substr(0, comma));
            }
            const size_t close = rest.find('}');
            if (close != std::string_view::npos) allow(rest.substr(0, close));
        } else if (IsNumericRow(row)) {
            if (value.size() < 2 || value[1] != '"') continue;
            const size_t tilde = value.find('~', 2);
            if (tilde == std::string::npos) continue;
            const size_t quote = value.find('"', tilde + 1);
            if (quote == std::string::npos) continue;
            // For {"10~-5"} the parts are 10 and -5, and ordering them gives the range -5 to 10. A
            // line that fails a test above leaves the old range.
            const int16_t a = ClampTo16(ReferenceDecimal(value.substr(2, tilde - 2)));
            const int16_t b = ClampTo16(ReferenceDecimal(value.substr(tilde + 1, quote - tilde - 1)));
            r.min = std::min(a, b);
            r.max = std::max(a, b);
        }
    }
}

std::string ReferenceSettingsText(const RefTable& table) {
    std::string text = "[" + table.printerName + "]\n";
    for (size_t j = 0; j < table.rows.size(); ++j) {
        const RefRow& r = table.rows[j];
        if (InMask(kWrittenByName, j)) {
            // Each named row needs a selection: an index of -1 converts to a huge position and
            // at() throws.
            text += r.key + "=" + r.values.at(static_cast<size_t>(r.index)) + "\n";
        } else if (InMask(kNumeric, j)) {
            text += r.key + "=" + std::to_string(r.number) + "\n";
        }
    }
    return text;
}

int ReferenceApplyPairs(const std::vector<std::string>& args, RefTable& table) {
    // A last argument without a partner is ignored. Pairs applied before a refused one stay in the
    // table.
    for (size_t i = 0; i + 1 < args.size(); i += 2) {
        const std::string& option = args[i];
        const std::string& value = args[i + 1];
        if (option == "-rcfile") continue;
        // A row with an empty switch is skipped, so an empty argument cannot select it. Without a
        // match, row ends at the table's size, and for a table of 22 rows both masks then fail and
        // the pair is refused with 2.
        size_t row = 0;
        while (row < table.rows.size() && (table.rows[row].option.empty() || table.rows[row].option != option)) ++row;
        if (InMask(kSetByName, row)) {
            RefRow& r = table.rows[row];
            const auto found = std::find(r.values.begin(), r.values.end(), value);
            if (found == r.values.end()) return 2;
            const size_t v = static_cast<size_t>(found - r.values.begin());
            if (r.allowed[v] != 1) return 11;
            r.index = static_cast<int>(v);
        } else if (InMask(kNumeric, row)) {
            RefRow& r = table.rows[row];
            const int32_t number = ReferenceDecimal(value);
            // The comparison uses the 32-bit number, before narrowing: 70000 is refused with 12
            // instead of wrapping to 4464 and perhaps passing.
            if (number < r.min || number > r.max) return 12;
            r.number = static_cast<int16_t>(number);
        } else {
            return 2;
        }
    }
    return 0;
}

// ---- Paper files ------------------------------------------------------------------------

int ReferencePaperInfo(std::string_view file, std::string_view pageSize, int16_t* width,
                       int16_t* height) {
    Scan in{file};
    for (int i = 0; i < 4; ++i) {
        if (!in.Word(63)) return 6;
    }
    // Skipping blanks before each end test makes a trailing line feed end the search with 7;
    // otherwise it would start a record and give 6.
    in.SkipBlanks();
    while (in.pos < file.size()) {
        std::string_view word;
        int16_t w = 0;
        int16_t h = 0;
        // Line ends count as blanks, so a record may span lines. A broken record gives 6 only if
        // it comes before the wanted paper, since a match returns at once.
        if (!in.Word(1024, &word) || !in.Integer(&w) || !in.Integer(&h)) return 6;
        if (NamesPaper(word, pageSize)) {
            *width = w;
            *height = h;
            return 0;
        }
        in.SkipBlanks();
    }
    return 7;
}

int ReferenceGeometryLine(std::string_view file, std::string_view pageSize, int count,
                          int16_t* values) {
    for (const std::string& line : ReferenceLines(file)) {
        if (!NamesPaper(line, pageSize)) continue;  // the name and ":" in the first column
        Scan in{line};
        // This takes the whole first word: in "A4:10 20" the 10 belongs to the name and the first
        // value is 20.
        if (!in.Word(255)) return -1;
        // The caller provides room for count values. When an item is missing, those before it have
        // already been stored.
        for (int i = 0; i < count; ++i) {
            if (!in.Integer(&values[i])) return -1;
        }
        return 0;
    }
    return 1;
}
