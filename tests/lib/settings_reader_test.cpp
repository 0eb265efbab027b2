// Line input, blank removal and the settings file reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "file_text.h"
#include "temp_dir.h"
#include "zqfiletool.h"
#include "zqshared.h"

namespace {

// Covers the way from the bytes of a settings file to a filled settings table: cutting lines,
// removing blanks, reading a whole file and storing a single value. The reader tests write a small
// file into a temporary directory, read it into the process-wide g_RcInfo and compare the return
// code, the error text, the printer name and a few rows. Since g_RcInfo outlives each test, it is
// reset around the tests that change it. Rows are addressed by number: 0 is MediaType, 1 is
// PageSize and 4 is Copies.
TEST(RemoveBlanksTest, RemovesEverySpaceAndTabInPlace)
{
    const struct {
        const char* pszIn;
        const char* pszOut;
    } kCases[] = {
        {"", ""},
        {"   ", ""},
        {"\t \t", ""},
        {"Page Size = A 4", "PageSize=A4"},
        {"\tKey\t=\tValue\t", "Key=Value"},
        {"[ my printer ]", "[myprinter]"},
        {"no_blanks", "no_blanks"},
        {"a\r\n", "a\r\n"},  // other white space stays
        {"  # comment", "#comment"},
    };
    for (const auto& c : kCases) {
        // RemoveBlanks writes into the text it is given, so each literal is copied into a string
        // first; the result points to that same buffer and needs no release.
        std::string buffer = c.pszIn;
        char* pszResult = RemoveBlanks(buffer.data());
        EXPECT_EQ(pszResult, buffer.data());
        EXPECT_STREQ(pszResult, c.pszOut) << "\"" << c.pszIn << "\"";
    }
}

// With a buffer of 1024 bytes one is kept for the terminating zero, so the line of 1500 characters
// comes back as 1023 and then 477 characters. Only the newline is dropped: "two\r" keeps its
// carriage return, and "last" is delivered although no newline ends it.
TEST(ReadLineTest, DropsTheNewlineAndSplitsLongLines)
{
    TempDir dir;
    std::string longLine(1500, 'x');
    std::string path = dir.Write("lines", "one\ntwo\r\n\n" + longLine + "\nlast");
    FilePtr fp(std::fopen(path.c_str(), "r"));
    ASSERT_TRUE(fp);
    std::vector<std::string> lines;
    // A buffer with a guard byte after the 1024 the reader may use.
    std::vector<char> buffer(kLineSize + 1, '#');
    // The end is told by a null pointer, not by an empty string; the empty third line returns a
    // valid pointer and the loop goes on.
    while (char* pszLine = ReadLine(buffer.data(), kLineSize, fp.get())) {
        EXPECT_EQ(pszLine, buffer.data());
        lines.push_back(pszLine);
        EXPECT_EQ(buffer[kLineSize], '#');
    }
    const std::vector<std::string> expected = {
        "one", "two\r", "", longLine.substr(0, 1023), longLine.substr(1023), "last"};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(ReadLine(buffer.data(), kLineSize, fp.get()), nullptr);
}

// Gives every test the built-in table and puts it back afterwards. Read itself does not reset, so
// two reads in one test work on the same table unless the test resets it between them.
class ReadSettingsFileTest : public testing::Test {
protected:
    void SetUp() override { ResetSettingsTable(); }
    void TearDown() override { ResetSettingsTable(); }

    // Reads the text as a settings file into g_RcInfo; keeps what went to standard error.
    int Read(const std::string& content)
    {
        std::string path = m_dir.Write("zqrc", content);
        testing::internal::CaptureStderr();
        int nResult = ReadSettingsFile(path.c_str(), &g_RcInfo);
        m_stderr = testing::internal::GetCapturedStderr();
        return nResult;
    }
    // Value name selected in a list row of g_RcInfo.
    static const char* Selected(int nRow)
    {
        const ParamItem& item = g_RcInfo.pItems[nRow];
        // A numeric row has index -1 and no value list at all, so the index must be tested before
        // the list is touched.
        return item.nIndex >= 0 ? item.ppszValues[item.nIndex] : "(none)";
    }

    TempDir m_dir;
    // Holds the output of the latest Read only; the next call replaces it.
    std::string m_stderr;
};

const char kInvalidName[] = "Error: invalid printer name at rc-file !!\n";

// The path has a blank in it and is reported unchanged: blanks are removed from the file's lines,
// not from its name.
TEST_F(ReadSettingsFileTest, MissingFileReportsThePath)
{
    std::string path = m_dir.File("no such dir/zqrc");
    testing::internal::CaptureStderr();
    EXPECT_EQ(ReadSettingsFile(path.c_str(), &g_RcInfo), ERR_OPEN_FILE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: " + path + " :cannot open file !!\n");
    EXPECT_STREQ(g_RcInfo.szPrinterName, "");
}

TEST_F(ReadSettingsFileTest, ReadsTheFormTheToolWrites)
{
    EXPECT_EQ(Read("[office]\nMediaType=Thick\nPageSize=Letter\nInputSlot=Tray2\n"
                   "ZQResolution=Fine\nCopies=3\nCollate=ON\nZQMonoColor=Mono\n"
                   "ZQColorMatching=Vivid\nZQImproveOutput=ZQFixIntensity\nBrightness=-5\n"
                   "Saturation=12\nZQDuplex=DuplexNoTumble\nZQSkipBlank=ON\nLanguage=canada\n"),
              0);
    EXPECT_EQ(m_stderr, "");
    EXPECT_STREQ(g_RcInfo.szPrinterName, "office");
    EXPECT_STREQ(Selected(0), "Thick");
    EXPECT_STREQ(Selected(1), "Letter");
    EXPECT_STREQ(Selected(2), "Tray2");
    EXPECT_STREQ(Selected(3), "Fine");
    EXPECT_EQ(g_RcInfo.pItems[4].nValue, 3);
    EXPECT_STREQ(Selected(5), "ON");
    EXPECT_STREQ(Selected(7), "Mono");
    EXPECT_STREQ(Selected(8), "Vivid");
    EXPECT_STREQ(Selected(12), "ZQFixIntensity");
    EXPECT_EQ(g_RcInfo.pItems[13].nValue, -5);
    EXPECT_EQ(g_RcInfo.pItems[18].nValue, 12);
    EXPECT_STREQ(Selected(19), "DuplexNoTumble");
    EXPECT_STREQ(Selected(20), "ON");
    EXPECT_STREQ(Selected(21), "canada");
    // Untouched rows keep their selection; flags and ranges are never read from the file.
    EXPECT_STREQ(Selected(6), "OFF");
    EXPECT_EQ(g_RcInfo.pItems[1].nAllowed[2], 0);
    // Copies=3 was stored above while the row's range is still 0 to 0, so the reader applies no
    // range.
    EXPECT_EQ(g_RcInfo.pItems[4].nMax, 0);
}

// One file text and the state expected after reading it into a freshly reset table. The last three
// fields are checked for refused files too, which pins down how much of such a file has taken
// effect.
struct ReaderCase {
    const char* pszName;
    std::string content;
    int nResult;
    const char* pszPrinter;  // szPrinterName afterwards
    const char* pszPageSize; // PageSize selection afterwards
    short nCopies;           // Copies afterwards
};

// These two names stand on both sides of the limit: 31 characters are taken, 32 are refused rather
// than cut. They must be defined before kReaderCases, whose entries use their contents and keep a
// pointer into kName31.
const std::string kName31(31, 'n');
const std::string kName32(32, 'n');

// A "#" starts a comment only at the beginning of a line. "PageSize=A5#note" therefore looks for a
// value "A5#note", finds none and leaves A4, while "Copies=7#note" gives 7 because a number ends
// at the first character that is no digit. A carriage return acts the same way: "A5\r" names no
// value, "3\r" is 3. Unknown keys and values are passed over with result 0; a wrong header or a
// setting before the header ends the reading.
const ReaderCase kReaderCases[] = {
    {"empty file", "", 0, "", "A4", 1},
    {"only comments and blanks", "# a\n\n   \n\t\n#[x]\n", 0, "", "A4", 1},
    {"blanks everywhere", " [ my printer ] \n Page Size = Letter \n Copies = 2 0 \n", 0,
     "myprinter", "Letter", 20},
    {"blanks in key and value", "[p]\n  PageSize  =  Let ter\n", 0, "p", "Letter", 1},
    {"header without ]", "[office\nPageSize=A5\n", 0, "office", "A5", 1},
    {"text after ]", "[office]trailing=1\nPageSize=A5\n", 0, "office", "A5", 1},
    {"comments before header", "#c\n\n[p]\nCopies=4\n", 0, "p", "A4", 4},
    {"comment after value", "[p]\nPageSize=A5#note\nCopies=7#note\n", 0, "p", "A4", 7},
    {"comment marker mid-file", "[p]\n#PageSize=A5\nCopies=2\n", 0, "p", "A4", 2},
    {"name of 31 characters", "[" + kName31 + "]\n", 0, kName31.c_str(), "A4", 1},
    {"name of 32 characters", "[" + kName32 + "]\nCopies=5\n", ERR_INVALID_PRINTER_NAME, "",
     "A4", 1},
    {"name of 1400 characters", "[" + std::string(1400, 'n') + "]\n", ERR_INVALID_PRINTER_NAME,
     "", "A4", 1},
    {"only [", "[\nCopies=5\n", ERR_INVALID_PRINTER_NAME, "", "A4", 1},
    {"empty name", "[]\nCopies=5\n", ERR_INVALID_PRINTER_NAME, "", "A4", 1},
    {"setting before header", "Copies=5\n[p]\n", ERR_INVALID_PRINTER_NAME, "", "A4", 1},
    {"second header", "[p]\nCopies=5\n[q]\nCopies=6\n", ERR_INVALID_PRINTER_NAME, "p", "A4", 5},
    {"same header twice", "[p]\n[p]\n", ERR_INVALID_PRINTER_NAME, "p", "A4", 1},
    {"name with /", "[a/b]\nCopies=5\n", ERR_INVALID_PRINTER_NAME, "", "A4", 1},
    {"name ../x", "[../x]\n", ERR_INVALID_PRINTER_NAME, "", "A4", 1},
    {"name .", "[.]\n", ERR_INVALID_PRINTER_NAME, "", "A4", 1},
    {"name ..", "[..]\n", ERR_INVALID_PRINTER_NAME, "", "A4", 1},
    {"name /", "[/]\n", ERR_INVALID_PRINTER_NAME, "", "A4", 1},
    {"name ...", "[...]\n", 0, "...", "A4", 1},
    {"name .x", "[.x]\n", 0, ".x", "A4", 1},
    {"other letter case", "[p]\nPageSize=letter\npagesize=A5\n", 0, "p", "A4", 1},
    {"unknown key and no =", "[p]\nFoo=Bar\nPageSize\nCopies=9\n", 0, "p", "A4", 9},
    {"unknown value keeps selection", "[p]\nPageSize=A5\nPageSize=B9\n", 0, "p", "A5", 1},
    {"later line wins", "[p]\nCopies=2\nCopies=8\nPageSize=A5\nPageSize=A6\n", 0, "p", "A6",
     8},
    {"Postcard", "[p]\nPageSize=Postcard\n", 0, "p", "Postcard", 1},
    {"CRLF lines", "[p]\r\nPageSize=A5\r\nCopies=3\r\n", 0, "p", "A4", 3},
    {"CRLF header without ]", "[p\r\n", 0, "p\r", "A4", 1},
    {"number 12abc", "[p]\nCopies=12abc\n", 0, "p", "A4", 12},
    {"number without digits", "[p]\nCopies=abc\n", 0, "p", "A4", 0},
    {"empty number", "[p]\nCopies=\n", 0, "p", "A4", 0},
    {"negative number", "[p]\nCopies=-5\n", 0, "p", "A4", -5},
    {"70000 keeps 16 bits", "[p]\nCopies=70000\n", 0, "p", "A4", 4464},
    {"32768 wraps", "[p]\nCopies=32768\n", 0, "p", "A4", -32768},
    {"huge number clamps", "[p]\nCopies=99999999999\n", 0, "p", "A4", -1},
    {"value with =", "[p]\nPageSize=A5=A6\n", 0, "p", "A4", 1},
};

TEST_F(ReadSettingsFileTest, Cases)
{
    for (const ReaderCase& c : kReaderCases) {
        SCOPED_TRACE(c.pszName);
        // SetUp runs once for the whole loop, so without this call the name and rows left by one
        // case would show up in the next.
        ResetSettingsTable();
        EXPECT_EQ(Read(c.content), c.nResult);
        // Every failing case is expected to print the printer name line, so a case with another
        // error code would need its own expected text.
        EXPECT_EQ(m_stderr, c.nResult == 0 ? "" : kInvalidName);
        EXPECT_STREQ(g_RcInfo.szPrinterName, c.pszPrinter);
        EXPECT_STREQ(Selected(1), c.pszPageSize);
        EXPECT_EQ(g_RcInfo.pItems[4].nValue, c.nCopies);
    }
}

// The table is not reset between the two reads, so the empty name at the end shows that neither
// call stored a refused name, not even in part.
TEST_F(ReadSettingsFileTest, RefusedValuesStayOutOfTheFilterPaths)
{
    // A name that passed the reader never makes a path leave the printer's directory.
    ASSERT_EQ(Read("[..]\n"), ERR_INVALID_PRINTER_NAME);
    ASSERT_EQ(Read("[x/../../etc]\n"), ERR_INVALID_PRINTER_NAME);
    EXPECT_STREQ(g_RcInfo.szPrinterName, "");
}

TEST_F(ReadSettingsFileTest, LongLinesAreReadAsPieces)
{
    // 1500 characters: a first piece of 1023 and a second of 477, each a line of its own.
    // The second piece here is a setting of its own.
    std::string tail = "PageSize=A5";
    std::string first(1023 - 1, '#');
    // The "#" and the 1022 more make a first piece of exactly 1023 characters, which is a comment.
    // The second piece starts at "PageSize=A5", 11 characters, and is filled with 466 spaces to
    // 477; the spaces vanish with the other blanks.
    std::string line = "#" + first + tail + std::string(1500 - 1023 - tail.size(), ' ');
    // If the length were off, the setting would no longer begin at the cut and the check below
    // would test something else.
    ASSERT_EQ(line.size(), 1500u);
    EXPECT_EQ(Read("[p]\n" + line + "\n"), 0);
    EXPECT_STREQ(Selected(1), "A5");

    // A header far longer than a line: its first piece is a name that is too long.
    EXPECT_EQ(Read("[" + std::string(1500, 'a') + "]\n"), ERR_INVALID_PRINTER_NAME);

    // A value of 1500 characters never overruns the value buffer and names no value.
    ResetSettingsTable();
    // "PageSize=" takes 9 characters, so the first piece carries 1014 letters of the value and the
    // other 486 form a line without "=", which is ignored. "Copies=" leaves 1016 nines in its
    // first piece; the remaining 474 are likewise ignored.
    EXPECT_EQ(Read("[p]\nPageSize=" + std::string(1500, 'A') + "\nCopies=" +
                   std::string(1490, '9') + "\n"),
              0);
    EXPECT_STREQ(Selected(1), "A4");
    EXPECT_EQ(g_RcInfo.pItems[4].nValue, -1);  // the clamped first piece, low 16 bits
}

// Lines take effect one by one and nothing is rolled back. The second header ends the reading, so
// PageSize=A6 is never applied; a caller that gets an error holds a partly filled table.
TEST_F(ReadSettingsFileTest, SettingsBeforeAFailureStayApplied)
{
    EXPECT_EQ(Read("[p]\nPageSize=A5\nCopies=4\n[q]\nPageSize=A6\n"), ERR_INVALID_PRINTER_NAME);
    EXPECT_STREQ(Selected(1), "A5");
    EXPECT_EQ(g_RcInfo.pItems[4].nValue, 4);
    EXPECT_STREQ(g_RcInfo.szPrinterName, "p");
}

// After a reset all flags of MediaType are 0, and Copies is limited to 1 to 5 here, yet Glossy and
// 99 are both stored. A table filled by the reader can thus hold settings its own flags and ranges
// do not permit.
TEST_F(ReadSettingsFileTest, AllowedFlagsAreNotConsulted)
{
    g_RcInfo.pItems[4].nMin = 1;
    g_RcInfo.pItems[4].nMax = 5;
    EXPECT_EQ(Read("[p]\nMediaType=Glossy\nCopies=99\n"), 0);
    EXPECT_STREQ(Selected(0), "Glossy");
    EXPECT_EQ(g_RcInfo.pItems[4].nValue, 99);
}

TEST_F(ReadSettingsFileTest, ReadsIntoTheTableItIsGiven)
{
    // A second table sharing no rows with g_RcInfo: only the given table changes.
    ParamItem rows[kParamCount];
    for (int i = 0; i < kParamCount; ++i) {
        // The copy is shallow: both tables share the value lists, but each has its own nIndex and
        // nValue, the fields a read changes.
        rows[i] = g_RcInfo.pItems[i];
    }
    RcInfo other = {};
    // The count is needed along with the rows, since lookups stop at nParamCount. The constraint
    // fields stay null, and reading works without them.
    other.nParamCount = kParamCount;
    other.pItems = rows;
    std::string path = m_dir.Write("zqrc", "[other]\nPageSize=A5\nCopies=6\n");
    EXPECT_EQ(ReadSettingsFile(path.c_str(), &other), 0);
    EXPECT_STREQ(other.szPrinterName, "other");
    // A5 stands at position 6 of the PageSize list; that Copies is also 6 is a coincidence of the
    // input.
    EXPECT_EQ(rows[1].nIndex, 6);
    EXPECT_EQ(rows[4].nValue, 6);
    EXPECT_STREQ(g_RcInfo.szPrinterName, "");
    EXPECT_EQ(g_RcInfo.pItems[1].nIndex, 0);
}

// The text is first read as an int, clamped to its range, and then cut to a short. 70000 - 65536
// gives 4464, 65535 becomes -1, and -32769 wraps to 32767. 99999999999 is clamped to 2147483647,
// whose low 16 bits are all set, hence -1. Text without digits stores 0 and still returns 0, so
// the result does not tell "abc" from "0".
TEST(SetNumericalParamTest, UncheckedStoresTheLow16Bits)
{
    ResetSettingsTable();
    const struct {
        const char* pszText;
        short nStored;
    } kCases[] = {{"3", 3},         {"-5", -5},          {"70000", 4464},    {"abc", 0},
                  {"12abc", 12},    {"65535", -1},       {"-32769", 32767},  {" +8", 8},
                  {"2147483647", -1}, {"-2147483648", 0}, {"99999999999", -1}};
    for (const auto& c : kCases) {
        EXPECT_EQ(SetNumericalParam(4, c.pszText, &g_RcInfo, 0), 0) << c.pszText;
        EXPECT_EQ(g_RcInfo.pItems[4].nValue, c.nStored) << c.pszText;
    }
    // A row outside the table is refused without a write.
    EXPECT_EQ(SetNumericalParam(22, "5", &g_RcInfo, 0), -1);
    EXPECT_EQ(SetNumericalParam(-1, "5", &g_RcInfo, 0), -1);
    ResetSettingsTable();
}

// With 0 as the last argument a value is selected although its allowed flag is 0. The name must
// match in full and in letter case.
TEST(SelectParamValueTest, UncheckedSelectsAnyValueByName)
{
    ResetSettingsTable();
    EXPECT_EQ(SelectParamValue(0, "Inkjet", &g_RcInfo, 0), 0);
    EXPECT_EQ(g_RcInfo.pItems[0].nIndex, 12);
    EXPECT_EQ(SelectParamValue(0, "inkjet", &g_RcInfo, 0), -1);
    EXPECT_EQ(SelectParamValue(0, "", &g_RcInfo, 0), -1);
    // Still the position chosen by the first call: a failed lookup returns -1 and leaves the
    // selection alone.
    EXPECT_EQ(g_RcInfo.pItems[0].nIndex, 12);
    EXPECT_EQ(SelectParamValue(4, "1", &g_RcInfo, 0), -1);  // numeric row: no list
    EXPECT_EQ(SelectParamValue(22, "A4", &g_RcInfo, 0), -1);
    EXPECT_EQ(SelectParamValue(-1, "A4", &g_RcInfo, 0), -1);
    ResetSettingsTable();
}

}  // namespace
