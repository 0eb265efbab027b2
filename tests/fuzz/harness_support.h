// Shared pieces of the fuzz targets: a check that ends the run with a message (libFuzzer
// then keeps the input), inputs held in anonymous memory files, and a scratch printer
// directory below the fuzz build's install root.
#ifndef ZQ_TESTS_FUZZ_SUPPORT_H
#define ZQ_TESTS_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Prints where and what failed, then aborts: the fuzzer reports a crash and writes the input.
[[noreturn]] void FuzzFail(const char* file, int line, const char* condition, const std::string& detail);
#define FUZZ_CHECK(condition, detail) \
    ((condition) ? (void)0 : FuzzFail(__FILE__, __LINE__, #condition, (detail)))

// With ZQ_FUZZ_VERBOSE set in the environment, prints a line saying what an input did (run a
// target on single inputs with it to see what a corpus holds); otherwise does nothing.
void FuzzNote(const std::string& text);

// An anonymous file in memory holding the given bytes, open for reading at its start. Path()
// names it for the readers that take a path ("/proc/self/fd/<fd>"); nothing is left on disk.
class MemoryFile {
public:
    explicit MemoryFile(std::string_view content);
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    int Fd() const { return m_fd; }
    const char* Path() const { return m_path.c_str(); }
    // Everything in the file now (for files that the code under test wrote).
    std::string Content() const;

private:
    int m_fd = -1;
    std::string m_path;
};

// A printer (or model) directory <install root>/<name>/inf/ for one input: made empty when
// the object is created, removed with its files when it goes out of scope (the fuzzer ends
// without running exit handlers, so nothing is kept between inputs). The name is short and
// unique to the process.
class ScratchPrinter {
public:
    ScratchPrinter();
    ~ScratchPrinter();
    ScratchPrinter(const ScratchPrinter&) = delete;
    ScratchPrinter& operator=(const ScratchPrinter&) = delete;
    std::string name;
    std::string infDir;  // ends with "/"
};

// Writes a whole file (replacing it); aborts the run when that fails.
void WriteFileBytes(const std::string& path, std::string_view content);
// Whole content of a file; false when it cannot be opened.
bool ReadFileBytes(const std::string& path, std::string* content);
// Names in a directory, sorted, without "." and "..".
std::vector<std::string> ListDirectory(const std::string& dir);
// Removes every file in the directory (not the directory itself).
void EmptyDirectory(const std::string& dir);

// Bytes as hexadecimal text for failure messages, at most `limit` bytes shown.
std::string Hex(const unsigned char* data, size_t size, size_t limit = 64);

#endif  // ZQ_TESTS_FUZZ_SUPPORT_H
