/*
 * Launches programs with fork and execve, and gathers how they ended and what they wrote.
 * RunProgram and StartProgram both fill a ChildPlan before Start forks, and RunChild then applies
 * the setup and executes the program. RunProgram connects pipes, lets Exchange move input and
 * output, and only then reaps the child through WaitProgram. StartProgram returns at once, so its
 * caller reaps the pid with WaitProgram. ActionOf stands apart and reads signal masks from /proc.
 */
#include "run_program.h"

#include "zqshared.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>

extern char** environ;

namespace {

constexpr uid_t kNobody = 65534;

// A descriptor closed when it goes out of scope.
using Fd = UniqueFd;

// Both ends of a pipe, closed on exec in the child (dup2 makes the copies it keeps).
struct Pipe {
    Fd reader;
    Fd writer;
    bool Open()
    {
        int ends[2];
        // Without close-on-exec the program would inherit the write end of its own input pipe and
        // would not see end of file on it.
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            return false;
        }
        reader.fd = ends[0];
        writer.fd = ends[1];
        return true;
    }
};

// Everything the child needs, prepared before fork so that the child only makes system calls.
struct ChildPlan {
    std::string path;
    std::vector<std::string> argvText;
    std::vector<char*> argv;
    std::vector<std::string> envText;
    std::vector<char*> envp;
    int in = -1;   // becomes standard input; -1: the test's own
    int out = -1;  // becomes standard output
    int err = -1;  // becomes standard error
};

std::string KeyOf(const std::string& entry)
{
    return entry.substr(0, entry.find('='));
}

void PlanEnvironment(const ProcessSetup& setup, ChildPlan& plan)
{
    // Keys about to be set are dropped too, so that a new value replaces the inherited one:
    // setting LANG to C removes the old LANG entry before LANG=C is appended.
    std::vector<std::string> dropped = setup.unsetEnv;
    for (const auto& [key, value] : setup.setEnv) {
        dropped.push_back(key);
    }
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        bool bDrop = false;
        for (const std::string& key : dropped) {
            bDrop = bDrop || KeyOf(text) == key;
        }
        if (!bDrop) {
            plan.envText.push_back(text);
        }
    }
    for (const auto& [key, value] : setup.setEnv) {
        plan.envText.push_back(key + "=" + value);
    }
    // Pointers are taken only once envText is complete, because a push_back that reallocates would
    // leave earlier ones dangling.
    for (std::string& text : plan.envText) {
        plan.envp.push_back(text.data());
    }
    plan.envp.push_back(nullptr);
}

void PlanFor(const std::string& path, const std::vector<std::string>& argv,
             const ProcessSetup& setup, ChildPlan& plan)
{
    plan.path = path;
    plan.argvText = argv;
    for (std::string& text : plan.argvText) {
        plan.argv.push_back(text.data());
    }
    plan.argv.push_back(nullptr);
    PlanEnvironment(setup, plan);
}

// A file opened for the child's output, or /dev/null when no path is given.
Fd OpenOutput(const std::string& path)
{
    return Fd(path.empty() ? ::open("/dev/null", O_WRONLY | O_CLOEXEC)
                           : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
}

// In the child: fd becomes descriptor target, kept across exec.
bool PlaceFd(int fd, int target)
{
    // dup2 onto the same number does nothing and would leave close-on-exec set, so the flag is
    // cleared directly.
    if (fd == target) {
        return ::fcntl(fd, F_SETFD, 0) == 0;
    }
    return ::dup2(fd, target) == target;
}

// Turns the forked child into the program and does not return. It leaves through _exit so that the
// test's atexit handlers and buffered output do not run a second time. Status 126 means that a
// setup step failed, 127 that execve did.
[[noreturn]] void RunChild(const ChildPlan& plan, const ProcessSetup& setup)
{
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    // The signal mask and ignored signals survive execve, so both are reset here; RunProgram
    // itself ignores SIGPIPE in the parent.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if ((plan.in >= 0 && !PlaceFd(plan.in, STDIN_FILENO)) || plan.out < 0 || plan.err < 0 ||
        !PlaceFd(plan.out, STDOUT_FILENO) || !PlaceFd(plan.err, STDERR_FILENO)) {
        _exit(126);
    }
    if (setup.bCloseStdout) {
        ::close(STDOUT_FILENO);
    }
    ::umask(static_cast<mode_t>(setup.nUmask));
    if (!setup.workDir.empty() && ::chdir(setup.workDir.c_str()) != 0) {
        _exit(126);
    }
    if (setup.nFileSizeLimit >= 0) {
        struct rlimit limit {};
        limit.rlim_cur = static_cast<rlim_t>(setup.nFileSizeLimit);
        limit.rlim_max = static_cast<rlim_t>(setup.nFileSizeLimit);
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            _exit(126);
        }
    }
    // Groups and gid go first, since after setuid the process no longer has the right to change
    // them. Coming last, the drop also lets chdir and setrlimit run with the test's own rights.
    if (setup.bDropPrivileges &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
        _exit(126);
    }
    ::execve(plan.path.c_str(), plan.argv.data(), plan.envp.data());
    _exit(127);
}

pid_t Start(const ChildPlan& plan, const ProcessSetup& setup)
{
    pid_t pid = ::fork();
    if (pid == 0) {
        RunChild(plan, setup);
    }
    return pid;
}

// Feeds input to the child and collects its output until both output pipes are closed, or
// kills the child when the deadline passes first.
void Exchange(pid_t pid, double deadlineSeconds, Fd& in, const std::string& input, Fd& out,
              Fd& err, ProgramResult& result)
{
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(deadlineSeconds);
    size_t written = 0;
    // With nothing to send, closing at once gives the program end of file. Otherwise the pipe is
    // non-blocking, since a blocking write of a large input could hang while the program waits for
    // its own full output pipe to be read.
    if (input.empty()) {
        in.Close();
    } else {
        ::fcntl(in.fd, F_SETFL, O_NONBLOCK);
    }
    Fd* readers[2] = {&out, &err};
    std::string* sinks[2] = {&result.out, &result.err};
    char buffer[65536];
    while (in.fd >= 0 || out.fd >= 0 || err.fd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now()).count();
        // Checked on each pass, so a program that keeps writing cannot outrun the deadline. The
        // message drops the fraction: 2.5 is shown as 2 s.
        if (left <= 0) {
            ::kill(pid, SIGKILL);
            result.err += "\n[the program was killed: still running after " +
                          std::to_string(static_cast<int>(deadlineSeconds)) + " s]\n";
            break;
        }
        // poll skips negative descriptors, so closed ends can stay in the array.
        pollfd fds[3] = {{in.fd, POLLOUT, 0}, {out.fd, POLLIN, 0}, {err.fd, POLLIN, 0}};
        const int ready = ::poll(fds, 3, static_cast<int>(left));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (ready == 0) {
            continue;
        }
        if (in.fd >= 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            ssize_t n = ::write(in.fd, input.data() + written, input.size() - written);
            if (n > 0) {
                written += static_cast<size_t>(n);
            }
            // EAGAIN and EINTR leave the pipe open for another try; another error, such as EPIPE,
            // ends the input early without failing the run.
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) {
                in.Close();  // all given, or the program stopped reading
            }
        }
        for (int k = 0; k < 2; ++k) {
            if (readers[k]->fd >= 0 && (fds[k + 1].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
                ssize_t n = ::read(readers[k]->fd, buffer, sizeof buffer);
                if (n > 0) {
                    sinks[k]->append(buffer, static_cast<size_t>(n));
                } else if (n == 0 || errno != EINTR) {
                    readers[k]->Close();
                }
            }
        }
    }
}

}  // namespace

ProgramResult WaitProgram(pid_t pid)
{
    ProgramResult result;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            // -2 sets a failed wait, such as one for a pid that is not a child, apart from the -1
            // of a program ended by a signal.
            result.status = -2;
            return result;
        }
    }
    if (WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

pid_t StartProgram(const std::string& path, const std::vector<std::string>& argv,
                   const ProcessSetup& setup)
{
    ChildPlan plan;
    PlanFor(path, argv, setup, plan);
    // Both close when the function returns, while the child keeps its own copies; a stdoutFd stays
    // the caller's to close.
    Fd out = setup.stdoutFd >= 0 ? Fd() : OpenOutput(setup.stdoutFile);
    Fd err = OpenOutput(setup.stderrFile);
    plan.in = setup.stdinFd;
    plan.out = setup.stdoutFd >= 0 ? setup.stdoutFd : out.fd;
    plan.err = err.fd;
    return Start(plan, setup);
}

ProgramResult RunProgram(const std::string& path, const std::vector<std::string>& argv,
                         const ProcessSetup& setup)
{
    ::signal(SIGPIPE, SIG_IGN);  // a program that stops reading must not end the test
    ChildPlan plan;
    PlanFor(path, argv, setup, plan);
    Pipe in;
    Pipe out;
    Pipe err;
    bool bCollectOut = setup.stdoutFd < 0 && setup.stdoutFile.empty();
    Fd outFile = bCollectOut || setup.stdoutFd >= 0 ? Fd() : OpenOutput(setup.stdoutFile);
    if (!in.Open() || !err.Open() || (bCollectOut && !out.Open())) {
        return {};
    }
    plan.in = in.reader.fd;
    plan.out = bCollectOut ? out.writer.fd : setup.stdoutFd >= 0 ? setup.stdoutFd : outFile.fd;
    plan.err = err.writer.fd;
    pid_t pid = Start(plan, setup);
    // The parent must give up its copies of the child's ends: while it held a write end, reading
    // that pipe would not reach end of file and Exchange would run until the deadline.
    in.reader.Close();
    out.writer.Close();
    err.writer.Close();
    outFile.Close();
    if (pid < 0) {
        return {};
    }
    ProgramResult result;
    Exchange(pid, setup.deadlineSeconds, in.writer, setup.input, out.reader, err.reader, result);
    // Reaped only after the pipes are drained, since a program blocked on a full pipe would not
    // exit. A deadline kill shows as status -1 and signal 9.
    ProgramResult status = WaitProgram(pid);
    result.status = status.status;
    result.signal = status.signal;
    return result;
}

SignalAction ActionOf(pid_t pid, int signo)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    // Bit n-1 of the mask stands for signal n: SIGTERM, 15, gives 0x4000.
    const unsigned long long bit = 1ull << (signo - 1);
    SignalAction action = SignalAction::Default;
    // If the process is gone the file does not open, no line is read and the answer stays Default.
    for (std::string line; std::getline(status, line);) {
        const bool caught = line.rfind("SigCgt:", 0) == 0;
        if ((caught || line.rfind("SigIgn:", 0) == 0) &&
            (std::stoull(line.substr(7), nullptr, 16) & bit) != 0) {
            action = caught ? SignalAction::Caught : SignalAction::Ignored;
        }
    }
    return action;
}
