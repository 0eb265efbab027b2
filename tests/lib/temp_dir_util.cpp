/*
 * Creates a uniquely named directory under TMPDIR, or /tmp when that is unset or empty, and
 * deletes the whole tree in the destructor. If creation fails, the path stays empty and the
 * destructor removes nothing.
 */
#include "temp_dir_util.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/zqlib_test_XXXXXX";
    // mkdtemp overwrites the six X characters in place, so it needs a writable copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed for " << pattern;
        return;
    }
    m_path = buffer.data();
}

TempDir::~TempDir()
{
    if (!m_path.empty()) {
        // With an error_code, remove_all reports a failed removal without throwing out of the
        // destructor.
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
}

std::string TempDir::Write(const std::string& name, const std::string& content) const
{
    std::string path = File(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    EXPECT_TRUE(out.good()) << "cannot write " << path;
    return path;
}

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
