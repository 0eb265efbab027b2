// SettingsTable: an own copy of the 22 settings rows, so that a model's allowed values and
// stored settings, and a job's selections, live side by side without touching the library's
// process-wide g_RcInfo. The library's functions work on it through Raw().
#ifndef ZQDRIVER_SETTINGS_TABLE_H
#define ZQDRIVER_SETTINGS_TABLE_H

#include <array>
#include <string>
#include <vector>

#include "zqfiletool.h"

namespace zqdriver {

// Row positions of the built-in table.
enum Row {
    kMediaType = 0, kPageSize = 1, kInputSlot = 2, kResolution = 3, kCopies = 4, kCollate = 5,
    kMonoColor = 7, kDuplex = 19, kSkipBlank = 20,
};

class SettingsTable {
public:
    // The built-in rows: a snapshot of g_RcInfo taken the first time a table is made. The
    // driver never changes g_RcInfo; a program using it must not change g_RcInfo either.
    SettingsTable();
    SettingsTable(const SettingsTable& other);
    SettingsTable& operator=(const SettingsTable& other);

    RcInfo* Raw() { return &info_; }
    const RcInfo* Raw() const { return &info_; }
    const ParamItem& Item(int row) const { return items_[static_cast<size_t>(row)]; }
    ParamItem& Item(int row) { return items_[static_cast<size_t>(row)]; }

    // Row index of the key, or -1.
    static int RowOf(const std::string& key);
    // Value name selected in a list row, or "" when the row has none (or is numeric).
    std::string Selected(int row) const;
    // True when the selected colour mode prints gray (ZQMonoColor Mono): the pages go to
    // pwgfilter gray, whatever colour the document has.
    bool PrintsGray() const { return Selected(kMonoColor) == "Mono"; }
    // True when the list row's value of that name exists and its allowed flag is 1.
    bool Allows(int row, const std::string& valueName) const;
    // Value names of a list row whose allowed flag is 1, in table order (first occurrence
    // of a repeated name only).
    std::vector<std::string> AllowedValues(int row) const;
    // Description of a value of a list row, or "".
    std::string Description(int row, const std::string& valueName) const;

    // The settings file text: "[section]" and one line per row, the form ReadSettingsFile
    // reads back. Returns false when a list row has no selection.
    bool Format(const std::string& section, std::string* text) const;

private:
    std::array<ParamItem, kParamCount> items_{};
    RcInfo info_{};
};

// Reads a function list ([SelectionItem] sections) into the table's allowed flags and numeric
// ranges, with the rules of the settings tool. Returns 0, or ERR_OPEN_FILE (nothing printed).
int ReadFunctionListFile(const std::string& path, SettingsTable* table);

}  // namespace zqdriver

#endif  // ZQDRIVER_SETTINGS_TABLE_H
