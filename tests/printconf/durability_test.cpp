// The settings file under stress: readers during rewrites, runs killed at random moments,
// two runs at once, failing writes and directories the user may not write.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "printconf.h"
#include "printconf_util.h"

namespace {

const char kFunctionList[] =
    "[SelectionItem]\n"
    "MediaType={Plain,Thin,Thick}\n"
    "Copies={\"1~999\"}\n"
    "Brightness={\"-99~99\"}\n";

// Files in a directory other than the given ones.
std::vector<std::string> OtherFiles(const std::string& dir, const std::vector<std::string>& known)
{
    std::vector<std::string> other;
    for (const std::string& name : ListDirectory(dir)) {
        bool bKnown = false;
        for (const std::string& k : known) {
            bKnown = bKnown || name == k;
        }
        if (!bKnown) {
            other.push_back(name);
        }
    }
    return other;
}

std::string BaseName(const std::string& path) { return std::filesystem::path(path).filename(); }

// Whether the text is one of the files the rewrite loop below can leave: the header, the
// 22 lines of the table with some Copies value, nothing else.
bool IsCompleteSettings(const std::string& text, const std::string& printer)
{
    size_t at = text.find("Copies=");
    if (at == std::string::npos) {
        return false;
    }
    std::string copies = text.substr(at + 7, text.find('\n', at) - at - 7);
    return text == SettingsText(printer, {"Copies=" + copies});
}

TEST(Durability, ReadersAlwaysFindCompleteSettings)
{
    TestModel model = MakeModel("D", kFunctionList, nullptr);
    WriteFileText(model.rcPath, SettingsText(model.name, {"Copies=1"}));
    constexpr int kRewrites = 120;

    ToolLink(model.name);  // made here, so that this process removes it at its end
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        int failures = 0;
        for (int i = 1; i <= kRewrites; ++i) {
            ToolRun run;
            run.args = {"-copies", std::to_string(i)};
            failures += WaitTool(StartTool(model.name, run)) != 0;
        }
        _exit(failures == 0 ? 0 : 1);
    }

    int reads = 0;
    int writerStatus = 0;
    for (;;) {
        bool bWriterDone = waitpid(writer, &writerStatus, WNOHANG) == writer;
        // Raw bytes: exactly one whole file, never a missing, empty or partial one.
        std::string text = ReadFileText(model.rcPath);
        ASSERT_TRUE(IsCompleteSettings(text, model.name)) << "read " << reads << ":\n" << text;
        // The library's reader, as the filter uses it.
        ResetSettingsTable();
        ASSERT_EQ(ReadSettingsFile(model.rcPath.c_str(), &g_RcInfo), 0);
        ASSERT_STREQ(g_RcInfo.szPrinterName, model.name.c_str());
        ASSERT_GE(g_RcInfo.pItems[4].nValue, 1);
        ASSERT_STREQ(GetParamValueByKey("Language", &g_RcInfo), "us");
        ++reads;
        if (bWriterDone) {
            break;
        }
    }
    ASSERT_TRUE(WIFEXITED(writerStatus));
    EXPECT_EQ(WEXITSTATUS(writerStatus), 0);
    EXPECT_GT(reads, 1);
    EXPECT_EQ(ReadFileText(model.rcPath), SettingsText(model.name, {"Copies=" + std::to_string(kRewrites)}));
    EXPECT_EQ(OtherFiles(model.infDir, {BaseName(model.funcPath), BaseName(model.rcPath)}),
              std::vector<std::string>{});
}

// Runs the tool to rewrite the model's settings with Copies=1, 2, 3 ... and ends every run
// with the signal after a random delay. After each run the settings file holds the old or
// the new settings, and check(model) holds.
template <typename Check>
void InterruptRewrites(const TestModel& model, int signal, int nRounds, Check check)
{
    std::string current = SettingsText(model.name, {"Copies=1"});
    WriteFileText(model.rcPath, current);
    std::random_device device;
    unsigned seed = device();
    SCOPED_TRACE("signal " + std::to_string(signal) + ", seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delay(0, 6000);
    for (int round = 2; round <= nRounds + 1; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string next = SettingsText(model.name, {"Copies=" + std::to_string(round)});
        ToolRun run;
        run.args = {"-copies", std::to_string(round)};
        pid_t pid = StartTool(model.name, run);
        ASSERT_GT(pid, 0);
        usleep(static_cast<useconds_t>(delay(random)));
        kill(pid, signal);
        WaitTool(pid);
        std::string text = ReadFileText(model.rcPath);
        ASSERT_TRUE(text == current || text == next) << text;
        check(model);
        if (testing::Test::HasFatalFailure()) {
            return;
        }
        current = text;
    }
}

TEST(Durability, KilledRunLeavesTheOldOrTheNewFile)
{
    TestModel model = MakeModel("K", kFunctionList, nullptr);
    InterruptRewrites(model, SIGKILL, 59, [](const TestModel& m) {
        // A backup left by a killed run holds complete settings from before that run.
        if (FileExists(m.rcPath + ".old")) {
            ASSERT_TRUE(IsCompleteSettings(ReadFileText(m.rcPath + ".old"), m.name));
        }
    });
    // The next run goes through and clears the backup a killed run may have left.
    ToolResult result = RunTool(model.name, {"-copies", "999"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadFileText(model.rcPath), SettingsText(model.name, {"Copies=999"}));
    EXPECT_FALSE(FileExists(model.rcPath + ".old"));
}

// The signals that end a run by default are held off while the files change: a run ended
// by one at any moment leaves complete settings, old or new, and neither the temporary file
// nor the backup.
TEST(Durability, SignalledRunLeavesCompleteSettingsAndNoLeftovers)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        TestModel model = MakeModel("G", kFunctionList, nullptr);
        InterruptRewrites(model, signal, 20, [](const TestModel& m) {
            ASSERT_EQ(OtherFiles(m.infDir, {BaseName(m.funcPath), BaseName(m.rcPath)}),
                      std::vector<std::string>{});
        });
    }
}

TEST(Durability, ConcurrentRunsKeepBothChanges)
{
    TestModel model = MakeModel("W", kFunctionList, nullptr);
    WriteFileText(model.rcPath, SettingsText(model.name, {}));
    for (int round = 1; round <= 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string copies = std::to_string(round + 1);
        std::string brightness = std::to_string(-round);
        std::string media = round % 2 != 0 ? "Thin" : "Thick";
        ToolRun first;
        first.args = {"-copies", copies};
        ToolRun second;
        second.args = {"-brit", brightness};
        ToolRun third;
        third.args = {"-md", media};
        pid_t a = StartTool(model.name, first);
        pid_t b = StartTool(model.name, second);
        pid_t c = StartTool(model.name, third);
        EXPECT_EQ(WaitTool(a), 0);
        EXPECT_EQ(WaitTool(b), 0);
        EXPECT_EQ(WaitTool(c), 0);
        ASSERT_EQ(ReadFileText(model.rcPath),
                  SettingsText(model.name, {"Copies=" + copies, "Brightness=" + brightness,
                                            "MediaType=" + media}));
    }
    EXPECT_EQ(OtherFiles(model.infDir, {BaseName(model.funcPath), BaseName(model.rcPath)}),
              std::vector<std::string>{});
}

// Checks a failed rewrite: status 1, one of the given messages, old file kept, no leftovers.
void ExpectFailedRewrite(const ToolResult& result, const std::string& rcPath,
                         const std::string& before, const std::vector<std::string>& messages,
                         const std::vector<std::string>& known)
{
    EXPECT_EQ(result.status, 1);
    bool bKnownMessage = false;
    for (const std::string& message : messages) {
        bKnownMessage = bKnownMessage || result.err == message;
    }
    EXPECT_TRUE(bKnownMessage) << result.err;
    EXPECT_EQ(ReadFileText(rcPath), before);
    std::string dir = std::filesystem::path(rcPath).parent_path();
    EXPECT_EQ(OtherFiles(dir, known), std::vector<std::string>{});
}

TEST(Durability, FileSizeLimitFailsTheWriteAndKeepsTheOldFile)
{
    TestModel model = MakeModel("Z", kFunctionList, nullptr);
    TempDir dir;
    std::string rc = dir.File("rc");
    std::string before = SettingsText("Z", {"Copies=7"});
    WriteFileText(rc, before);
    ToolRun run;
    run.args = {"-rcfile", rc, "-copies", "8"};
    run.nFileSizeLimit = 200;  // less than the settings text, more than the message
    ToolResult result = RunTool(model.name, run);
    EXPECT_EQ(result.signal, 0);
    ExpectFailedRewrite(result, rc, before, {"Error: " + rc + " :cannot open file !!\n"}, {"rc"});
}

// A tiny tmpfs for the full file system cases; skips the test where mounting is not allowed.
struct TinyTmpfs {
    TempDir mountPoint;
    std::string dir = mountPoint.Path();
    bool bMounted = false;
    explicit TinyTmpfs(const char* options)
    {
        bMounted = mount("tmpfs", dir.c_str(), "tmpfs", 0, options) == 0;
    }
    ~TinyTmpfs()
    {
        if (bMounted) {
            umount(dir.c_str());
        }
    }
};

// Fills the file system at dir until a write fails.
void Fill(const std::string& dir)
{
    FILE* fp = std::fopen((dir + "/filler").c_str(), "w");
    ASSERT_NE(fp, nullptr);
    std::vector<char> block(4096, 'x');
    while (std::fwrite(block.data(), 1, block.size(), fp) == block.size() && std::fflush(fp) == 0) {
    }
    std::fclose(fp);
}

TEST(Durability, FullFileSystemKeepsTheOldFile)
{
    TestModel model = MakeModel("S", kFunctionList, nullptr);
    TinyTmpfs fs("size=64k,mode=0755");
    if (!fs.bMounted) {
        GTEST_SKIP() << "mounting a tmpfs is not permitted here: " << std::strerror(errno);
    }
    std::string rc = fs.dir + "/rc";
    std::string before = SettingsText("S", {"Copies=7"});
    WriteFileText(rc, before);
    Fill(fs.dir);
    ToolResult result = RunTool(model.name, {"-rcfile", rc, "-copies", "8"});
    ExpectFailedRewrite(result, rc, before, {"Error: " + rc + " :cannot open file !!\n"},
                        {"rc", "filler"});
}

TEST(Durability, NoFreeInodeKeepsTheOldFile)
{
    TestModel model = MakeModel("I", kFunctionList, nullptr);
    TinyTmpfs fs("size=1m,nr_inodes=2,mode=0755");
    if (!fs.bMounted) {
        GTEST_SKIP() << "mounting a tmpfs is not permitted here: " << std::strerror(errno);
    }
    std::string rc = fs.dir + "/rc";
    std::string before = SettingsText("I", {"Copies=7"});
    WriteFileText(rc, before);
    ASSERT_EQ(ReadFileText(rc), before);
    ToolResult result = RunTool(model.name, {"-rcfile", rc, "-copies", "8"});
    // Depending on whether the kernel counts a hard link as an inode, the backup or the new
    // file is the one that cannot be made.
    ExpectFailedRewrite(result, rc, before,
                        {"Error: " + rc + ".old :cannot open file !!\n",
                         "Error: " + rc + " :cannot open file !!\n"},
                        {"rc"});
}

// Runs the tool as an unprivileged user (uid 65534 when the tests run as root).
ToolRun Unprivileged(std::vector<std::string> args)
{
    ToolRun run;
    run.args = std::move(args);
    run.bDropPrivileges = geteuid() == 0;
    return run;
}

TEST(Durability, UnwritableDirectory)
{
    TestModel model = MakeModel("N", kFunctionList, nullptr);
    std::string before = SettingsText(model.name, {"Copies=7"});
    WriteFileText(model.rcPath, before);
    chmod(model.rcPath.c_str(), 0644);
    // The unprivileged user must reach the test root at all.
    ToolResult probe = RunTool(model.name, Unprivileged({}));
    if (probe.status != 0) {
        GTEST_SKIP() << "the unprivileged user cannot reach the test root: " << probe.err;
    }

    chmod(model.infDir.c_str(), 0555);
    ToolResult result = RunTool(model.name, Unprivileged({"-copies", "8"}));
    chmod(model.infDir.c_str(), 0755);
    ExpectFailedRewrite(result, model.rcPath, before,
                        {"Error: " + model.rcPath + ".old :cannot open file !!\n"},
                        {BaseName(model.funcPath), BaseName(model.rcPath)});
}

// Root's settings file, mode 0666, in a directory of root's with another mode, rewritten by
// an unprivileged user.
TEST(Durability, RootsFileInDirectoriesOfOtherModes)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to give the files to another user";
    }
    TestModel model = MakeModel("Y", kFunctionList, nullptr);
    WriteFileText(model.rcPath, "[" + model.name + "]\n");
    ToolResult probe = RunTool(model.name, Unprivileged({}));
    if (probe.status != 0) {
        GTEST_SKIP() << "the unprivileged user cannot reach the test root: " << probe.err;
    }
    const struct {
        const char* what;
        mode_t nMode;
        bool bRewritten;
    } cases[] = {
        // The lock is taken on the settings file, so a directory the user may write and
        // enter but not list is no obstacle.
        {"writable, not listable", 0333, true},
        // In a sticky directory the user may not rename over another user's file; a hard
        // link to it would be a backup the user cannot remove again. The run leaves none,
        // and names the path that failed.
        {"sticky", 01777, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string rc = dir.File("rc");
        std::string before = SettingsText("Y", {"Copies=7"});
        WriteFileText(rc, before);
        chmod(rc.c_str(), 0666);  // the user may read and write it, and link it
        chmod(dir.Path().c_str(), c.nMode);
        ToolResult result = RunTool(model.name, Unprivileged({"-rcfile", rc, "-copies", "8"}));
        chmod(dir.Path().c_str(), 0755);
        if (c.bRewritten) {
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(ReadFileText(rc), SettingsText("Y", {"Copies=8"}));
            EXPECT_EQ(ListDirectory(dir.Path()), std::vector<std::string>{"rc"});
        } else {
            ExpectFailedRewrite(result, rc, before, {"Error: " + rc + " :cannot open file !!\n"},
                                {"rc"});
        }
    }
}

TEST(Durability, WritableDirectoryWithAnotherUsersFile)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to give the file to another user";
    }
    TestModel model = MakeModel("H", kFunctionList, nullptr);
    WriteFileText(model.rcPath, SettingsText(model.name, {"Copies=7"}));
    chmod(model.rcPath.c_str(), 0644);  // root's file, read-only for the user
    ToolResult probe = RunTool(model.name, Unprivileged({}));
    if (probe.status != 0) {
        GTEST_SKIP() << "the unprivileged user cannot reach the test root: " << probe.err;
    }
    chmod(model.infDir.c_str(), 0777);
    // The link protection refuses a hard link to a file the user may not write: the backup
    // is then a copy, and the rewrite goes through.
    ToolResult result = RunTool(model.name, Unprivileged({"-copies", "8"}));
    chmod(model.infDir.c_str(), 0755);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadFileText(model.rcPath), SettingsText(model.name, {"Copies=8"}));
    struct stat info {};
    ASSERT_EQ(stat(model.rcPath.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0666u);
    EXPECT_EQ(OtherFiles(model.infDir, {BaseName(model.funcPath), BaseName(model.rcPath)}),
              std::vector<std::string>{});
}

}  // namespace
