// JobSettingsFile: the per-job settings file that pwgfilter reads with -rc, written into a
// private temporary file that is removed when the object goes away (every exit path).
#ifndef ZQDRIVER_JOB_SETTINGS_FILE_H
#define ZQDRIVER_JOB_SETTINGS_FILE_H

#include <string>

#include "settings_table.h"

namespace zqdriver {

class JobSettingsFile {
public:
    JobSettingsFile() = default;
    JobSettingsFile(const JobSettingsFile&) = delete;
    JobSettingsFile& operator=(const JobSettingsFile&) = delete;
    ~JobSettingsFile();

    // Writes the table with the model name as section into a new file (mode 0600) in
    // directory dir ("" means $TMPDIR, else /tmp). Returns 0, or -1 with *error set.
    int Write(const SettingsTable& table, const std::string& model, const std::string& dir,
              std::string* error);
    const std::string& Path() const { return path_; }
    // Removes the file now.
    void Remove();

private:
    std::string path_;
};

}  // namespace zqdriver

#endif  // ZQDRIVER_JOB_SETTINGS_FILE_H
