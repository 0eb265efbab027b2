#include "run_program.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "file_text.h"
#include "temp_dir.h"

namespace {

constexpr uid_t kNobody = 65534;

// Everything the child needs, prepared before fork so that the child only makes system calls.
struct ChildPlan {
    std::string path;
    std::vector<std::string> argvText;
    std::vector<char*> argv;
    std::string outPath;  // empty: /dev/null
    std::string errPath;  // empty: /dev/null
};

ChildPlan PlanFor(const std::string& path, const std::vector<std::string>& argv,
                  const ProcessSetup& setup)
{
    ChildPlan plan;
    plan.path = path;
    plan.argvText = argv;
    for (std::string& text : plan.argvText) {
        plan.argv.push_back(text.data());
    }
    plan.argv.push_back(nullptr);
    plan.outPath = setup.stdoutFile;
    return plan;
}

int OpenOutput(const std::string& path)
{
    return path.empty() ? ::open("/dev/null", O_WRONLY)
                        : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
}

[[noreturn]] void RunChild(const ChildPlan& plan, const ProcessSetup& setup)
{
    int out = OpenOutput(plan.outPath);
    int err = OpenOutput(plan.errPath);
    if (out < 0 || err < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0) {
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
    if (setup.bDropPrivileges &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
        _exit(126);
    }
    ::execv(plan.path.c_str(), plan.argv.data());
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

}  // namespace

ProgramResult WaitProgram(pid_t pid)
{
    ProgramResult result;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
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
    return Start(PlanFor(path, argv, setup), setup);
}

ProgramResult RunProgram(const std::string& path, const std::vector<std::string>& argv,
                         const ProcessSetup& setup)
{
    TempDir output;
    ChildPlan plan = PlanFor(path, argv, setup);
    if (plan.outPath.empty()) {
        plan.outPath = output.File("out");
    }
    plan.errPath = output.File("err");
    pid_t pid = Start(plan, setup);
    if (pid < 0) {
        return {};
    }
    ProgramResult result = WaitProgram(pid);
    if (setup.stdoutFile.empty()) {
        result.out = ReadFileText(plan.outPath);
    }
    result.err = ReadFileText(plan.errPath);
    return result;
}
