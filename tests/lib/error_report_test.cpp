// Error lines on standard error, silent trace points and the debug log file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "file_text.h"
#include "temp_dir.h"
#include "zqfiletool.h"

namespace {

struct ErrorCase {
    int nCode;
    const char* pszText;
    const char* pszExpected;
};

const ErrorCase kErrorCases[] = {
    {ERR_OPEN_FILE, "/a b/zqrc", "Error: /a b/zqrc :cannot open file !!\n"},
    {ERR_OPEN_FILE, nullptr, "Error: cannot open file !!\n"},
    {ERR_INVALID_OPTION, "-md Foo", "Error: -md Foo :invalid option !!\n"},
    {ERR_INVALID_OPTION, nullptr, "Error: invalid option !!\n"},
    {ERR_EXCEPTION, "ignored", "Error: exception handling !!\n"},
    {ERR_EXCEPTION, nullptr, "Error: exception handling !!\n"},
    {ERR_SECTION_NOT_FOUND, "ignored", "Error: section not found !!\n"},
    {ERR_INVALID_PRINTER_NAME, "ignored", "Error: invalid printer name at rc-file !!\n"},
    {ERR_INVALID_PRINTER_NAME, nullptr, "Error: invalid printer name at rc-file !!\n"},
    {ERR_PAPERINF_FORMAT, "A4", "Error: A4 :invalid format found in paperinf !!\n"},
    {ERR_PAPERINF_NOT_FOUND, "A4", "Error: A4: paper info not found in paperinf !!\n"},
    {ERR_MODEL_NOT_SUPPORTED, "ZQ100", "Error: ZQ100: this model is not supported !!\n"},
    {ERR_MEMORY, "ignored", "Error: memory allocation failed !!\n"},
    {ERR_PRINT_PHASE, "ignored", "Error: error occurred at print phase !!\n"},
    {ERR_PROHIBITED, "-pt A4", "Error: -pt A4 :prohibited item is selected !!\n"},
    {ERR_PROHIBITED, nullptr, "Error: prohibited item is selected !!\n"},
    {ERR_OUT_OF_RANGE, "-copies 0", "Error: -copies 0 :out of setting range !!\n"},
    {ERR_OUT_OF_RANGE, nullptr, "Error: out of setting range !!\n"},
    // The caller's text is never a format.
    {ERR_OPEN_FILE, "%d%s%n%%", "Error: %d%s%n%% :cannot open file !!\n"},
    {ERR_PROHIBITED, "%s %x", "Error: %s %x :prohibited item is selected !!\n"},
    // Codes without a line.
    {0, "text", ""},
    {-1, "text", ""},
    {-3, nullptr, ""},
    {ERR_IMAGINGAREA_FORMAT, "text", ""},
    {ERR_PAPERDIMENSION_FORMAT, "text", ""},
    {15, nullptr, ""},
    {1000, "text", ""},
};

TEST(ReportErrorTest, PrintsTheLineOfEachCodeAndReturnsTheCode)
{
    for (const ErrorCase& c : kErrorCases) {
        SCOPED_TRACE(testing::Message() << "code " << c.nCode << " text "
                                        << (c.pszText ? c.pszText : "(none)"));
        testing::internal::CaptureStderr();
        int nResult = ReportError(c.nCode, c.pszText);
        std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(nResult, c.nCode);
        EXPECT_EQ(printed, c.pszExpected);
    }
}

TEST(DebugTraceTest, ReturnsZeroAndPrintsNothing)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int nFirst = DebugTrace("ID(%d) index(%d)\n", 3, -1);
    int nSecond = DebugTrace("The constraint is already Added: %s\n", "X={1}");
    int nThird = DebugTrace("ERROR: Insufficient buffer size.\n");
    std::fflush(stdout);
    std::string err = testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(nFirst, 0);
    EXPECT_EQ(nSecond, 0);
    EXPECT_EQ(nThird, 0);
    EXPECT_EQ(err, "");
    EXPECT_EQ(out, "");
}

bool IsSymlink(const char* path)
{
    struct stat st{};
    return ::lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

// The log path is fixed and shared with anything else on the machine, so everything that
// touches it lives in this one test, which leaves the path as it found it. The calls run in
// forked children; this process never opens the log, so each child opens it on its first call.
TEST(DebugLogTest, AppendsToTheFixedFileAndRefusesASymbolicLink)
{
    TempDir dir;
    struct stat st{};
    bool bExisted = ::lstat(kDebugLogPath, &st) == 0;

    if (!bExisted) {
        // A symbolic link in place of the log is not followed: the call ends the process
        // with status 1 and the link's target is never created.
        std::string target = dir.File("target.txt");
        if (::symlink(target.c_str(), kDebugLogPath) != 0) {
            GTEST_SKIP() << kDebugLogPath << " appeared meanwhile (errno " << errno << ")";
        }
        EXPECT_EXIT(
            {
                ::dup2(2, 1);  // the failure line goes to standard output
                DebugLog("never written\n");
            },
            testing::ExitedWithCode(1),
            "\n!!! log file open error\\.!!! \\[/tmp/zq_lprng_debuglog\\.txt\\]\n");
        EXPECT_NE(::access(target.c_str(), F_OK), 0);
        char linked[4096] = {};
        ssize_t n = ::readlink(kDebugLogPath, linked, sizeof linked - 1);
        if (IsSymlink(kDebugLogPath) && n >= 0 && target == linked) {
            ::unlink(kDebugLogPath);
        }
        // An existing file is appended to, never truncated: start one with a first line.
        int fd = ::open(kDebugLogPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        if (fd < 0) {
            GTEST_SKIP() << kDebugLogPath << " appeared meanwhile (errno " << errno << ")";
        }
        ASSERT_EQ(::write(fd, "old\n", 4), 4);
        ::close(fd);
    } else if (!S_ISREG(st.st_mode) || st.st_uid != ::getuid() ||
               ::access(kDebugLogPath, W_OK) != 0) {
        GTEST_SKIP() << kDebugLogPath << " exists and is not a file of this user";
    }

    std::string before = ReadFileText(kDebugLogPath);
    EXPECT_EXIT(
        {
            int nFirst = DebugLog("first %d %s\n", 12, "x");
            // Flushed before the call returns: another reader sees the line already.
            bool bFlushed = ReadFileText(kDebugLogPath) == before + "first 12 x\n";
            int nSecond = DebugLog("%s", "second");
            std::_Exit(nFirst == 11 && nSecond == 6 && bFlushed ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
    std::string after = ReadFileText(kDebugLogPath);
    EXPECT_EQ(after, before + "first 12 x\nsecond");

    // Put the path back as it was.
    if (!bExisted) {
        ::unlink(kDebugLogPath);
    } else {
        ASSERT_EQ(::truncate(kDebugLogPath, static_cast<off_t>(before.size())), 0);
    }
}

}  // namespace
