/*
 * Runs a piece of work in a forked child and collects its text through a pipe until the child
 * closes it or time runs out. Changes the work makes to memory stay in the child; only the
 * returned text comes back.
 */
#include "deadline.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "zqshared.h"

std::optional<std::string> RunWithDeadline(const std::function<std::string()>& work,
                                           double seconds)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return std::nullopt;
    UniqueFd reader(ends[0]);
    UniqueFd writer(ends[1]);
    const pid_t pid = ::fork();
    if (pid < 0)
        return std::nullopt;
    if (pid == 0) {
        ::setpgid(0, 0);
        reader.Close();
        const std::string answer = work();
        // A pipe may accept only part of the text at once.
        for (size_t done = 0; done < answer.size();) {
            const ssize_t n = ::write(writer.fd, answer.data() + done, answer.size() - done);
            if (n <= 0 && errno != EINTR)
                _exit(1);
            done += n > 0 ? static_cast<size_t>(n) : 0;
        }
        // Leaves without running the parent's exit handlers or flushing its copied output buffers.
        _exit(0);
    }
    ::setpgid(pid, pid);  // also here, so that the group exists before any kill
    // While this copy stayed open, the reader would never see end of file.
    writer.Close();
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::string answer;
    bool timedOut = false;
    char buffer[4096];
    while (reader.fd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd fd = {reader.fd, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left)) <= 0)
            continue;
        const ssize_t n = ::read(reader.fd, buffer, sizeof buffer);
        if (n > 0)
            answer.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            reader.Close();
    }
    // The negative number addresses the whole group, including programs the work started.
    if (timedOut)
        ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // End of file alone does not prove success, since a crash also closes the pipe.
    if (timedOut || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return answer;
}
