// The built-in table, its start-up state and the lookups on it.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "zqfiletool.h"

namespace {

// Runs before any other test of this program touches the table: the process-wide table
// holds the built-in data without any call.
TEST(SettingsTableStartTest, HoldsTheBuiltInDataBeforeAnyCall)
{
    EXPECT_STREQ(g_RcInfo.szModelName, "");
    EXPECT_STREQ(g_RcInfo.szPrinterName, "");
    EXPECT_EQ(g_RcInfo.nParamCount, 22);
    // The checks further down read through this pointer, so a null here has to end the test.
    ASSERT_NE(g_RcInfo.pItems, nullptr);
    // Both numbers are 2 at the start, for the two built-in constraints; AddConstraint raises
    // nConstraintCount.
    EXPECT_EQ(g_RcInfo.nConstraintBase, 2);
    EXPECT_EQ(g_RcInfo.nConstraintCount, 2);
    ASSERT_NE(g_RcInfo.ppszConstraints, nullptr);
    EXPECT_NE(g_RcInfo.pOwnedConstraints, nullptr);
    EXPECT_STREQ(GetParamValueByKey("PageSize", &g_RcInfo), "A4");
    EXPECT_EQ(g_RcInfo.pItems[4].nValue, 1);
}

// The tests below change rows of the process-wide table directly. The reset before each one makes
// its expected values hold in any order, and the one after keeps the changes from tests without
// this fixture.
class SettingsTableTest : public testing::Test {
protected:
    void SetUp() override { ResetSettingsTable(); }
    void TearDown() override { ResetSettingsTable(); }
};

// The expected start state of one row. A null pszDefault marks a numeric row and decides which
// half of the checks applies.
struct RowExpect {
    const char* pszName;
    const char* pszOption;
    ParamKind kind;
    short nValueCount;
    const char* pszDefault;  // selected value name; nullptr for a numeric row
    short nDefaultValue;     // nValue of a numeric row
    // When set, the flags of the row's own values start as 1; flags beyond nValueCount are 0 in
    // either case.
    bool bPreAllowed;
};

// The position in this array is the row number that the other tests and the lookups use, so
// entries must stay in table order. An entry too many does not compile; a missing one is left
// zeroed and fails on its null name. Two rows stand out: ZQSkipBlank has a list of two values but
// is of kind Other, and Language has no switch.
const RowExpect kRows[kParamCount] = {
    {"MediaType", "-md", List, 13, "Plain", 0, false},
    {"PageSize", "-pt", List, 38, "A4", 0, false},
    {"InputSlot", "-inslot", List, 5, "AutoSelect", 0, false},
    {"ZQResolution", "-reso", List, 3, "Normal", 0, false},
    {"Copies", "-copies", Numeric, 0, nullptr, 1, false},
    {"Collate", "-collate", List, 2, "OFF", 0, false},
    {"ZQReverse", "-rev", List, 2, "OFF", 0, false},
    {"ZQMonoColor", "-corm", List, 3, "Auto", 0, false},
    {"ZQColorMatching", "-cm", List, 4, "Auto", 0, false},
    {"ZQGray", "-gray", List, 2, "OFF", 0, false},
    {"ZQEnhanceBlkPrt", "-bp", List, 2, "OFF", 0, false},
    {"TonerSaveMode", "-ts", List, 2, "OFF", 0, false},
    {"ZQImproveOutput", "-improve", List, 3, "OFF", 0, false},
    {"Brightness", "-brit", Numeric, 0, nullptr, 0, false},
    {"Contrast", "-cont", Numeric, 0, nullptr, 0, false},
    {"RedKey", "-red", Numeric, 0, nullptr, 0, false},
    {"GreenKey", "-green", Numeric, 0, nullptr, 0, false},
    {"BlueKey", "-blue", Numeric, 0, nullptr, 0, false},
    {"Saturation", "-satu", Numeric, 0, nullptr, 0, false},
    {"ZQDuplex", "-duplex", List, 3, "None", 0, false},
    {"ZQSkipBlank", "-sb", Other, 2, "OFF", 0, true},
    {"Language", nullptr, FixedList, 3, "us", 0, true},
};

TEST_F(SettingsTableTest, EveryRowHasItsKeySwitchKindCountDefaultAndFlags)
{
    for (int i = 0; i < kParamCount; ++i) {
        const RowExpect& e = kRows[i];
        const ParamItem& item = g_RcInfo.pItems[i];
        SCOPED_TRACE(testing::Message() << "row " << i << " " << e.pszName);
        EXPECT_STREQ(item.pszName, e.pszName);
        if (e.pszOption != nullptr) {
            EXPECT_STREQ(item.pszOption, e.pszOption);
        } else {
            EXPECT_EQ(item.pszOption, nullptr);
        }
        EXPECT_EQ(GetParamType(i, &g_RcInfo), e.kind);
        EXPECT_EQ(item.nValueCount, e.nValueCount);
        // No row comes with a range of its own; 0 to 0 is what numeric and list rows alike hold
        // until something fills it in.
        EXPECT_EQ(item.nMin, 0);
        EXPECT_EQ(item.nMax, 0);
        if (e.pszDefault == nullptr) {
            // The index -1 goes with the null lists below: code that checks for a selection first
            // never reaches them.
            EXPECT_EQ(item.nIndex, -1);
            EXPECT_EQ(item.nValue, e.nDefaultValue);
            EXPECT_EQ(item.ppszValues, nullptr);
            EXPECT_EQ(item.ppszDescriptions, nullptr);
            EXPECT_EQ(item.pnPjpValues, nullptr);
        } else {
            // The index is used on the value list two lines down, so a wrong one must end the test
            // before that read.
            ASSERT_GE(item.nIndex, 0);
            ASSERT_LT(item.nIndex, item.nValueCount);
            EXPECT_STREQ(item.ppszValues[item.nIndex], e.pszDefault);
            ASSERT_NE(item.ppszDescriptions, nullptr);
            ASSERT_NE(item.pnPjpValues, nullptr);
        }
        // All kMaxValues flags are looked at, not just those in use. For ZQSkipBlank flags 0 and 1
        // are 1 and the rest 0; for MediaType all are 0, the 13 of its values included.
        for (int v = 0; v < kMaxValues; ++v) {
            short nExpected = (e.bPreAllowed && v < e.nValueCount) ? 1 : 0;
            EXPECT_EQ(item.nAllowed[v], nExpected) << "flag " << v;
        }
    }
}

// One entry of a row's three parallel lists. nValue is the position in these lists, unlike nValue
// in a ParamItem, which is the number held by a numeric row.
struct ValueExpect {
    int nRow;
    int nValue;
    const char* pszName;
    const char* pszDescription;
    // The code is independent of the position: BOND is value 4 of MediaType and has code 6,
    // Recycled is value 5 and also has code 5.
    short nCode;
};

// Every value of the short rows, and a spread of the long ones (first, last, odd texts,
// both "Postcard" entries).
const ValueExpect kValues[] = {
    {0, 0, "Plain", "Plain Paper", 0},
    {0, 4, "BOND", "Bond Paper", 6},
    {0, 5, "Recycled", "Recycled Paper", 5},
    {0, 7, "EnvThin", "Env.Thin", 8},
    {0, 9, "PostCard", "PostCard", 10},
    {0, 12, "Inkjet", "Inkjet Paper", 13},
    {1, 0, "A4", "A4", 9},
    {1, 3, "ZqLetter_B", "US Letter (Borderless)", 1},
    {1, 7, "A6", "A6", 70},
    {1, 13, "ZqPostC4x6_B", "4 x 6 (Borderless)", 265},
    {1, 20, "Postcard", "Postcard 1", 43},
    {1, 22, "DoublePostcardRotated", "Postcard 2 (Double)", 82},
    {1, 27, "Zq3x5", "3 x 5", 295},
    {1, 28, "FanFoldGermanLegal", "Folio", 14},
    {1, 29, "Postcard", "Hagaki", 43},
    {1, 33, "EnvYou2", "Y2 Envelope", 306},
    {1, 35, "195x270mm", "16K(195x270mm)", 77},
    {1, 37, "IndianLegal", "India Legal", 79},
    {2, 0, "AutoSelect", "Auto Select", 7},
    {2, 3, "MPTray", "MP Tray", 258},
    {2, 4, "Manual", "Manual", 4},
    {3, 0, "Draft", "Draft", 0},
    {3, 1, "Normal", "Normal", 1},
    {3, 2, "Fine", "Fine", 2},
    {5, 0, "OFF", "OFF", 0},
    {5, 1, "ON", "ON", 1},
    {6, 1, "ON", "ON", 1},
    {7, 0, "Auto", "Auto", 2},
    {7, 1, "FullColor", "FullColor", 1},
    {7, 2, "Mono", "Mono", 0},
    {8, 0, "Auto", "Auto", 3},
    {8, 1, "Normal", "Normal", 1},
    {8, 2, "Vivid", "Vivid", 2},
    {8, 3, "None", "None", 0},
    {9, 1, "ON", "ON", 1},
    {10, 1, "ON", "ON", 1},
    {11, 0, "OFF", "OFF", 0},
    {12, 0, "OFF", "off", 0},
    {12, 1, "ZQLessPaperCurl", "Reduce Paper Curl", 1},
    {12, 2, "ZQFixIntensity", "Improve Toner Fixing", 2},
    {19, 0, "None", "Off", 0},
    {19, 1, "DuplexTumble", "Shot-edged binding", 1},
    {19, 2, "DuplexNoTumble", "Long-edged binding", 2},
    {20, 0, "OFF", "OFF", 0},
    {20, 1, "ON", "ON", 1},
    {21, 0, "us", "LANG_USA", 1},
    {21, 1, "canada", "LANG_CANADA", 2},
    {21, 2, "other", "LANG_OTHER", 0},
};

TEST_F(SettingsTableTest, ValuesHaveTheirNamesDescriptionsAndCodes)
{
    for (const ValueExpect& e : kValues) {
        SCOPED_TRACE(testing::Message() << "row " << e.nRow << " value " << e.nValue);
        const ParamItem& item = g_RcInfo.pItems[e.nRow];
        // One bound covers all three lists, which are read at the same position below.
        ASSERT_LT(e.nValue, item.nValueCount);
        EXPECT_STREQ(item.ppszValues[e.nValue], e.pszName);
        EXPECT_STREQ(item.ppszDescriptions[e.nValue], e.pszDescription);
        EXPECT_EQ(item.pnPjpValues[e.nValue], e.nCode);
    }
}

// Codes repeat, so a code cannot be turned back into a position: values 0 and 1 both have 9, and
// 43 appears at 20, 21 and 29. Inserting a page size in the middle shifts every later position and
// must be matched here.
TEST_F(SettingsTableTest, PageSizeCodesInIndexOrder)
{
    const short kCodes[] = {9,   9,   1,   1,   5,   7,  11, 70, 70, 13, 34, 69, 265,
                            265, 266, 266, 272, 272, 273, 273, 43, 43, 82, 27, 28, 20,
                            37,  295, 14,  43,  91,  73,  80, 306, 74, 77, 78, 79};
    const ParamItem& item = g_RcInfo.pItems[1];
    // The loop runs to the table's own count; without this check a longer table would read past
    // kCodes.
    ASSERT_EQ(item.nValueCount, static_cast<short>(std::size(kCodes)));
    for (int i = 0; i < item.nValueCount; ++i) {
        EXPECT_EQ(item.pnPjpValues[i], kCodes[i]) << "value " << i;
    }
}

// The names used in these texts, such as PaperType and RResolution, are not keys of the table's
// rows. The texts are compared as a whole and nothing is looked up.
TEST_F(SettingsTableTest, BuiltInConstraintsAreStoredAsTheyStand)
{
    EXPECT_STREQ(g_RcInfo.ppszConstraints[0],
                 "PaperType={A4_B,Letter_B,A6_B,Photo_B,IndexCard_B,PhotoL_B,Photo2L_B,Hagaki_B}"
                 "*RResolution={300,600,750,1200,1200x2400}");
    EXPECT_STREQ(g_RcInfo.ppszConstraints[1],
                 "PaperType={A4_B,Letter_B,A6_B,Photo_B,IndexCard_B,PhotoL_B,Photo2L_B,Hagaki_B}"
                 "*Media={PlainPaper,InkjetPaper,GlossyPaper,SlowDryingPaper}");
}

// Changes at least one field of each sort before the reset: both names, a selection, a flag
// switched on, a flag switched off, a number, a range and the constraint list.
TEST_F(SettingsTableTest, ResetRestoresEverythingThatWasChanged)
{
    std::strcpy(g_RcInfo.szModelName, "ZQ1");
    std::strcpy(g_RcInfo.szPrinterName, "office");
    g_RcInfo.pItems[1].nIndex = 29;
    g_RcInfo.pItems[1].nAllowed[3] = 1;
    g_RcInfo.pItems[4].nValue = 7;
    g_RcInfo.pItems[4].nMin = 1;
    g_RcInfo.pItems[4].nMax = 99;
    // Flags of this row start as 1, so the reset has to set flags as well as clear them.
    g_RcInfo.pItems[20].nAllowed[0] = 0;
    AddConstraint("A={1}", &g_RcInfo);
    // If the constraint had not been added, the checks on slot 2 after the reset would pass
    // without showing anything.
    ASSERT_EQ(g_RcInfo.nConstraintCount, 3);

    ResetSettingsTable();
    EXPECT_STREQ(g_RcInfo.szModelName, "");
    EXPECT_STREQ(g_RcInfo.szPrinterName, "");
    EXPECT_EQ(g_RcInfo.pItems[1].nIndex, 0);
    EXPECT_EQ(g_RcInfo.pItems[1].nAllowed[3], 0);
    EXPECT_EQ(g_RcInfo.pItems[4].nValue, 1);
    EXPECT_EQ(g_RcInfo.pItems[4].nMin, 0);
    EXPECT_EQ(g_RcInfo.pItems[4].nMax, 0);
    EXPECT_EQ(g_RcInfo.pItems[20].nAllowed[0], 1);
    EXPECT_EQ(g_RcInfo.nConstraintCount, 2);
    // Lowering the count is not enough: the slot of the added constraint is cleared in both
    // arrays, so no pointer to it stays behind.
    EXPECT_EQ(g_RcInfo.ppszConstraints[2], nullptr);
    EXPECT_EQ(g_RcInfo.pOwnedConstraints[2], nullptr);
}

// An index outside the table gives Other instead of an error. That is also the kind of row 20,
// ZQSkipBlank, so a caller cannot take Other as a sign of a bad index.
TEST_F(SettingsTableTest, GetParamTypeOutsideTheTableIsOther)
{
    for (int nIndex : {-1, -2, INT_MIN, 22, 23, 1000, INT_MAX}) {
        EXPECT_EQ(GetParamType(nIndex, &g_RcInfo), Other) << nIndex;
    }
    // A table with fewer rows ends earlier.
    RcInfo shortTable = {};
    shortTable.nParamCount = 5;
    shortTable.pItems = g_RcInfo.pItems;
    EXPECT_EQ(GetParamType(4, &shortTable), Numeric);
    // Row 5 is a list in the full table; here it is Other because the limit comes from nParamCount
    // of the table passed in, not from kParamCount.
    EXPECT_EQ(GetParamType(5, &shortTable), Other);
}

// The result is the code at the selected position, not the position: PageSize starts at position 0
// and gives 9, InputSlot also at 0 and gives 7.
TEST_F(SettingsTableTest, GetPjpInnerValueGivesTheSelectedCode)
{
    const struct {
        int nRow;
        short nCode;
    } kCases[] = {{0, 0}, {1, 9}, {2, 7}, {3, 1}, {5, 0}, {7, 2}, {8, 3}, {19, 0}, {21, 1}};
    for (const auto& c : kCases) {
        EXPECT_EQ(GetPjpInnerValue(c.nRow, &g_RcInfo), c.nCode) << "row " << c.nRow;
    }
    // The index is set directly, as a selection made by name would do; the code follows at once
    // because nothing is cached.
    g_RcInfo.pItems[1].nIndex = 33;
    EXPECT_EQ(GetPjpInnerValue(1, &g_RcInfo), 306);
}

// The name "Postcard" stands at positions 20 and 29 of the list, and a search by name ends at the
// first. Position 29 can only be selected through its index. Both have code 43, so the code does
// not show which one was chosen.
TEST_F(SettingsTableTest, PostcardByNameIsAlwaysTheFirstEntry)
{
    ASSERT_EQ(SelectParamValue(1, "Postcard", &g_RcInfo, 0), 0);
    EXPECT_EQ(g_RcInfo.pItems[1].nIndex, 20);
    EXPECT_EQ(GetPjpInnerValue(1, &g_RcInfo), 43);
    // Both entries are allowed so that the second lookup has a real choice between them.
    g_RcInfo.pItems[1].nAllowed[20] = 1;
    g_RcInfo.pItems[1].nAllowed[29] = 1;
    // The first lookup left 20 here. Without going back to 0 the last check would pass even if
    // SelectAllowedValue changed nothing.
    g_RcInfo.pItems[1].nIndex = 0;
    ASSERT_EQ(SelectAllowedValue(1, "Postcard", &g_RcInfo), 0);
    EXPECT_EQ(g_RcInfo.pItems[1].nIndex, 20);
}

using SettingsTableDeathTest = SettingsTableTest;

// Each EXPECT_DEATH runs its call in a child process, which the failed assertion ends; the test
// process goes on. The checks rely on assert being active, so a build with NDEBUG would fail them.
TEST_F(SettingsTableDeathTest, ProgrammingErrorsStopTheProgram)
{
    EXPECT_DEATH(GetParamType(0, nullptr), "Assertion `pRcInfo' failed");
    // Set in the test process, so the child started for the next line sees it too; TearDown
    // restores the row.
    g_RcInfo.pItems[0].nIndex = -1;
    EXPECT_DEATH(GetPjpInnerValue(0, &g_RcInfo), "Assertion `pParam->nIndex >= 0' failed");
    // Numeric rows have no selection either.
    EXPECT_DEATH(GetPjpInnerValue(4, &g_RcInfo), "Assertion `pParam->nIndex >= 0' failed");
    // An index outside the table must stop at an assertion as well; which one is left open, so
    // only the common word is matched.
    EXPECT_DEATH(GetPjpInnerValue(22, &g_RcInfo), "Assertion");
    EXPECT_DEATH(GetPjpInnerValue(-1, &g_RcInfo), "Assertion");
}

// The key must match in full, letter case and trailing blanks included, so text with blanks has to
// be cleaned before the lookup. An unknown key, a numeric row and a row without a valid selection
// all give the same null pointer, and callers must test for it before using the name.
TEST_F(SettingsTableTest, GetParamValueByKey)
{
    EXPECT_STREQ(GetParamValueByKey("PageSize", &g_RcInfo), "A4");
    EXPECT_STREQ(GetParamValueByKey("ZQDuplex", &g_RcInfo), "None");  // the name, not "Off"
    EXPECT_STREQ(GetParamValueByKey("Language", &g_RcInfo), "us");
    for (const char* pszKey : {"pagesize", "PAGESIZE", "PageSize ", "Page", "", "-pt"}) {
        EXPECT_EQ(GetParamValueByKey(pszKey, &g_RcInfo), nullptr) << pszKey;
    }
    EXPECT_EQ(GetParamValueByKey(nullptr, &g_RcInfo), nullptr);
    // A numeric row and a row without a selection have no value name.
    EXPECT_EQ(GetParamValueByKey("Copies", &g_RcInfo), nullptr);
    // A list row can also lose its selection; the lookup has to check the index from below here
    // and from above two lines further on.
    g_RcInfo.pItems[0].nIndex = -1;
    EXPECT_EQ(GetParamValueByKey("MediaType", &g_RcInfo), nullptr);
    g_RcInfo.pItems[0].nIndex = 13;  // one past the list
    EXPECT_EQ(GetParamValueByKey("MediaType", &g_RcInfo), nullptr);
}

// Takes no table, only the switch text, and returns the row number or -1. Neither a shortened
// switch such as "-m" nor a longer one such as "-mdx" matches. Language is found by its key only:
// its switch is a null pointer, which the search must get past without comparing.
TEST_F(SettingsTableTest, FindParamByOption)
{
    const struct {
        const char* pszOption;
        int nRow;
    } kCases[] = {{"-md", 0},      {"-pt", 1},     {"-copies", 4}, {"-satu", 18},
                  {"-duplex", 19}, {"-sb", 20},    {"-MD", -1},    {"md", -1},
                  {"", -1},        {"-", -1},      {"-m", -1},     {"-mdx", -1},
                  {"Language", -1}};
    for (const auto& c : kCases) {
        EXPECT_EQ(FindParamByOption(c.pszOption), c.nRow) << c.pszOption;
    }
    EXPECT_EQ(FindParamByOption(nullptr), -1);
}

// The result has three forms: a row number from 0 up, -1 for an unknown key, and -2 for a line
// without "=". With -1 the value has been copied all the same; only -2 leaves the buffer alone.
// The split is at the first "=", so "PageSize=A4=B5" gives the value "A4=B5". Blanks are not
// removed here, which is why "Page Size" is unknown.
TEST_F(SettingsTableTest, SplitKeyValue)
{
    const struct {
        const char* pszLine;
        int nResult;
        const char* pszValue;  // nullptr: the buffer stays untouched
    } kCases[] = {
        {"PageSize=A4", 1, "A4"},
        {"PageSize=", 1, ""},
        {"=A4", -1, "A4"},
        {"Nothing=A4", -1, "A4"},
        {"pagesize=A4", -1, "A4"},
        {"PageSize", -2, nullptr},
        {"", -2, nullptr},
        {"PageSize=A4=B5", 1, "A4=B5"},
        {"Language=us", 21, "us"},
        {"Copies=3", 4, "3"},
        {"Page Size=A4", -1, "A4"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszLine);
        char szValue[kValueBufferSize];
        // A known text in the buffer makes a write visible; otherwise an untouched buffer could
        // not be told from one that was written.
        std::strcpy(szValue, "untouched");
        EXPECT_EQ(SplitKeyValue(c.pszLine, szValue, sizeof szValue), c.nResult);
        EXPECT_STREQ(szValue, c.pszValue != nullptr ? c.pszValue : "untouched");
    }
}

TEST_F(SettingsTableTest, SplitKeyValueNeverWritesPastTheValueBuffer)
{
    // A value longer than the buffer is cut; the byte after the buffer stays as it was.
    std::string line = "MediaType=" + std::string(2000, 'v');
    std::vector<char> buffer(kValueBufferSize + 1, '#');
    // The row number comes back as usual although the value was cut from 2000 characters, so a
    // caller gets no sign of the cut.
    EXPECT_EQ(SplitKeyValue(line.c_str(), buffer.data(), kValueBufferSize), 0);
    EXPECT_EQ(std::strlen(buffer.data()), static_cast<size_t>(kValueBufferSize - 1));
    EXPECT_EQ(buffer[kValueBufferSize], '#');

    char szSmall[4];
    // Four bytes hold three characters and the terminating zero: "Letter" becomes "Let".
    EXPECT_EQ(SplitKeyValue("PageSize=Letter", szSmall, sizeof szSmall), 1);
    EXPECT_STREQ(szSmall, "Let");

    // A key beyond 1024 characters matches nothing; the value is still taken.
    std::string longKey = std::string(1500, 'K') + "=A4";
    char szValue[kValueBufferSize];
    EXPECT_EQ(SplitKeyValue(longKey.c_str(), szValue, sizeof szValue), -1);
    EXPECT_STREQ(szValue, "A4");
    // A key that starts like a row's key but goes on is not that row.
    std::string paddedKey = "PageSize" + std::string(1100, 'x') + "=A4";
    EXPECT_EQ(SplitKeyValue(paddedKey.c_str(), szValue, sizeof szValue), -1);
}

// Skips leading white space, takes one sign and then digits up to the first other character: "4 2"
// is 4, and "- 5" is 0 because a blank follows the sign. Values beyond int stop at INT_MAX or
// INT_MIN instead of wrapping, so 2147483648 gives 2147483647. There is no error result: "", "abc"
// and "0" all give 0.
TEST(ParseDecimalTest, ReadsLeadingDigitsWithSignAndClamps)
{
    const struct {
        const char* pszText;
        int nValue;
    } kCases[] = {
        {"0", 0},
        {"3", 3},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"+", 0},
        {"-5", -5},
        {"+7", 7},
        {" \t\n 42", 42},
        {"4 2", 4},
        {"--5", 0},
        {"- 5", 0},
        {"70000", 70000},
        {"0012", 12},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"99999999999999999999999", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-2147483649", INT_MIN},
        {"-99999999999999999999999", INT_MIN},
        {"1#comment", 1},
        {"5\r", 5},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(ParseDecimal(c.pszText), c.nValue) << "\"" << c.pszText << "\"";
    }
    // Null is treated like text without digits; it stands apart from the table because the loop
    // prints the text of each case.
    EXPECT_EQ(ParseDecimal(nullptr), 0);
}

}  // namespace
