// JobTempDir: a private directory for one job's temporary files (its settings file, the
// spool files of pwgfilter and Ghostscript), removed with everything in it when the object
// goes, also after a cancelled or failed job.
#ifndef NORVANE_APP_JOB_TEMP_DIR_H
#define NORVANE_APP_JOB_TEMP_DIR_H

#include <string>

class JobTempDir {
public:
    JobTempDir() = default;
    JobTempDir(const JobTempDir&) = delete;
    JobTempDir& operator=(const JobTempDir&) = delete;
    ~JobTempDir();

    // Creates a new directory (mode 0700) below parent. 0, or -1 with *error set.
    int Create(const std::string& parent, std::string* error);
    const std::string& Path() const { return path_; }

    // Removes the job directories below parent that an earlier run left (after a crash);
    // returns how many. Only for the start, before any job runs.
    static int RemoveLeftovers(const std::string& parent);

private:
    std::string path_;
};

#endif  // NORVANE_APP_JOB_TEMP_DIR_H
