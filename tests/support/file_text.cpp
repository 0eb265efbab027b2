/*
 * Reads and writes whole files in binary mode, so that bytes pass unchanged, and answers simple
 * questions about paths; the functions share no state.
 */
#include "file_text.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

std::string ReadFileText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return "<missing>";
    }
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool WriteFileText(const std::string& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    // Closing flushes the buffer, so a late write error, such as a full disk, still shows in
    // good().
    file << text;
    file.close();
    return file.good();
}

bool FileExists(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> ListDirectory(const std::string& dir)
{
    std::vector<std::string> names;
    std::error_code error;
    // A directory that cannot be opened yields the end iterator, and so an empty list.
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}
