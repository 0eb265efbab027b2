// One rewrite at a time: a run of the tool that will rewrite a settings file locks the
// file's directory before it reads the file and keeps the lock until it ends, so that two
// runs at the same moment apply their changes one after the other and neither is lost. The
// directory is locked rather than the file because the rewrite replaces the file.
#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "printconf.h"

UniqueFd LockSettingsDirectory(const char* pszSettingsPath)
{
    std::string directory = DirectoryOf(pszSettingsPath);
    UniqueFd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.Valid()) {
        return dir;
    }
    while (::flock(dir.fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            int nError = errno;
            dir.Reset();
            errno = nError;
            break;
        }
    }
    return dir;
}
