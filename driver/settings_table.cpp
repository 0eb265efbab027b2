// An own copy of the 22 settings rows, and the function list reader that fills its allowed
// flags and numeric ranges.
#include "settings_table.h"

#include <climits>
#include <cstring>
#include <memory>

namespace zqdriver {

namespace {

// The built-in rows, copied from g_RcInfo once, before anything in this process uses them.
const std::array<ParamItem, kParamCount>& BuiltInRows()
{
    static const std::array<ParamItem, kParamCount> rows = [] {
        std::array<ParamItem, kParamCount> copy{};
        for (int i = 0; i < kParamCount && i < g_RcInfo.nParamCount; ++i) {
            copy[static_cast<size_t>(i)] = g_RcInfo.pItems[i];
        }
        return copy;
    }();
    return rows;
}

int FirstIndexOf(const ParamItem& item, const std::string& valueName)
{
    if (item.ppszValues == nullptr) return -1;
    const int count = item.nValueCount < kMaxValues ? item.nValueCount : kMaxValues;
    for (int i = 0; i < count; ++i) {
        if (item.ppszValues[i] != nullptr && valueName == item.ppszValues[i]) return i;
    }
    return -1;
}

short ClampToShort(int value)
{
    return static_cast<short>(value < SHRT_MIN ? SHRT_MIN : value > SHRT_MAX ? SHRT_MAX : value);
}

// "{" name "," ... "}": each listed value name is allowed; a last name without "}" is dropped.
void AllowListed(ParamItem& item, const char* value)
{
    const char* rest = value + 1;
    for (;;) {
        const char* comma = std::strchr(rest, ',');
        const char* close = std::strchr(rest, '}');
        const char* end = comma != nullptr ? comma : close;
        if (end == nullptr) return;
        const int i = FirstIndexOf(item, std::string(rest, end));
        if (i >= 0) item.nAllowed[i] = 1;
        if (comma == nullptr) return;
        rest = comma + 1;
    }
}

// {"A~B"}: the range from the smaller to the larger bound.
void SetRange(ParamItem& item, const char* value)
{
    if (value[1] != '"') return;
    const char* tilde = std::strchr(value + 2, '~');
    const char* quote = tilde != nullptr ? std::strchr(tilde + 1, '"') : nullptr;
    if (quote == nullptr) return;
    const short a = ClampToShort(ParseDecimal(std::string(value + 2, tilde).c_str()));
    const short b = ClampToShort(ParseDecimal(std::string(tilde + 1, quote).c_str()));
    item.nMin = a < b ? a : b;
    item.nMax = a < b ? b : a;
}

struct FileCloser {
    void operator()(FILE* fp) const { std::fclose(fp); }
};

}  // namespace

SettingsTable::SettingsTable() : items_(BuiltInRows())
{
    info_ = g_RcInfo;
    info_.szModelName[0] = '\0';
    info_.szPrinterName[0] = '\0';
    info_.nParamCount = kParamCount;
    info_.pItems = items_.data();
    // The built-in constraint strings only; the driver never adds any.
    info_.nConstraintCount = info_.nConstraintBase;
    info_.pOwnedConstraints = nullptr;
}

SettingsTable::SettingsTable(const SettingsTable& other) : items_(other.items_), info_(other.info_)
{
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
    if (item.ppszValues == nullptr || item.nIndex < 0 || item.nIndex >= item.nValueCount) return "";
    return item.ppszValues[item.nIndex];
}

bool SettingsTable::Allows(int row, const std::string& valueName) const
{
    if (row < 0 || row >= kParamCount) return false;
    const int i = FirstIndexOf(Item(row), valueName);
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
            if (value.empty()) return false;
            *text += value;
        }
        *text += '\n';
    }
    return true;
}

int ReadFunctionListFile(const std::string& path, SettingsTable* table)
{
    std::unique_ptr<FILE, FileCloser> fp(std::fopen(path.c_str(), "r"));
    if (!fp) return ERR_OPEN_FILE;
    char line[kLineSize];
    char value[kValueBufferSize];
    bool open = false;
    while (ReadLine(line, kLineSize, fp.get()) != nullptr) {
        RemoveBlanks(line);
        if (line[0] == '\0' || line[0] == '#') continue;
        if (line[0] == '[' || !open) {
            open = std::strcmp(line, "[SelectionItem]") == 0;
            continue;
        }
        const int row = SplitKeyValue(line, value, sizeof value);
        if (row < 0 || row >= kParamCount || value[0] != '{') continue;
        const ParamKind kind = GetParamType(row, table->Raw());
        if (kind == List) AllowListed(table->Item(row), value);
        if (kind == Numeric) SetRange(table->Item(row), value);
    }
    return 0;
}

}  // namespace zqdriver
