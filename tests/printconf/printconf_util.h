// Helpers for the settings tool tests: fixture models under the test install root, and the
// real program run under its per-model name (a zqprintconf_<model> link in a temp dir).
#ifndef PRINTCONF_TEST_UTIL_H
#define PRINTCONF_TEST_UTIL_H

#include <sys/types.h>

#include <string>
#include <vector>

#include "file_text.h"
#include "run_program.h"
#include "temp_dir.h"

// One fixture model: ZQ_TEST_ROOT/<name>/inf/zq<name>func and zq<name>rc.
struct TestModel {
    std::string name;
    std::string infDir;
    std::string funcPath;
    std::string rcPath;
};

// A model name unique to this process and call, starting with tag (at most 31 characters).
std::string UniqueModelName(const char* tag);

// Creates a fresh model directory with the given function list and settings file (no
// settings file when rcText is null). Removes an old directory of the same name first.
TestModel MakeModel(const char* tag, const std::string& funcText, const char* rcText);

// Creates directories below base so that base + "/.../<file>" is a file path of exactly
// nLength characters, and returns that path (the file itself is not made).
std::string PathOfLength(const std::string& base, size_t nLength);

// A run of the tool: its arguments and how its process is set up.
struct ToolRun : ProcessSetup {
    std::vector<std::string> args;  // arguments after the program name
    std::string argv0;              // program name as passed; empty: the model's link
    bool bNoArgv = false;           // start with an empty argument vector (argc 0)
};

using ToolResult = ProgramResult;

// Path of a link named zqprintconf_<model> to the test-root program.
std::string ToolLink(const std::string& model);

// Runs the tool for the model and waits for it.
ToolResult RunTool(const std::string& model, const ToolRun& run);
ToolResult RunTool(const std::string& model, const std::vector<std::string>& args);

// Starts the tool without waiting (output discarded); returns its pid.
pid_t StartTool(const std::string& model, const ToolRun& run);
// Waits for a started tool: its exit status, or -1 when a signal ended it.
int WaitTool(pid_t pid);

// The settings file text of the built-in table with some lines replaced: each entry of
// changes is "Key=Value" and replaces the line of that key.
std::string SettingsText(const std::string& printer, const std::vector<std::string>& changes);

#endif  // PRINTCONF_TEST_UTIL_H
