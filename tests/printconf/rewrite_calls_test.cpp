// The order of the durable rewrite, watched through the table of system calls it makes: the
// new file is written and synced before it takes the path, and the directory is synced
// after the rename. A call that fails at any step leaves the old file and no leftovers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "printconf.h"
#include "printconf_util.h"

namespace {

// What the recording calls see: the settings path, the calls so far, and the one call
// (as recorded, such as "fsync temp") that is to fail with the given error.
struct Recorder {
    std::string rc;
    std::vector<std::string> calls;
    std::string failing;
    int nFailError = EIO;
};
Recorder g_recorder;

// The role of a path in the rewrite, as the record names it.
std::string Role(const std::string& path)
{
    const std::string& rc = g_recorder.rc;
    if (path == rc) {
        return "rc";
    }
    if (path == rc + ".old") {
        return "backup";
    }
    if (path.rfind(rc + ".", 0) == 0) {
        return "temp";
    }
    if (path == DirectoryOf(rc.c_str())) {
        return "dir";
    }
    return path;
}

std::string RoleOfFd(int fd)
{
    char szPath[PATH_MAX];
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t nLength = ::readlink(link.c_str(), szPath, sizeof szPath - 1);
    return nLength < 0 ? "fd?" : Role(std::string(szPath, static_cast<size_t>(nLength)));
}

// Records the call; true (with errno set) when it is the one to fail.
bool RecordFails(const std::string& call)
{
    g_recorder.calls.push_back(call);
    if (call == g_recorder.failing) {
        errno = g_recorder.nFailError;
        return true;
    }
    return false;
}

ssize_t RecordWrite(int fd, const void* pData, size_t nSize)
{
    return RecordFails("write " + RoleOfFd(fd)) ? -1 : ::write(fd, pData, nSize);
}
int RecordFsync(int fd)
{
    return RecordFails("fsync " + RoleOfFd(fd)) ? -1 : ::fsync(fd);
}
int RecordLink(const char* pszFrom, const char* pszTo)
{
    return RecordFails("link " + Role(pszFrom) + " " + Role(pszTo)) ? -1 : ::link(pszFrom, pszTo);
}
int RecordUnlink(const char* pszPath)
{
    return RecordFails("unlink " + Role(pszPath)) ? -1 : ::unlink(pszPath);
}
int RecordRename(const char* pszFrom, const char* pszTo)
{
    return RecordFails("rename " + Role(pszFrom) + " " + Role(pszTo)) ? -1
                                                                       : ::rename(pszFrom, pszTo);
}

// Runs RewriteSettingsFile in this process with the recording calls in place.
class RewriteCallsTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_saved = g_RewriteCalls;
        g_RewriteCalls = {RecordWrite, RecordFsync, RecordLink, RecordUnlink, RecordRename};
        g_recorder = Recorder{};
        g_recorder.rc = std::filesystem::canonical(m_dir.Path()).string() + "/rc";
        WriteFileText(g_recorder.rc, m_before);
        ResetSettingsTable();
        std::snprintf(g_RcInfo.szPrinterName, sizeof g_RcInfo.szPrinterName, "P");
        g_RcInfo.pItems[4].nValue = 8;  // Copies
    }
    void TearDown() override { g_RewriteCalls = m_saved; }

    int Rewrite(std::string* pErr)
    {
        testing::internal::CaptureStderr();
        int nStatus = RewriteSettingsFile(g_recorder.rc.c_str(), &g_RcInfo);
        *pErr = testing::internal::GetCapturedStderr();
        return nStatus;
    }

    TempDir m_dir;
    const std::string m_before = SettingsText("P", {"Copies=7"});
    RewriteCalls m_saved{};
};

TEST_F(RewriteCallsTest, NewFileIsSyncedBeforeTheRenameAndTheDirectoryAfter)
{
    std::string err;
    EXPECT_EQ(Rewrite(&err), 0);
    EXPECT_EQ(err, "");
    const std::vector<std::string> expected = {
        "unlink backup",   // a leftover backup goes first (there is none)
        "link rc backup",  // the backup: a second name of the old file
        "write temp",      "fsync temp", "rename temp rc",
        "fsync dir",       // the rename is on the disk
        "unlink backup",
    };
    EXPECT_EQ(g_recorder.calls, expected);
    EXPECT_EQ(ReadFileText(g_recorder.rc), SettingsText("P", {"Copies=8"}));
    EXPECT_EQ(ListDirectory(m_dir.Path()), std::vector<std::string>{"rc"});
}

TEST_F(RewriteCallsTest, CopiedBackupIsSyncedBeforeTheNewFileIsWritten)
{
    g_recorder.failing = "link rc backup";
    g_recorder.nFailError = EPERM;  // as the link protection refuses it
    std::string err;
    EXPECT_EQ(Rewrite(&err), 0);
    EXPECT_EQ(err, "");
    const std::vector<std::string> expected = {
        "unlink backup", "link rc backup", "write backup", "fsync backup", "write temp",
        "fsync temp",    "rename temp rc", "fsync dir",    "unlink backup",
    };
    EXPECT_EQ(g_recorder.calls, expected);
    EXPECT_EQ(ReadFileText(g_recorder.rc), SettingsText("P", {"Copies=8"}));
    EXPECT_EQ(ListDirectory(m_dir.Path()), std::vector<std::string>{"rc"});
}

TEST_F(RewriteCallsTest, FailingStepKeepsTheOldFileAndLeavesNothingBehind)
{
    const struct {
        const char* call;
        const char* named;  // the path in the message: "rc" or "backup"
    } cases[] = {
        {"link rc backup", "backup"},
        {"write temp", "rc"},
        {"fsync temp", "rc"},
        {"rename temp rc", "rc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        WriteFileText(g_recorder.rc, m_before);
        g_recorder.calls.clear();
        g_recorder.failing = c.call;
        std::string err;
        EXPECT_EQ(Rewrite(&err), ERR_OPEN_FILE);
        std::string named = g_recorder.rc + (std::strcmp(c.named, "backup") == 0 ? ".old" : "");
        EXPECT_EQ(err, "Error: " + named + " :cannot open file !!\n");
        EXPECT_EQ(ReadFileText(g_recorder.rc), m_before);
        EXPECT_EQ(ListDirectory(m_dir.Path()), std::vector<std::string>{"rc"});
        // Nothing after the failing call takes the path.
        EXPECT_EQ(std::count(g_recorder.calls.begin(), g_recorder.calls.end(), "rename temp rc"),
                  std::string(c.call) == "rename temp rc" ? 1 : 0);
    }
}

}  // namespace
