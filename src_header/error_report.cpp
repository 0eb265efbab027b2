// The shared error lines, the trace points and the debug log file.
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "zqfiletool.h"
#include "zqshared.h"

extern const char kDebugLogPath[] = "/tmp/zq_lprng_debuglog.txt";

int ReportError(int nCode, const char* pszText)
{
    // The caller's text is always an argument of a fixed line, never a format.
    switch (nCode) {
    case ERR_OPEN_FILE:
        if (pszText != nullptr) {
            std::fprintf(stderr, "Error: %s :cannot open file !!\n", pszText);
        } else {
            std::fputs("Error: cannot open file !!\n", stderr);
        }
        break;
    case ERR_INVALID_OPTION:
        if (pszText != nullptr) {
            std::fprintf(stderr, "Error: %s :invalid option !!\n", pszText);
        } else {
            std::fputs("Error: invalid option !!\n", stderr);
        }
        break;
    case ERR_EXCEPTION:
        std::fputs("Error: exception handling !!\n", stderr);
        break;
    case ERR_SECTION_NOT_FOUND:
        std::fputs("Error: section not found !!\n", stderr);
        break;
    case ERR_INVALID_PRINTER_NAME:
        std::fputs("Error: invalid printer name at rc-file !!\n", stderr);
        break;
    case ERR_PAPERINF_FORMAT:
        std::fprintf(stderr, "Error: %s :invalid format found in paperinf !!\n",
                     pszText != nullptr ? pszText : "");
        break;
    case ERR_PAPERINF_NOT_FOUND:
        std::fprintf(stderr, "Error: %s: paper info not found in paperinf !!\n",
                     pszText != nullptr ? pszText : "");
        break;
    case ERR_MODEL_NOT_SUPPORTED:
        std::fprintf(stderr, "Error: %s: this model is not supported !!\n",
                     pszText != nullptr ? pszText : "");
        break;
    case ERR_MEMORY:
        std::fputs("Error: memory allocation failed !!\n", stderr);
        break;
    case ERR_PRINT_PHASE:
        std::fputs("Error: error occurred at print phase !!\n", stderr);
        break;
    case ERR_PROHIBITED:
        if (pszText != nullptr) {
            std::fprintf(stderr, "Error: %s :prohibited item is selected !!\n", pszText);
        } else {
            std::fputs("Error: prohibited item is selected !!\n", stderr);
        }
        break;
    case ERR_OUT_OF_RANGE:
        if (pszText != nullptr) {
            std::fprintf(stderr, "Error: %s :out of setting range !!\n", pszText);
        } else {
            std::fputs("Error: out of setting range !!\n", stderr);
        }
        break;
    default:
        // 0, negative codes and the silent codes 13 and up print nothing.
        break;
    }
    return nCode;
}

int DebugTrace(const char* /*pszFormat*/, ...)
{
    return 0;
}

namespace {

// pszWhat is "open" or "write".
[[noreturn]] void LogFailure(const char* pszWhat)
{
    std::printf("\n!!! log file %s error.!!! [%s]\n", pszWhat, kDebugLogPath);
    std::exit(1);
}

// Opens the log for appending and reading, creating it when missing. A symbolic link in
// place of the file is refused rather than followed.
FilePtr OpenDebugLog()
{
    int fd = ::open(kDebugLogPath, O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        return nullptr;
    }
    FILE* fp = ::fdopen(fd, "a+");
    if (fp == nullptr) {
        ::close(fd);
        return nullptr;
    }
    return FilePtr(fp);
}

}  // namespace

int DebugLog(const char* pszFormat, ...)
{
    // Opened on first use and kept until the process ends.
    static FilePtr s_Log;
    if (!s_Log) {
        s_Log = OpenDebugLog();
        if (!s_Log) {
            LogFailure("open");
        }
    }
    va_list args;
    va_start(args, pszFormat);
    int nCount = std::vfprintf(s_Log.get(), pszFormat, args);
    va_end(args);
    // A text that cannot reach the disk is a failed write as well.
    if (nCount < 0 || std::fflush(s_Log.get()) != 0) {
        LogFailure("write");
    }
    return nCount;
}
