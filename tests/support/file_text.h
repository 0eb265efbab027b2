// Whole files as text, and what a directory holds.
#ifndef ZQ_TESTS_SUPPORT_FILE_TEXT_H
#define ZQ_TESTS_SUPPORT_FILE_TEXT_H

#include <string>
#include <vector>

// The whole content of a file, or "<missing>" when it cannot be read.
std::string ReadFileText(const std::string& path);

// Writes the bytes as the whole file (created or truncated); false when that failed.
bool WriteFileText(const std::string& path, const std::string& text);

// True when the path names anything, a dangling symbolic link included.
bool FileExists(const std::string& path);

// Names in a directory, sorted, without "." and "..".
std::vector<std::string> ListDirectory(const std::string& dir);

#endif  // ZQ_TESTS_SUPPORT_FILE_TEXT_H
