// Running a program in a child process and collecting its output, exit status and signal.
#ifndef ZQ_TESTS_SUPPORT_RUN_PROGRAM_H
#define ZQ_TESTS_SUPPORT_RUN_PROGRAM_H

#include <sys/types.h>

#include <string>
#include <vector>

// How the child is set up before the program starts.
struct ProcessSetup {
    bool bDropPrivileges = false;  // run as uid/gid 65534 (needs root)
    long nFileSizeLimit = -1;      // RLIMIT_FSIZE in bytes, -1 for none
    int nUmask = 022;
    std::string workDir;           // working directory; empty: unchanged
    std::string stdoutFile;        // standard output goes to this file (such as /dev/full)
                                   // instead of being collected
    bool bCloseStdout = false;     // start with standard output closed
};

struct ProgramResult {
    int status = -1;   // exit status, or -1 when a signal ended the program
    int signal = 0;    // the signal that ended it, else 0
    std::string out;   // standard output, when collected
    std::string err;   // standard error
};

// Runs path with the argument vector argv (argument 0 included; an empty vector starts the
// program with argc 0) and waits for it.
ProgramResult RunProgram(const std::string& path, const std::vector<std::string>& argv,
                         const ProcessSetup& setup = {});

// Starts the program without waiting; its output is discarded. Returns its pid, or -1.
pid_t StartProgram(const std::string& path, const std::vector<std::string>& argv,
                   const ProcessSetup& setup = {});

// Waits for a started program: its status and signal (no output).
ProgramResult WaitProgram(pid_t pid);

#endif  // ZQ_TESTS_SUPPORT_RUN_PROGRAM_H
