// The lock of one rewrite at a time, in this process: it is taken on the settings file, a
// run that waited on a file that another run replaced starts over on the new file, and the
// rewrite hands over a lock on the file it put in place.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <future>
#include <string>

#include "printconf.h"
#include "printconf_util.h"

namespace {

// True when another open file description of the path can take the lock now.
bool LockIsFree(const std::string& path)
{
    UniqueFd probe(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return probe.Valid() && ::flock(probe.fd, LOCK_EX | LOCK_NB) == 0;
}

ino_t InodeOf(int fd)
{
    struct stat info {};
    ::fstat(fd, &info);
    return info.st_ino;
}

ino_t InodeOf(const std::string& path)
{
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_ino;
}

// True once the kernel's lock table shows a process waiting for a flock() on the inode.
bool SomeoneWaitsOn(ino_t inode)
{
    std::ifstream locks("/proc/locks");
    const std::string ending = ":" + std::to_string(inode) + " 0 EOF";
    for (std::string line; std::getline(locks, line);) {
        if (line.find("-> FLOCK") != std::string::npos && line.size() >= ending.size() &&
            line.compare(line.size() - ending.size(), ending.size(), ending) == 0)
            return true;
    }
    return false;
}

TEST(SettingsLock, LocksTheFileAndMakesNoFileOfItsOwn)
{
    TempDir dir;
    std::string rc = dir.Write("rc", "[P]\n");
    UniqueFd lock;
    ASSERT_EQ(LockSettingsFile(rc.c_str(), lock), 0);
    EXPECT_EQ(InodeOf(lock.fd), InodeOf(rc));
    EXPECT_FALSE(LockIsFree(rc));
    EXPECT_EQ(ListDirectory(dir.Path()), std::vector<std::string>{"rc"});
    lock.Reset();
    EXPECT_TRUE(LockIsFree(rc));

    // A missing file is not locked; the reader reports it.
    EXPECT_EQ(LockSettingsFile(dir.File("none").c_str(), lock), 1);
    EXPECT_FALSE(lock.Valid());
}

TEST(SettingsLock, WaiterStartsOverOnTheFileThatReplacedTheLockedOne)
{
    TempDir dir;
    std::string rc = dir.Write("rc", "[old]\n");
    UniqueFd held(::open(rc.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(held.fd, LOCK_EX), 0);

    std::future<std::pair<int, ino_t>> waiter = std::async(std::launch::async, [&rc] {
        UniqueFd lock;
        int nResult = LockSettingsFile(rc.c_str(), lock);
        return std::make_pair(nResult, lock.Valid() ? InodeOf(lock.fd) : 0);
    });
    // The waiter blocks on the old file while the other run replaces it.
    for (int i = 0; i < 10000 && !SomeoneWaitsOn(InodeOf(held.fd)); ++i) usleep(1000);
    EXPECT_TRUE(SomeoneWaitsOn(InodeOf(held.fd)));
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    std::string next = dir.Write("next", "[new]\n");
    ASSERT_EQ(::rename(next.c_str(), rc.c_str()), 0);
    held.Reset();

    std::pair<int, ino_t> result = waiter.get();
    EXPECT_EQ(result.first, 0);
    EXPECT_EQ(result.second, InodeOf(rc));  // the new file, not the one it waited on
}

TEST(SettingsLock, RewriteHandsOverALockOnTheNewFile)
{
    TempDir dir;
    std::string rc = dir.Write("rc", SettingsText("P", {}));
    ResetSettingsTable();
    std::snprintf(g_RcInfo.szPrinterName, sizeof g_RcInfo.szPrinterName, "P");
    UniqueFd lock;
    ASSERT_EQ(LockSettingsFile(rc.c_str(), lock), 0);
    ino_t nOld = InodeOf(rc);
    ASSERT_EQ(RewriteSettingsFile(rc.c_str(), &g_RcInfo, &lock), 0);
    ASSERT_TRUE(lock.Valid());
    EXPECT_NE(InodeOf(rc), nOld);
    EXPECT_EQ(InodeOf(lock.fd), InodeOf(rc));
    // A run that opens the new file now waits until this one ends.
    EXPECT_FALSE(LockIsFree(rc));
    lock.Reset();
    EXPECT_TRUE(LockIsFree(rc));
}

}  // namespace
