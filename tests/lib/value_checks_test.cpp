// Checked selections and numbers, a row's value as text, and the constraint list.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "zqfiletool.h"

namespace {

class ValueChecksTest : public testing::Test {
protected:
    void SetUp() override { ResetSettingsTable(); }
    void TearDown() override { ResetSettingsTable(); }
};

TEST_F(ValueChecksTest, SelectAllowedValueFollowsTheAllowedFlags)
{
    // Nothing of PageSize is allowed until the function list says so.
    EXPECT_EQ(SelectAllowedValue(1, "A4", &g_RcInfo), -2);
    EXPECT_EQ(g_RcInfo.pItems[1].nIndex, -1);
    // ZQSkipBlank and Language have their values pre-allowed.
    EXPECT_EQ(SelectAllowedValue(20, "ON", &g_RcInfo), 0);
    EXPECT_EQ(g_RcInfo.pItems[20].nIndex, 1);
    EXPECT_EQ(SelectAllowedValue(21, "other", &g_RcInfo), 0);
    EXPECT_EQ(g_RcInfo.pItems[21].nIndex, 2);

    g_RcInfo.pItems[1].nAllowed[2] = 1;  // Letter
    EXPECT_EQ(SelectAllowedValue(1, "Letter", &g_RcInfo), 0);
    EXPECT_EQ(g_RcInfo.pItems[1].nIndex, 2);
    // An unknown name (exact, case-sensitive) keeps the selection.
    for (const char* pszValue : {"letter", "Letter ", "", "B9"}) {
        EXPECT_EQ(SelectAllowedValue(1, pszValue, &g_RcInfo), -1) << pszValue;
        EXPECT_EQ(g_RcInfo.pItems[1].nIndex, 2);
    }
    // A flag other than 1 does not allow.
    g_RcInfo.pItems[1].nAllowed[4] = 2;
    EXPECT_EQ(SelectAllowedValue(1, "Legal", &g_RcInfo), -2);
    EXPECT_EQ(g_RcInfo.pItems[1].nIndex, -1);
    // Rows without a list, and rows outside the table.
    EXPECT_EQ(SelectAllowedValue(4, "1", &g_RcInfo), -1);
    EXPECT_EQ(SelectAllowedValue(22, "A4", &g_RcInfo), -1);
    EXPECT_EQ(SelectAllowedValue(-1, "A4", &g_RcInfo), -1);
}

TEST_F(ValueChecksTest, SelectParamValueWithTheCheckIsSelectAllowedValue)
{
    EXPECT_EQ(SelectParamValue(0, "Glossy", &g_RcInfo, 1), -2);
    EXPECT_EQ(g_RcInfo.pItems[0].nIndex, -1);
    g_RcInfo.pItems[0].nAllowed[11] = 1;
    EXPECT_EQ(SelectParamValue(0, "Glossy", &g_RcInfo, -7), 0);
    EXPECT_EQ(g_RcInfo.pItems[0].nIndex, 11);
    EXPECT_EQ(SelectParamValue(0, "glossy", &g_RcInfo, 1), -1);
    EXPECT_EQ(g_RcInfo.pItems[0].nIndex, 11);
}

TEST_F(ValueChecksTest, CheckedNumbersMustLieInTheRange)
{
    struct Case {
        short nMin;
        short nMax;
        const char* pszText;
        int nResult;
        short nStored;  // nValue afterwards (starts at 50)
    };
    const Case kCases[] = {
        {0, 0, "0", 0, 0},
        {0, 0, "1", -3, 50},
        {0, 0, "abc", 0, 0},          // no digits counts as 0
        {1, 100, "abc", -3, 50},
        {1, 100, "1", 0, 1},
        {1, 100, "100", 0, 100},
        {1, 100, "0", -3, 50},
        {1, 100, "101", -3, 50},
        {1, 100, "65537", -3, 50},    // would wrap to 1
        {1, 100, "-65535", -3, 50},   // would wrap to 1
        {1, 100, "4294967297", -3, 50},
        {-100, 100, "-100", 0, -100},
        {-100, 100, "-101", -3, 50},
        {-32768, 32767, "32768", -3, 50},
        {-32768, 32767, "-32768", 0, -32768},
        {5, 1, "3", -3, 50},          // an empty range takes nothing
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.nMin << ".." << c.nMax << " \"" << c.pszText << "\"");
        ParamItem& copies = g_RcInfo.pItems[4];
        copies.nMin = c.nMin;
        copies.nMax = c.nMax;
        copies.nValue = 50;
        EXPECT_EQ(SetNumericalParam(4, c.pszText, &g_RcInfo, 1), c.nResult);
        EXPECT_EQ(copies.nValue, c.nStored);
    }
}

TEST_F(ValueChecksTest, GetParamItemValue)
{
    char szBuf[64];
    // The value name, with room for its zero and one more byte.
    EXPECT_EQ(GetParamItemValue(3, &g_RcInfo, szBuf, 8), 0);
    EXPECT_STREQ(szBuf, "Normal");
    std::strcpy(szBuf, "keep");
    EXPECT_EQ(GetParamItemValue(3, &g_RcInfo, szBuf, 7), -1);
    EXPECT_STREQ(szBuf, "keep");
    EXPECT_EQ(GetParamItemValue(19, &g_RcInfo, szBuf, sizeof szBuf), 0);
    EXPECT_STREQ(szBuf, "None");  // the name, not the description "Off"
    EXPECT_EQ(GetParamItemValue(21, &g_RcInfo, szBuf, sizeof szBuf), 0);
    EXPECT_STREQ(szBuf, "us");
    // A three-byte buffer takes one character, not two.
    EXPECT_EQ(GetParamItemValue(5, &g_RcInfo, szBuf, 3), -1);
    g_RcInfo.pItems[5].nIndex = 1;
    EXPECT_EQ(GetParamItemValue(5, &g_RcInfo, szBuf, 3), -1);
    g_RcInfo.pItems[8].nIndex = 3;
    std::strcpy(szBuf, "keep");
    EXPECT_EQ(GetParamItemValue(0, &g_RcInfo, szBuf, -5), -1);
    EXPECT_STREQ(szBuf, "keep");

    // Copies is 1 while its range is still 0..0.
    EXPECT_EQ(GetParamItemValue(4, &g_RcInfo, szBuf, sizeof szBuf), -1);
    g_RcInfo.pItems[4].nMax = 99;
    EXPECT_EQ(GetParamItemValue(4, &g_RcInfo, szBuf, sizeof szBuf), 0);
    EXPECT_STREQ(szBuf, "1");
    g_RcInfo.pItems[13].nMin = -32768;
    g_RcInfo.pItems[13].nMax = 10;
    g_RcInfo.pItems[13].nValue = -32768;
    EXPECT_EQ(GetParamItemValue(13, &g_RcInfo, szBuf, 8), 0);
    EXPECT_STREQ(szBuf, "-32768");
    EXPECT_EQ(GetParamItemValue(13, &g_RcInfo, szBuf, 7), -1);
    g_RcInfo.pItems[14].nMin = 5;
    g_RcInfo.pItems[14].nMax = 1;
    g_RcInfo.pItems[14].nValue = 3;
    EXPECT_EQ(GetParamItemValue(14, &g_RcInfo, szBuf, sizeof szBuf), -1);

    // Row 20, rows outside the table, and a row without a selection.
    EXPECT_EQ(GetParamItemValue(20, &g_RcInfo, szBuf, sizeof szBuf), -1);
    EXPECT_EQ(GetParamItemValue(22, &g_RcInfo, szBuf, sizeof szBuf), -1);
    EXPECT_EQ(GetParamItemValue(-1, &g_RcInfo, szBuf, sizeof szBuf), -1);
    g_RcInfo.pItems[0].nIndex = -1;
    EXPECT_EQ(GetParamItemValue(0, &g_RcInfo, szBuf, sizeof szBuf), -1);
    g_RcInfo.pItems[0].nIndex = 13;
    EXPECT_EQ(GetParamItemValue(0, &g_RcInfo, szBuf, sizeof szBuf), -1);
}

using ValueChecksDeathTest = ValueChecksTest;

TEST_F(ValueChecksDeathTest, MissingTableBufferOrSizeStopsTheProgram)
{
    char szBuf[16];
    EXPECT_DEATH(GetParamItemValue(3, nullptr, szBuf, sizeof szBuf), "Assertion `pRcInfo' failed");
    EXPECT_DEATH(GetParamItemValue(3, &g_RcInfo, nullptr, 16), "Assertion `pszBuf' failed");
    EXPECT_DEATH(GetParamItemValue(3, &g_RcInfo, szBuf, 0), "Assertion `nSize' failed");
    EXPECT_DEATH(FreeConstraint(nullptr), "Assertion `pRcInfo' failed");
}

// ---- Constraint list ---------------------------------------------------------------------

std::vector<std::string> Constraints()
{
    std::vector<std::string> list;
    for (int i = 0; i < g_RcInfo.nConstraintCount; ++i) {
        list.emplace_back(g_RcInfo.ppszConstraints[i]);
    }
    return list;
}

TEST_F(ValueChecksTest, AddConstraintCutsAfterTheLastBraceAndSkipsDuplicates)
{
    const std::vector<std::string> builtIn = Constraints();
    ASSERT_EQ(builtIn.size(), 2u);

    AddConstraint("Media={Plain}*Size={A4}trailing text", &g_RcInfo);
    AddConstraint("Media={Plain}*Size={A4}", &g_RcInfo);         // the same after the cut
    AddConstraint("Media={Plain}*Size={A4}more}", &g_RcInfo);    // a different cut
    AddConstraint(builtIn[0].c_str(), &g_RcInfo);
    AddConstraint((builtIn[1] + "xyz").c_str(), &g_RcInfo);
    std::vector<std::string> expected = builtIn;
    expected.push_back("Media={Plain}*Size={A4}");
    expected.push_back("Media={Plain}*Size={A4}more}");
    EXPECT_EQ(Constraints(), expected);

    // Refused: empty, no "}", too long, missing.
    const std::string k1024 = std::string(1023, 'c') + "}";
    const std::string k1025 = std::string(1024, 'c') + "}";
    AddConstraint("", &g_RcInfo);
    AddConstraint("A={1,2", &g_RcInfo);
    AddConstraint(k1025.c_str(), &g_RcInfo);
    AddConstraint(nullptr, &g_RcInfo);
    EXPECT_EQ(Constraints(), expected);
    // A text of exactly 1024 characters is taken.
    AddConstraint(k1024.c_str(), &g_RcInfo);
    expected.push_back(k1024);
    EXPECT_EQ(Constraints(), expected);

    // Every added string is owned by the table, index for index.
    for (int i = g_RcInfo.nConstraintBase; i < g_RcInfo.nConstraintCount; ++i) {
        EXPECT_EQ(g_RcInfo.ppszConstraints[i], g_RcInfo.pOwnedConstraints[i].get());
    }
    EXPECT_EQ(g_RcInfo.pOwnedConstraints[0], nullptr);
}

TEST_F(ValueChecksTest, AFullConstraintListRefusesMore)
{
    for (int i = 0; i < kConstraintCapacity + 10; ++i) {
        std::string text = "K" + std::to_string(i) + "={1}";
        AddConstraint(text.c_str(), &g_RcInfo);
        EXPECT_LE(g_RcInfo.nConstraintCount, kConstraintCapacity);
    }
    ASSERT_EQ(g_RcInfo.nConstraintCount, kConstraintCapacity);
    EXPECT_STREQ(g_RcInfo.ppszConstraints[kConstraintCapacity - 1],
                 ("K" + std::to_string(kConstraintCapacity - 3) + "={1}").c_str());

    FreeConstraint(&g_RcInfo);
    EXPECT_EQ(g_RcInfo.nConstraintCount, 2);
    AddConstraint("Again={1}", &g_RcInfo);
    EXPECT_EQ(g_RcInfo.nConstraintCount, 3);
}

TEST_F(ValueChecksTest, FreeConstraintKeepsTheBuiltInStrings)
{
    const std::vector<std::string> builtIn = Constraints();
    AddConstraint("A={1}", &g_RcInfo);
    AddConstraint("B={2}", &g_RcInfo);
    ASSERT_EQ(g_RcInfo.nConstraintCount, 4);
    FreeConstraint(&g_RcInfo);
    EXPECT_EQ(g_RcInfo.nConstraintCount, 2);
    EXPECT_EQ(Constraints(), builtIn);
    EXPECT_EQ(g_RcInfo.pOwnedConstraints[2], nullptr);
    EXPECT_EQ(g_RcInfo.pOwnedConstraints[3], nullptr);
    FreeConstraint(&g_RcInfo);  // a second call does nothing
    EXPECT_EQ(Constraints(), builtIn);
    // A string released may be added again.
    AddConstraint("A={1}", &g_RcInfo);
    EXPECT_EQ(g_RcInfo.nConstraintCount, 3);
}

struct MatchCase {
    int nKind;
    const char* pszValue;
    const char* pszList;
    int nResult;
};

const MatchCase kMatchCases[] = {
    // Names: whole items only.
    {List, "1200", "{300,600,750,1200,1200x2400}", 1},
    {List, "1200x2400", "{300,600,750,1200,1200x2400}", 1},
    {List, "300", "{300,600,750,1200,1200x2400}", 1},
    {List, "120", "{300,600,750,1200,1200x2400}", 0},
    {List, "2400", "{300,600,750,1200,1200x2400}", 0},
    {FixedList, "Hagaki_B", "PaperType={A4_B,Hagaki_B}*Media={Plain}", 1},
    {FixedList, "Plain", "PaperType={A4_B,Hagaki_B}*Media={Plain}", 0},  // the first list only
    {List, "", "{a,,b}", 1},
    {List, "", "{}", 1},
    {List, "a", "{}", 0},
    {List, "a", "a}{a", 0},   // "{" after "}"
    {List, "a", "{a", 0},
    {List, "a", "a}", 0},
    {List, "a", "", 0},
    // Numbers.
    {Numeric, "5", "{1,5,9}", 1},
    {Numeric, "6", "{1,5,9}", 0},
    {Numeric, "9", "{1,5,9}", 1},
    {Numeric, "-3", "{-5~-1}", 1},
    {Numeric, "-5", "{-5~-1}", 1},
    {Numeric, "-1", "{-5~-1}", 1},
    {Numeric, "0", "{-5~-1}", 0},
    {Numeric, "7", "{10~5}", 1},   // high first
    {Numeric, "10", "{10~5}", 1},
    {Numeric, "11", "{10~5}", 0},
    {Numeric, "3", "{3~}", 1},     // nothing after "~": the first number alone
    {Numeric, "4", "{3~}", 0},
    {Numeric, "abc", "{0}", 1},    // no digits counts as 0
    {Numeric, "abc", "{1~3}", 0},
    {Numeric, "05", "{5}", 1},
    {Numeric, "65541", "{5}", 1},  // narrowed to 16 bits like the items
    {Numeric, "2", "{1~3}*X={9}", 1},
    {Numeric, "9", "{1~3}*X={9}", 0},
    {Other, "1", "{1}", 0},
    {3, "a", "{a}", 0},
    {-1, "a", "{a}", 0},
    {7, "a", "{a}", 0},
};

TEST(MatchConstraintValueTest, Cases)
{
    for (const MatchCase& c : kMatchCases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.nKind << " \"" << c.pszValue << "\" in \""
                                        << c.pszList << "\"");
        std::string list = c.pszList;
        EXPECT_EQ(MatchConstraintValue(c.nKind, c.pszValue, list.data()), c.nResult);
        if (c.nKind != Numeric) {
            EXPECT_EQ(list, c.pszList);  // the name mode writes nothing
        }
    }
    char szList[] = "{1}";
    EXPECT_EQ(MatchConstraintValue(List, nullptr, szList), 0);
    EXPECT_EQ(MatchConstraintValue(List, "1", nullptr), 0);
}

TEST(MatchConstraintValueTest, NumericModeWritesOnlyInsideTheFirstList)
{
    const struct {
        const char* pszValue;
        const char* pszList;
        int nResult;
        std::string after;
    } kCases[] = {
        // No match: every "," and "~" and the closing "}" become zeros.
        {"100", "K={1~3,5,7~}*L={9,10}", 0, std::string("K={1\0" "3\0" "5\0" "7\0\0*L={9,10}", 21)},
        // A match stops the writing at the item that matched.
        {"5", "K={1~3,5,7~}*L={9,10}", 1, std::string("K={1\0" "3\0" "5\0" "7~}*L={9,10}", 21)},
        // A "," after the first "}" is left alone.
        {"9", "{1}x,9}", 0, std::string("{1\0x,9}", 7)},
        {"2", "{1,2}trailing,3", 1, std::string("{1\0" "2\0trailing,3", 15)},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszList);
        // The list sits between guard bytes that must survive.
        std::string buffer = std::string("GUARD") + c.pszList + '\0' + "GUARD";
        char* pszList = buffer.data() + 5;
        EXPECT_EQ(MatchConstraintValue(Numeric, c.pszValue, pszList), c.nResult);
        EXPECT_EQ(buffer.substr(0, 5), "GUARD");
        EXPECT_EQ(std::string(pszList, c.after.size()), c.after);
        EXPECT_EQ(buffer.substr(5 + c.after.size()), std::string("\0GUARD", 6));
    }
}

}  // namespace
