// Owned child processes started with posix_spawn, and the pipes between them.
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace zqdriver {

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides)
{
    std::vector<std::string> env;
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const std::string& o : overrides) replaced = replaced || nameOf(o) == nameOf(entry);
        if (!replaced) env.push_back(entry);
    }
    for (const std::string& o : overrides) {
        if (o.size() > nameOf(o).size() + 1) env.push_back(o);
    }
    return env;
}

int MakePipe(int fds[2])
{
    return ::pipe2(fds, O_CLOEXEC);
}

ChildProcess::~ChildProcess()
{
    if (pid_.load() > 0 && !reaped_) {
        Signal(SIGKILL);
        Wait();
    }
}

int ChildProcess::Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                        const std::vector<FdMapping>& fds, std::string* error)
{
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Every source first to a number above all of them, then to its place: a mapping's
    // target may be another mapping's source, and dup2 onto itself would keep FD_CLOEXEC.
    int staging = 3;
    for (const FdMapping& m : fds) staging = std::max({staging, m.from + 1, m.to + 1});
    for (size_t i = 0; i < fds.size(); ++i) {
        posix_spawn_file_actions_adddup2(&actions, fds[i].from, staging + static_cast<int>(i));
    }
    for (size_t i = 0; i < fds.size(); ++i) {
        posix_spawn_file_actions_adddup2(&actions, staging + static_cast<int>(i), fds[i].to);
        posix_spawn_file_actions_addclose(&actions, staging + static_cast<int>(i));
    }
    // The child starts with the default SIGTERM and SIGPIPE dispositions and no blocked signals.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], &actions, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        *error = "cannot start " + argv[0] + ": " + std::strerror(rc);
        return -1;
    }
    // A Signal() on its way meanwhile finds no child rather than the one reaped before.
    pid_.store(-1);
    reaped_ = false;
    closing_ = false;
    status_ = -1;
    pid_.store(pid);
    return 0;
}

int ChildProcess::Wait()
{
    const pid_t pid = pid_.load();
    if (pid <= 0) return -1;
    if (reaped_) return status_;
    // The child is first waited for without being reaped: as long as it is a zombie its pid
    // cannot be given to another process. Signal() is then closed, and the child reaped only
    // once no Signal() that began before is still on its way to kill().
    siginfo_t info{};
    int r;
    do {
        r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    } while (r < 0 && errno == EINTR);
    closing_.store(true);
    while (signalling_.load() != 0) std::this_thread::yield();
    int status = 0;
    pid_t reaped;
    do {
        reaped = ::waitpid(pid, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    reaped_ = true;
    if (reaped < 0) {
        status_ = -1;
    } else if (WIFEXITED(status)) {
        status_ = WEXITSTATUS(status);
    } else {
        status_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    }
    return status_;
}

void ChildProcess::Signal(int sig) const
{
    // Counted while it runs, so that Wait() does not reap the child (and free its pid for
    // another process) between the check and the kill.
    signalling_.fetch_add(1);
    const pid_t pid = pid_.load();
    if (pid > 0 && !closing_.load()) ::kill(pid, sig);
    signalling_.fetch_sub(1);
}

}  // namespace zqdriver
