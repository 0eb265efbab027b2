// The function list reader on in-memory files: sections, list and numeric forms.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "printconf.h"

namespace {

// Feeds small function lists to ReadFunctionList and checks which values and ranges the global
// g_RcInfo table then allows. A test passes its text to ReadText, which resets the table and
// parses the text, and then reads the outcome back through Allowed for list rows or Range for
// numeric rows. As the table is shared, results must be read before the next ReadText call. The
// enumerators are positions in g_RcInfo.pItems, so they must follow the order of the built-in
// table.
enum Row { kMediaType = 0, kPageSize = 1, kCopies = 4, kBrightness = 13, kContrast = 14 };

// Reads the text as a function list into a fresh built-in table.
void ReadText(const std::string& text)
{
    ResetSettingsTable();
    // fmemopen takes a non-const buffer and the stream reads straight from it, so the copy has to
    // live until fclose.
    std::string copy = text;
    FILE* fp = fmemopen(copy.data(), copy.size(), "r");
    // A failure here leaves only this helper; the calling test goes on and would check a freshly
    // reset table.
    ASSERT_NE(fp, nullptr);
    ReadFunctionList(fp, &g_RcInfo);
    std::fclose(fp);
}

const ParamItem& RowOf(int nIndex) { return g_RcInfo.pItems[nIndex]; }

// The indexes of the allowed values of a row, as "0,2,5".
std::string Allowed(int nIndex)
{
    std::string list;
    for (int i = 0; i < RowOf(nIndex).nValueCount; ++i) {
        // Indexes come out in ascending table order, whatever order the list named them in; a row
        // with nothing allowed gives an empty string.
        if (RowOf(nIndex).nAllowed[i] == 1) {
            list += (list.empty() ? "" : ",") + std::to_string(i);
        }
    }
    return list;
}

std::string Range(int nIndex)
{
    return std::to_string(RowOf(nIndex).nMin) + ".." + std::to_string(RowOf(nIndex).nMax);
}

struct ListCase {
    const char* what;
    const char* text;
    std::string mediaAllowed;  // allowed MediaType indexes after reading
};

TEST(FunctionList, SectionsAndListForms)
{
    // Names are cut at commas and matched whole, with case: in "{Plain}x,Thin}" the first piece
    // matches nothing and only Thin, index 1, is allowed. A name counts only once a comma or
    // closing brace ends it, so "{Plain,Thin" keeps just index 0.
    const ListCase cases[] = {
        {"example section", "[SelectionItem]\nMediaType={Plain,Thin,Thick}\n", "0,1,2"},
        {"crlf line ends open no section", "[SelectionItem]\r\nMediaType={Plain,Thin}\r\n", ""},
        {"blanks anywhere", " [ Selection Item ]\t\n Media Type = { Plain , Thick } \n", "0,2"},
        {"before the first header", "MediaType={Plain}\n[SelectionItem]\n", ""},
        {"other section closes", "[SelectionItem]\n[Other]\nMediaType={Plain}\n", ""},
        {"text after the header", "[SelectionItem]x\nMediaType={Plain}\n", ""},
        {"non-header line while closed", "[Other]\nMediaType={Plain}\n[SelectionItem]\nMediaType={Thin}\n", "1"},
        {"several sections", "[SelectionItem]\nMediaType={Plain}\n[A]\nMediaType={Thin}\n"
                             "[SelectionItem]\nMediaType={Thick}\n", "0,2"},
        {"comments and empty lines keep it open", "[SelectionItem]\n#x\n\n\nMediaType={Env}\n", "6"},
        {"missing close drops the last name", "[SelectionItem]\nMediaType={Plain,Thin\n", "0"},
        {"single name without close", "[SelectionItem]\nMediaType={Plain\n", ""},
        {"union of two lines", "[SelectionItem]\nMediaType={Plain}\nMediaType={Label}\n", "0,10"},
        {"empty and unknown names", "[SelectionItem]\nMediaType={,plain,Glossy,Nope}\n", "11"},
        {"no brace", "[SelectionItem]\nMediaType=Plain\n", ""},
        {"key in other case", "[SelectionItem]\nmediatype={Plain}\n", ""},
        {"no equals sign", "[SelectionItem]\nMediaType{Plain}\n", ""},
        {"comma after the close", "[SelectionItem]\nMediaType={Plain}x,Thin}\n", "1"},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.what);
        ReadText(c.text);
        EXPECT_EQ(Allowed(kMediaType), c.mediaAllowed);
        // Nothing else is ever touched by a MediaType line.
        EXPECT_EQ(Allowed(kPageSize), "");
        EXPECT_EQ(Range(kCopies), "0..0");
    }
}

TEST(FunctionList, DuplicateValueNameAllowsOnlyItsFirstOccurrence)
{
    // Two names yield exactly two indexes, so a name that occurs twice in the row's values marks
    // one of them.
    ReadText("[SelectionItem]\nPageSize={Postcard,A4}\n");
    EXPECT_EQ(Allowed(kPageSize), "0,20");
}

TEST(FunctionList, FixedRowsAreNotTouched)
{
    // Rows 20 and 21 keep all their values although the text lists just one for each, and a list
    // form leaves the numeric Copies row at 0..0.
    ReadText("[SelectionItem]\nZQSkipBlank={OFF}\nLanguage={us}\nCopies={Plain}\n");
    EXPECT_EQ(Allowed(20), "0,1");
    EXPECT_EQ(Allowed(21), "0,1,2");
    EXPECT_EQ(Range(kCopies), "0..0");
}

struct RangeCase {
    const char* what;
    const char* line;
    const char* range;  // Brightness range after reading
};

TEST(FunctionList, NumericForms)
{
    // A reset row is already 0..0, so that result stands both for a refused line and for "~",
    // whose ends without digits would count as 0. Reversed ends are swapped: "20~-20" gives
    // -20..20.
    const RangeCase cases[] = {
        {"plain", "Brightness={\"-20~20\"}", "-20..20"},
        {"high first", "Brightness={\"20~-20\"}", "-20..20"},
        {"blanks inside", "Brightness = { \" - 5 ~ 7 \" }", "-5..7"},
        {"tail after the quote", "Brightness={\"1~5\"junk", "1..5"},
        {"texts without digits", "Brightness={\"~\"}", "0..0"},
        {"digits then letters", "Brightness={\"3x~9y\"}", "3..9"},
        {"clamped to 16 bits", "Brightness={\"-99999~99999\"}", "-32768..32767"},
        {"beyond 32 bits", "Brightness={\"99999999999~-99999999999\"}", "-32768..32767"},
        {"no quote", "Brightness={1~5}", "0..0"},
        {"no tilde", "Brightness={\"1-5\"}", "0..0"},
        {"no closing quote", "Brightness={\"1~5}", "0..0"},
        {"no brace", "Brightness=\"1~5\"", "0..0"},
        {"list form on a numeric row", "Brightness={1,5}", "0..0"},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.what);
        ReadText(std::string("[SelectionItem]\n") + c.line + "\n");
        EXPECT_EQ(Range(kBrightness), c.range);
        // The neighbouring numeric row shows that the range went to the named row alone.
        EXPECT_EQ(Range(kContrast), "0..0");
    }
}

TEST(FunctionList, LaterRangeReplacesEarlierOne)
{
    // Unlike list lines, which add up, a second range replaces the first: "5~2" turns 1..999 into
    // 2..5, not a union, and leaves the Brightness line in between alone.
    ReadText("[SelectionItem]\nCopies={\"1~999\"}\nBrightness={\"-9~9\"}\nCopies={\"5~2\"}\n");
    EXPECT_EQ(Range(kCopies), "2..5");
    EXPECT_EQ(Range(kBrightness), "-9..9");
}

TEST(FunctionList, LongLineIsReadInPieces)
{
    // The second piece of an overlong line stands as a line of its own.
    std::string line = "#" + std::string(1022, 'x') + "MediaType={Thin}";
    // The "#" and 1022 fillers make a first piece of 1023 characters, so MediaType starts the
    // second piece. Read as one line, it would all be a comment and allow nothing.
    ReadText("[SelectionItem]\n" + line + "\n");
    EXPECT_EQ(Allowed(kMediaType), "1");
}

}  // namespace
