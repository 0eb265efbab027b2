// An own copy of the 22 settings rows, and the function list reader that fills its allowed
// flags and numeric ranges.
#include "settings_table.h"

#include <cstring>
#include <memory>

#include "printconf.h"
#include "zqshared.h"

namespace zqdriver {

namespace {

// The built-in rows, copied from g_RcInfo once, before anything in this process uses them.
const std::array<ParamItem, kParamCount>& BuiltInRows()
{
    // This function-local static is filled on the first call only, under the language's one-time
    // initialisation guard, so each later table starts from the same rows even after an earlier
    // table was changed.
    static const std::array<ParamItem, kParamCount> rows = [] {
        std::array<ParamItem, kParamCount> copy{};
        for (int i = 0; i < kParamCount && i < g_RcInfo.nParamCount; ++i) {
            copy[static_cast<size_t>(i)] = g_RcInfo.pItems[i];
        }
        return copy;
    }();
    return rows;
}

// Exact, case-sensitive match. A repeated name gives its first index, so callers treat duplicates
// as one value; a row without a value list gives -1. The count is capped at kMaxValues because
// callers also index nAllowed with the result.
int FirstIndexOf(const ParamItem& item, const std::string& valueName)
{
    if (item.ppszValues == nullptr) return -1;
    const int count = item.nValueCount < kMaxValues ? item.nValueCount : kMaxValues;
    for (int i = 0; i < count; ++i) {
        if (item.ppszValues[i] != nullptr && valueName == item.ppszValues[i]) return i;
    }
    return -1;
}

}  // namespace

SettingsTable::SettingsTable() : items_(BuiltInRows())
{
    info_ = g_RcInfo;
    info_.szModelName[0] = '\0';
    info_.szPrinterName[0] = '\0';
    info_.nParamCount = kParamCount;
    // Has to follow the whole-struct copy above, which brought in g_RcInfo's own pItems: library
    // calls through Raw() would otherwise work on the process-wide rows.
    info_.pItems = items_.data();
    // The built-in constraint strings only; the driver never adds any.
    info_.nConstraintCount = info_.nConstraintBase;
    info_.pOwnedConstraints = nullptr;
}

SettingsTable::SettingsTable(const SettingsTable& other) : items_(other.items_), info_(other.info_)
{
    // The copied info_ still points at the other table's rows; without this, Raw() would reach
    // into them, and dangle once that table is gone.
    info_.pItems = items_.data();
}

SettingsTable& SettingsTable::operator=(const SettingsTable& other)
{
    items_ = other.items_;
    info_ = other.info_;
    info_.pItems = items_.data();
    return *this;
}

int SettingsTable::RowOf(const std::string& key)
{
    const auto& rows = BuiltInRows();
    for (int i = 0; i < kParamCount; ++i) {
        if (key == rows[static_cast<size_t>(i)].pszName) return i;
    }
    return -1;
}

std::string SettingsTable::Selected(int row) const
{
    if (row < 0 || row >= kParamCount) return "";
    const ParamItem& item = Item(row);
    // An index outside the value list, such as -1, counts as no selection, which Format turns into
    // a failure.
    if (item.ppszValues == nullptr || item.nIndex < 0 || item.nIndex >= item.nValueCount) return "";
    return item.ppszValues[item.nIndex];
}

bool SettingsTable::Allows(int row, const std::string& valueName) const
{
    if (row < 0 || row >= kParamCount) return false;
    const int i = FirstIndexOf(Item(row), valueName);
    // Only the first occurrence's flag counts: for a name at 2 and 5 with flags 0 and 1 this is
    // false, and AllowedValues leaves the name out as well.
    return i >= 0 && Item(row).nAllowed[i] == 1;
}

std::vector<std::string> SettingsTable::AllowedValues(int row) const
{
    std::vector<std::string> names;
    if (row < 0 || row >= kParamCount) return names;
    const ParamItem& item = Item(row);
    for (int i = 0; i < item.nValueCount && i < kMaxValues; ++i) {
        if (item.nAllowed[i] == 1 && FirstIndexOf(item, item.ppszValues[i]) == i) {
            names.emplace_back(item.ppszValues[i]);
        }
    }
    return names;
}

std::string SettingsTable::Description(int row, const std::string& valueName) const
{
    if (row < 0 || row >= kParamCount) return "";
    const int i = FirstIndexOf(Item(row), valueName);
    return i < 0 ? "" : Item(row).ppszDescriptions[i];
}

bool SettingsTable::Format(const std::string& section, std::string* text) const
{
    *text = "[" + section + "]\n";
    for (int row = 0; row < kParamCount; ++row) {
        const ParamItem& item = Item(row);
        *text += item.pszName;
        *text += '=';
        if (item.nValueCount == 0) {
            *text += std::to_string(item.nValue);
        } else {
            const std::string value = Selected(row);
            // On failure *text keeps the rows before this one and an unfinished "name=", so
            // callers can use it only after true.
            if (value.empty()) return false;
            *text += value;
        }
        *text += '\n';
    }
    return true;
}

int ReadFunctionListFile(const std::string& path, SettingsTable* table)
{
    FilePtr fp(std::fopen(path.c_str(), "r"));
    if (!fp) return ERR_OPEN_FILE;
    ReadFunctionList(fp.get(), table->Raw());  // the settings tool's own reader
    return 0;
}

}  // namespace zqdriver
