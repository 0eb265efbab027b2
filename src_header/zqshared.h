// Small pieces shared by the settings library, the settings tool and the filter, defined
// once: the row sets of the settings table, the owning FILE handle and file descriptor, the
// limit on one read or write call and the white-space test.
#ifndef ZQSHARED_H
#define ZQSHARED_H

#include <cstdint>
#include <cstdio>
#include <memory>

#include <unistd.h>

// ---- Row sets of the settings table -----------------------------------------------------
// By row position: bit i stands for row i of the built-in table.

constexpr unsigned long kValueNameRows = 0x181fefUL;      // set by value name
constexpr unsigned long kNumericRows = 0x7e010UL;         // read, set and written as numbers
constexpr unsigned long kWrittenByNameRows = 0x381fefUL;  // written by value name
constexpr int kMaskedRowCount = 22;                       // rows after 21 are in no set

// True when row nIndex belongs to the row set nMask.
inline bool RowInSet(unsigned long nMask, int nIndex)
{
    return nIndex >= 0 && nIndex < kMaskedRowCount && ((nMask >> nIndex) & 1UL) != 0;
}

// ---- Files ------------------------------------------------------------------------------

struct FileCloser {
    void operator()(FILE* fp) const { std::fclose(fp); }
};
// The one owning handle of a stdio stream: closed when it goes out of scope.
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// The one owning file descriptor (the tool, the driver and the tests): closed when it goes
// out of scope.
struct UniqueFd {
    int fd = -1;
    UniqueFd() = default;
    explicit UniqueFd(int nFd) : fd(nFd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : fd(other.fd) { other.fd = -1; }
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) {
            Reset();
            fd = other.fd;
            other.fd = -1;
        }
        return *this;
    }
    ~UniqueFd() { Reset(); }
    void Reset()
    {
        if (fd >= 0) {
            ::close(fd);
        }
        fd = -1;
    }
    // Closes the descriptor and reports whether the close succeeded.
    bool Close()
    {
        int nFd = fd;
        fd = -1;
        return nFd < 0 || ::close(nFd) == 0;
    }
    // Gives the descriptor away.
    int Release()
    {
        int nFd = fd;
        fd = -1;
        return nFd;
    }
    bool Valid() const { return fd >= 0; }
};

// Most bytes handed to one read() or write() call; larger blocks go in several calls.
constexpr int64_t kMaxIoCall = int64_t{1} << 30;

// ---- Text -------------------------------------------------------------------------------

// The six white-space characters of the C locale: space, \t, \n, \v, \f, \r. Takes a
// character as an unsigned char value or -1 (end of input), which is no white space.
inline bool IsWhitespace(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

#endif  // ZQSHARED_H
