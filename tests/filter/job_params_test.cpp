// Job parameters: the settings file, the paper info file and the paper geometry files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filter.h"
#include "filter_harness.h"
#include "zqfiletool.h"

namespace {

using pwgtest::FilterJob;
using pwgtest::FixturePrinter;
using pwgtest::PaperEntry;

// The settings table is global. It is reset on both sides of a test, so a paper or printer chosen
// here neither comes from an earlier test nor reaches a later one.
class JobParamsTest : public ::testing::Test {
protected:
    void SetUp() override { ResetSettingsTable(); }
    void TearDown() override { ResetSettingsTable(); }

    // The readers under test take the paper's name from g_RcInfo, so this has to run before them.
    // A failed ASSERT leaves only this helper, and the test itself carries on.
    static void SelectPaper(const char* name) { ASSERT_EQ(SelectParamValue(1, name, &g_RcInfo, 0), 0); }
    // ReadPaperGeometry finds the directory of its files through this name. snprintf cuts a name
    // that is too long and still ends it with a zero.
    static void SetPrinter(const std::string& name) {
        std::snprintf(g_RcInfo.szPrinterName, sizeof g_RcInfo.szPrinterName, "%s", name.c_str());
    }
};

// ---- Paper info file --------------------------------------------------------------------

struct PaperInfoCase {
    const char* name;
    std::string content;
    int status;
    // Width and height are compared only when status is 0; the zeros in the failing rows are
    // fillers.
    int16_t width;
    int16_t height;
};

// The reader counts four words here, not a line: "a b c d Letter: 1 2 A4: 3 4" on one line is a
// valid file as well.
const std::string kHeader = "Paper information file v1\n";

class PaperInfoTest : public JobParamsTest, public ::testing::WithParamInterface<PaperInfoCase> {};

TEST_P(PaperInfoTest, FindsTheFirstRecordOfThePaper) {
    SelectPaper("A4");
    TempDir dir;
    const std::string path = dir.Write("paper.inf", GetParam().content);
    JobParams job{};
    ::testing::internal::CaptureStderr();
    const int status = ReadPaperInfo(path.c_str(), job);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, GetParam().status);
    // What a failed read leaves in job is not checked. Errors are told by the status and by a
    // message that names the selected paper, even if another paper's record is the malformed one.
    if (status == 0) {
        EXPECT_EQ(job.pixelWidth, GetParam().width);
        EXPECT_EQ(job.pixelHeight, GetParam().height);
        EXPECT_EQ(err, "");
    } else if (status == ERR_PAPERINF_FORMAT) {
        EXPECT_EQ(err, "Error: A4 :invalid format found in paperinf !!\n");
    } else if (status == ERR_PAPERINF_NOT_FOUND) {
        EXPECT_EQ(err, "Error: A4: paper info not found in paperinf !!\n");
    }
}

// After four header words come records of a word and two numbers, split at any white space. The
// word must begin with the paper's name and a colon, so "A4", "A4x:" and "A:" are passed over.
// Reading stops at the first match: in "Letter: 9", "A4: 1 2" the second number of Letter runs
// into "A4:" and gives 6, but the same fault after the match is never seen. Too few header words
// give 6, a header without records 7. Numbers keep their low 16 bits: 70000 - 65536 = 4464, and
// 65536 becomes 0. Header words may have 63 characters, record words 1024.
INSTANTIATE_TEST_SUITE_P(
    Cases, PaperInfoTest,
    ::testing::Values(
        PaperInfoCase{"WordWithColonAndMore", kHeader + "A4:A4_300dpi 2479 3508\n", 0, 2479, 3508},
        PaperInfoCase{"SkipsOtherPapers",
                      kHeader + "Letter: 1 2\nA4 3 4\nA4x: 5 6\nA: 7 8\nA4: 9 10\n", 0, 9, 10},
        PaperInfoCase{"FirstRecordWins", kHeader + "A4: 1 2\nA4: 3 4\n", 0, 1, 2},
        PaperInfoCase{"MalformedRecordAfterIsNotRead", kHeader + "A4: 1 2\nLetter: 9\n", 0, 1, 2},
        PaperInfoCase{"MalformedRecordBefore", kHeader + "Letter: 9\nA4: 1 2\n", 6, 0, 0},
        PaperInfoCase{"OnlyTheHeader", kHeader, 7, 0, 0},
        PaperInfoCase{"OnlyTheHeaderWithoutLineEnd", "a b c d", 7, 0, 0},
        PaperInfoCase{"Empty", "", 6, 0, 0},
        PaperInfoCase{"BlanksOnly", " \n\t\n", 6, 0, 0},
        PaperInfoCase{"ThreeHeaderWords", "a b c\n", 6, 0, 0},
        PaperInfoCase{"AllOnOneLine", "a b c d Letter: 1 2 A4: 3 4", 0, 3, 4},
        PaperInfoCase{"ItemsSpreadOverLines", "a\nb\n\nc\td\nA4:\n3\n\n4\n", 0, 3, 4},
        PaperInfoCase{"Signs", kHeader + "A4: +5 -6\n", 0, 5, -6},
        PaperInfoCase{"Low16Bits", kHeader + "A4: 70000 65536\n", 0, 4464, 0},
        PaperInfoCase{"NumberFollowedByLetters", kHeader + "A4: 12abc 3\n", 6, 0, 0},
        PaperInfoCase{"SignWithoutDigits", kHeader + "A4: - 3\n", 6, 0, 0},
        PaperInfoCase{"HeaderWordOf63", std::string(63, 'h') + " b c d\nA4: 1 2\n", 0, 1, 2},
        PaperInfoCase{"HeaderWordOf64", std::string(64, 'h') + " b c d\nA4: 1 2\n", 6, 0, 0},
        PaperInfoCase{"RecordWordOf1024", kHeader + std::string(1024, 'x') + " 1 2\nA4: 3 4\n", 0,
                      3, 4},
        PaperInfoCase{"RecordWordOf1025", kHeader + std::string(1025, 'x') + " 1 2\nA4: 3 4\n", 6,
                      0, 0},
        PaperInfoCase{"HugeWord", kHeader + std::string(1 << 20, 'x') + " 1 2\n", 6, 0, 0}),
    pwgtest::CaseName());

TEST_F(JobParamsTest, PaperInfoThatCannotBeOpened) {
    JobParams job{};
    ::testing::internal::CaptureStderr();
    // The blank in the path shows that the message prints it whole. No paper is selected, as the
    // file is opened before a name is needed.
    EXPECT_EQ(ReadPaperInfo("/nonexistent/paper info", job), ERR_OPEN_FILE);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Error: /nonexistent/paper info :cannot open file !!\n");
}

// ---- Paper geometry files ---------------------------------------------------------------

struct GeometryCase {
    const char* name;
    std::string imagingArea;     // "MISSING": no such file
    std::string paperDimension;  // "MISSING": no such file
    int status;
    // Unlike in the paper info cases, the sizes are compared for failing rows too: a failure has
    // to leave the zeros that job began with.
    int16_t paperWidth;
    int16_t paperHeight;
    const char* message;         // "" or the message; "%P" stands for the file's path
};

class GeometryTest : public JobParamsTest, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(GeometryTest, ReadsThePapersLines) {
    const GeometryCase& c = GetParam();
    SelectPaper("A4");
    FixturePrinter printer;
    SetPrinter(printer.Name());
    // A file is made missing simply by not writing it into the printer's directory.
    if (c.imagingArea != "MISSING") printer.WriteFile("ImagingArea", c.imagingArea);
    if (c.paperDimension != "MISSING") printer.WriteFile("PaperDimension", c.paperDimension);
    JobParams job{};
    ::testing::internal::CaptureStderr();
    const int status = ReadPaperGeometry(job, &g_RcInfo);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(job.paperWidth, c.paperWidth);
    EXPECT_EQ(job.paperHeight, c.paperHeight);
    std::string expected = c.message;
    const size_t mark = expected.find("%P");
    if (mark != std::string::npos) {
        // ImagingArea is read first, so when it is missing the message names it; otherwise the
        // missing file can only be PaperDimension.
        const char* file = c.imagingArea == "MISSING" ? "/ImagingArea" : "/PaperDimension";
        expected.replace(mark, 2, printer.InfDir() + file);
    }
    EXPECT_EQ(err, expected);
}

// An ImagingArea line needs four numbers after the name, a PaperDimension line two. Only the
// latter give the paper's width and height.
const char kArea[] = "A4:\t12\t12\t583\t830\n";
const char kDimension[] = "A4:\t595\t842\n";

// A line counts if it starts with "A4:" in its first column, and the first such line in each file
// decides. The rest of the word up to a blank is skipped but limited: "A4:" and 252 letters make
// 255 and pass, 253 make 256 and fail. Text after the last number is ignored. One file having the
// paper is enough for status 0, but without its PaperDimension line the size stays 0 by 0. A
// malformed line gives 13 for ImagingArea and 14 for PaperDimension, both without a message. Low
// 16 bits are kept: -70000 + 65536 = -4464.
INSTANTIATE_TEST_SUITE_P(
    Cases, GeometryTest,
    ::testing::Values(
        GeometryCase{"BothHaveThePaper", kArea, kDimension, 0, 595, 842, ""},
        GeometryCase{"AmongOtherLines",
                     "# comment\ngarbage without colon\nLetter:\t1\nA4:\t1\t2\t3\t4\nA4:\tx\n",
                     "#\n\nLetter:\t612\t792\nA4x:\t1\t1\nA4:\t595\t842\nA4:\t1\t1\n", 0, 595, 842,
                     ""},
        GeometryCase{"BlanksInsteadOfTabs", "A4: 1 2  3 4\n", "A4:  595 842\n", 0, 595, 842, ""},
        GeometryCase{"TrailingText", "A4:\t1\t2\t3\t4 trailing\n", "A4:\t595\t842n\n",
                     0, 595, 842, ""},
        GeometryCase{"TextAfterTheSize", kArea, "A4:xyz 595 842 points, portrait\n", 0, 595, 842, ""},
        GeometryCase{"OnlyPaperDimensionHasIt", "Letter:\t1\t2\t3\t4\n", kDimension, 0, 595, 842, ""},
        GeometryCase{"OnlyImagingAreaHasIt", kArea, "Letter:\t612\t792\n", 0, 0, 0, ""},
        GeometryCase{"NeitherHasIt", "Letter:\t1\t2\t3\t4\n", "Letter:\t612\t792\n", 7, 0, 0,
                     "Error: A4: paper info not found in paperinf !!\n"},
        GeometryCase{"LeadingBlankDoesNotBelong", " A4:\t1\t2\t3\t4\n", " A4:\t595\t842\n", 7, 0, 0,
                     "Error: A4: paper info not found in paperinf !!\n"},
        GeometryCase{"ImagingAreaThreeNumbers", "A4:\t1\t2\t3\n", "MISSING", 13, 0, 0, ""},
        GeometryCase{"ImagingAreaWordOf256", "A4:" + std::string(253, 'w') + "\t1\t2\t3\t4\n",
                     kDimension, 13, 0, 0, ""},
        GeometryCase{"PaperDimensionOneNumber", kArea, "A4:\t595\n", 14, 0, 0, ""},
        GeometryCase{"PaperDimensionNotANumber", kArea, "A4:\tabc\t842\n", 14, 0, 0, ""},
        GeometryCase{"PaperDimensionWordOf255", kArea,
                     "A4:" + std::string(252, 'w') + " 595 842\n", 0, 595, 842, ""},
        GeometryCase{"Low16Bits", kArea, "A4:\t70000\t-70000\n", 0, 4464, -4464, ""},
        GeometryCase{"NoImagingArea", "MISSING", kDimension, 1, 0, 0,
                     "Error: %P :cannot open file !!\n"},
        GeometryCase{"NoPaperDimension", kArea, "MISSING", 1, 0, 0,
                     "Error: %P :cannot open file !!\n"}),
    pwgtest::CaseName());

// ---- Loading all of it ------------------------------------------------------------------

TEST_F(JobParamsTest, SettingsBecomePrinterCodes) {
    FixturePrinter printer;
    printer.WriteFile("ImagingArea", "Env10:\t1\t2\t3\t4\n");
    printer.WriteFile("PaperDimension", "Env10:\t297\t684\n");
    TempDir dir;
    // The section carries the fixture printer's name, since settings are taken for a named
    // printer. Blanks around the equals sign are allowed, as in the MediaType line.
    const std::string rc = dir.Write(
        "settings.rc", "# comment\n[" + printer.Name() +
                           "]\nMediaType = Thick\nPageSize=Env10\nInputSlot=MPTray\n"
                           "ZQResolution=Fine\nCopies=3\nCollate=ON\nZQMonoColor=Mono\n"
                           "ZQDuplex=DuplexNoTumble\n");
    const std::string pi = dir.Write("paper.inf", "w x y z\nEnv10: 1237 2850\n");
    JobParams job{};
    job.rcPath = rc.c_str();
    job.paperInfoPath = pi.c_str();
    ASSERT_EQ(LoadJobParams(job), 0);
    EXPECT_EQ(job.mediaType, 2);
    EXPECT_EQ(job.paperCode, 20);
    EXPECT_EQ(job.inputSlot, 258);
    EXPECT_EQ(job.quality, 2);
    EXPECT_EQ(job.copies, 3);
    EXPECT_EQ(job.collate, 1);
    EXPECT_EQ(job.colorMode, 0);
    EXPECT_EQ(job.duplex, 2);
    // The raster size comes from the paper info file, while paperWidth and paperHeight below come
    // from PaperDimension.
    EXPECT_EQ(job.pixelWidth, 1237);
    EXPECT_EQ(job.pixelHeight, 2850);
    // Three bytes per pixel: 1237 * 3 = 3711. This holds although the color mode is Mono, so the
    // line length does not depend on the color setting.
    EXPECT_EQ(job.bytesPerLine, 3711);
    EXPECT_EQ(job.paperWidth, 297);
    EXPECT_EQ(job.paperHeight, 684);
    // The lookup gives the setting's text, not the code stored in job.
    EXPECT_STREQ(GetCurrentValue("PageSize"), "Env10");
}

TEST_F(JobParamsTest, DefaultsAndLookupByKey) {
    FixturePrinter printer;
    printer.WriteFile("ImagingArea", kArea);
    printer.WriteFile("PaperDimension", kDimension);
    TempDir dir;
    // A section without settings is valid, and what is checked below are the defaults. The paper
    // defaults to A4, so both geometry files and the paper info must have an A4 line.
    const std::string rc = dir.Write("settings.rc", "[" + printer.Name() + "]\n");
    const std::string pi = dir.Write("paper.inf", "w x y z\nA4: 100 2\n");
    JobParams job{};
    job.rcPath = rc.c_str();
    job.paperInfoPath = pi.c_str();
    ASSERT_EQ(LoadJobParams(job), 0);
    EXPECT_EQ(job.paperCode, 9);
    EXPECT_EQ(job.colorMode, 2);
    EXPECT_EQ(job.quality, 1);
    EXPECT_EQ(job.inputSlot, 7);
    EXPECT_EQ(job.copies, 1);
    EXPECT_EQ(job.collate, 0);
    EXPECT_EQ(job.duplex, 0);
    EXPECT_EQ(job.bytesPerLine, 300);
    EXPECT_STREQ(GetCurrentValue("PageSize"), "A4");
    // A key the settings file does not mention still has its default text.
    EXPECT_STREQ(GetCurrentValue("ZQSkipBlank"), "OFF");
    // Keys are matched with their case. A wrong case is treated like an unknown key and gives
    // null, which callers have to check for.
    EXPECT_EQ(GetCurrentValue("pagesize"), nullptr);
    EXPECT_EQ(GetCurrentValue("NoSuchKey"), nullptr);
}

// ---- The failure table, through the real program ----------------------------------------

struct LoadFailure {
    const char* name;
    // The test puts this text after a "[printer]" line, so an empty string means default settings
    // and not an empty file.
    std::string settings;       // after the header; "NOHEADER" drops the header
    std::string paperInfo;      // "MISSING": no such file
    std::string imagingArea;    // "MISSING": no such file
    std::string paperDimension; // "MISSING": no such file
    int status;
    std::string message;        // "%I" and "%D" stand for the paths
};

// No settings reset is needed here: the filter runs as its own process and does not touch this
// process's table.
class LoadFailureTest : public ::testing::TestWithParam<LoadFailure> {};

TEST_P(LoadFailureTest, EndsBeforeAnyOutput) {
    const LoadFailure& c = GetParam();
    FixturePrinter printer;
    TempDir dir;
    // NOHEADER leaves a setting that stands before any printer section, which the program refuses
    // with status 5.
    const std::string rc =
        c.settings == "NOHEADER" ? dir.Write("settings.rc", "PageSize=A4\n")
                                 : dir.Write("settings.rc", "[" + printer.Name() + "]\n" + c.settings);
    const std::string pi = c.paperInfo == "MISSING" ? dir.File("missing.inf")
                                                    : dir.Write("paper.inf", c.paperInfo);
    if (c.imagingArea != "MISSING") printer.WriteFile("ImagingArea", c.imagingArea);
    if (c.paperDimension != "MISSING") printer.WriteFile("PaperDimension", c.paperDimension);

    // The input is a good page of the size given in kGoodInfo. Empty output therefore shows that
    // the parameters stopped the program, not a lack of pages.
    ProcessSetup options;
    options.input = pwgtest::Ppm(pwgtest::SolidPage(2, 1, 0, 0, 0));
    const ProgramResult r = pwgtest::RunFilter({"-pi", pi, "-rc", rc}, options);
    std::string expected = c.message;
    // Besides the two marks named at the message field, %R stands for the settings file and %F for
    // the paper info file. The paths are known only at run time, so the table cannot hold them.
    for (const auto& [mark, path] : {std::pair<std::string, std::string>{"%I", printer.InfDir() + "/ImagingArea"},
                                     {"%D", printer.InfDir() + "/PaperDimension"},
                                     {"%R", rc},
                                     {"%F", pi}}) {
        // Only the first place of a mark is replaced, so a message may use each mark once.
        const size_t at = expected.find(mark);
        if (at != std::string::npos) expected.replace(at, 2, path);
    }
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, expected);
    EXPECT_EQ(r.out, "");
}

// Two pixels by one line, to agree with the page sent as input. The four words before it are the
// header the reader skips.
const std::string kGoodInfo = "w x y z\nA4: 2 1\n";

// The rows fix the order of loading: settings, paper info, ImagingArea, PaperDimension, with the
// first failure ending the run. PaperInfoEmpty gives 6 though both geometry files are missing, and
// ImagingAreaMalformed gives 13 though PaperDimension is missing. A file that cannot be opened
// gives 1 whichever it is, so only the path in the message tells them apart. Statuses 13 and 14
// come with no text at all. An empty geometry file is not malformed: two of them give 7, the paper
// not found.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadFailureTest,
    ::testing::Values(
        LoadFailure{"SettingBeforeHeader", "NOHEADER", kGoodInfo, kArea, kDimension, 5,
                    "Error: invalid printer name at rc-file !!\n"},
        LoadFailure{"PaperInfoMissing", "", "MISSING", kArea, kDimension, 1,
                    "Error: %F :cannot open file !!\n"},
        LoadFailure{"PaperInfoEmpty", "", "", "MISSING", "MISSING", 6,
                    "Error: A4 :invalid format found in paperinf !!\n"},
        LoadFailure{"PaperInfoWithoutPaper", "PageSize=Letter\n", kGoodInfo, kArea, kDimension, 7,
                    "Error: Letter: paper info not found in paperinf !!\n"},
        LoadFailure{"ImagingAreaMissing", "", kGoodInfo, "MISSING", kDimension, 1,
                    "Error: %I :cannot open file !!\n"},
        LoadFailure{"ImagingAreaMalformed", "", kGoodInfo, "A4:\t1\t2\t3\n", "MISSING", 13, ""},
        LoadFailure{"PaperDimensionMissing", "", kGoodInfo, kArea, "MISSING", 1,
                    "Error: %D :cannot open file !!\n"},
        LoadFailure{"PaperDimensionMalformed", "", kGoodInfo, kArea, "A4:\t595\n", 14, ""},
        LoadFailure{"GeometryWithoutPaper", "", kGoodInfo, "", "", 7,
                    "Error: A4: paper info not found in paperinf !!\n"}),
    pwgtest::CaseName());

// Stands apart from the table because the test there always writes a settings file. The blank in
// the name checks that it arrives as one argument and is printed whole.
TEST(LoadFailure, SettingsFileMissing) {
    FilterJob job({{"A4", 2, 1, 595, 842}}, "");
    ProcessSetup options;
    options.input = pwgtest::Ppm(pwgtest::SolidPage(2, 1, 0, 0, 0));
    const std::string rc = job.Scratch().File("no such.rc");
    const ProgramResult r =
        pwgtest::RunFilter({"-pi", job.Scratch().File("paper.inf"), "-rc", rc}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: " + rc + " :cannot open file !!\n");
    EXPECT_EQ(r.out, "");
}

}  // namespace
