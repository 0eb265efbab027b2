// zqprintconf: the settings tool of one printer model, installed as zqprintconf_<model>.
//
//   entry.cpp          PrintconfMain: model name, function list, settings path, dispatch
//   function_list.cpp  ReadFunctionList: allowed values and numeric ranges of the model
//   usage.cpp          PrintUsage: the listing of every switch and value
//   apply.cpp          ApplyCommandParameters: checked switch/value pairs
//   settings_lock.cpp  LockSettingsFile, LockFile: one writer at a time per settings file
//   rewrite.cpp        FormatSettingsFile, RewriteSettingsFile, DirectoryOf: backup and
//                      atomic replace; g_RewriteCalls, the system calls it makes
//   main.cpp           main: calls PrintconfMain
//
// Shared with the library (zqfiletool.h, zqshared.h): the settings table, the row sets
// kValueNameRows, kNumericRows and kWrittenByNameRows, FilePtr.
//
// Every operation works on the process-wide table g_RcInfo and returns an int status.
#ifndef PRINTCONF_H
#define PRINTCONF_H

#include <unistd.h>

#include <cstdio>
#include <string>

#include "zqfiletool.h"
#include "zqshared.h"

// ---- Names and records of every file ------------------------------------------------------

// The program name carries the model after this marker: zqprintconf_<model>.
inline constexpr char kProgramMarker[] = "zqprintconf_";
// The switch that names the settings file instead of the model's default one.
inline constexpr char kRcFileSwitch[] = "-rcfile";
// File names below <root>/<model>/inf/ ("%s" is the model name).
inline constexpr char kFunctionListName[] = "zq%sfunc";
inline constexpr char kSettingsFileName[] = "zq%src";
// Buffer of a path: kMaxPathLength characters and the terminator.
constexpr int kPathBufferSize = kMaxPathLength + 1;

// Error text of a refused pair, "<switch> <value>": at most 1024 characters.
constexpr int kErrorTextSize = 1025;

// UniqueFd, the owning file descriptor: zqshared.h.

// ---- entry.cpp ----------------------------------------------------------------------------

// Entry of the tool: returns the exit status (0 or an error code).
int PrintconfMain(int argc, char** argv);

// Takes the model name out of the program name: 0 and the name, or -1 without the marker.
int ModelNameFromProgram(const char* pszProgram, std::string& model);

// 0 for a usable model name; otherwise ERR_INVALID_OPTION after the message. A usable name
// fits the name fields, is one directory name and holds no blank or control character (the
// settings file's header loses blanks when it is read). The empty name is usable: its paths
// stay below the root and name no model.
int CheckModelName(const std::string& model);

// ---- function_list.cpp --------------------------------------------------------------------

// Reads the function list to its end into the table's allowed flags and numeric ranges.
// Lines that do not fit are ignored; it never fails.
void ReadFunctionList(FILE* fp, RcInfo* pRcInfo);

// One line of the function list (blanks already removed). bSectionOpen tracks whether a
// [SelectionItem] section is open; the line is changed in place.
void ApplyFunctionListLine(char* pszLine, bool& bSectionOpen, RcInfo* pRcInfo);

// ---- usage.cpp ----------------------------------------------------------------------------

// Writes the usage listing to fp and flushes it; pszProgram is argument 0 as invoked.
// Returns 0, or ERR_OPEN_FILE after a message on standard error when the listing could not
// be written whole (a full or closed standard output).
int PrintUsage(FILE* fp, const char* pszProgram, const RcInfo* pRcInfo);

// ---- apply.cpp ----------------------------------------------------------------------------

// Applies the switch/value pairs of argv[1..argc-1]; 0, or 2, 11 or 12 after the message.
int ApplyCommandParameters(int argc, char** argv, RcInfo* pRcInfo);

// ---- settings_lock.cpp --------------------------------------------------------------------

// Takes an exclusive lock on the settings file itself, waiting for another run of the tool
// to end, and starting over when the path names another file once the lock is held.
// Returns 0 with the lock held in lock (until it is closed); otherwise nothing is locked:
// 1 when the file cannot be opened (the reader reports the file), 2 when its file system
// offers no locks.
int LockSettingsFile(const char* pszSettingsPath, UniqueFd& lock);

// Waits for an exclusive lock on the open file fd: 0, or -1 with errno.
int LockFile(int fd);

// ---- rewrite.cpp --------------------------------------------------------------------------

// The settings file's text for the table: header and one line per written row. Returns 0,
// or -1 when a written row has no selection (nothing is to be written then).
int FormatSettingsFile(const RcInfo* pRcInfo, std::string& text);

// Replaces the settings file with the table's text, keeping "<path>.old" while it works.
// Returns 0, or ERR_OPEN_FILE after the message; on failure the old file stays in place.
// With pNewFileLock the new file is locked before it takes the path, and the lock is handed
// over there (held until closed); where the file system offers no locks, none is.
int RewriteSettingsFile(const char* pszPath, const RcInfo* pRcInfo,
                        UniqueFd* pNewFileLock = nullptr);

// The directory that holds pszPath ("." for a bare file name).
std::string DirectoryOf(const char* pszPath);

// The system calls of the rewrite that decide what is on the disk when. They hold the real
// calls; a test may swap them to record the order or to make one fail.
struct RewriteCalls {
    ssize_t (*pfnWrite)(int fd, const void* pData, size_t nSize);
    int (*pfnFsync)(int fd);
    int (*pfnLink)(const char* pszFrom, const char* pszTo);
    int (*pfnUnlink)(const char* pszPath);
    int (*pfnRename)(const char* pszFrom, const char* pszTo);
};
extern RewriteCalls g_RewriteCalls;

#endif  // PRINTCONF_H
