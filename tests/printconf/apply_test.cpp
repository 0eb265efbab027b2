// Applying switch/value pairs and rewriting the settings file, run as the real program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "printconf.h"
#include "printconf_util.h"

namespace {

// What is left out matters as much as what is listed. InputSlot and ZQGray have no line, so
// choosing a value for them ends with status 11, and Contrast has no range, so setting it ends
// with 12. The Brightness range is written high first and still means -20 to 20.
const char kFunctionList[] =
    "# test model\n"
    "[SelectionItem]\n"
    "MediaType={Plain,Thin,Thick}\n"
    "PageSize={A4,Letter,Postcard}\n"
    "Copies={\"1~999\"}\n"
    "Brightness={\"20~-20\"}\n"
    "ZQDuplex={None,DuplexTumble}\n";

// Files in the model's inf directory other than the function list and the settings file.
std::vector<std::string> StrayFiles(const TestModel& model)
{
    // An empty result also proves that no ".old" backup is left, because the settings file's
    // backup would sit in this same directory.
    std::vector<std::string> stray;
    for (const std::string& name : ListDirectory(model.infDir)) {
        if (name != "zq" + model.name + "func" && name != "zq" + model.name + "rc") {
            stray.push_back(name);
        }
    }
    return stray;
}

// The mask drops the file type bits and keeps the permission, setuid, setgid and sticky bits. If
// stat fails, the zeroed structure gives mode 0, which cannot pass for 0666.
mode_t ModeOf(const std::string& path)
{
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// The file starts as 0600 and the tool runs under two umasks. Under 077 a newly created file would
// get at most 0600, so 0666 there shows that the mode is set explicitly and does not depend on the
// umask or on the old file.
TEST(Rewrite, ExampleIsWrittenExactlyWithMode0666)
{
    for (int nUmask : {077, 0}) {
        SCOPED_TRACE(nUmask);
        TestModel model = MakeModel("R", kFunctionList, nullptr);
        // Only the header is given, so each row other than ZQSkipBlank must come out with its
        // default value.
        WriteFileText(model.rcPath, "[" + model.name + "]\n");
        chmod(model.rcPath.c_str(), 0600);
        ToolRun run;
        run.args = {"-sb", "ON"};
        run.nUmask = nUmask;
        ToolResult result = RunTool(model.name, run);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
        // The text is spelled out here and not built with SettingsText, so the row order and the
        // key names are checked independently of that helper.
        std::string expected = "[" + model.name + "]\n"
            "MediaType=Plain\nPageSize=A4\nInputSlot=AutoSelect\nZQResolution=Normal\nCopies=1\n"
            "Collate=OFF\nZQReverse=OFF\nZQMonoColor=Auto\nZQColorMatching=Auto\nZQGray=OFF\n"
            "ZQEnhanceBlkPrt=OFF\nTonerSaveMode=OFF\nZQImproveOutput=OFF\nBrightness=0\n"
            "Contrast=0\nRedKey=0\nGreenKey=0\nBlueKey=0\nSaturation=0\nZQDuplex=None\n"
            "ZQSkipBlank=ON\nLanguage=us\n";
        EXPECT_EQ(ReadFileText(model.rcPath), expected);
        EXPECT_EQ(ModeOf(model.rcPath), 0666u);
        EXPECT_EQ(StrayFiles(model), std::vector<std::string>{});
    }
}

// ZQGray, RedKey and Language come from the old file and must survive the rewrite. The function
// list allows no ZQGray value and gives RedKey no range, so this also shows that only the pairs on
// the command line are checked against the list, not what the file already holds.
TEST(Rewrite, WrittenFileReadsBackToTheSameSettings)
{
    TestModel model = MakeModel("R", kFunctionList, nullptr);
    WriteFileText(model.rcPath, SettingsText(model.name, {"ZQGray=ON", "RedKey=-7", "Language=canada"}));
    ToolResult result = RunTool(model.name, {"-pt", "Letter", "-copies", "12", "-brit", "-20",
                                             "-duplex", "DuplexTumble", "-md", "Thick"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::string written = ReadFileText(model.rcPath);
    EXPECT_EQ(written, SettingsText(model.name, {"ZQGray=ON", "RedKey=-7", "Language=canada",
                                                 "PageSize=Letter", "Copies=12", "Brightness=-20",
                                                 "ZQDuplex=DuplexTumble", "MediaType=Thick"}));

    // The filter's reader takes the file back into a table that writes out the same text.
    ResetSettingsTable();
    // The tool ran as a separate process and the table was just reset, so the values checked below
    // can come only from the file.
    ASSERT_EQ(ReadSettingsFile(model.rcPath.c_str(), &g_RcInfo), 0);
    EXPECT_STREQ(g_RcInfo.szPrinterName, model.name.c_str());
    EXPECT_STREQ(GetParamValueByKey("PageSize", &g_RcInfo), "Letter");
    // Rows are addressed by their place in the written file, counted from 0: Copies is 4,
    // Brightness 13 and RedKey 15.
    EXPECT_EQ(g_RcInfo.pItems[4].nValue, 12);
    EXPECT_EQ(g_RcInfo.pItems[13].nValue, -20);
    EXPECT_EQ(g_RcInfo.pItems[15].nValue, -7);
    std::string again;
    ASSERT_EQ(FormatSettingsFile(&g_RcInfo, again), 0);
    EXPECT_EQ(again, written);
}

// With no setting to change, the file is still read and written back in the standard form. The
// blanks in the header go, so " [ Office 2 ] " becomes "[Office2]", and Recycled stays although
// the list does not allow it. ZQGray=ON is not among the expected changes: with a note after the
// value the line has no effect and the default remains.
TEST(Rewrite, RcFileAloneRewritesTheFileInItsOwnFormWithoutChanges)
{
    TestModel model = MakeModel("R", kFunctionList, nullptr);
    std::string other = model.infDir + "/other.rc";
    // Comments, blanks, unknown keys, another order, a value the model does not allow.
    WriteFileText(other, "# settings\n\n [ Office 2 ] \nZQSkipBlank = ON\nNoSuchKey=1\n"
                         "MediaType=Recycled\nCopies=40\n# end\nZQGray=ON # note\n");
    WriteFileText(model.rcPath, "[" + model.name + "]\n");
    ToolResult result = RunTool(model.name, {"-rcfile", other});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadFileText(other),
              SettingsText("Office2", {"ZQSkipBlank=ON", "MediaType=Recycled", "Copies=40"}));
    // The file named by -rcfile takes the place of the model's own settings file, which must stay
    // untouched.
    EXPECT_EQ(ReadFileText(model.rcPath), "[" + model.name + "]\n");
}

// One run of the tool that must succeed. The strings in changes are key=value lines handed to
// SettingsText.
struct PairCase {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> changes;  // lines of the written file that differ from the old one
};

TEST(Apply, AcceptedPairs)
{
    // Numbers are read from their leading digits, so "12abc" gives 12, and text without digits
    // gives 0. Zero is accepted for Brightness because it lies within -20 to 20; the same kind of
    // text is refused for Copies, whose range starts at 1.
    const PairCase cases[] = {
        {"number then letters", {"-copies", "12abc"}, {"Copies=12"}},
        {"text without digits reads 0", {"-brit", "abc"}, {"Brightness=0"}},
        {"range ends", {"-brit", "20", "-copies", "999"}, {"Brightness=20", "Copies=999"}},
        {"later pair wins", {"-md", "Thin", "-md", "Thick"}, {"MediaType=Thick"}},
        {"skip blank always allowed", {"-sb", "ON", "-sb", "OFF", "-sb", "ON"}, {"ZQSkipBlank=ON"}},
        {"duplicate name takes the first", {"-pt", "Postcard"}, {"PageSize=Postcard"}},
        {"unchanged value", {"-md", "Plain"}, {}},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.what);
        TestModel model = MakeModel("A", kFunctionList, nullptr);
        // Brightness starts at 5, away from its default of 0. A pair that sets 0 is therefore
        // visible in the result, and the other cases show that the old value is kept.
        WriteFileText(model.rcPath, SettingsText(model.name, {"Brightness=5"}));
        ToolResult result = RunTool(model.name, c.args);
        EXPECT_EQ(result.status, 0) << result.err;
        // The old value goes first and the case's own lines after it, so a Brightness line of the
        // case must override the 5 in SettingsText.
        std::vector<std::string> changes = {"Brightness=5"};
        changes.insert(changes.end(), c.changes.begin(), c.changes.end());
        EXPECT_EQ(ReadFileText(model.rcPath), SettingsText(model.name, changes));
        EXPECT_EQ(StrayFiles(model), std::vector<std::string>{});
    }
}

// One run that must fail. Here status 2 stands for a malformed command line or an unknown name, 11
// for a known value the model does not allow, 12 for a number out of range and 1 for a backup path
// that is too long. The err text is compared with the complete error output.
struct RefusalCase {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string err;
};

TEST(Apply, RefusedPairsLeaveTheFileAsItWas)
{
    // The switch has 2001 characters and the pair with its blank and value 2003. The message keeps
    // the first 1024, which are the dash and 1023 letters, so the value does not appear in it.
    const std::string longSwitch = "-" + std::string(2000, 'x');
    // Arguments are taken strictly in twos, so "-pt" after "-md" is a value and not a switch. A
    // number must be tested before it is narrowed: 65537 would wrap to 1 in 16 bits and fall
    // inside 1 to 999. In the case with three pairs the first refused one is reported, and the
    // accepted ZQSkipBlank before it must not reach the file.
    const RefusalCase cases[] = {
        {"unknown switch", {"-xx", "ON"}, 2, "Error: -xx ON :invalid option !!\n"},
        {"switch in capitals", {"-MD", "Plain"}, 2, "Error: -MD Plain :invalid option !!\n"},
        {"value in other case", {"-md", "plain"}, 2, "Error: -md plain :invalid option !!\n"},
        {"description as value", {"-md", "Plain Paper"}, 2,
         "Error: -md Plain Paper :invalid option !!\n"},
        {"switch as value", {"-md", "-pt"}, 2, "Error: -md -pt :invalid option !!\n"},
        {"rcfile as value", {"-md", "-rcfile"}, 2, "Error: -md -rcfile :invalid option !!\n"},
        {"not allowed", {"-md", "Thicker"}, 11, "Error: -md Thicker :prohibited item is selected !!\n"},
        {"current value not allowed", {"-inslot", "AutoSelect"}, 11,
         "Error: -inslot AutoSelect :prohibited item is selected !!\n"},
        {"no range given", {"-cont", "5"}, 12, "Error: -cont 5 :out of setting range !!\n"},
        {"zero outside range", {"-copies", "x"}, 12, "Error: -copies x :out of setting range !!\n"},
        {"above range", {"-brit", "21"}, 12, "Error: -brit 21 :out of setting range !!\n"},
        {"beyond 16 bits", {"-copies", "65537"}, 12, "Error: -copies 65537 :out of setting range !!\n"},
        {"valid then refused", {"-sb", "ON", "-md", "Thicker", "-copies", "0"}, 11,
         "Error: -md Thicker :prohibited item is selected !!\n"},
        {"odd count", {"-sb", "ON", "-rcfile"}, 2, "Error: invalid option !!\n"},
        {"long error text is cut", {longSwitch, "v"}, 2,
         "Error: " + (longSwitch + " v").substr(0, 1024) + " :invalid option !!\n"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        TestModel model = MakeModel("F", kFunctionList, nullptr);
        std::string before = SettingsText(model.name, {"Copies=3"});
        WriteFileText(model.rcPath, before);
        // A successful rewrite removes the backup, so finding this text afterwards shows that the
        // rewrite never began.
        WriteFileText(model.rcPath + ".old", "leftover");
        ToolResult result = RunTool(model.name, c.args);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(ReadFileText(model.rcPath), before);
        // Nothing was written: even a leftover backup stays as it was.
        EXPECT_EQ(ReadFileText(model.rcPath + ".old"), "leftover");
    }
}

TEST(Apply, FunctionListLineEndsAndBlanks)
{
    // With CR LF line ends, Thin is refused even though the list names it. The carriage returns
    // are not skipped as blanks are.
    TestModel crlf = MakeModel("C", "[SelectionItem]\r\nMediaType={Plain,Thin}\r\n", nullptr);
    WriteFileText(crlf.rcPath, "[" + crlf.name + "]\n");
    ToolResult refused = RunTool(crlf.name, {"-md", "Thin"});
    EXPECT_EQ(refused.status, 11);
    EXPECT_EQ(refused.err, "Error: -md Thin :prohibited item is selected !!\n");

    // Blanks are ignored around and inside the header, the keys, the values and the quoted range.
    // "Media Type" counts as MediaType and " 1 ~ 9 " as 1 to 9, so 9 is accepted as the upper end.
    TestModel blanks = MakeModel("B", "\n # list\n [ Selection Item ] \n\tMedia Type = { Plain , Thin } \n"
                                      "  Copies = { \" 1 ~ 9 \" }  \n", nullptr);
    WriteFileText(blanks.rcPath, "[" + blanks.name + "]\n");
    ToolResult accepted = RunTool(blanks.name, {"-md", "Thin", "-copies", "9"});
    EXPECT_EQ(accepted.status, 0) << accepted.err;
    EXPECT_EQ(ReadFileText(blanks.rcPath), SettingsText(blanks.name, {"MediaType=Thin", "Copies=9"}));
}

// The place of -rcfile among the pairs does not matter: a setting given before it still goes to
// the named file. When it is given more than once, the last one decides and the earlier file stays
// unchanged.
TEST(Apply, RcFilePositions)
{
    TestModel model = MakeModel("P", kFunctionList, nullptr);
    std::string fileA = model.infDir + "/a.rc";
    std::string fileB = model.infDir + "/b.rc";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const std::string* changed;  // the file that gets MediaType=Thin
    };
    const Case cases[] = {
        {"first pair", {"-rcfile", fileA, "-md", "Thin"}, &fileA},
        {"last pair", {"-md", "Thin", "-rcfile", fileA}, &fileA},
        {"two pairs, the second wins", {"-rcfile", fileA, "-md", "Thin", "-rcfile", fileB}, &fileB},
        {"two in a row", {"-rcfile", fileB, "-rcfile", fileA, "-md", "Thin"}, &fileA},
        {"relative path", {"-md", "Thin", "-rcfile", "b.rc"}, &fileB},
        {"default file", {"-md", "Thin"}, &model.rcPath},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case rewrites one of the three files, so all of them are put back before the next
        // run.
        for (const std::string* path : {&fileA, &fileB, &model.rcPath}) {
            WriteFileText(*path, "[P]\n");
        }
        ToolRun run;
        run.args = c.args;
        // The relative name "b.rc" is resolved from the working directory, which must be the inf
        // directory for it to mean fileB.
        run.workDir = model.infDir;
        ToolResult result = RunTool(model.name, run);
        EXPECT_EQ(result.status, 0) << result.err;
        for (const std::string* path : {&fileA, &fileB, &model.rcPath}) {
            // The addresses are compared, not the texts. This works because changed points at the
            // same three strings that the loop visits.
            EXPECT_EQ(ReadFileText(*path),
                      path == c.changed ? SettingsText("P", {"MediaType=Thin"}) : "[P]\n")
                << *path;
        }
    }
}

TEST(Rewrite, LeftoverBackupIsReplacedAndRemoved)
{
    TestModel model = MakeModel("O", kFunctionList, nullptr);
    WriteFileText(model.rcPath, "[" + model.name + "]\n");
    WriteFileText(model.rcPath + ".old", "stale backup\n");
    ToolResult result = RunTool(model.name, {"-gray", "OFF", "-sb", "ON"});
    EXPECT_EQ(result.status, 11);  // ZQGray values are not allowed by this list
    EXPECT_EQ(ReadFileText(model.rcPath + ".old"), "stale backup\n");
    // The same ZQSkipBlank pair succeeds once the refused one is gone. The old backup must neither
    // block the rewrite nor outlive it.
    result = RunTool(model.name, {"-sb", "ON"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_FALSE(FileExists(model.rcPath + ".old"));
    EXPECT_EQ(ReadFileText(model.rcPath), SettingsText(model.name, {"ZQSkipBlank=ON"}));
}

// The ".old" ending adds 4 characters, so a path of 1020 gives a backup path of exactly 1024,
// which fits, while 1021 gives 1025 and is refused.
TEST(Rewrite, BackupPathAtTheLimitOf1024Characters)
{
    TestModel model = MakeModel("K", kFunctionList, nullptr);
    const struct {
        size_t nPathLength;
        int status;  // 0: rewritten; 1: refused before anything is touched
    } cases[] = {{1020, 0}, {1021, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE("settings path of " + std::to_string(c.nPathLength) + " characters");
        TempDir dir;
        std::string path = PathOfLength(dir.Path(), c.nPathLength);
        ASSERT_EQ(path.size(), c.nPathLength);
        WriteFileText(path, "[K]\n");
        ToolResult result = RunTool(model.name, {"-rcfile", path, "-sb", "ON"});
        EXPECT_EQ(result.status, c.status);
        if (c.status == 0) {
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(ReadFileText(path), SettingsText("K", {"ZQSkipBlank=ON"}));
        } else {
            EXPECT_EQ(result.err, "Error: " + path + ".old :cannot open file !!\n");
            EXPECT_EQ(ReadFileText(path), "[K]\n");
        }
        // This holds for both outcomes: the backup is removed after a rewrite and is not created
        // after a refusal.
        EXPECT_FALSE(FileExists(path + ".old"));
    }
}

// Two limits meet here. The settings path itself may have 1024 characters, but rewriting needs 4
// more for the backup name. The pairs are checked before the backup is made, so at 1024 characters
// a prohibited value gives status 11 and an allowed one gives 1.
TEST(Rewrite, RcFilePathAtTheLimitOf1024Characters)
{
    TestModel model = MakeModel("M", kFunctionList, nullptr);
    TempDir dir;
    std::string atLimit = PathOfLength(dir.Path(), 1024);
    WriteFileText(atLimit, "[M]\n");
    std::string beyond = PathOfLength(dir.Path(), 1025);
    WriteFileText(beyond, "[M]\n");
    // The path of 1024 characters is read (the refused value shows that it got that far);
    // its backup path would not fit, so it can be read but not rewritten.
    const RefusalCase cases[] = {
        {"1024 characters", {"-rcfile", atLimit, "-md", "Thicker"}, 11,
         "Error: -md Thicker :prohibited item is selected !!\n"},
        {"1024 characters, rewritten", {"-rcfile", atLimit, "-md", "Thin"}, 1,
         "Error: " + atLimit + ".old :cannot open file !!\n"},
        {"1025 characters", {"-rcfile", beyond, "-md", "Thin"}, 2,
         "Error: -rcfile :path is longer than 1024 characters !!\n"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        ToolResult result = RunTool(model.name, c.args);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.err);
        // No case may write, so both files are checked after each run and need no reset in
        // between.
        EXPECT_EQ(ReadFileText(atLimit), "[M]\n");
        EXPECT_EQ(ReadFileText(beyond), "[M]\n");
    }
}

}  // namespace
