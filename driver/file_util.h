// Small file helpers of the driver: an owned descriptor, whole writes, the temporary directory.
#ifndef ZQDRIVER_FILE_UTIL_H
#define ZQDRIVER_FILE_UTIL_H

#include <cstddef>
#include <string>

#include "zqshared.h"

namespace zqdriver {

// The driver's owned descriptor is the one of the settings library's shared pieces.
using OwnedFd = UniqueFd;

// Writes all bytes (repeating short and interrupted writes). False on a failure.
bool WriteAll(int fd, const void* data, size_t size);

// The directory for temporary files: the requested one, else $TMPDIR, else /tmp.
std::string TempDirectory(const std::string& requested = "");

// Creates a new private file (mode 0600, close-on-exec) named dir/<prefix>XXXXXX; the
// descriptor, with its name in *path, or -1 with *error set.
int CreateTempFile(const std::string& dir, const char* prefix, std::string* path,
                   std::string* error);

}  // namespace zqdriver

#endif  // ZQDRIVER_FILE_UTIL_H
