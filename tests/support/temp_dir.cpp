/*
 * Creates a uniquely named directory for a test and deletes it on destruction; an empty m_path
 * marks a failed creation, which the destructor then leaves alone.
 */
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "file_text.h"

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/zq_test_XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed for " << pattern;
        return;
    }
    m_path = buffer.data();
    ::chmod(m_path.c_str(), 0755);
}

TempDir::~TempDir()
{
    if (!m_path.empty()) {
        // A test may have taken rights away; give them back so that everything goes.
        std::error_code error;
        ::chmod(m_path.c_str(), 0755);
        // With the error code passed, a failed removal does not throw out of the destructor.
        std::filesystem::remove_all(m_path, error);
    }
}

std::string TempDir::Write(const std::string& name, const std::string& content) const
{
    std::string path = File(name);
    EXPECT_TRUE(WriteFileText(path, content)) << "cannot write " << path;
    return path;
}
