#include "printconf_util.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;

std::string g_linkDir;

// Everything the child needs, prepared before fork so the child only calls exec-safe code.
struct ChildPlan {
    std::string path;
    std::vector<std::string> argvText;
    std::vector<char*> argv;
    std::string outPath;
    std::string errPath;
};

[[noreturn]] void RunChild(const ChildPlan& plan, const ToolRun& run)
{
    int out = plan.outPath.empty() ? ::open("/dev/null", O_WRONLY)
                                   : ::open(plan.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = plan.errPath.empty() ? ::open("/dev/null", O_WRONLY)
                                   : ::open(plan.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0) {
        _exit(126);
    }
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::umask(static_cast<mode_t>(run.nUmask));
    if (!run.workDir.empty() && ::chdir(run.workDir.c_str()) != 0) {
        _exit(126);
    }
    if (run.nFileSizeLimit >= 0) {
        struct rlimit limit {};
        limit.rlim_cur = static_cast<rlim_t>(run.nFileSizeLimit);
        limit.rlim_max = static_cast<rlim_t>(run.nFileSizeLimit);
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            _exit(126);
        }
    }
    if (run.bDropPrivileges) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
            _exit(126);
        }
    }
    ::execv(plan.path.c_str(), const_cast<char* const*>(plan.argv.data()));
    _exit(127);
}

ChildPlan PlanFor(const std::string& model, const ToolRun& run)
{
    ChildPlan plan;
    plan.path = ToolLink(model);
    if (!run.bNoArgv) {
        plan.argvText.push_back(run.argv0.empty() ? plan.path : run.argv0);
        plan.argvText.insert(plan.argvText.end(), run.args.begin(), run.args.end());
    }
    for (std::string& text : plan.argvText) {
        plan.argv.push_back(text.data());
    }
    plan.argv.push_back(nullptr);
    return plan;
}

}  // namespace

std::string UniqueModelName(const char* tag)
{
    static std::atomic<int> counter{0};
    std::string name = std::string(tag) + std::to_string(::getpid()) + "n" + std::to_string(counter++);
    return name.substr(0, 31);
}

TestModel MakeModel(const char* tag, const std::string& funcText, const char* rcText)
{
    TestModel model;
    model.name = UniqueModelName(tag);
    std::string modelDir = std::string(ZQ_TEST_ROOT) + model.name;
    fs::remove_all(modelDir);
    model.infDir = modelDir + "/inf";
    fs::create_directories(model.infDir);
    ::chmod(ZQ_TEST_ROOT, 0755);
    ::chmod(modelDir.c_str(), 0755);
    ::chmod(model.infDir.c_str(), 0755);
    model.funcPath = model.infDir + "/zq" + model.name + "func";
    model.rcPath = model.infDir + "/zq" + model.name + "rc";
    WriteFileText(model.funcPath, funcText);
    if (rcText != nullptr) {
        WriteFileText(model.rcPath, rcText);
    }
    return model;
}

void WriteFileText(const std::string& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

std::string ReadFileText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return "<missing>";
    }
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool FileExists(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> ListDirectory(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string MakeTempDir()
{
    std::string pattern = (fs::temp_directory_path() / "zqpc_test.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        return "";
    }
    ::chmod(pattern.c_str(), 0755);
    return pattern;
}

std::string ToolLink(const std::string& model)
{
    if (g_linkDir.empty()) {
        g_linkDir = MakeTempDir();
    }
    std::string link = g_linkDir + "/zqprintconf_" + model;
    if (!FileExists(link)) {
        ::symlink(ZQPRINTCONF_BIN, link.c_str());
    }
    return link;
}

pid_t StartTool(const std::string& model, const ToolRun& run)
{
    ChildPlan plan = PlanFor(model, run);
    pid_t pid = ::fork();
    if (pid == 0) {
        RunChild(plan, run);
    }
    return pid;
}

int WaitTool(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -2;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ToolResult RunTool(const std::string& model, const ToolRun& run)
{
    ChildPlan plan = PlanFor(model, run);
    std::string outputDir = MakeTempDir();
    plan.outPath = outputDir + "/out";
    plan.errPath = outputDir + "/err";
    ToolResult result;
    pid_t pid = ::fork();
    if (pid == 0) {
        RunChild(plan, run);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    result.out = ReadFileText(plan.outPath);
    result.err = ReadFileText(plan.errPath);
    fs::remove_all(outputDir);
    return result;
}

ToolResult RunTool(const std::string& model, const std::vector<std::string>& args)
{
    ToolRun run;
    run.args = args;
    return RunTool(model, run);
}

std::string SettingsText(const std::string& printer, const std::vector<std::string>& changes)
{
    static const char* const kDefaults[] = {
        "MediaType=Plain",  "PageSize=A4",         "InputSlot=AutoSelect", "ZQResolution=Normal",
        "Copies=1",         "Collate=OFF",         "ZQReverse=OFF",        "ZQMonoColor=Auto",
        "ZQColorMatching=Auto", "ZQGray=OFF",      "ZQEnhanceBlkPrt=OFF",  "TonerSaveMode=OFF",
        "ZQImproveOutput=OFF", "Brightness=0",     "Contrast=0",           "RedKey=0",
        "GreenKey=0",       "BlueKey=0",           "Saturation=0",         "ZQDuplex=None",
        "ZQSkipBlank=OFF",  "Language=us",
    };
    std::map<std::string, std::string> replaced;
    for (const std::string& change : changes) {
        replaced[change.substr(0, change.find('='))] = change;
    }
    std::string text = "[" + printer + "]\n";
    for (const char* line : kDefaults) {
        std::string key = std::string(line).substr(0, std::string(line).find('='));
        auto found = replaced.find(key);
        text += (found != replaced.end() ? found->second : std::string(line)) + "\n";
    }
    return text;
}
