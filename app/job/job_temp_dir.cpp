// JobTempDir: one job's private temporary directory.
#include "job/job_temp_dir.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Each job gets a directory of its own with a unique random ending, and the destructor deletes it
// with everything inside. A directory left by a run that ended without destructors is recognised
// at the next start by its name alone, so creation and cleanup must share this prefix.
const char kPrefix[] = "job-";

void RemoveTree(const std::string& path)
{
    // The names are collected first, because deleting entries during readdir can make it miss
    // some. It also leaves just one directory handle open however deep the tree is.
    if (DIR* dir = opendir(path.c_str())) {
        std::vector<std::string> names;
        while (const dirent* entry = readdir(dir))
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
                names.push_back(entry->d_name);
        closedir(dir);
        for (const std::string& name : names) {
            const std::string child = path + "/" + name;
            struct stat st;
            // lstat does not follow symbolic links, so a link to a directory is unlinked and its
            // target stays untouched.
            if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                RemoveTree(child);
            else
                unlink(child.c_str());
        }
    }
    rmdir(path.c_str());
}

}  // namespace

JobTempDir::~JobTempDir()
{
    if (!path_.empty())
        RemoveTree(path_);
}

int JobTempDir::Create(const std::string& parent, std::string* error)
{
    std::string name = parent + "/" + kPrefix + "XXXXXX";
    if (!mkdtemp(name.data())) {
        *error = "cannot create a directory in " + parent + ": " + strerror(errno);
        return -1;
    }
    // Set only after success: with an empty path_ the destructor removes nothing.
    path_ = name;
    return 0;
}

int JobTempDir::RemoveLeftovers(const std::string& parent)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(parent.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (strncmp(entry->d_name, kPrefix, strlen(kPrefix)) == 0)
                names.push_back(entry->d_name);
        closedir(dir);
    }
    int removed = 0;
    for (const std::string& name : names) {
        const std::string path = parent + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            RemoveTree(path);
            ++removed;
        }
    }
    return removed;
}
