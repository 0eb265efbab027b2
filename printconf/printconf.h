// zqprintconf: the settings tool of one printer model, installed as zqprintconf_<model>.
//
//   entry.cpp          PrintconfMain: model name, function list, settings path, dispatch
//   function_list.cpp  ReadFunctionList: allowed values and numeric ranges of the model
//   usage.cpp          PrintUsage: the listing of every switch and value
//   apply.cpp          ApplyCommandParameters: checked switch/value pairs
//   settings_lock.cpp  LockSettingsDirectory: one writer at a time per settings directory
//   rewrite.cpp        FormatSettingsFile, RewriteSettingsFile: backup and atomic replace
//
// Every operation works on the process-wide table g_RcInfo and returns an int status.
#ifndef PRINTCONF_H
#define PRINTCONF_H

#include <unistd.h>

#include <cstdio>
#include <string>

#include "zqfiletool.h"

// The program name carries the model after this marker: zqprintconf_<model>.
inline constexpr char kProgramMarker[] = "zqprintconf_";
// The switch that names the settings file instead of the model's default one.
inline constexpr char kRcFileSwitch[] = "-rcfile";
// File names below <root>/<model>/inf/ ("%s" is the model name).
inline constexpr char kFunctionListName[] = "zq%sfunc";
inline constexpr char kSettingsFileName[] = "zq%src";
// Buffer of a path: kMaxPathLength characters and the terminator.
constexpr int kPathBufferSize = kMaxPathLength + 1;

// Row sets by row position (bit i is row i of the built-in table).
constexpr unsigned long kValueNameRows = 0x181fefUL;   // set by value name
constexpr unsigned long kNumericRows = 0x7e010UL;      // set and written as numbers
constexpr unsigned long kWrittenByNameRows = 0x381fefUL;  // written by value name
constexpr int kMaskedRowCount = 22;                     // rows after 21 are never touched

// True when row nIndex belongs to the row set nMask.
inline bool RowInSet(unsigned long nMask, int nIndex)
{
    return nIndex >= 0 && nIndex < kMaskedRowCount && ((nMask >> nIndex) & 1UL) != 0;
}

// Error text of a refused pair, "<switch> <value>": at most 1024 characters.
constexpr int kErrorTextSize = 1025;

// Owns one file descriptor; closes it when it goes out of scope.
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
    bool Valid() const { return fd >= 0; }
};

// Entry of the tool: returns the exit status (0 or an error code).
int PrintconfMain(int argc, char** argv);

// Takes the model name out of the program name: 0 and the name, or -1 without the marker.
int ModelNameFromProgram(const char* pszProgram, std::string& model);

// Reads the function list to its end into the table's allowed flags and numeric ranges.
// Lines that do not fit are ignored; it never fails.
void ReadFunctionList(FILE* fp, RcInfo* pRcInfo);

// One line of the function list (blanks already removed). bSectionOpen tracks whether a
// [SelectionItem] section is open; the line is changed in place.
void ApplyFunctionListLine(char* pszLine, bool& bSectionOpen, RcInfo* pRcInfo);

// Writes the usage listing to fp; pszProgram is argument 0 as invoked.
void PrintUsage(FILE* fp, const char* pszProgram, const RcInfo* pRcInfo);

// Applies the switch/value pairs of argv[1..argc-1]; 0, or 2, 11 or 12 after the message.
int ApplyCommandParameters(int argc, char** argv, RcInfo* pRcInfo);

// The settings file's text for the table: header and one line per written row. Returns 0,
// or -1 when a written row has no selection (nothing is to be written then).
int FormatSettingsFile(const RcInfo* pRcInfo, std::string& text);

// Replaces the settings file with the table's text, keeping "<path>.old" while it works.
// Returns 0, or ERR_OPEN_FILE after the message; on failure the old file stays in place.
int RewriteSettingsFile(const char* pszPath, const RcInfo* pRcInfo);

// The directory that holds pszPath ("." for a bare file name).
std::string DirectoryOf(const char* pszPath);

// Takes an exclusive lock on the directory of the settings file, waiting for another run of
// the tool to finish. Returns the locked descriptor (held until closed), or an invalid one
// when the directory cannot be opened.
UniqueFd LockSettingsDirectory(const char* pszSettingsPath);

#endif  // PRINTCONF_H
