// The per-job settings file: written once, private to the job, removed with its owner.
#include "job_settings_file.h"

#include <unistd.h>

#include "file_util.h"

namespace zqdriver {

// Holds at most one temporary file per object, with path_ as the mark of ownership: while it is
// non-empty there is a file to unlink, so rewriting, a failed write and destruction all go through
// Remove.
JobSettingsFile::~JobSettingsFile()
{
    Remove();
}

void JobSettingsFile::Remove()
{
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
}

int JobSettingsFile::Write(const SettingsTable& table, const std::string& model,
                           const std::string& dir, std::string* error)
{
    Remove();
    std::string text;
    if (!table.Format(model, &text)) {
        *error = "a setting of the job has no value";
        return -1;
    }
    const int fd = CreateTempFile(TempDirectory(dir), "zqjob-", &path_, error);
    if (fd < 0) return -1;
    const bool written = WriteAll(fd, text.data(), text.size());
    // The descriptor is closed even after a failed write, and a failing close counts as well,
    // because some file systems report a write error only then.
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        *error = "cannot write the job's settings file " + path_;
        Remove();
        return -1;
    }
    return 0;
}

}  // namespace zqdriver
