// The state file: atomic saves and the clean-up after a crash.
#include "state_file.h"

#include "pappl_fix/document_wait.h"
#include "job/job_temp_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace {

// One save at a time: a save that starts later takes the later state and is renamed last.
std::mutex g_saving;
std::atomic<const char*> g_acceptedJobsStateFile{nullptr};

// Suffix of the new state file while it is written: "<state file>.XXXXXX".
const char kNewSuffix[] = ".XXXXXX";

std::string DirectoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SyncPath(const std::string& path, int flags)
{
    const int fd = open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

// Writes a new state file with `write` (given its path), syncs it and renames it over
// `path`. On any failure the old file stays and *error says why.
template <typename Writer>
bool ReplaceFile(const std::string& path, Writer write, std::string* error)
{
    std::string temp = path + kNewSuffix;
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        *error = "cannot create a file beside " + path + ": " + strerror(errno);
        return false;
    }
    close(fd);
    struct stat st{};
    bool ok = write(temp);
    if (!ok)
        *error = "cannot write " + temp;
    else if (stat(temp.c_str(), &st) != 0 || st.st_size == 0)
        *error = "nothing was written to " + temp, ok = false;
    else if (!SyncPath(temp, O_RDONLY))
        *error = "cannot sync " + temp + ": " + strerror(errno), ok = false;
    else if (rename(temp.c_str(), path.c_str()) != 0)
        *error = "cannot rename " + temp + ": " + strerror(errno), ok = false;
    if (!ok) {
        unlink(temp.c_str());
        return false;
    }
    SyncPath(DirectoryOf(path), O_RDONLY | O_DIRECTORY);
    return true;
}

// The value of ` name="..."` in a state file line, its position in *at; "" when absent.
std::string LineValue(const std::string& line, const std::string& name, size_t* at)
{
    const std::string key = " " + name + "=\"";
    *at = line.find(key);
    if (*at == std::string::npos)
        return "";
    const size_t start = *at + key.size();
    return line.substr(start, line.find('"', start) - start);
}

// Sets ` name="value"` in a state file line (added at its end when absent); an existing
// value stays unless `replace`.
void SetLineValue(std::string* line, const std::string& name, const std::string& value,
                  bool replace)
{
    size_t at = 0;
    const std::string old = LineValue(*line, name, &at);
    const std::string text = " " + name + "=\"" + value + "\"";
    if (at == std::string::npos)
        *line += text;
    else if (replace)
        line->replace(at, name.size() + 3 + old.size() + 1, text);
}

// A job line of a job that a crash interrupted (processing, stopped) is rewritten as
// aborted now; a pending or held job stays, and its document in *keep. True when changed.
bool EndInterruptedJob(std::string* line, time_t now, std::vector<std::string>* keep)
{
    if (line->rfind("Job ", 0) != 0)
        return false;
    size_t at = 0;
    const std::string state = LineValue(*line, "state", &at);
    const int value = atoi(state.c_str());
    if (value == IPP_JSTATE_PENDING || value == IPP_JSTATE_HELD) {
        size_t fileAt = 0;
        const std::string document = BaseName(LineValue(*line, "filename", &fileAt));
        if (!document.empty()) {
            keep->push_back(document);
            // PAPPL keeps the job's attributes beside the document, as <name>.ipp.
            keep->push_back(document.substr(0, document.rfind('.')) + ".ipp");
        }
        return false;
    }
    if (value != IPP_JSTATE_PROCESSING && value != IPP_JSTATE_STOPPED)
        return false;
    SetLineValue(line, "state", std::to_string(IPP_JSTATE_ABORTED), true);
    SetLineValue(line, "state_reasons", std::to_string(PAPPL_JREASON_ABORTED_BY_SYSTEM), true);
    SetLineValue(line, "completed", std::to_string(static_cast<long long>(now)), false);
    return true;
}

// Removes the regular files of dir whose names match; returns how many.
int RemoveFilesLike(const std::string& dir, bool (*matches)(const std::string&, const void*),
                    const void* data)
{
    int removed = 0;
    DIR* listing = opendir(dir.c_str());
    if (!listing)
        return 0;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(listing))
        if (matches(entry->d_name, data))
            names.push_back(entry->d_name);
    closedir(listing);
    for (const std::string& name : names) {
        struct stat st{};
        const std::string path = dir + "/" + name;
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && unlink(path.c_str()) == 0)
            ++removed;
    }
    return removed;
}

// PAPPL names a job's spooled document and attributes p<printer>j<job>-<name>.<ext>.
bool IsSpooledDocument(const std::string& name, const void* keep)
{
    const auto& kept = *static_cast<const std::vector<std::string>*>(keep);
    const size_t j = name.find('j');
    return std::find(kept.begin(), kept.end(), name) == kept.end() && name.size() > 2 &&
           name[0] == 'p' && j != std::string::npos && j > 1 &&
           name.find_first_not_of("0123456789", 1) == j;
}

bool IsNewStateFile(const std::string& name, const void* base)
{
    const std::string prefix = *static_cast<const std::string*>(base) + ".";
    return name.size() == prefix.size() + strlen(kNewSuffix) - 1 &&
           name.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

bool ClaimStateDirectory(const std::string& dir)
{
    static int held = -1;
    if (held >= 0)
        return true;
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    held = fd;  // kept open, and so locked, until the process ends
    return true;
}

namespace {

bool WriteStateFile(pappl_system_t* system, void* data)
{
    const std::string path = static_cast<const char*>(data);
    std::string error;
    const std::lock_guard<std::mutex> lock(g_saving);
    const auto start = std::chrono::steady_clock::now();
    if (!ReplaceFile(path, [system](const std::string& temp) {
            return papplSystemSaveState(system, temp.c_str());
        }, &error)) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "State not saved, %s kept: %s.", path.c_str(),
                 error.c_str());
        return false;
    }
    // Each save writes every job: its time, with a deep queue, shows in the debug log.
    struct stat st{};
    stat(path.c_str(), &st);
    papplLog(system, PAPPL_LOGLEVEL_DEBUG, "State saved: %lld bytes in %.1f ms.",
             static_cast<long long>(st.st_size),
             std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                 .count());
    return true;
}

// A save that starts after the call covers it. A caller that waits (a request whose client
// is told its job is safe, the stop) shares the next save with those that come while a save
// runs; PAPPL's main loop does not wait (a stream of saves for accepted jobs kept it, and
// with it the stop, waiting for minutes): the save that runs when it asks goes round once
// more. With a deep queue every save writes every job.
bool SaveState(pappl_system_t* system, void* data, bool wait)
{
    static std::mutex mutex;
    static std::condition_variable done;
    static unsigned long long asked = 0, saved = 0;
    static bool running = false, lastOk = true;
    std::unique_lock<std::mutex> lock(mutex);
    const unsigned long long mine = ++asked;
    while (saved < mine) {
        if (running) {
            if (!wait)
                return true;
            done.wait(lock);
            continue;
        }
        running = true;
        while (saved < asked) {
            const unsigned long long covers = asked;
            lock.unlock();
            const bool ok = WriteStateFile(system, data);
            lock.lock();
            saved = covers;
            lastOk = ok;
            done.notify_all();
        }
        running = false;
    }
    return lastOk;
}

}  // namespace

bool SaveStateFile(pappl_system_t* system, void* data)
{
    return SaveState(system, data, false);
}

bool SaveStateFileNow(pappl_system_t* system, const char* stateFile)
{
    return SaveState(system, const_cast<char*>(stateFile), true);
}

void SaveAcceptedJobsIn(const char* stateFile)
{
    g_acceptedJobsStateFile = stateFile;
}

void SaveAcceptedJob(pappl_client_t* client)
{
    const char* stateFile = g_acceptedJobsStateFile.load();
    ipp_t* response = papplClientGetResponse(client);
    pappl_printer_t* printer = papplClientGetPrinter(client);
    if (!stateFile || !BringsDocument(client) || !response ||
        ippGetStatusCode(response) >= IPP_STATUS_REDIRECTION_OTHER_SITE || !printer)
        return;
    ipp_attribute_t* id = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER);
    pappl_job_t* job = id ? papplPrinterFindJob(printer, ippGetInteger(id, 0)) : nullptr;
    const char* document = job ? papplJobGetFilename(job) : nullptr;
    if (!document)
        return;  // no document yet (more to come), or the job has already ended
    if (SyncPath(document, O_RDONLY) && SaveStateFileNow(papplClientGetSystem(client), stateFile))
        return;
    // A job the next start would not know must not be answered as safe: it is cancelled, so
    // that a client that sends it again does not get it twice, and the client is told why.
    papplJobCancel(job);
    papplClientRespondIPP(client, IPP_STATUS_ERROR_INTERNAL,
                          "The job could not be saved in the state directory (see the log); "
                          "it was cancelled.");
}

void SaveCreatedPrinter(pappl_client_t* client, pappl_printer_t* printer)
{
    const char* stateFile = g_acceptedJobsStateFile.load();
    ipp_t* response = papplClientGetResponse(client);
    if (!stateFile || !response || ippGetStatusCode(response) >= IPP_STATUS_REDIRECTION_OTHER_SITE)
        return;
    if (SaveStateFileNow(papplClientGetSystem(client), stateFile))
        return;
    // A printer the next start would not know is not reported as added.
    papplPrinterDelete(printer);
    papplClientRespondIPP(client, IPP_STATUS_ERROR_INTERNAL,
                          "The printer could not be saved in the state directory (see the "
                          "log); it was not added.");
}

void RecoverAfterRestart(pappl_system_t* system, const std::string& stateFile,
                         const std::string& spoolDir)
{
    const std::string base = BaseName(stateFile);
    if (const int count = RemoveFilesLike(DirectoryOf(stateFile), IsNewStateFile, &base))
        papplLog(system, PAPPL_LOGLEVEL_INFO, "Removed %d unfinished state file(s).", count);

    std::ifstream in(stateFile);
    std::vector<std::string> lines;
    std::vector<std::string> keep;
    int ended = 0;
    const time_t now = time(nullptr);
    for (std::string line; std::getline(in, line);) {
        if (EndInterruptedJob(&line, now, &keep)) {
            ++ended;
            papplLog(system, PAPPL_LOGLEVEL_WARN, "Job interrupted by the end of the last run, now "
                     "aborted: %s", line.c_str());
        }
        lines.push_back(line);
    }
    in.close();
    std::string error;
    if (ended > 0 && !ReplaceFile(stateFile, [&lines](const std::string& temp) {
            std::ofstream out(temp, std::ios::trunc);
            for (const std::string& line : lines)
                out << line << '\n';
            return static_cast<bool>(out.flush());
        }, &error))
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "Unfinished jobs not ended: %s.", error.c_str());

    const int documents = RemoveFilesLike(spoolDir, IsSpooledDocument, &keep);
    const int directories = JobTempDir::RemoveLeftovers(spoolDir);
    if (documents > 0 || directories > 0)
        papplLog(system, PAPPL_LOGLEVEL_INFO,
                 "Removed %d spooled document(s) and %d job directory(ies) of the last run.",
                 documents, directories);
}
