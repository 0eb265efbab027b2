// Fixtures of the cupsfilter tests.
#include "cups_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "file_text.h"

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

// The program a name stands for: itself when it holds a "/", else the first executable
// file of that name in PATH.
std::string ProgramPath(const std::string& name)
{
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string candidate = (end > start ? dirs.substr(start, end - start) : ".") + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return name;
}

}  // namespace

SamplePrinter::SamplePrinter()
{
    const std::string sample = std::string(ZQ_SOURCE_DIR) + "/sample/DemoPrinter/inf/";
    for (const char* file : {"zqDemoPrinterfunc", "zqDemoPrinterrc", "DemoPrinter.pinf",
                             "PaperDimension", "ImagingArea"}) {
        printer_.WriteFile(Renamed(file, Name()),
                           Renamed(ReadFileText(sample + file), Name()));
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
    ProcessSetup setup;
    for (const std::string& e : env) {
        const size_t eq = e.find('=');
        setup.setEnv.emplace_back(e.substr(0, eq), eq == std::string::npos ? "" : e.substr(eq + 1));
    }
    return RunProgram(ProgramPath(argv.at(0)), argv, setup);
}

}  // namespace zqcupstest
