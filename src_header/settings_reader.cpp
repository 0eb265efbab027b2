// Reading the settings file: line input, blank removal, the header and the key=value lines,
// and the unchecked setters the reader uses.
#include <cstdio>
#include <cstring>

#include "always_assert.h"
#include "zqfiletool.h"
#include "zqshared.h"

namespace {

// Null when there is no table or the index lies outside it, which lets both setters refuse a bad
// index with one test.
const ParamItem* RowOf(int nIndex, const RcInfo* pRcInfo)
{
    if (pRcInfo == nullptr || pRcInfo->pItems == nullptr || nIndex < 0 ||
        nIndex >= pRcInfo->nParamCount) {
        return nullptr;
    }
    return &pRcInfo->pItems[nIndex];
}

}  // namespace

// Drops the newline. A line longer than the buffer comes back in pieces over several calls, and
// the caller sees these as separate lines. Null means that nothing more could be read.
char* ReadLine(char* pszBuf, int nSize, FILE* fp)
{
    if (pszBuf == nullptr || nSize < 1 || fp == nullptr) {
        return nullptr;
    }
    if (std::fgets(pszBuf, nSize, fp) == nullptr) {
        return nullptr;
    }
    char* pszNewline = std::strchr(pszBuf, '\n');
    if (pszNewline != nullptr) {
        *pszNewline = '\0';
    }
    return pszBuf;
}

// Works in place, since the write position never passes the read position. Blanks inside the text
// go too: "Page Size = A4" becomes "PageSize=A4".
char* RemoveBlanks(char* pszLine)
{
    if (pszLine == nullptr) {
        return nullptr;
    }
    char* pszTo = pszLine;
    for (const char* pszFrom = pszLine; *pszFrom != '\0'; ++pszFrom) {
        if (*pszFrom != ' ' && *pszFrom != '\t') {
            *pszTo++ = *pszFrom;
        }
    }
    *pszTo = '\0';
    return pszLine;
}

// Values go into the table line by line, so after a failure the rows set by earlier lines keep
// their new values. A line without "=", an unknown key or an unknown value name is passed over and
// does not fail the read.
int ReadSettingsFile(const char* pszPath, RcInfo* pRcInfo)
{
    ZQ_ALWAYS_ASSERT(pRcInfo);
    FilePtr fp(pszPath != nullptr ? std::fopen(pszPath, "r") : nullptr);
    if (!fp) {
        return ReportError(ERR_OPEN_FILE, pszPath);
    }
    bool bHeaderRead = false;
    bool bFailed = false;
    char szLine[kLineSize];
    char szValue[kValueBufferSize];
    while (!bFailed && ReadLine(szLine, sizeof szLine, fp.get()) != nullptr) {
        RemoveBlanks(szLine);
        // Tested after the blanks are gone, so an indented "#" line is a comment as well.
        if (szLine[0] == '\0' || szLine[0] == '#') {
            continue;
        }
        if (szLine[0] == '[') {
            // "[" name "]"; without "]" the name runs to the end of the line.
            const char* pszName = szLine + 1;
            const char* pszClose = std::strchr(pszName, ']');
            size_t nLength = pszClose != nullptr ? static_cast<size_t>(pszClose - pszName)
                                                 : std::strlen(pszName);
            // A second header is an error, as is an empty name or one that leaves no room for the
            // terminating zero.
            if (bHeaderRead || nLength == 0 || nLength >= sizeof pRcInfo->szPrinterName) {
                bFailed = true;
                break;
            }
            char szName[kNameSize];
            // The name is built in a local buffer first, so that a refused name does not replace
            // the one in the table.
            std::memcpy(szName, pszName, nLength);
            szName[nLength] = '\0';
            // The name becomes a directory in the printer's paths.
            if (!IsSafeDirectoryName(szName)) {
                bFailed = true;
                break;
            }
            std::memcpy(pRcInfo->szPrinterName, szName, nLength + 1);
            bHeaderRead = true;
            continue;
        }
        // The header must come before the first setting.
        if (!bHeaderRead) {
            bFailed = true;
            break;
        }
        // The key is looked up in g_RcInfo, not in pRcInfo, so the index is also checked against
        // the row count of the table being filled. Negative results are a line without "=" (-2)
        // and an unknown key (-1).
        int nIndex = SplitKeyValue(szLine, szValue, sizeof szValue);
        if (nIndex < 0 || nIndex >= kParamCount || nIndex >= pRcInfo->nParamCount) {
            continue;
        }
        // Rows of the numeric set hold decimal numbers; every other row a value name.
        if (RowInSet(kNumericRows, nIndex)) {
            SetNumericalParam(nIndex, szValue, pRcInfo, 0);
        } else {
            SelectParamValue(nIndex, szValue, pRcInfo, 0);
        }
    }
    fp.reset();
    if (bFailed) {
        return ReportError(ERR_INVALID_PRINTER_NAME, nullptr);
    }
    return 0;
}

// With nCheck 0 the first value of that name is selected without a look at the allowed flags;
// otherwise SelectAllowedValue decides. When no name matches, the result is -1 and the old
// selection stays.
int SelectParamValue(int nIndex, const char* pszValue, RcInfo* pRcInfo, int nCheck)
{
    if (nCheck != 0) {
        return SelectAllowedValue(nIndex, pszValue, pRcInfo);
    }
    const ParamItem* pRow = RowOf(nIndex, pRcInfo);
    if (pRow == nullptr || pszValue == nullptr || pRow->nValueCount <= 0 ||
        pRow->ppszValues == nullptr) {
        return -1;
    }
    int nCount = pRow->nValueCount < kMaxValues ? pRow->nValueCount : kMaxValues;
    for (int i = 0; i < nCount; ++i) {
        if (std::strcmp(pRow->ppszValues[i], pszValue) == 0) {
            pRcInfo->pItems[nIndex].nIndex = static_cast<short>(i);
            return 0;
        }
    }
    return -1;
}

// Returns 0 when the value is stored, -1 when there is no such row and -3 when nCheck is set and
// the value lies outside nMin to nMax; the row is unchanged in both failures. Null text counts as
// 0, as ParseDecimal reads it.
int SetNumericalParam(int nIndex, const char* pszValue, RcInfo* pRcInfo, int nCheck)
{
    int nValue = ParseDecimal(pszValue);
    const ParamItem* pRow = RowOf(nIndex, pRcInfo);
    if (pRow == nullptr) {
        DebugTrace("SetNumericalParam: check(%d) index(%d) val(%d) min(%d) max(%d) nResult(%d)\n",
                   nCheck, nIndex, nValue, 0, 0, -1);
        return -1;
    }
    ParamItem* pParam = &pRcInfo->pItems[nIndex];
    int nResult = 0;
    if (nCheck != 0 && (nValue < pParam->nMin || nValue > pParam->nMax)) {
        // Compared before narrowing: text beyond 16 bits is refused, not wrapped.
        nResult = -3;
    } else {
        // Keeps the low 16 bits (two's complement): 70000 becomes 4464.
        pParam->nValue = static_cast<short>(nValue);
    }
    DebugTrace("SetNumericalParam: check(%d) index(%d) val(%d) min(%d) max(%d) nResult(%d)\n",
               nCheck, nIndex, nValue, pParam->nMin, pParam->nMax, nResult);
    return nResult;
}
