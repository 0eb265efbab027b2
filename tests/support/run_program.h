// Running a program in a child process and collecting its output, exit status and signal.
//
// The program starts with the default disposition of SIGPIPE and SIGTERM and no blocked
// signal, whatever the test process set for itself.
#ifndef ZQ_TESTS_SUPPORT_RUN_PROGRAM_H
#define ZQ_TESTS_SUPPORT_RUN_PROGRAM_H

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

// How the child is set up before the program starts.
struct ProcessSetup {
    bool bDropPrivileges = false;  // run as uid/gid 65534 (needs root)
    long nFileSizeLimit = -1;      // RLIMIT_FSIZE in bytes, -1 for none
    int nUmask = 022;
    std::string workDir;           // working directory; empty: unchanged
    std::string input;             // RunProgram: standard input, through a pipe then closed
    int stdinFd = -1;              // StartProgram: standard input from this descriptor (such
                                   // as a pipe the test writes to); -1: the test's own
    std::string stdoutFile;        // standard output goes to this file (such as /dev/full)
                                   // instead of being collected
    int stdoutFd = -1;             // standard output goes to this descriptor instead
    bool bCloseStdout = false;     // start with standard output closed
    std::string stderrFile;        // StartProgram: standard error goes to this file
    std::vector<std::pair<std::string, std::string>> setEnv;  // added to the environment
    std::vector<std::string> unsetEnv;                        // removed from it
    // RunProgram: a program still running after this long is killed (SIGKILL), so that a
    // program that never ends fails its test by name; standard error then says so.
    double deadlineSeconds = 240;
};

struct ProgramResult {
    int status = -1;   // exit status, or -1 when a signal ended the program
    int signal = 0;    // the signal that ended it, else 0
    std::string out;   // standard output, when collected
    std::string err;   // standard error
};

// Runs path with the argument vector argv (argument 0 included; an empty vector starts the
// program with argc 0), feeds it setup.input and waits for it. Standard output and standard
// error are pipes, read while the program runs.
ProgramResult RunProgram(const std::string& path, const std::vector<std::string>& argv,
                         const ProcessSetup& setup = {});

// Starts the program without waiting; its output goes to setup.stdoutFile and
// setup.stderrFile, or is discarded. Returns its pid, or -1.
pid_t StartProgram(const std::string& path, const std::vector<std::string>& argv,
                   const ProcessSetup& setup = {});

// Waits for a started program: its status and signal (no output).
ProgramResult WaitProgram(pid_t pid);

// How a running process takes a signal, as /proc shows it.
enum class SignalAction { Default, Caught, Ignored };
SignalAction ActionOf(pid_t pid, int signo);

#endif  // ZQ_TESTS_SUPPORT_RUN_PROGRAM_H
