// ChildProcess: one started program, owned. The destructor kills (SIGKILL) and reaps a child
// that is still running, so no process outlives the object on any exit path.
#ifndef ZQDRIVER_CHILD_PROCESS_H
#define ZQDRIVER_CHILD_PROCESS_H

#include <sys/types.h>

#include <atomic>
#include <string>
#include <vector>

namespace zqdriver {

// Child descriptor `to` is the parent's descriptor `from`; every other descriptor of the
// parent except 0, 1 and 2 is closed in the child when it has FD_CLOEXEC (all the driver's are).
struct FdMapping {
    int from;
    int to;
};

// The parent's environment with the given "NAME=value" entries set or replaced; an entry
// "NAME=" with nothing after the "=" removes NAME.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides);

// A pipe whose both ends have FD_CLOEXEC; 0 or -1.
int MakePipe(int fds[2]);

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // Starts argv[0] (a path) with the environment and descriptor mappings. 0, or -1 with
    // *error "cannot start <program>: <reason>".
    int Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
              const std::vector<FdMapping>& fds, std::string* error);

    // Waits for the end. Returns the exit status, 128 + the signal number for a child that a
    // signal ended, or -1 when there is no child. Later calls return the same result.
    int Wait();
    // Sends a signal if the child is still running; safe in a signal handler.
    void Signal(int sig) const;
    pid_t Pid() const { return pid_.load(); }

private:
    std::atomic<pid_t> pid_{-1};
    int status_ = -1;
    std::atomic<bool> reaped_{false};
    std::atomic<bool> closing_{false};         // the child has ended: Signal() sends nothing
    mutable std::atomic<int> signalling_{0};  // Signal() calls under way
};

}  // namespace zqdriver

#endif  // ZQDRIVER_CHILD_PROCESS_H
