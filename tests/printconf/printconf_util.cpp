/*
 * Sets up model directories under ZQ_TEST_ROOT and runs the real program on them. The model name
 * ties the two halves together: MakeModel uses it for the directory and file names, and ToolLink
 * puts it into the link that is executed. Starting and running share ArgvFor, so a run can change
 * what the program sees as its own name without changing which file is executed.
 */
#include "printconf_util.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> ArgvFor(const std::string& model, const ToolRun& run)
{
    std::vector<std::string> argv;
    // With bNoArgv set, both argv0 and args are ignored and the vector stays empty.
    if (!run.bNoArgv) {
        argv.push_back(run.argv0.empty() ? ToolLink(model) : run.argv0);
        argv.insert(argv.end(), run.args.begin(), run.args.end());
    }
    return argv;
}

}  // namespace

std::string UniqueModelName(const char* tag)
{
    static std::atomic<int> counter{0};
    // Tag "U" in process 4321 gives "U4321n0", then "U4321n1". The letter between the numbers
    // keeps process 12 with count 34 apart from process 123 with count 4.
    std::string name = std::string(tag) + std::to_string(::getpid()) + "n" + std::to_string(counter++);
    // The cut drops the end, where the counter is, so tags must be short enough to leave room for
    // it.
    return name.substr(0, 31);
}

TestModel MakeModel(const char* tag, const std::string& funcText, const char* rcText)
{
    TestModel model;
    model.name = UniqueModelName(tag);
    std::string modelDir = std::string(ZQ_TEST_ROOT) + model.name;
    // Process numbers come round again, so an earlier run may have left this name behind.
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

std::string PathOfLength(const std::string& base, size_t nLength)
{
    std::string path = base;
    // Directory names of 200 characters, then a file name of at least 10.
    while (path.size() + 1 + 200 + 1 + 10 <= nLength) {
        // From a 10-character base to length 500, two rounds give 211 and then 412 characters, and
        // the file name takes the last 87. The base must be shorter than nLength by at least two,
        // or the unsigned subtraction below wraps or leaves no name.
        path += "/" + std::string(200, 'd');
    }
    fs::create_directories(path);
    return path + "/" + std::string(nLength - path.size() - 1, 'f');
}

std::string ToolLink(const std::string& model)
{
    // The links live as long as the test program.
    static TempDir s_linkDir;
    std::string link = s_linkDir.File("zqprintconf_" + model);
    if (!FileExists(link)) {
        ::symlink(ZQPRINTCONF_BIN, link.c_str());
    }
    return link;
}

pid_t StartTool(const std::string& model, const ToolRun& run)
{
    return StartProgram(ToolLink(model), ArgvFor(model, run), run);
}

int WaitTool(pid_t pid)
{
    return WaitProgram(pid).status;
}

ToolResult RunTool(const std::string& model, const ToolRun& run)
{
    return RunProgram(ToolLink(model), ArgvFor(model, run), run);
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
        // When a key is given twice, the later change wins.
        replaced[change.substr(0, change.find('='))] = change;
    }
    std::string text = "[" + printer + "]\n";
    for (const char* line : kDefaults) {
        std::string key = std::string(line).substr(0, std::string(line).find('='));
        auto found = replaced.find(key);
        // The order is that of the defaults, and a change whose key is not among them is dropped
        // without notice.
        text += (found != replaced.end() ? found->second : std::string(line)) + "\n";
    }
    return text;
}
