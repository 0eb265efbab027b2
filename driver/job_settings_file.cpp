// The per-job settings file: written once, private to the job, removed with its owner.
#include "job_settings_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zqdriver {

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
    std::string directory = dir;
    if (directory.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        directory = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    }
    std::string pattern = directory + "/zqjob-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot create the job's settings file in " + directory + ": " + std::strerror(errno);
        return -1;
    }
    path_ = name.data();
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    const bool closed = ::close(fd) == 0;
    if (done != text.size() || !closed) {
        *error = "cannot write the job's settings file " + path_;
        Remove();
        return -1;
    }
    return 0;
}

}  // namespace zqdriver
