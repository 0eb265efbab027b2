// The tool's entry run as the real program: model name from the program name, the checks
// before anything is applied, and the usage listing byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "printconf.h"
#include "printconf_util.h"

namespace {

// Everything of the listing after the "Usage on" block: every switch with its values.
const char kOptionListing[] = R"(
 -md    : MediaType
   Plain     : Plain Paper
   Thin      : Thin Paper
   Thick     : Thick Paper
   Thicker   : Thicker Paper
   BOND      : Bond Paper
   Recycled  : Recycled Paper
   Env       : Envelopes
   EnvThin   : Env.Thin
   EnvThick  : Env.Thick
   PostCard  : PostCard
   Label     : Label
   Glossy    : Glossy Paper
   Inkjet    : Inkjet Paper
 -pt    : PageSize
   A4        : A4
   ZqA4_B    : A4 (Borderless)
   Letter    : Letter
   ZqLetter_B : US Letter (Borderless)
   Legal     : Legal
   Executive : Executive
   A5        : A5
   A6        : A6
   ZqA6_B    : A6 (Borderless)
   ISOB5     : ISO B5
   JISB5     : JIS B5
   JISB6     : JIS B6
   ZqPostC4x6_S : 4 x 6 in
   ZqPostC4x6_B : 4 x 6 (Borderless)
   ZqIndexC5x8_S : 5 x 8 in
   ZqIndexC5x8_B : 5 x 8 in (Borderless)
   ZqPhotoL_S : 3.5 x 5 in
   ZqPhotoL_B : 3.5 x 5 in (Borderless)
   ZqPhoto2L_S : 5 x 7 in
   ZqPhoto2L_B : 5 x 7 in (Borderless)
   Postcard  : Postcard 1
   ZqHagaki_B : Postcard 1 (Borderless)
   DoublePostcardRotated : Postcard 2 (Double)
   EnvDL     : DL
   EnvC5     : C5
   Env10     : Com-10
   EnvMonarch : Monarch
   Zq3x5     : 3 x 5
   FanFoldGermanLegal : Folio
   Postcard  : Hagaki
   EnvYou4   : Envelope #4
   EnvChou3  : Envelope MAX
   EnvChou4  : N4 Envelope
   EnvYou2   : Y2 Envelope
   210x270mm : 270mm Paper
   195x270mm : 16K(195x270mm)
   MexicanLegal : Mexico Legal
   IndianLegal : India Legal
 -inslot : InputSlot
   AutoSelect : Auto Select
   Tray1     : Tray 1
   Tray2     : Tray 2
   MPTray    : MP Tray
   Manual    : Manual
 -reso  : ZQResolution
   Draft     : Draft
   Normal    : Normal
   Fine      : Fine
 -copies : Copies
   numerical value
 -collate : Collate
   OFF       : OFF
   ON        : ON
 -rev   : ZQReverse
   OFF       : OFF
   ON        : ON
 -corm  : ZQMonoColor
   Auto      : Auto
   FullColor : FullColor
   Mono      : Mono
 -cm    : ZQColorMatching
   Auto      : Auto
   Normal    : Normal
   Vivid     : Vivid
   None      : None
 -gray  : ZQGray
   OFF       : OFF
   ON        : ON
 -bp    : ZQEnhanceBlkPrt
   OFF       : OFF
   ON        : ON
 -ts    : TonerSaveMode
   OFF       : OFF
   ON        : ON
 -improve : ZQImproveOutput
   OFF       : off
   ZQLessPaperCurl : Reduce Paper Curl
   ZQFixIntensity : Improve Toner Fixing
 -brit  : Brightness
   numerical value
 -cont  : Contrast
   numerical value
 -red   : RedKey
   numerical value
 -green : GreenKey
   numerical value
 -blue  : BlueKey
   numerical value
 -satu  : Saturation
   numerical value
 -duplex : ZQDuplex
   None      : Off
   DuplexTumble : Shot-edged binding
   DuplexNoTumble : Long-edged binding
 -sb    : ZQSkipBlank
   OFF       : OFF
   ON        : ON
 -rcfile 
 The rc file full path
)";

// The printer and the program are separate because they come from different places: the printer is
// the name in the settings file's header, the program is argv[0] exactly as it was passed.
std::string ExpectedUsage(const std::string& printer, const std::string& program)
{
    std::string root = ZQ_TEST_ROOT;
    return "function list : " + root + printer + "/inf/zq" + printer + "func\n" +
           "resource file : " + root + printer + "/inf/zq" + printer + "rc\n" + "\n" +
           "Usage on " + printer + ":\n" + program + " <[option command] [setting]>...\n" +
           std::string(kOptionListing + 1);  // the raw text starts with a line feed
}

// The function list names only one media type and the settings hold Thin, yet the full listing is
// expected: neither file narrows or marks what is printed.
TEST(Usage, ListingWithoutArgumentsIsExact)
{
    TestModel model = MakeModel("U", "[SelectionItem]\nMediaType={Plain}\n", nullptr);
    // The header needs the generated name, which is known only once MakeModel has returned, so the
    // settings file is written separately.
    WriteFileText(model.rcPath, "[" + model.name + "]\nMediaType=Thin\n");
    ToolResult result = RunTool(model.name, std::vector<std::string>{});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // The run sets no argv0, so the program name in the listing is the full path of the link.
    EXPECT_EQ(result.out, ExpectedUsage(model.name, ToolLink(model.name)));
}

// The files are found through the model in the program name, but the listing prints paths built
// from the header's name. No files are made here for OtherPrinter, so the listed paths need not
// exist.
TEST(Usage, HeaderOfAnotherPrinterNamesThePathsAndTitle)
{
    // A comment line may stand before the header. A setting line there is refused with status 5,
    // as the "bad section" row further down shows.
    TestModel model = MakeModel("U", "", "# comment\n[OtherPrinter]\n");
    ToolResult result = RunTool(model.name, std::vector<std::string>{});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, ExpectedUsage("OtherPrinter", ToolLink(model.name)));
}

// With a model such as "zqprintconf_D4321n0", a search for the last marker would yield "D4321n0",
// for which this test makes no directory, and the run would fail instead of printing the listing.
TEST(Usage, ModelIsTheTextAfterTheFirstMarker)
{
    // A name holding the marker twice: the model is everything after the first one.
    TestModel model = MakeModel("zqprintconf_D", "", "[x]\n");
    // This directory need not exist: argv[0] is only text to the program, while the file executed
    // is still the link from ToolLink.
    std::string program = "/no/such/dir/zqprintconf_" + model.name;
    ToolRun run;
    run.argv0 = program;
    ToolResult result = RunTool(model.name, run);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, ExpectedUsage("x", program));
}

// This is the upper edge of the allowed length; the row "model of 32 characters" in the refusal
// table covers the first length beyond it.
TEST(Usage, ModelNameOf31CharactersIsServed)
{
    std::string name = UniqueModelName("L");
    // UniqueModelName returns at most 31 characters, so the subtraction cannot wrap. Padding with
    // a letter keeps names distinct: "L12n3qq" can never equal "L12n34q", as padding with digits
    // might allow.
    name += std::string(31 - name.size(), 'q');
    // MakeModel names its own model; build one with exactly 31 characters by hand.
    std::string dir = std::string(ZQ_TEST_ROOT) + name + "/inf";
    std::filesystem::create_directories(dir);
    WriteFileText(dir + "/zq" + name + "func", "");
    WriteFileText(dir + "/zq" + name + "rc", "[" + name + "]\n");
    ASSERT_EQ(name.size(), 31u);
    ToolResult result = RunTool(name, std::vector<std::string>{});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, ExpectedUsage(name, ToolLink(name)));
}

// A listing that is lost must not look like success. Both ways of losing it have to end in the
// same status and the same message on standard error.
TEST(Usage, ListingThatCannotBeWrittenEndsWithStatus1)
{
    TestModel model = MakeModel("W", "", nullptr);
    WriteFileText(model.rcPath, "[" + model.name + "]\n");
    ToolRun full;
    // Opening this device works, but each write to it fails as if the disk had no space left.
    full.stdoutFile = "/dev/full";
    ToolRun closed;
    // Here descriptor 1 does not exist at all when the program starts. The system gives out the
    // lowest free number, so a file the program opens could receive it, which makes this a
    // different case from a full device.
    closed.bCloseStdout = true;
    for (const ToolRun* run : {&full, &closed}) {
        // The loop holds the addresses of the two runs, so comparing pointers is enough to tell
        // them apart.
        SCOPED_TRACE(run == &full ? "standard output full" : "standard output closed");
        ToolResult result = RunTool(model.name, *run);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "Error: the usage listing could not be written !!\n");
    }
}

// Called in this process because an argument count of zero cannot be relied on to survive a
// program start; the first row of the refusal table shows what arrives instead, with another
// status and message.
TEST(Entry, NoProgramNameIsAnInvalidOption)
{
    // Only the terminating null is present, as the language requires of argv when argc is 0.
    char* argv[] = {nullptr};
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    int status = PrintconfMain(0, argv);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: invalid option !!\n");
    EXPECT_EQ(status, 2);
}

// One refused run: how the model and its command line are set up, then the exact status and
// output. Only rcText and err go through Expand; out is compared as written.
struct EntryCase {
    const char* what;
    std::vector<std::string> args;
    // This changes the model the program looks for, but not the fixture, which is made under its
    // own name in every row.
    const char* argv0;      // null: the model's link
    bool bNoArgv;
    bool bFunctionList;     // the model has its function list
    const char* rcText;     // null: no settings file
    int status;
    const char* out;
    // Null is for the row whose message contains a name built at run time; the loop fills it in.
    const char* err;        // "%M" stands for the model name, "%R" for the test root
};

// For model "E12n0", "%M/inf/zq%Mrc" becomes "E12n0/inf/zqE12n0rc".
std::string Expand(std::string text, const std::string& model)
{
    // Each search starts again at the front, so the loop ends only if the inserted text does not
    // itself contain the mark. The same holds for the test root below.
    for (size_t at; (at = text.find("%M")) != std::string::npos;) {
        text.replace(at, 2, model);
    }
    for (size_t at; (at = text.find("%R")) != std::string::npos;) {
        text.replace(at, 2, ZQ_TEST_ROOT);
    }
    return text;
}

TEST(Entry, RefusalsAndTheirStatuses)
{
    // One character more than a model name may have.
    const std::string longName(32, 'A');
    // One character more than the limit for -rcfile. No such file is made, so status 2 instead of
    // 1 shows that the length is checked before the file is opened.
    const std::string longPath(1025, 'p');
    // Several rows fix the order of the checks. A bad model name gives 2 although no files exist
    // for it, so names are checked before files. An odd argument count gives 2 with a readable
    // settings file but 1 without one, so the files come before the count. In the messages a
    // control character appears as a question mark, and only that character: the escape row keeps
    // its "[2J".
    const EntryCase cases[] = {
        // Linux hands an empty argument vector over as one empty program name.
        {"empty argument vector", {}, nullptr, true, true, "[%M]\n", 1, "No printer!\n", ""},
        {"no marker", {}, "/usr/bin/printconf", false, true, "[%M]\n", 1, "No printer!\n", ""},
        {"empty model", {}, "zqprintconf_", false, true, "[%M]\n", 1, "",
         "Error: %R/inf/zqfunc :cannot open file !!\n"},
        {"no function list", {}, nullptr, false, false, "[%M]\n", 1, "",
         "Error: %R%M/inf/zq%Mfunc :cannot open file !!\n"},
        {"no function list with pairs", {"-sb", "ON"}, nullptr, false, false, "[%M]\n", 1, "",
         "Error: %R%M/inf/zq%Mfunc :cannot open file !!\n"},
        {"no settings file", {}, nullptr, false, true, nullptr, 1, "",
         "Error: %R%M/inf/zq%Mrc :cannot open file !!\n"},
        {"bad section", {}, nullptr, false, true, "MediaType=Thin\n[%M]\n", 5, "",
         "Error: invalid printer name at rc-file !!\n"},
        {"odd argument count", {"-sb", "ON", "-md"}, nullptr, false, true, "[%M]\n", 2, "",
         "Error: invalid option !!\n"},
        {"odd count, settings missing", {"-sb"}, nullptr, false, true, nullptr, 1, "",
         "Error: %R%M/inf/zq%Mrc :cannot open file !!\n"},
        {"model with slash", {}, "/x/zqprintconf_a/b", false, true, "[%M]\n", 2, "",
         "Error: a/b :model name is not a single directory name !!\n"},
        {"model dot dot", {}, "zqprintconf_..", false, true, "[%M]\n", 2, "",
         "Error: .. :model name is not a single directory name !!\n"},
        {"model dot", {"-sb", "ON"}, "zqprintconf_.", false, true, "[%M]\n", 2, "",
         "Error: . :model name is not a single directory name !!\n"},
        {"model of 32 characters", {}, nullptr, false, true, "[%M]\n", 2, "", nullptr},
        // The settings file's header loses blanks when it is read; control characters have
        // no place in a file name either.
        {"model with a blank", {}, "zqprintconf_a b", false, true, "[%M]\n", 2, "",
         "Error: a b :model name holds a blank or a control character !!\n"},
        {"model with a tab", {"-sb", "ON"}, "zqprintconf_a\tb", false, true, "[%M]\n", 2, "",
         "Error: a?b :model name holds a blank or a control character !!\n"},
        {"model with a line feed", {}, "zqprintconf_a\n", false, true, "[%M]\n", 2, "",
         "Error: a? :model name holds a blank or a control character !!\n"},
        {"model with an escape", {}, "zqprintconf_\x1b[2J", false, true, "[%M]\n", 2, "",
         "Error: ?[2J :model name holds a blank or a control character !!\n"},
        {"model with delete", {}, "zqprintconf_\x7f", false, true, "[%M]\n", 2, "",
         "Error: ? :model name holds a blank or a control character !!\n"},
        {"rcfile path too long", {"-rcfile", longPath}, nullptr, false, true, "[%M]\n", 2, "",
         "Error: -rcfile :path is longer than 1024 characters !!\n"},
        {"rcfile missing", {"-rcfile", "/no/such/file"}, nullptr, false, true, "[%M]\n", 1, "",
         "Error: /no/such/file :cannot open file !!\n"},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets a new model, so files from one row cannot affect the next. The settings
        // file is left out here because its text may need the new name.
        TestModel model = MakeModel("E", "[SelectionItem]\n", nullptr);
        if (!c.bFunctionList) {
            std::filesystem::remove(model.funcPath);
        }
        if (c.rcText != nullptr) {
            WriteFileText(model.rcPath, Expand(c.rcText, model.name));
        }
        // Taken before the run, so that the comparison at the end shows whether a refused run
        // changed the settings.
        std::string before = ReadFileText(model.rcPath);
        ToolRun run;
        run.args = c.args;
        run.bNoArgv = c.bNoArgv;
        // A std::string must not be assigned a null pointer, and an empty argv0 already means the
        // model's link.
        if (c.argv0 != nullptr) {
            run.argv0 = c.argv0;
        }
        std::string err = c.err != nullptr ? Expand(c.err, model.name) : "";
        // The row is found by its label, so the label in the table and this text must change
        // together.
        if (std::string(c.what) == "model of 32 characters") {
            run.argv0 = "zqprintconf_" + longName;
            err = "Error: " + longName + " :model name is longer than 31 characters !!\n";
        }
        // The fixture's own name selects the link to execute, even when argv0 names another model.
        ToolResult result = RunTool(model.name, run);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, err);
        EXPECT_EQ(ReadFileText(model.rcPath), before);
        // The rewrite keeps its backup under this name while it works, so a refusal must leave
        // none.
        EXPECT_FALSE(FileExists(model.rcPath + ".old"));
    }
}

}  // namespace
