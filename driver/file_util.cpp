// Small file helpers of the driver.
#include "file_util.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zqdriver {

// Writes buffers in full and creates uniquely named temporary files, whose open descriptor passes
// to the caller.
bool WriteAll(int fd, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 counts as failure too, since repeating it could loop forever.
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::string TempDirectory(const std::string& requested)
{
    if (!requested.empty()) return requested;
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, otherwise names would start at "/".
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

int CreateTempFile(const std::string& dir, const char* prefix, std::string* path,
                   std::string* error)
{
    const std::string pattern = dir + "/" + prefix + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkostemp replaces the six X's in place, so it needs a writable, NUL-terminated copy. *path
    // is set only on success.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot create a temporary file in " + dir + ": " + std::strerror(errno);
        return -1;
    }
    *path = name.data();
    return fd;
}

}  // namespace zqdriver
