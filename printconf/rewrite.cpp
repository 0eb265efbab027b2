// Rewriting the settings file from the table.
//
// The settings path always holds a complete file: the new text goes to a temporary file in
// the same directory, is synced and given mode 0666, and is then renamed over the path in
// one step. While that happens "<path>.old" holds the old settings as a backup (a hard link
// to the old file; a copy where links are not possible, or where a link would be a name
// this run may not remove again); it is removed at the end. Any failure leaves the old
// settings at the path, removes the temporary file and the backup, and reports
// ERR_OPEN_FILE with the path that failed.
//
// The calls that decide durability (write, fsync, link, unlink, rename) go through
// g_RewriteCalls, so that a test can record their order or make one of them fail.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "printconf.h"

namespace {

constexpr char kBackupSuffix[] = ".old";
constexpr char kTempSuffix[] = ".XXXXXX";  // mkostemp replaces the X's
constexpr mode_t kSettingsMode = 0666;

int SyncFile(int fd) { return ::fsync(fd); }
int RenameFile(const char* pszFrom, const char* pszTo) { return ::rename(pszFrom, pszTo); }
int LinkFile(const char* pszFrom, const char* pszTo) { return ::link(pszFrom, pszTo); }
int UnlinkFile(const char* pszPath) { return ::unlink(pszPath); }
ssize_t WriteFile(int fd, const void* pData, size_t nSize) { return ::write(fd, pData, nSize); }

// Removes a file when it goes out of scope, unless Release() was called.
struct RemoveOnExit {
    std::string path;
    bool bActive = false;
    RemoveOnExit() = default;
    RemoveOnExit(const RemoveOnExit&) = delete;
    RemoveOnExit& operator=(const RemoveOnExit&) = delete;
    void Arm(const std::string& filePath)
    {
        path = filePath;
        bActive = true;
    }
    void Release() { bActive = false; }
    ~RemoveOnExit()
    {
        if (bActive) {
            g_RewriteCalls.pfnUnlink(path.c_str());
        }
    }
};

// Holds back the signals that would end the run half-way (they are delivered once the
// files are consistent again), and ignores SIGXFSZ so that a file size limit shows up as a
// failed write instead of killing the process.
struct QuietSection {
    sigset_t oldMask;
    struct sigaction oldXfsz;
    QuietSection()
    {
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGHUP);
        sigaddset(&block, SIGINT);
        sigaddset(&block, SIGQUIT);
        sigaddset(&block, SIGTERM);
        sigaddset(&block, SIGPIPE);
        sigprocmask(SIG_BLOCK, &block, &oldMask);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGXFSZ, &ignore, &oldXfsz);
    }
    QuietSection(const QuietSection&) = delete;
    QuietSection& operator=(const QuietSection&) = delete;
    ~QuietSection()
    {
        sigaction(SIGXFSZ, &oldXfsz, nullptr);
        sigprocmask(SIG_SETMASK, &oldMask, nullptr);
    }
};

bool WriteAll(int fd, const char* pData, size_t nSize)
{
    while (nSize > 0) {
        size_t nChunk = nSize < static_cast<size_t>(kMaxIoCall) ? nSize : static_cast<size_t>(kMaxIoCall);
        ssize_t nWritten = g_RewriteCalls.pfnWrite(fd, pData, nChunk);
        if (nWritten < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (nWritten == 0) {
            return false;
        }
        pData += nWritten;
        nSize -= static_cast<size_t>(nWritten);
    }
    return true;
}

// Copies the file pszFrom to the new file pszTo (created exclusively, synced).
bool CopyFile(const char* pszFrom, const char* pszTo)
{
    UniqueFd from(::open(pszFrom, O_RDONLY | O_CLOEXEC));
    if (!from.Valid()) {
        return false;
    }
    UniqueFd to(::open(pszTo, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!to.Valid()) {
        return false;
    }
    RemoveOnExit cleanup;
    cleanup.Arm(pszTo);
    char buffer[4096];
    for (;;) {
        ssize_t nRead = ::read(from.fd, buffer, sizeof(buffer));
        if (nRead < 0 && errno == EINTR) {
            continue;
        }
        if (nRead < 0) {
            return false;
        }
        if (nRead == 0) {
            break;
        }
        if (!WriteAll(to.fd, buffer, static_cast<size_t>(nRead))) {
            return false;
        }
    }
    if (g_RewriteCalls.pfnFsync(to.fd) != 0 || !to.Close()) {
        return false;
    }
    cleanup.Release();
    return true;
}

// True when a second name of the file would be a backup this run cannot remove: in a
// sticky directory only the owner of a file or of the directory may remove a name, and a
// hard link keeps the settings file's owner. Should the rewrite then fail (the rename over
// another user's file fails there too), the backup would stay behind.
bool LinkWouldStay(const char* pszPath)
{
    struct stat file {};
    struct stat dir {};
    if (::stat(pszPath, &file) != 0 || ::stat(DirectoryOf(pszPath).c_str(), &dir) != 0) {
        return false;
    }
    uid_t nUser = ::geteuid();
    return (dir.st_mode & S_ISVTX) != 0 && file.st_uid != nUser && dir.st_uid != nUser;
}

// Makes pszBackup a second name of the settings file, or a copy of it that this run owns,
// replacing a leftover backup.
bool MakeBackup(const char* pszPath, const char* pszBackup)
{
    if (g_RewriteCalls.pfnUnlink(pszBackup) != 0 && errno != ENOENT) {
        return false;
    }
    if (LinkWouldStay(pszPath)) {
        return CopyFile(pszPath, pszBackup);
    }
    if (g_RewriteCalls.pfnLink(pszPath, pszBackup) == 0) {
        return true;
    }
    // Where the file system or the link protection refuses a hard link, copy the file.
    if (errno == EPERM || errno == EXDEV || errno == EOPNOTSUPP || errno == ENOTSUP ||
        errno == EMLINK || errno == ENOSYS) {
        return CopyFile(pszPath, pszBackup);
    }
    return false;
}

// Makes the rename durable. Best effort: the new file is in place whatever this gives.
void SyncDirectory(const std::string& directory)
{
    UniqueFd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Valid()) {
        g_RewriteCalls.pfnFsync(dir.fd);
    }
}

}  // namespace

RewriteCalls g_RewriteCalls = {WriteFile, SyncFile, LinkFile, UnlinkFile, RenameFile};

std::string DirectoryOf(const char* pszPath)
{
    const char* pszSlash = std::strrchr(pszPath, '/');
    if (pszSlash == nullptr) {
        return ".";
    }
    if (pszSlash == pszPath) {
        return "/";
    }
    return std::string(pszPath, pszSlash);
}

int FormatSettingsFile(const RcInfo* pRcInfo, std::string& text)
{
    text.clear();
    text += '[';
    text.append(pRcInfo->szPrinterName, ::strnlen(pRcInfo->szPrinterName, kNameSize));
    text += "]\n";
    for (int j = 0; j < pRcInfo->nParamCount; ++j) {
        const ParamItem& item = pRcInfo->pItems[j];
        if (RowInSet(kWrittenByNameRows, j)) {
            if (item.ppszValues == nullptr || item.nIndex < 0 ||
                item.nIndex >= item.nValueCount) {
                return -1;  // a row without a selection would be lost from the file
            }
            text += item.pszName;
            text += '=';
            text += item.ppszValues[item.nIndex];
            text += '\n';
        } else if (RowInSet(kNumericRows, j)) {
            text += item.pszName;
            text += '=';
            text += std::to_string(item.nValue);
            text += '\n';
        }
    }
    return 0;
}

int RewriteSettingsFile(const char* pszPath, const RcInfo* pRcInfo, UniqueFd* pNewFileLock)
{
    std::string backup = std::string(pszPath) + kBackupSuffix;
    if (backup.size() > static_cast<size_t>(kMaxPathLength)) {
        // The backup path does not fit its 1024 characters: refuse before touching anything.
        return ReportError(ERR_OPEN_FILE, backup.c_str());
    }
    std::string text;
    if (FormatSettingsFile(pRcInfo, text) != 0) {
        return ReportError(ERR_OPEN_FILE, pszPath);
    }

    QuietSection quiet;
    if (!MakeBackup(pszPath, backup.c_str())) {
        return ReportError(ERR_OPEN_FILE, backup.c_str());
    }
    RemoveOnExit backupCleanup;
    backupCleanup.Arm(backup);

    std::string temp = std::string(pszPath) + kTempSuffix;
    UniqueFd file(::mkostemp(temp.data(), O_CLOEXEC));
    if (!file.Valid()) {
        return ReportError(ERR_OPEN_FILE, pszPath);
    }
    RemoveOnExit tempCleanup;
    tempCleanup.Arm(temp);

    // The mode is set explicitly, so the file-creation mask does not narrow it.
    if (!WriteAll(file.fd, text.data(), text.size()) || ::fchmod(file.fd, kSettingsMode) != 0 ||
        g_RewriteCalls.pfnFsync(file.fd) != 0) {
        return ReportError(ERR_OPEN_FILE, pszPath);
    }
    // The new file is locked before it takes the path: a run that opens it there waits until
    // this one ends. Nobody else knows the file yet, so the lock is free.
    UniqueFd newLock;
    if (pNewFileLock != nullptr) {
        newLock = UniqueFd(::open(temp.c_str(), O_RDONLY | O_CLOEXEC));
        if (!newLock.Valid() || ::flock(newLock.fd, LOCK_EX | LOCK_NB) != 0) {
            return ReportError(ERR_OPEN_FILE, pszPath);
        }
    }
    if (!file.Close() || g_RewriteCalls.pfnRename(temp.c_str(), pszPath) != 0) {
        return ReportError(ERR_OPEN_FILE, pszPath);
    }
    tempCleanup.Release();
    if (pNewFileLock != nullptr) {
        *pNewFileLock = std::move(newLock);
    }
    SyncDirectory(DirectoryOf(pszPath));
    return 0;  // backupCleanup removes the backup now that the new file is in place
}
