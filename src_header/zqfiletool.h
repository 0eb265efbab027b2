// zqfiletool: the settings library shared by pwgfilter and zqprintconf. One section below
// per source file:
//
//   error_report.cpp     error codes, ReportError, DebugTrace, DebugLog
//   paths.cpp            FormPrinterPath, IsSafeDirectoryName (kInstallRoot: install_root.cpp,
//                        compiled once per install root, see the root CMakeLists.txt)
//   settings_table.cpp   the records, the built-in table of 22 options and its lookups
//   settings_reader.cpp  ReadLine, RemoveBlanks, ReadSettingsFile and the unchecked setters
//   value_checks.cpp     checked setters, GetParamItemValue and the constraint list
//
//   zqshared.h           row sets, FilePtr, kMaxIoCall, IsWhitespace: header only, included
//                        by the files that use them
//   always_assert.h      ZQ_ALWAYS_ASSERT, the check that stays in release builds
//
// Plain records, one process-wide table, int statuses, no exceptions.
#ifndef ZQFILETOOL_H
#define ZQFILETOOL_H

#include <cstddef>
#include <cstdio>
#include <memory>

// ---- error_report.cpp: error codes and diagnostics ---------------------------------------

enum {
    ERR_OPEN_FILE = 1,
    ERR_INVALID_OPTION = 2,
    ERR_EXCEPTION = 3,
    ERR_SECTION_NOT_FOUND = 4,
    ERR_INVALID_PRINTER_NAME = 5,
    ERR_PAPERINF_FORMAT = 6,
    ERR_PAPERINF_NOT_FOUND = 7,
    ERR_MODEL_NOT_SUPPORTED = 8,
    ERR_MEMORY = 9,
    ERR_PRINT_PHASE = 10,
    ERR_PROHIBITED = 11,
    ERR_OUT_OF_RANGE = 12,
    ERR_IMAGINGAREA_FORMAT = 13,     // silent: ReportError prints nothing
    ERR_PAPERDIMENSION_FORMAT = 14,  // silent: ReportError prints nothing
};

// Prints the code's fixed line on standard error (pszText inserted verbatim, never used as a
// format) and returns nCode. Codes outside 1..12 print nothing.
int ReportError(int nCode, const char* pszText);

// A trace point: looks at nothing, prints nothing, returns 0.
int DebugTrace(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));

// Appends the formatted text to the debug log file and flushes it; returns the count written.
// Ends the process with status 1 when the log cannot be opened or written.
int DebugLog(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));

// The fixed path of the debug log.
extern const char kDebugLogPath[];

// ---- paths.cpp, install_root.cpp: printer paths -----------------------------------------

// The compile-time install root of the running program, ending in "/"; defined by the
// install_root object that the program links. Every printer path starts with it.
extern const char kInstallRoot[];

// Longest path the programs form (characters, without the terminating zero).
constexpr int kMaxPathLength = 1024;

// Forms kInstallRoot + "<name>/inf/" + pszFileName into pszBuf; a "%s" in pszFileName is
// replaced by the name ("zq%src" gives "zq<name>rc"). Returns 0, or -1 when the result does
// not fit nSize bytes (pszBuf then holds an empty text).
int FormPrinterPath(char* pszBuf, size_t nSize, const char* pszName, const char* pszFileName);

// True when pszName can be one directory name: not empty, no "/", not "." or "..".
bool IsSafeDirectoryName(const char* pszName);

// ---- settings_table.cpp: the table and its lookups --------------------------------------

constexpr int kNameSize = 32;          // printer and model names: 31 characters and a zero
constexpr int kLineSize = 1024;        // lines of the settings file and function list
constexpr int kValueBufferSize = 1025; // value part of a key=value line
constexpr int kMaxValues = 50;         // list values per row
constexpr int kParamCount = 22;        // rows of the built-in table
constexpr int kConstraintCapacity = 64;

enum ParamKind { List = 0, Numeric = 1, FixedList = 2, Other = 3 };

struct ParamItem {
    const char* pszName;                   // key in the settings file and function list
    const char* pszOption;                 // switch of the settings tool, or nullptr
    short nValueCount;                     // list values; 0 for a numeric row
    const char* const* ppszDescriptions;   // shown in the usage listing
    const char* const* ppszValues;         // value names, stored in the settings file
    const short* pnPjpValues;              // printer codes
    short nAllowed[kMaxValues];            // 1 when value i is allowed for the model
    short nMax;
    short nMin;
    short nValue;                          // current value of a numeric row
    short nIndex;                          // selected value; -1 for a numeric row or none
};

struct RcInfo {
    char szModelName[kNameSize];
    char szPrinterName[kNameSize];
    int nParamCount;
    ParamItem* pItems;
    short nConstraintBase;
    short nConstraintCount;
    const char** ppszConstraints;          // kConstraintCapacity entries
    // Owners of the strings added by AddConstraint, index for index with ppszConstraints.
    std::unique_ptr<char[]>* pOwnedConstraints;
};

// The program's own process-wide table, filled with the built-in data at start-up.
extern RcInfo g_RcInfo;

// Puts g_RcInfo back to the built-in data (rows, selections, flags, ranges, constraints).
// Used by tests; the programs never need it.
void ResetSettingsTable();

// Row kind from the fixed kind list; Other for an index outside 0..21 or nParamCount.
ParamKind GetParamType(int nIndex, const RcInfo* pRcInfo);

// Printer code of the row's selected value. Asserts on a row without a selection.
short GetPjpInnerValue(int nIndex, const RcInfo* pRcInfo);

// Selected value name of the first row whose key equals pszKey, or nullptr. A numeric row
// or a row without a selection gives nullptr.
const char* GetParamValueByKey(const char* pszKey, const RcInfo* pRcInfo);

// Index of the first row of g_RcInfo whose switch equals pszOption, or -1.
int FindParamByOption(const char* pszOption);

// Splits "key=value" at the first "=": copies the value (cut to nValueSize - 1 characters)
// into pszValue and returns the row of g_RcInfo whose key matches, -1 when none does, -2
// when the line holds no "=" (pszValue is then untouched).
int SplitKeyValue(const char* pszLine, char* pszValue, size_t nValueSize);

// Reads a decimal integer as the settings file does: optional white space and sign, the
// leading digits; no digits gives 0; clamped to the 32-bit range.
int ParseDecimal(const char* pszText);

// ---- settings_reader.cpp: the settings file reader --------------------------------------

// Reads at most nSize - 1 characters up to and including a newline, drops the newline.
// Returns pszBuf, or nullptr at end of file or on a read error.
char* ReadLine(char* pszBuf, int nSize, FILE* fp);

// Removes every space and tab in place; returns pszLine.
char* RemoveBlanks(char* pszLine);

// Reads a settings file into the table: 0, ERR_OPEN_FILE or ERR_INVALID_PRINTER_NAME. A
// section name that contains "/" or is "." or ".." is refused like a malformed header.
int ReadSettingsFile(const char* pszPath, RcInfo* pRcInfo);

// Selects a list value by name. nCheck 0: 0 or -1. nCheck != 0: as SelectAllowedValue.
int SelectParamValue(int nIndex, const char* pszValue, RcInfo* pRcInfo, int nCheck);

// Sets a numeric row from text. nCheck 0: stores the low 16 bits, returns 0.
// nCheck != 0: returns -3 (unchanged) outside nMin..nMax, else stores and returns 0.
int SetNumericalParam(int nIndex, const char* pszValue, RcInfo* pRcInfo, int nCheck);

// ---- value_checks.cpp: value checks and constraints -------------------------------------

// 0 selected; -1 no such value (selection kept); -2 not allowed (row left without selection).
int SelectAllowedValue(int nIndex, const char* pszValue, RcInfo* pRcInfo);

// Current value of the row as text into pszBuf (at most nSize - 2 characters): 0 or -1.
int GetParamItemValue(int nIndex, const RcInfo* pRcInfo, char* pszBuf, int nSize);

// Appends a copy of the constraint text (cut after its last "}") unless it is refused, a
// duplicate, or the list is full.
void AddConstraint(const char* pszConstraint, RcInfo* pRcInfo);

// 1 when pszValue is an item of the first "{...}" list in pszList. The numeric mode writes
// zeros into pszList, inside that list only.
int MatchConstraintValue(int nKind, const char* pszValue, char* pszList);

// Releases the constraint strings added after the built-in ones.
void FreeConstraint(RcInfo* pRcInfo);

#endif  // ZQFILETOOL_H
