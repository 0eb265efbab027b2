// A scratch directory for one test, removed with everything in it when the test ends.
#ifndef ZQ_TESTS_LIB_TEMP_DIR_UTIL_H
#define ZQ_TESTS_LIB_TEMP_DIR_UTIL_H

#include <string>

class TempDir {
public:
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

// Whole content of a file, or an empty text when it cannot be read.
std::string ReadWholeFile(const std::string& path);

#endif  // ZQ_TESTS_LIB_TEMP_DIR_UTIL_H
