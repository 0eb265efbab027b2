// The built-in table of 22 options, the process-wide settings table and its lookups.
#include <climits>
#include <cstring>
#include <iterator>
#include <string_view>

#include "always_assert.h"
#include "zqfiletool.h"
#include "zqshared.h"

namespace {

// ---- Row data: value names, descriptions and printer codes, index for index ------------

constexpr const char* kMediaTypeValues[] = {
    "Plain", "Thin", "Thick", "Thicker", "BOND", "Recycled", "Env",
    "EnvThin", "EnvThick", "PostCard", "Label", "Glossy", "Inkjet"};
constexpr const char* kMediaTypeDescriptions[] = {
    "Plain Paper", "Thin Paper", "Thick Paper", "Thicker Paper", "Bond Paper",
    "Recycled Paper", "Envelopes", "Env.Thin", "Env.Thick", "PostCard", "Label",
    "Glossy Paper", "Inkjet Paper"};
// The codes do not follow the order of the names: "BOND" at index 4 has code 6 and "Recycled" at
// index 5 has code 5. Insert a value at the same place in all three arrays.
constexpr short kMediaTypeCodes[] = {0, 1, 2, 3, 6, 5, 7, 8, 9, 10, 11, 12, 13};

// "Postcard" stands at 20 and again at 29; lookups by name find 20.
constexpr const char* kPageSizeValues[] = {
    "A4", "ZqA4_B", "Letter", "ZqLetter_B", "Legal", "Executive", "A5", "A6", "ZqA6_B",
    "ISOB5", "JISB5", "JISB6", "ZqPostC4x6_S", "ZqPostC4x6_B", "ZqIndexC5x8_S",
    "ZqIndexC5x8_B", "ZqPhotoL_S", "ZqPhotoL_B", "ZqPhoto2L_S", "ZqPhoto2L_B", "Postcard",
    "ZqHagaki_B", "DoublePostcardRotated", "EnvDL", "EnvC5", "Env10", "EnvMonarch", "Zq3x5",
    "FanFoldGermanLegal", "Postcard", "EnvYou4", "EnvChou3", "EnvChou4", "EnvYou2",
    "210x270mm", "195x270mm", "MexicanLegal", "IndianLegal"};
constexpr const char* kPageSizeDescriptions[] = {
    "A4", "A4 (Borderless)", "Letter", "US Letter (Borderless)", "Legal", "Executive", "A5",
    "A6", "A6 (Borderless)", "ISO B5", "JIS B5", "JIS B6", "4 x 6 in", "4 x 6 (Borderless)",
    "5 x 8 in", "5 x 8 in (Borderless)", "3.5 x 5 in", "3.5 x 5 in (Borderless)", "5 x 7 in",
    "5 x 7 in (Borderless)", "Postcard 1", "Postcard 1 (Borderless)", "Postcard 2 (Double)",
    "DL", "C5", "Com-10", "Monarch", "3 x 5", "Folio", "Hagaki", "Envelope #4",
    "Envelope MAX", "N4 Envelope", "Y2 Envelope", "270mm Paper", "16K(195x270mm)",
    "Mexico Legal", "India Legal"};
// A borderless size has the same code as its plain size (A4 and ZqA4_B are both 9), and so do both
// "Postcard" entries (43). A code therefore cannot be turned back into one value name.
constexpr short kPageSizeCodes[] = {
    9, 9, 1, 1, 5, 7, 11, 70, 70, 13, 34, 69, 265, 265, 266, 266, 272, 272, 273,
    273, 43, 43, 82, 27, 28, 20, 37, 295, 14, 43, 91, 73, 80, 306, 74, 77, 78, 79};

constexpr const char* kInputSlotValues[] = {"AutoSelect", "Tray1", "Tray2", "MPTray", "Manual"};
constexpr const char* kInputSlotDescriptions[] = {"Auto Select", "Tray 1", "Tray 2", "MP Tray",
                                                  "Manual"};
// 258 does not fit in a byte, so these codes need the full short.
constexpr short kInputSlotCodes[] = {7, 1, 2, 258, 4};

// There is no array of descriptions here: the row passes the value names for both, as the other
// lists without descriptions do.
constexpr const char* kResolutionValues[] = {"Draft", "Normal", "Fine"};
constexpr short kResolutionCodes[] = {0, 1, 2};

// Shared by Collate, ZQReverse, ZQGray, ZQEnhanceBlkPrt, TonerSaveMode and ZQSkipBlank.
constexpr const char* kOnOffValues[] = {"OFF", "ON"};
constexpr short kOnOffCodes[] = {0, 1};

constexpr const char* kMonoColorValues[] = {"Auto", "FullColor", "Mono"};
// The codes run against the index: "Auto" at index 0 is 2 and "Mono" at index 2 is 0. Use the code
// array, never the index, as the printer value.
constexpr short kMonoColorCodes[] = {2, 1, 0};

constexpr const char* kColorMatchingValues[] = {"Auto", "Normal", "Vivid", "None"};
constexpr short kColorMatchingCodes[] = {3, 1, 2, 0};

constexpr const char* kImproveOutputValues[] = {"OFF", "ZQLessPaperCurl", "ZQFixIntensity"};
constexpr const char* kImproveOutputDescriptions[] = {"off", "Reduce Paper Curl",
                                                      "Improve Toner Fixing"};
constexpr short kImproveOutputCodes[] = {0, 1, 2};

constexpr const char* kDuplexValues[] = {"None", "DuplexTumble", "DuplexNoTumble"};
constexpr const char* kDuplexDescriptions[] = {"Off", "Shot-edged binding", "Long-edged binding"};
constexpr short kDuplexCodes[] = {0, 1, 2};

constexpr const char* kLanguageValues[] = {"us", "canada", "other"};
constexpr const char* kLanguageDescriptions[] = {"LANG_USA", "LANG_CANADA", "LANG_OTHER"};
constexpr short kLanguageCodes[] = {1, 2, 0};

// The adjacent literals join into one string, in which "*" directly follows the closing brace of
// the first list.
constexpr const char kConstraint0[] =
    "PaperType={A4_B,Letter_B,A6_B,Photo_B,IndexCard_B,PhotoL_B,Photo2L_B,Hagaki_B}"
    "*RResolution={300,600,750,1200,1200x2400}";
constexpr const char kConstraint1[] =
    "PaperType={A4_B,Letter_B,A6_B,Photo_B,IndexCard_B,PhotoL_B,Photo2L_B,Hagaki_B}"
    "*Media={PlainPaper,InkjetPaper,GlossyPaper,SlowDryingPaper}";
// Must agree with the constraints listed in s_Constraints and put back by ResetSettingsTable.
constexpr short kBuiltinConstraintCount = 2;

// ---- Row builders -------------------------------------------------------------------------

// A list row selecting the value named pszDefault; bPreAllowed sets every allowed flag.
template <size_t N>
constexpr ParamItem ListRow(const char* pszName, const char* pszOption,
                            const char* const (&ppszDescriptions)[N],
                            const char* const (&ppszValues)[N], const short (&pnCodes)[N],
                            const char* pszDefault, bool bPreAllowed = false)
{
    // The three arrays share the one N, so lists of different lengths do not compile. The upper
    // limit keeps the loop over nAllowed below within kMaxValues.
    static_assert(N >= 1 && N <= kMaxValues);
    ParamItem item{};
    item.pszName = pszName;
    item.pszOption = pszOption;
    item.nValueCount = static_cast<short>(N);
    // The row keeps pointers to the arrays and no copies, so they must live as long as the table;
    // the ones used here are constants of the whole program.
    item.ppszDescriptions = ppszDescriptions;
    item.ppszValues = ppszValues;
    item.pnPjpValues = pnCodes;
    // -1 stands for no selection. It remains if pszDefault names no value, and DefaultsResolved
    // turns that into a compile error.
    item.nIndex = -1;
    for (size_t i = 0; i < N; ++i) {
        item.nAllowed[i] = bPreAllowed ? 1 : 0;
    }
    for (size_t i = 0; i < N; ++i) {
        // Compares the text, not the pointers, in a way that also works at compile time. The
        // search stops at the first match.
        if (std::string_view(ppszValues[i]) == pszDefault) {
            item.nIndex = static_cast<short>(i);
            break;
        }
    }
    return item;
}

// Has no value lists, and nIndex stays -1. That is how the lookups tell it from a list row:
// GetParamValueByKey returns null for it, and GetPjpInnerValue must not be called on it.
constexpr ParamItem NumericRow(const char* pszName, const char* pszOption, short nDefault)
{
    ParamItem item{};
    item.pszName = pszName;
    item.pszOption = pszOption;
    item.nValue = nDefault;
    item.nIndex = -1;
    return item;
}

struct BuiltinRows {
    ParamItem items[kParamCount];
};

// The position of a row is its index throughout the program. kRowKinds below follows the same
// order, and the reader tests the index against kNumericRows, so a row that is added or moved
// needs both changed: "Copies" is row 4, "Brightness" to "Saturation" are rows 13 to 18.
// "Language" has no option text and cannot be found by a switch.
constexpr BuiltinRows MakeBuiltinRows()
{
    return BuiltinRows{{
        ListRow("MediaType", "-md", kMediaTypeDescriptions, kMediaTypeValues, kMediaTypeCodes,
                "Plain"),
        ListRow("PageSize", "-pt", kPageSizeDescriptions, kPageSizeValues, kPageSizeCodes, "A4"),
        ListRow("InputSlot", "-inslot", kInputSlotDescriptions, kInputSlotValues,
                kInputSlotCodes, "AutoSelect"),
        ListRow("ZQResolution", "-reso", kResolutionValues, kResolutionValues, kResolutionCodes,
                "Normal"),
        NumericRow("Copies", "-copies", 1),
        ListRow("Collate", "-collate", kOnOffValues, kOnOffValues, kOnOffCodes, "OFF"),
        ListRow("ZQReverse", "-rev", kOnOffValues, kOnOffValues, kOnOffCodes, "OFF"),
        ListRow("ZQMonoColor", "-corm", kMonoColorValues, kMonoColorValues, kMonoColorCodes,
                "Auto"),
        ListRow("ZQColorMatching", "-cm", kColorMatchingValues, kColorMatchingValues,
                kColorMatchingCodes, "Auto"),
        ListRow("ZQGray", "-gray", kOnOffValues, kOnOffValues, kOnOffCodes, "OFF"),
        ListRow("ZQEnhanceBlkPrt", "-bp", kOnOffValues, kOnOffValues, kOnOffCodes, "OFF"),
        ListRow("TonerSaveMode", "-ts", kOnOffValues, kOnOffValues, kOnOffCodes, "OFF"),
        ListRow("ZQImproveOutput", "-improve", kImproveOutputDescriptions, kImproveOutputValues,
                kImproveOutputCodes, "OFF"),
        NumericRow("Brightness", "-brit", 0),
        NumericRow("Contrast", "-cont", 0),
        NumericRow("RedKey", "-red", 0),
        NumericRow("GreenKey", "-green", 0),
        NumericRow("BlueKey", "-blue", 0),
        NumericRow("Saturation", "-satu", 0),
        ListRow("ZQDuplex", "-duplex", kDuplexDescriptions, kDuplexValues, kDuplexCodes, "None"),
        ListRow("ZQSkipBlank", "-sb", kOnOffValues, kOnOffValues, kOnOffCodes, "OFF", true),
        ListRow("Language", nullptr, kLanguageDescriptions, kLanguageValues, kLanguageCodes, "us",
                true),
    }};
}

// The unchanging copy: ResetSettingsTable restores the rows from it, and the check below examines
// it at compile time.
constexpr BuiltinRows kBuiltinRows = MakeBuiltinRows();

// Every default above names a value of its row.
constexpr bool DefaultsResolved()
{
    for (const ParamItem& item : kBuiltinRows.items) {
        // Numeric rows have no values and rightly keep -1, so they are left out of the check.
        if (item.nValueCount > 0 && item.nIndex < 0) {
            return false;
        }
    }
    return true;
}
static_assert(DefaultsResolved(), "a default names no value of its row");

// ---- The program's own table ----------------------------------------------------------------

constinit BuiltinRows s_Rows = MakeBuiltinRows();
// The slots after the two built-in constraints start as null. As constinit data the table is ready
// before any constructor of a global object runs.
constinit const char* s_Constraints[kConstraintCapacity] = {kConstraint0, kConstraint1};
// Owns constraint text that was allocated. The two built-in texts are literals, so their slots
// here stay empty at the start.
constinit std::unique_ptr<char[]> s_ConstraintOwners[kConstraintCapacity];

// The fixed kind of each row.
constexpr ParamKind kRowKinds[kParamCount] = {
    List,    List,    List,    List,    Numeric, List,    List, List,    List,      List,  List,
    List,    List,    Numeric, Numeric, Numeric, Numeric, Numeric, Numeric, List, Other, FixedList};

// Compares the text [pszText, pszText + nLength) with the whole of pszName.
bool EqualsName(const char* pszText, size_t nLength, const char* pszName)
{
    // The lengths are compared first, so "Page" does not match "PageSize" and memcmp does not read
    // past the end of pszName. pszText needs no terminating zero, which lets SplitKeyValue pass a
    // key in the middle of a line.
    return pszName != nullptr && std::strlen(pszName) == nLength &&
           std::memcmp(pszText, pszName, nLength) == 0;
}

}  // namespace

// Holds pointers to the arrays above, so a change made through g_RcInfo changes s_Rows itself, and
// a plain copy of the pointers would share the same rows.
constinit RcInfo g_RcInfo = {
    "",
    "",
    kParamCount,
    s_Rows.items,
    kBuiltinConstraintCount,
    kBuiltinConstraintCount,
    s_Constraints,
    s_ConstraintOwners,
};

// Puts back the state the program started with, including the pointers and counts, in case any of
// them was redirected. Constraint text owned by the table is freed here, so pointers to it taken
// earlier must not be used afterwards.
void ResetSettingsTable()
{
    // The rows are overwritten in place, so pointers to them stay valid but show the default
    // values.
    s_Rows = kBuiltinRows;
    for (int i = 0; i < kConstraintCapacity; ++i) {
        // Owner and pointer are cleared together, so no slot is left naming freed text. The
        // built-in constraints can be put back only after this loop.
        s_ConstraintOwners[i].reset();
        s_Constraints[i] = nullptr;
    }
    s_Constraints[0] = kConstraint0;
    s_Constraints[1] = kConstraint1;
    // Clears the whole buffer, so nothing of a longer old name remains behind the new text.
    std::memset(g_RcInfo.szModelName, 0, sizeof g_RcInfo.szModelName);
    std::memset(g_RcInfo.szPrinterName, 0, sizeof g_RcInfo.szPrinterName);
    g_RcInfo.nParamCount = kParamCount;
    g_RcInfo.pItems = s_Rows.items;
    g_RcInfo.nConstraintBase = kBuiltinConstraintCount;
    g_RcInfo.nConstraintCount = kBuiltinConstraintCount;
    g_RcInfo.ppszConstraints = s_Constraints;
    g_RcInfo.pOwnedConstraints = s_ConstraintOwners;
}

// Answers from the position alone and does not look at the row, so it holds for tables in the
// built-in order. An index outside the table gives Other, the same answer as for row 20,
// "ZQSkipBlank".
ParamKind GetParamType(int nIndex, const RcInfo* pRcInfo)
{
    ZQ_ALWAYS_ASSERT(pRcInfo);
    if (nIndex < 0 || nIndex >= pRcInfo->nParamCount || nIndex >= kParamCount) {
        return Other;
    }
    return kRowKinds[nIndex];
}

// Turns the selection of a list row into its printer code: "InputSlot" with nIndex 3 ("MPTray")
// gives 258. A numeric row or a row without a selection aborts the program, so the caller must
// know the kind of the row first.
short GetPjpInnerValue(int nIndex, const RcInfo* pRcInfo)
{
    ZQ_ALWAYS_ASSERT(pRcInfo);
    ZQ_ALWAYS_ASSERT(nIndex >= 0 && nIndex < pRcInfo->nParamCount);
    const ParamItem* pParam = &pRcInfo->pItems[nIndex];
    // Has to come before the check below, which does not return for a negative index.
    if (pParam->nIndex < 0) {
        DebugTrace("ID(%d) index(%d)\n", nIndex, pParam->nIndex);
    }
    ZQ_ALWAYS_ASSERT(pParam->nIndex >= 0);
    ZQ_ALWAYS_ASSERT(pParam->nIndex < pParam->nValueCount && pParam->pnPjpValues);
    return pParam->pnPjpValues[pParam->nIndex];
}

// The result points to the table's own text and must not be freed. Null stands for an unknown key
// as well as for a row without a value name, so a caller cannot tell the two apart.
const char* GetParamValueByKey(const char* pszKey, const RcInfo* pRcInfo)
{
    if (pszKey == nullptr || pRcInfo == nullptr || pRcInfo->pItems == nullptr) {
        return nullptr;
    }
    // Takes the smaller count, so no more than kParamCount rows are examined whatever the table
    // claims.
    int nRows = pRcInfo->nParamCount < kParamCount ? pRcInfo->nParamCount : kParamCount;
    for (int i = 0; i < nRows; ++i) {
        const ParamItem& item = pRcInfo->pItems[i];
        if (item.pszName == nullptr || std::strcmp(item.pszName, pszKey) != 0) {
            continue;
        }
        // A numeric row or a row without a selection has no value name.
        if (item.ppszValues == nullptr || item.nIndex < 0 || item.nIndex >= item.nValueCount) {
            return nullptr;
        }
        return item.ppszValues[item.nIndex];
    }
    return nullptr;
}

// The text must match exactly, case included: "-pt" gives 1 and "-PT" gives -1. Rows without an
// option are skipped.
int FindParamByOption(const char* pszOption)
{
    if (pszOption == nullptr) {
        return -1;
    }
    for (int i = 0; i < g_RcInfo.nParamCount; ++i) {
        const char* pszRowOption = g_RcInfo.pItems[i].pszOption;
        if (pszRowOption != nullptr && std::strcmp(pszRowOption, pszOption) == 0) {
            return i;
        }
    }
    return -1;
}

// Returns the index of the row named by the key, -1 for an unknown key and -2 for a line without
// "=". The value is copied before the key is looked up, so it is filled in for -1 too, while -2
// leaves the buffer untouched. A null pszValue asks for the key alone.
int SplitKeyValue(const char* pszLine, char* pszValue, size_t nValueSize)
{
    if (pszLine == nullptr) {
        return -2;
    }
    // The first "=" divides the line, so a value may hold more of them: "PageSize=A4=B" gives the
    // value "A4=B".
    const char* pszEqual = std::strchr(pszLine, '=');
    if (pszEqual == nullptr) {
        return -2;
    }
    if (pszValue != nullptr && nValueSize > 0) {
        size_t nLength = std::strlen(pszEqual + 1);
        // A value that is too long is cut to fit, without any sign to the caller. The size was
        // tested above zero, so the subtraction cannot wrap.
        if (nLength > nValueSize - 1) {
            nLength = nValueSize - 1;
        }
        std::memcpy(pszValue, pszEqual + 1, nLength);
        pszValue[nLength] = '\0';
    }
    // The key is compared in place; a key longer than any row name matches none.
    size_t nKeyLength = static_cast<size_t>(pszEqual - pszLine);
    for (int i = 0; i < g_RcInfo.nParamCount; ++i) {
        if (EqualsName(pszLine, nKeyLength, g_RcInfo.pItems[i].pszName)) {
            return i;
        }
    }
    return -1;
}

// Reads as far as it can and reports no error: "12abc" gives 12, while "abc", an empty text and
// null give 0.
int ParseDecimal(const char* pszText)
{
    if (pszText == nullptr) {
        return 0;
    }
    const char* p = pszText;
    while (IsWhitespace(static_cast<unsigned char>(*p))) {
        ++p;
    }
    bool bNegative = false;
    if (*p == '+' || *p == '-') {
        bNegative = (*p == '-');
        ++p;
    }
    // Accumulate with the sign applied, stopping at the ends of the 32-bit range.
    long long nValue = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        int nDigit = *p - '0';
        // Adding the digits with their sign lets the negative side reach -2147483648, whose
        // positive counterpart does not fit in an int.
        nValue = nValue * 10 + (bNegative ? -nDigit : nDigit);
        // Limiting after each digit keeps the next step near ten times the int range, far inside
        // long long, however many digits follow. Once at the limit the value stays there:
        // "99999999999" gives 2147483647.
        if (nValue > INT_MAX) {
            nValue = INT_MAX;
        } else if (nValue < INT_MIN) {
            nValue = INT_MIN;
        }
    }
    return static_cast<int>(nValue);
}
