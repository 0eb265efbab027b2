// Fixtures of the cupsfilter tests.
#include "cups_fixture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

extern char** environ;

namespace zqcupstest {

namespace fs = std::filesystem;

namespace {

std::string Renamed(const std::string& text, const std::string& name)
{
    std::string out = text;
    for (size_t at; (at = out.find("DemoPrinter")) != std::string::npos;) {
        out.replace(at, 11, name);
    }
    return out;
}

}  // namespace

SamplePrinter::SamplePrinter()
{
    const std::string sample = std::string(ZQ_SOURCE_DIR) + "/sample/DemoPrinter/inf/";
    for (const char* file : {"zqDemoPrinterfunc", "zqDemoPrinterrc", "DemoPrinter.pinf",
                             "PaperDimension", "ImagingArea"}) {
        printer_.WriteFile(Renamed(file, Name()),
                           Renamed(pwgtest::ReadFile(sample + file), Name()));
    }
}

std::string SamplePrinter::MakePpd(const std::string& path) const
{
    const Outcome r = Run({ZQPPDGEN_BIN, Name(), path});
    return r.status == 0 ? path : "";
}

CupsConfig::CupsConfig(const std::string& dir)
{
    const fs::path filters = fs::path(dir) / "serverbin" / "filter";
    fs::create_directories(filters);
    // CUPS's own filters; an installed zqcupsfilter is replaced by the build's.
    for (const auto& entry : fs::directory_iterator("/usr/lib/cups/filter")) {
        if (entry.path().filename() == "zqcupsfilter") continue;
        fs::create_symlink(entry.path(), filters / entry.path().filename());
    }
    fs::create_symlink(ZQCUPSFILTER_BIN, filters / "zqcupsfilter");
    filesConf_ = dir + "/cups-files.conf";
    std::ofstream conf(filesConf_);
    conf << "ServerBin " << dir << "/serverbin\nDataDir /usr/share/cups\n";
}

Outcome Run(const std::vector<std::string>& argv, const std::vector<std::string>& env)
{
    Outcome outcome;
    char outPath[] = "/tmp/zqcups_out_XXXXXX";
    char errPath[] = "/tmp/zqcups_err_XXXXXX";
    const int outFd = mkstemp(outPath);
    const int errFd = mkstemp(errPath);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e) envStrings.emplace_back(*e);
    envStrings.insert(envStrings.end(), env.begin(), env.end());
    std::vector<char*> args;
    std::vector<char*> envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const std::string& e : envStrings) envp.push_back(const_cast<char*>(e.c_str()));
    args.push_back(nullptr);
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(outFd);
    close(errFd);
    outcome.out = pwgtest::ReadFile(outPath);
    outcome.err = pwgtest::ReadFile(errPath);
    unlink(outPath);
    unlink(errPath);
    return outcome;
}

}  // namespace zqcupstest
