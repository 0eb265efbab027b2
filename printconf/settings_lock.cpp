// One rewrite at a time: a run of the tool that will rewrite a settings file locks the file
// itself before it reads it and keeps the lock until it ends, so that two runs at the same
// moment apply their changes one after the other and neither is lost.
//
// The rewrite replaces the file by renaming a new one over its path, so a lock on the old
// file is a lock on a file that is no longer there: a run that waited for it finds the path
// naming another file once it has the lock, and starts over on that file. The rewrite locks
// the new file before the rename (RewriteSettingsFile hands that lock to its caller), so a
// run that opens the new file waits until the writer has ended.
//
// The lock needs nothing but read permission on the settings file, which the reader needs
// anyway, and it makes no file of its own.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

#include "printconf.h"

namespace {

// True when the path names the file open at fd (both on the same device and inode).
bool PathNamesFile(const char* pszPath, int fd)
{
    struct stat open {};
    struct stat named {};
    if (::fstat(fd, &open) != 0 || ::stat(pszPath, &named) != 0) {
        return false;
    }
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

}  // namespace

int LockFile(int fd)
{
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return 0;
}

int LockSettingsFile(const char* pszSettingsPath, UniqueFd& lock)
{
    for (;;) {
        // O_NONBLOCK only keeps the open of a FIFO from waiting for a writer.
        lock = UniqueFd(::open(pszSettingsPath, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!lock.Valid()) {
            return 1;
        }
        if (LockFile(lock.fd) != 0) {
            lock.Reset();
            return -1;
        }
        if (PathNamesFile(pszSettingsPath, lock.fd)) {
            return 0;
        }
        // Another run replaced the file while this one waited: lock the file there now.
    }
}
