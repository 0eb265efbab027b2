// Applying the switch/value pairs of the command line to the settings table, each value
// checked against what the model's function list allows.
#include <cstring>

#include "printconf.h"

namespace {

// Error code of a failing check, indexed by the check's result plus 3.
constexpr int kResultCodes[3] = {
    ERR_OUT_OF_RANGE,    // -3: number outside nMin..nMax
    ERR_PROHIBITED,      // -2: value exists but is not allowed
    ERR_INVALID_OPTION,  // -1: no value of that name, or no such switch
};

int CodeOfResult(int nResult)
{
    if (nResult >= -3 && nResult <= -1) {
        return kResultCodes[nResult + 3];
    }
    return ERR_INVALID_OPTION;
}

// Reports a refused pair as "<switch> <value>"; a text longer than the buffer is cut short.
int ReportRefusedPair(int nCode, const char* pszSwitch, const char* pszValue)
{
    char szText[kErrorTextSize];
    std::snprintf(szText, sizeof(szText), "%s %s", pszSwitch, pszValue);
    return ReportError(nCode, szText);
}

}  // namespace

int ApplyCommandParameters(int argc, char** argv, RcInfo* pRcInfo)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const char* pszSwitch = argv[i];
        const char* pszValue = argv[i + 1];
        if (std::strcmp(pszSwitch, kRcFileSwitch) == 0) {
            continue;  // the entry has taken the path already
        }
        int nIndex = FindParamByOption(pszSwitch);
        int nResult = -1;
        if (RowInSet(kValueNameRows, nIndex)) {
            nResult = SelectAllowedValue(nIndex, pszValue, pRcInfo);
        } else if (RowInSet(kNumericRows, nIndex)) {
            nResult = SetNumericalParam(nIndex, pszValue, pRcInfo, 1);
        }
        DebugTrace("ApplyCommandParameters: index(%d) nRet(%d)\n", nIndex, nResult);
        if (nResult != 0) {
            return ReportRefusedPair(CodeOfResult(nResult), pszSwitch, pszValue);
        }
    }
    return 0;
}
