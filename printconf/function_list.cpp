// The model's function list: which values of each list option the model allows, and the
// range of each numeric option, read from the [SelectionItem] sections.
#include <climits>
#include <cstring>
#include <string>

#include "printconf.h"

namespace {

constexpr char kSectionHeader[] = "[SelectionItem]";

// Sets the allowed flag of the first value of the row whose name equals the given name.
void AllowValueByName(ParamItem& item, const std::string& name)
{
    if (item.ppszValues == nullptr) {
        return;
    }
    int nCount = item.nValueCount < kMaxValues ? item.nValueCount : kMaxValues;
    for (int i = 0; i < nCount; ++i) {
        if (item.ppszValues[i] != nullptr && name == item.ppszValues[i]) {
            item.nAllowed[i] = 1;
            return;
        }
    }
}

// List form: "{" name "," name ... "}". A trailing name without its "}" is dropped.
void ApplyListForm(ParamItem& item, const char* pszValue)
{
    const char* pszRest = pszValue + 1;  // after the "{"
    for (;;) {
        const char* pszComma = std::strchr(pszRest, ',');
        if (pszComma != nullptr) {
            AllowValueByName(item, std::string(pszRest, pszComma));
            pszRest = pszComma + 1;
            continue;
        }
        const char* pszClose = std::strchr(pszRest, '}');
        if (pszClose != nullptr) {
            AllowValueByName(item, std::string(pszRest, pszClose));
        }
        return;
    }
}

// A bound of the function list, narrowed to the 16-bit range of nMin and nMax by clamping.
short ClampToShort(int nValue)
{
    if (nValue < SHRT_MIN) {
        return SHRT_MIN;
    }
    if (nValue > SHRT_MAX) {
        return SHRT_MAX;
    }
    return static_cast<short>(nValue);
}

// Numeric form: {"A~B"}. The two bounds may come in either order.
void ApplyNumericForm(ParamItem& item, const char* pszValue)
{
    if (pszValue[1] != '"') {
        return;
    }
    const char* pszTilde = std::strchr(pszValue + 2, '~');
    if (pszTilde == nullptr) {
        return;
    }
    const char* pszQuote = std::strchr(pszTilde + 1, '"');
    if (pszQuote == nullptr) {
        return;
    }
    // Each text is read up to its delimiter only.
    std::string first(pszValue + 2, pszTilde);
    std::string second(pszTilde + 1, pszQuote);
    short nFirst = ClampToShort(ParseDecimal(first.c_str()));
    short nSecond = ClampToShort(ParseDecimal(second.c_str()));
    item.nMin = nFirst < nSecond ? nFirst : nSecond;
    item.nMax = nFirst < nSecond ? nSecond : nFirst;
}

}  // namespace

void ApplyFunctionListLine(char* pszLine, bool& bSectionOpen, RcInfo* pRcInfo)
{
    if (pszLine[0] == '\0' || pszLine[0] == '#') {
        return;
    }
    if (pszLine[0] == '[' || !bSectionOpen) {
        bSectionOpen = std::strcmp(pszLine, kSectionHeader) == 0;
        return;
    }
    char szValue[kValueBufferSize];
    int nIndex = SplitKeyValue(pszLine, szValue, sizeof(szValue));
    if (nIndex < 0 || nIndex >= pRcInfo->nParamCount || szValue[0] != '{') {
        return;
    }
    ParamItem& item = pRcInfo->pItems[nIndex];
    switch (GetParamType(nIndex, pRcInfo)) {
    case List:
        ApplyListForm(item, szValue);
        break;
    case Numeric:
        ApplyNumericForm(item, szValue);
        break;
    default:
        break;  // FixedList and Other rows are fixed in the table
    }
}

void ReadFunctionList(FILE* fp, RcInfo* pRcInfo)
{
    bool bSectionOpen = false;
    char szLine[kLineSize];
    while (ReadLine(szLine, sizeof(szLine), fp) != nullptr) {
        RemoveBlanks(szLine);
        ApplyFunctionListLine(szLine, bSectionOpen, pRcInfo);
    }
}
