// A scratch directory for one test, removed with everything in it when it goes out of scope.
#ifndef ZQ_TESTS_SUPPORT_TEMP_DIR_H
#define ZQ_TESTS_SUPPORT_TEMP_DIR_H

#include <string>

class TempDir {
public:
    // A fresh directory below $TMPDIR (or /tmp), mode 0755 so that an unprivileged child
    // process can reach it.
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    // Path of a file in the directory.
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    // Writes the bytes to a file in the directory and returns its path.
    std::string Write(const std::string& name, const std::string& content) const;

private:
    std::string m_path;
};

#endif  // ZQ_TESTS_SUPPORT_TEMP_DIR_H
