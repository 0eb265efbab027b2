/*
 * Turns a failed condition into a sanitizer summary and an abort, and prepares the files and
 * directories that the fuzz targets work on. Failures while filling a memory file, writing a file
 * or making a scratch directory go through FUZZ_CHECK and end the process, so callers get no error
 * to handle. Opening a file to read and listing a directory report through their results instead.
 */
#include "harness_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <sanitizer/common_interface_defs.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zqfiletool.h"

void FuzzFail(const char* file, int line, const char* condition, const std::string& detail) {
    const std::string text = std::string("FUZZ CHECK FAILED ") + file + ":" + std::to_string(line) +
                             ": " + condition + "\n  " + detail;
    // Through the sanitizers' report channel, which stays open when the fuzzer is told to
    // close the target's standard error (-close_fd_mask).
    __sanitizer_report_error_summary(text.c_str());
    std::abort();
}

void FuzzNote(const std::string& text) {
    static const bool verbose = std::getenv("ZQ_FUZZ_VERBOSE") != nullptr;
    if (verbose) std::fprintf(stderr, "%s\n", text.c_str());
}

MemoryFile::MemoryFile(std::string_view content) {
    m_fd = memfd_create("zq-fuzz", MFD_CLOEXEC);
    FUZZ_CHECK(m_fd >= 0, "memfd_create");
    size_t done = 0;
    // write may take only part of the bytes, so the loop resumes at done; empty content skips it.
    while (done < content.size()) {
        const ssize_t n = write(m_fd, content.data() + done, content.size() - done);
        FUZZ_CHECK(n > 0, "write to memory file");
        done += static_cast<size_t>(n);
    }
    // Writing left the offset at the end; without the rewind a reader of Fd() would meet end of
    // file at once.
    lseek(m_fd, 0, SEEK_SET);
    m_path = "/proc/self/fd/" + std::to_string(m_fd);
}

MemoryFile::~MemoryFile() {
    if (m_fd >= 0) close(m_fd);
}

std::string MemoryFile::Content() const {
    std::string content;
    FUZZ_CHECK(ReadFileBytes(m_path, &content), "read memory file back");
    return content;
}

namespace {

void MakeDirectory(const std::string& path) {
    // A directory that already exists is accepted. Parents are not created, so callers go from the
    // top down.
    if (mkdir(path.c_str(), 0755) != 0) {
        struct stat st {};
        FUZZ_CHECK(stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode), "mkdir " + path);
    }
}

}  // namespace

ScratchPrinter::ScratchPrinter() {
    name = "fz" + std::to_string(getpid());
    const std::string root = kInstallRoot;
    MakeDirectory(root);
    MakeDirectory(root + name);
    infDir = root + name + "/inf/";
    MakeDirectory(infDir);
    // An abort skips the destructor and a later process can get the same id, so leftovers are
    // cleared here.
    EmptyDirectory(infDir);
}

ScratchPrinter::~ScratchPrinter() {
    EmptyDirectory(infDir);
    // rmdir takes only empty directories, hence the files first, then inf, then its parent; the
    // install root stays.
    rmdir(infDir.c_str());
    rmdir((std::string(kInstallRoot) + name).c_str());
}

void WriteFileBytes(const std::string& path, std::string_view content) {
    FILE* fp = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(fp != nullptr, "open for writing " + path);
    const size_t n = std::fwrite(content.data(), 1, content.size(), fp);
    // fclose comes first so that the stream is closed even after a short write, and because
    // buffered bytes can still fail there.
    FUZZ_CHECK(std::fclose(fp) == 0 && n == content.size(), "write " + path);
}

bool ReadFileBytes(const std::string& path, std::string* content) {
    FILE* fp = std::fopen(path.c_str(), "rb");
    if (fp == nullptr) return false;
    content->clear();
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, fp)) > 0) content->append(chunk, n);
    std::fclose(fp);
    return true;
}

std::vector<std::string> ListDirectory(const std::string& dir) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.c_str()), closedir);
    if (!d) return names;
    while (dirent* e = readdir(d.get())) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void EmptyDirectory(const std::string& dir) {
    // The names are collected before the first unlink, so removal cannot disturb the directory
    // walk.
    for (const std::string& name : ListDirectory(dir)) unlink((dir + "/" + name).c_str());
}

std::string Hex(const unsigned char* data, size_t size, size_t limit) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size && i < limit; ++i) {
        text += kDigits[data[i] >> 4];
        text += kDigits[data[i] & 15];
        text += ' ';
    }
    // With 100 bytes and a limit of 64, 64 pairs are followed by "... (100 bytes)".
    if (size > limit) text += "... (" + std::to_string(size) + " bytes)";
    return text;
}
