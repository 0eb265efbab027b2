// The PJL job header and end of job.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "filter.h"
#include "output_capture_util.h"
#include "stage_util.h"
#include "zqfiletool.h"

namespace {

// The "%" after "\x1b" is no hex digit, so the escape ends there and the constant is 9 bytes long.
// Tests that cut the default header count from this length.
const std::string kUel = "\x1b%-12345X";

// The header and the end of job depend on the process-wide settings table and on OWNER and TITLE,
// so these are cleared before a test and again after it. Without the first clearing, a TITLE set
// in the calling shell would add lines to the expected text; without the second, a selected
// PageSize would stay for whatever runs next in the process.
class PjlJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSettingsTable();
        unsetenv("OWNER");
        unsetenv("TITLE");
    }
    void TearDown() override {
        ResetSettingsTable();
        unsetenv("OWNER");
        unsetenv("TITLE");
    }

    // The default job: A4, plain paper, normal quality, automatic tray, Auto colour, simplex.
    static JobParams DefaultJob() {
        // 2480 x 3508 pixels is A4 at 300 dpi. The fields that choose header lines are then set by
        // hand, so that the expected text does not hang on what MakeJob puts there.
        JobParams job = MakeJob(2480, 3508, 2);
        job.paperCode = 9;
        job.mediaType = 0;
        job.quality = 1;
        job.inputSlot = 7;
        job.duplex = 0;
        return job;
    }

    // Works on a copy because the stage takes the job by non-const reference, and drops the page
    // state. The capture has to exist before the call to catch the header. The result is checked
    // with EXPECT_EQ because gtest's ASSERT macros do not compile in a function that returns a
    // value.
    static std::string StartText(const JobParams& job) {
        OutputCapture capture;
        JobParams copy = job;
        PageState state;
        EXPECT_EQ(StartPjlJob(copy, state), 0);
        return capture.Text();
    }

    // EndPjlJob takes neither job nor state, so a title in its text comes from the process. Tests
    // that compare this text call StartText first, with TITLE already set, as in a real job.
    static std::string EndText() {
        OutputCapture capture;
        EXPECT_EQ(EndPjlJob(), 0);
        return capture.Text();
    }

    // The part when the text holds it, so that a failed check shows what was looked for.
    static std::string Contains(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos ? part : "<missing: " + part + ">";
    }
};

// Must stay below kUel: both are built at start-up in the order of their definitions. The sync
// word "RaS2" has no line feed after it, since raster data follows it directly.
const std::string kDefaultHeader = kUel +
                                   "@PJL \n"
                                   "@PJL SET PAPER=A4\n"
                                   "@PJL SET BORDERLESS=OFF\n"
                                   "@PJL SET JTTOPMARGIN=300\n"
                                   "@PJL SET JTBOTMARGIN=300\n"
                                   "@PJL SET JTLEFTMARGIN=300\n"
                                   "@PJL SET JTRIGHTMARGIN=300\n"
                                   "@PJL SET RENDERMODE=COLOR\n"
                                   "@PJL SET PRINTQUALITY=NORMAL\n"
                                   "@PJL SET DUPLEX=OFF\n"
                                   "@PJL SET MEDIATYPE=REGULAR\n"
                                   "@PJL SET SOURCETRAY=AUTO\n"
                                   "@PJL SET FIDELITY=TRUE\n"
                                   "@PJL ENTER LANGUAGE=PWGRASTER\n"
                                   "RaS2";

// The header with the line of the same item ("@PJL SET NAME=") replaced by `line`.
std::string WithLine(const std::string& header, const std::string& line) {
    // The item keeps its "=", so a name that merely begins like another does not match: "@PJL SET
    // DUPLEX=ON\n" gives "@PJL SET DUPLEX=". An item that is not in the header leaves the header
    // as it was.
    const std::string item = line.substr(0, line.find('=') + 1);
    const size_t at = header.find(item);
    if (at == std::string::npos) return header;
    // One past the line feed, because `line` brings its own. The items looked up here sit on lines
    // that end with one.
    const size_t end = header.find('\n', at) + 1;
    return header.substr(0, at) + line + header.substr(end);
}

TEST_F(PjlJobTest, DefaultHeaderIsExact) {
    const std::string text = StartText(DefaultJob());
    EXPECT_EQ(text, kDefaultHeader);
    // 9 bytes of exit sequence, 331 bytes of PJL lines and 4 bytes of sync word. This also pins
    // the constant, so an accidental edit to the expected text does not go unnoticed.
    EXPECT_EQ(text.size(), 344u);
    EXPECT_EQ(EndText(), kUel + kUel);
}

TEST_F(PjlJobTest, StageSetsBandRowsAndResetsPageCount) {
    JobParams job = DefaultJob();
    PageState state;
    // Both fields start with values that differ from the expected ones, so a stage that leaves
    // them alone fails. The band is expected to be the whole page, 3508 rows.
    state.bandRows = 12;
    state.pagesWritten = 9;
    OutputCapture capture;
    EXPECT_EQ(StartPjlJob(job, state), 0);
    EXPECT_EQ(state.bandRows, 3508);
    EXPECT_EQ(state.pagesWritten, 0);
}

TEST_F(PjlJobTest, OwnerAndTitleLines) {
    setenv("OWNER", "alice", 1);
    setenv("TITLE", "report.pdf", 1);
    const std::string text = StartText(DefaultJob());
    // OWNER feeds the USERNAME and LOGINUSER lines, TITLE the JOBNAME and JOB NAME lines, and the
    // two are interleaved in this order.
    const std::string identity = "@PJL SET USERNAME=\"alice\"\n"
                                 "@PJL SET JOBNAME=\"report.pdf\"\n"
                                 "@PJL SET LOGINUSER=\"alice\"\n"
                                 "@PJL JOB NAME=\"report.pdf\"\n";
    // The 6 is the length of "@PJL \n". Cutting 9 + 6 = 15 bytes off the default header lets the
    // identity lines be set in between that line and the PAPER line.
    EXPECT_EQ(text, kUel + "@PJL \n" + identity + kDefaultHeader.substr(kUel.size() + 6));
    // The EOJ line ends with a carriage return and a line feed, unlike the header lines, which end
    // with a line feed alone.
    EXPECT_EQ(EndText(), kUel + "@PJL EOJ NAME=\"report.pdf\"\r\n" + kUel);

    // An empty variable counts like an unset one: its two lines vanish while those of TITLE stay.
    setenv("OWNER", "", 1);
    const std::string titleOnly = StartText(DefaultJob());
    EXPECT_EQ(titleOnly, kUel + "@PJL \n@PJL SET JOBNAME=\"report.pdf\"\n@PJL JOB NAME=\"report.pdf\"\n" +
                             kDefaultHeader.substr(kUel.size() + 6));
    setenv("TITLE", "", 1);
    EXPECT_EQ(StartText(DefaultJob()), kDefaultHeader);
    EXPECT_EQ(EndText(), kUel + kUel);
}

TEST_F(PjlJobTest, QuotesAndControlCharactersAreLeftOut) {
    // The literal is split after "\x1b" because a hex escape takes in all hex digits that follow,
    // and "d" is one.
    setenv("TITLE", "a\"b\nc\x1b" "d\x01\x1f\x7f\xc3\xa9 e", 1);
    // A value of two quotes is not empty, so its lines are still expected, with nothing left
    // between the quotes. An empty OWNER would drop them.
    setenv("OWNER", "\"\"", 1);
    const std::string text = StartText(DefaultJob());
    // The quote, the line feed and the bytes 0x1b, 0x01 and 0x1f are gone. 0x7f stays, and so do
    // the two bytes of a UTF-8 letter, so the filtering must not touch bytes from 0x80 up.
    const std::string title = "\"ab" "cd\x7f\xc3\xa9 e\"";
    EXPECT_EQ(Contains(text, "@PJL SET JOBNAME=" + title + "\n"), "@PJL SET JOBNAME=" + title + "\n");
    EXPECT_EQ(Contains(text, "@PJL JOB NAME=" + title + "\n"), "@PJL JOB NAME=" + title + "\n");
    EXPECT_EQ(Contains(text, "@PJL SET USERNAME=\"\"\n"), "@PJL SET USERNAME=\"\"\n");
    EXPECT_EQ(EndText(), kUel + "@PJL EOJ NAME=" + title + "\r\n" + kUel);
}

TEST_F(PjlJobTest, PaperNames) {
    // Besides 1, the codes 0, -1 and 8 also give LETTER, which stands for the fallback on codes
    // without a name of their own.
    const std::pair<int16_t, const char*> cases[] = {
        {5, "LEGAL"},       {7, "EXECUTIVE"},  {9, "A4"},        {11, "A5"},          {13, "B5"},
        {14, "FOLIO"},      {20, "COM10"},     {27, "DL"},       {28, "C5"},          {34, "JISB5"},
        {37, "MONARCH"},    {43, "POSTCARD"},  {69, "JISB6"},    {70, "A6"},          {73, "JENVCHOU3"},
        {74, "A4LONG"},     {75, "ROC16K"},    {76, "SIXTEENK184X260"}, {77, "SIXTEENK195X270"},
        {78, "MEXICANLEGAL"}, {79, "INDIALEGAL"}, {80, "CHOU4"}, {82, "WPOSTCARD"},    {91, "ENVCHOU4"},
        {265, "P4X6"},      {266, "P5X8"},     {272, "LBAN"},    {273, "2LBAN"},      {295, "P3X5"},
        {306, "YOU2"},      {1, "LETTER"},     {0, "LETTER"},    {-1, "LETTER"},      {8, "LETTER"},
    };
    for (const auto& [code, name] : cases) {
        JobParams job = DefaultJob();
        job.paperCode = code;
        // The line feed after the name tells A4 from A4LONG. The BORDERLESS line behind it pins
        // the order, and stays OFF because no PageSize is selected here.
        const std::string line = std::string("@PJL SET PAPER=") + name + "\n@PJL SET BORDERLESS=OFF\n";
        EXPECT_EQ(Contains(StartText(job), line), line) << code;
    }
}

TEST_F(PjlJobTest, Margins) {
    // The texts run on into RENDERMODE, so an extra or missing margin line is noticed too.
    const std::string normal = "@PJL SET BORDERLESS=OFF\n@PJL SET JTTOPMARGIN=300\n@PJL SET JTBOTMARGIN=300\n"
                               "@PJL SET JTLEFTMARGIN=300\n@PJL SET JTRIGHTMARGIN=300\n@PJL SET RENDERMODE";
    const std::string envelope = "@PJL SET BORDERLESS=OFF\n@PJL SET JTTOPMARGIN=1200\n@PJL SET JTBOTMARGIN=1200\n"
                                 "@PJL SET JTLEFTMARGIN=300\n@PJL SET JTRIGHTMARGIN=300\n@PJL SET RENDERMODE";
    // The order differs here: top, left, right, bottom instead of top, bottom, left, right.
    const std::string borderless = "@PJL SET BORDERLESS=ON\n@PJL SET JTTOPMARGIN=0\n@PJL SET JTLEFTMARGIN=0\n"
                                   "@PJL SET JTRIGHTMARGIN=0\n@PJL SET JTBOTMARGIN=0\n@PJL SET RENDERMODE";
    // These codes carry the envelope names in PaperNames; just their top and bottom margins grow
    // to 1200. Postcards such as 43 and 82 keep 300 all round, as the next loop shows.
    for (int16_t code : {20, 27, 28, 37, 73, 80, 91, 306}) {
        JobParams job = DefaultJob();
        job.paperCode = code;
        EXPECT_EQ(Contains(StartText(job), envelope), envelope) << code;
    }
    for (int16_t code : {1, 9, 43, 82, 295}) {
        JobParams job = DefaultJob();
        job.paperCode = code;
        EXPECT_EQ(Contains(StartText(job), normal), normal) << code;
    }
    // Borderless comes from the PageSize value name and wins over the envelope margins.
    ASSERT_TRUE(SelectSetting("PageSize", "ZqA4_B"));
    // The paper code is still 9, so PAPER stays A4 while the margins drop to 0. Code 20 below
    // would get 1200 on its own. The selection lasts until TearDown, so checks for bordered paper
    // belong above it.
    JobParams job = DefaultJob();
    EXPECT_EQ(Contains(StartText(job), "@PJL SET PAPER=A4\n" + borderless), "@PJL SET PAPER=A4\n" + borderless);
    job.paperCode = 20;
    EXPECT_EQ(Contains(StartText(job), borderless), borderless);
}

TEST_F(PjlJobTest, BorderlessPaperNames) {
    const char* borderless[] = {"ZqA4_B",     "ZqLetter_B",  "ZqA6_B",      "ZqPostC4x6_B", "ZqIndexC5x8_B",
                                "ZqPhotoL_B", "ZqPhoto2L_B", "ZqHagaki_B",  "ZqA3_B_S",     "ZqLedger_B_B",
                                "ZqB4_B_B",   "Zq12cmDisc_B"};
    // Near misses: "ZqPostC4x6_S" differs from a borderless name in its last letter, "zqa4_b" in
    // case, "ZqA4_B " by a trailing blank, and "Zq_B" has nothing in the middle. The ending alone
    // does not decide, since "ZqA3_B_S" is borderless.
    const char* bordered[] = {"A3",           "Tabloid_S",  "B4_S",      "A4",         "Letter",   "Legal",
                              "ZqPostC4x6_S", "ZqPhotoL_S", "EnvChou3",  "MexicanLegal", "195x270mm",
                              "zqa4_b",       "ZqA4_B ",    "Zq_B",      "_B",         "",         "ZqA4"};
    for (const char* name : borderless) EXPECT_TRUE(IsBorderlessPaper(name)) << name;
    for (const char* name : bordered) EXPECT_FALSE(IsBorderlessPaper(name)) << name;
    EXPECT_FALSE(IsBorderlessPaper(nullptr));
}

TEST_F(PjlJobTest, ModeQualityDuplexMediaAndTrayLines) {
    struct Case {
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*set)(JobParams&);
        const char* line;
    };
    // Some values lie outside the named ones and pin the fallbacks: quality 3 gives NORMAL, duplex
    // 3 OFF, media type 14 REGULAR and slot 3 AUTO.
    const Case cases[] = {
        {[](JobParams& j) { j.colorMode = 0; }, "@PJL SET RENDERMODE=GRAYSCALE\n"},
        {[](JobParams& j) { j.colorMode = 1; }, "@PJL SET RENDERMODE=COLOR\n"},
        {[](JobParams& j) { j.quality = 0; }, "@PJL SET PRINTQUALITY=DRAFT\n"},
        {[](JobParams& j) { j.quality = 2; }, "@PJL SET PRINTQUALITY=HIGH\n"},
        {[](JobParams& j) { j.quality = 3; }, "@PJL SET PRINTQUALITY=NORMAL\n"},
        {[](JobParams& j) { j.duplex = 1; }, "@PJL SET DUPLEX=ON\n"},
        {[](JobParams& j) { j.duplex = 2; }, "@PJL SET DUPLEX=ON\n"},
        {[](JobParams& j) { j.duplex = 3; }, "@PJL SET DUPLEX=OFF\n"},
        {[](JobParams& j) { j.mediaType = 1; }, "@PJL SET MEDIATYPE=THIN\n"},
        {[](JobParams& j) { j.mediaType = 2; }, "@PJL SET MEDIATYPE=THICK\n"},
        {[](JobParams& j) { j.mediaType = 3; }, "@PJL SET MEDIATYPE=THICK2\n"},
        {[](JobParams& j) { j.mediaType = 4; }, "@PJL SET MEDIATYPE=REGULAR\n"},
        {[](JobParams& j) { j.mediaType = 5; }, "@PJL SET MEDIATYPE=RECYCLED\n"},
        {[](JobParams& j) { j.mediaType = 6; }, "@PJL SET MEDIATYPE=BOND\n"},
        {[](JobParams& j) { j.mediaType = 7; }, "@PJL SET MEDIATYPE=ENVELOPES\n"},
        {[](JobParams& j) { j.mediaType = 8; }, "@PJL SET MEDIATYPE=ENVTHIN\n"},
        {[](JobParams& j) { j.mediaType = 9; }, "@PJL SET MEDIATYPE=ENVTHICK\n"},
        {[](JobParams& j) { j.mediaType = 10; }, "@PJL SET MEDIATYPE=POSTCARD\n"},
        {[](JobParams& j) { j.mediaType = 11; }, "@PJL SET MEDIATYPE=LABEL\n"},
        {[](JobParams& j) { j.mediaType = 12; }, "@PJL SET MEDIATYPE=GLOSSY\n"},
        {[](JobParams& j) { j.mediaType = 13; }, "@PJL SET MEDIATYPE=INKJET\n"},
        {[](JobParams& j) { j.mediaType = 14; }, "@PJL SET MEDIATYPE=REGULAR\n"},
        {[](JobParams& j) { j.inputSlot = 1; }, "@PJL SET SOURCETRAY=TRAY1\n"},
        {[](JobParams& j) { j.inputSlot = 2; }, "@PJL SET SOURCETRAY=TRAY2\n"},
        {[](JobParams& j) { j.inputSlot = 258; }, "@PJL SET SOURCETRAY=MPTRAY\n"},
        {[](JobParams& j) { j.inputSlot = 4; }, "@PJL SET SOURCETRAY=MANUAL\n"},
        {[](JobParams& j) { j.inputSlot = 3; }, "@PJL SET SOURCETRAY=AUTO\n"},
    };
    for (const Case& c : cases) {
        JobParams job = DefaultJob();
        c.set(job);
        // The whole header is compared, so changing one field must leave the other lines alone.
        // Media type 7, for example, prints ENVELOPES but keeps the margins at 300, since those
        // follow the paper code.
        EXPECT_EQ(StartText(job), WithLine(kDefaultHeader, c.line)) << c.line;
    }
}

TEST_F(PjlJobTest, FailedWritesAreIgnored) {
    setenv("TITLE", "t", 1);
    FailingOutput failing;
    // The byte is flushed before the job starts, so the stage begins on an output that has already
    // been written to. TITLE is set so that the end of job has its EOJ line to write as well.
    WriteOutput("x", 1);
    FlushOutput();
    JobParams job = DefaultJob();
    PageState state;
    // Not 0, so the check below proves that the state is still reset when the output fails.
    state.pagesWritten = 4;
    EXPECT_EQ(StartPjlJob(job, state), 0);
    EXPECT_EQ(state.pagesWritten, 0);
    EXPECT_EQ(state.bandRows, job.pixelHeight);
    EXPECT_EQ(EndPjlJob(), 0);
}

}  // namespace
