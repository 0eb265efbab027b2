// Several clients submit PDF, JPEG and PWG raster jobs back to back to one printer of a
// private server with a file: device, each with a few of its jobs queued at any time (a
// client goes on as soon as its oldest queued job has ended). No submission is answered
// busy, the server stays up, every accepted job is accounted for (completed with a printer
// job that libcups reads back with the document's pages, or ended with a reason over IPP),
// each client's jobs are printed in the order it sent them, and afterwards no program of a
// job and no temporary file is left.
//
// About a minute with 4 clients; ZQ_LOAD_SECONDS, ZQ_LOAD_CLIENTS and ZQ_LOAD_QUEUED (jobs a
// client keeps queued, default 4) change that (bench/run_load_bench.sh runs it longer). The
// figures go to standard output on one line that starts with "LOAD:".
#include <gtest/gtest.h>

#include <cups/cups.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <deque>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "app_server.h"
#include "cups_readback.h"
#include "documents.h"
#include "file_text.h"
#include "temp_dir.h"

namespace {

using apptest::AppServer;
using apptest::NewRequest;

int EnvInt(const char* name, int fallback)
{
    const char* value = getenv(name);
    return value && atoi(value) > 0 ? atoi(value) : fallback;
}

struct LoadDocument {
    const char* file;
    const char* format;
    size_t pages;
};

const LoadDocument kDocuments[] = {
    {"load.pdf", "application/pdf", 2},
    {"load.jpg", "image/jpeg", 1},
    {"load.pwg", "image/pwg-raster", 2},
};

struct AcceptedJob {
    std::string name;
    const LoadDocument* document = nullptr;
    int client = 0;
    int sequence = 0;  // the client's submission number
    std::chrono::system_clock::time_point submitted;  // the device file's clock
};

struct JobEnd {
    std::string state;    // job-state keyword
    std::string reasons;  // job-state-reasons, comma-separated
};

// What the server process holds: resident memory (kB) and open descriptors.
struct ProcessUse {
    long rssKb = -1;
    int fds = -1;
};

ProcessUse UseOf(pid_t pid)
{
    ProcessUse use;
    const std::string status = ReadFileText("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("VmRSS:");
    if (at != std::string::npos)
        use.rssKb = atol(status.c_str() + at + 6);
    use.fds = static_cast<int>(ListDirectory("/proc/" + std::to_string(pid) + "/fd").size());
    return use;
}

http_t* Connect(int port)
{
    return httpConnect2("127.0.0.1", port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 30000,
                        nullptr);
}

// One Print-Job with the document's length; the job id, 0 when the server answered busy,
// -1 on any other answer or a lost connection.
int SubmitJob(http_t* http, const std::string& uri, const std::string& path,
              const LoadDocument& document, const std::string& name)
{
    ipp_t* request = NewRequest(IPP_OP_PRINT_JOB, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, name.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                 document.format);
    ipp_t* response = cupsDoFileRequest(http, request, "/ipp/print/load", path.c_str());
    const ipp_status_t status = cupsLastError();
    int id = -1;
    if (status == IPP_STATUS_ERROR_BUSY)
        id = 0;
    else if (response && status < IPP_STATUS_REDIRECTION_OTHER_SITE)
        id = ippGetInteger(ippFindAttribute(response, "job-id", IPP_TAG_INTEGER), 0);
    ippDelete(response);
    return id;
}

// True when the job has ended (or the printer no longer knows it).
bool JobEnded(http_t* http, const std::string& uri, int id)
{
    ipp_t* request = NewRequest(IPP_OP_GET_JOB_ATTRIBUTES, uri);
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", id);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "job-state");
    ipp_t* response = cupsDoRequest(http, request, "/ipp/print/load");
    const ipp_status_t status = cupsLastError();
    const int state = ippGetInteger(ippFindAttribute(response, "job-state", IPP_TAG_ENUM), 0);
    ippDelete(response);
    return status == IPP_STATUS_ERROR_NOT_FOUND || state >= IPP_JSTATE_CANCELED;
}

// When the device file was last written, in nanoseconds.
long long WrittenAt(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return -1;
    return st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
}

// The state of every job the printer still lists (PAPPL drops ended jobs from its history
// about a minute after their end, so this is asked again and again during the run).
void RecordJobEnds(int port, const std::string& uri, std::map<int, JobEnd>* ends)
{
    http_t* http = Connect(port);
    if (!http)
        return;
    ipp_t* request = NewRequest(IPP_OP_GET_JOBS, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
    static const char* const kWanted[] = {"job-id", "job-state", "job-state-reasons"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3,
                  nullptr, kWanted);
    ipp_t* response = cupsDoRequest(http, request, "/ipp/print/load");
    int id = 0;
    JobEnd end;
    auto flush = [&] {
        if (id > 0)
            (*ends)[id] = end;
        id = 0;
        end = JobEnd();
    };
    for (ipp_attribute_t* attr = response ? ippFirstAttribute(response) : nullptr; attr;
         attr = ippNextAttribute(response)) {
        const char* name = ippGetName(attr);
        if (!name) {
            flush();
            continue;
        }
        const std::string n = name;
        if (n == "job-id") {
            id = ippGetInteger(attr, 0);
        } else if (n == "job-state") {
            end.state = ippEnumString("job-state", ippGetInteger(attr, 0));
        } else if (n == "job-state-reasons") {
            for (int i = 0; i < ippGetCount(attr); ++i)
                end.reasons += std::string(i ? "," : "") + ippGetString(attr, i, nullptr);
        }
    }
    flush();
    ippDelete(response);
    httpClose(http);
}

// The file: device names a job's file after the job.
std::string DeviceFileOf(const std::string& deviceDir, const std::string& jobName)
{
    for (const std::string& name : ListDirectory(deviceDir))
        if (name.rfind(jobName + ".", 0) == 0)
            return deviceDir + "/" + name;
    return "";
}

TEST(LoadTest, EveryAcceptedJobIsPrintedOrEndsWithAReason)
{
    const int seconds = EnvInt("ZQ_LOAD_SECONDS", 60);
    const int clients = EnvInt("ZQ_LOAD_CLIENTS", 4);
    const size_t queued = static_cast<size_t>(EnvInt("ZQ_LOAD_QUEUED", 4));
    TempDir docs;
    ASSERT_NE(apptest::MakeDocument(docs.Path(), {"load.pdf", "pdfwrite", {"-sPAPERSIZE=a4"}, 2}),
              "");
    ASSERT_NE(apptest::MakeDocument(docs.Path(), {"load.jpg", "jpeg", {"-r50", "-sPAPERSIZE=a4"},
                                                  1}),
              "");
    ASSERT_NE(apptest::MakeDocument(docs.Path(),
                                    {"load.pwg", "pwgraster",
                                     {"-r300", "-sPAPERSIZE=a4", "-dcupsColorSpace=18",
                                      "-dcupsBitsPerColor=8"},
                                     2}),
              "");

    AppServer server;
    ASSERT_TRUE(server.Running());
    ASSERT_TRUE(server.AddPrinter("load"));
    const std::string uri = server.Uri("load");
    const int port = server.Port();
    const ProcessUse before = UseOf(server.Pid());

    std::mutex mutex;
    std::map<int, AcceptedJob> accepted;  // by job id
    std::map<int, JobEnd> ends;
    std::atomic<long> busy{0}, refused{0};
    std::atomic<bool> stop{false};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);

    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            http_t* http = Connect(port);
            std::deque<int> mine;  // this client's jobs not yet seen ended, oldest first
            for (int n = 0; std::chrono::steady_clock::now() < end && !stop; ++n) {
                while (http && mine.size() >= queued && !stop) {
                    if (JobEnded(http, uri, mine.front()))
                        mine.pop_front();
                    else
                        apptest::SleepMs(100);
                }
                const LoadDocument& document = kDocuments[(n + c) % 3];
                const std::string name = "c" + std::to_string(c) + "-" + std::to_string(n);
                const auto sent = std::chrono::system_clock::now();
                const int id = http ? SubmitJob(http, uri, docs.File(document.file), document,
                                                name)
                                    : -1;
                if (id > 0) {
                    mine.push_back(id);
                    std::lock_guard<std::mutex> lock(mutex);
                    accepted[id] = {name, &document, c, n, sent};
                } else if (id == 0) {
                    ++busy;
                    apptest::SleepMs(50);  // as a client retries a busy printer
                } else {
                    ++refused;
                    if (http)
                        httpClose(http);
                    apptest::SleepMs(200);
                    http = Connect(port);
                }
            }
            if (http)
                httpClose(http);
        });
    }
    std::thread watcher([&] {
        while (!stop) {
            std::map<int, JobEnd> seen;
            RecordJobEnds(port, uri, &seen);
            {
                std::lock_guard<std::mutex> lock(mutex);
                for (const auto& [id, jobEnd] : seen)
                    ends[id] = jobEnd;
            }
            for (int i = 0; i < 40 && !stop; ++i)
                apptest::SleepMs(50);
        }
    });
    for (auto& t : threads)
        t.join();

    const bool idle = server.WaitForIdle("load");
    stop = true;
    watcher.join();
    RecordJobEnds(port, uri, &ends);
    apptest::SleepMs(1000);  // the clients' last connections close
    const bool alive = server.Alive();
    const ProcessUse after = alive ? UseOf(server.Pid()) : ProcessUse();
    if (!alive)
        printf("LOAD: seconds=%d clients=%d accepted=%zu deaths=1\n", seconds, clients,
               accepted.size());
    ASSERT_TRUE(alive) << "the server ended under load";
    EXPECT_TRUE(idle);
    EXPECT_EQ(refused.load(), 0) << "requests answered other than successful or busy";

    // Every accepted job: completed with its pages on the device, or ended with a reason.
    long completed = 0, endedWithReason = 0, lost = 0;
    std::map<int, std::vector<std::pair<int, long long>>> printedAt;  // client: (n, time)
    std::vector<double> latencies;  // seconds from submission to the end of the output
    for (const auto& [id, job] : accepted) {
        SCOPED_TRACE("job " + std::to_string(id) + " " + job.name);
        const auto found = ends.find(id);
        const JobEnd jobEnd = found == ends.end() ? JobEnd() : found->second;
        if (jobEnd.state == "completed") {
            const std::string file = DeviceFileOf(server.DeviceDir("load"), job.name);
            pwgtest::CupsJob read;
            const bool decoded =
                !file.empty() && pwgtest::ReadPageHeadersWithCups(ReadFileText(file), &read);
            EXPECT_TRUE(decoded) << "no readable printer job for a completed job";
            EXPECT_EQ(read.pages.size(), job.document->pages) << job.document->file;
            if (decoded && read.pages.size() == job.document->pages) {
                ++completed;
                const long long written = WrittenAt(file);
                printedAt[job.client].emplace_back(job.sequence, written);
                latencies.push_back(
                    written / 1e9 -
                    std::chrono::duration<double>(job.submitted.time_since_epoch()).count());
                unlink(file.c_str());  // a long run keeps the device directory small
            } else {
                ++lost;
            }
        } else if ((jobEnd.state == "aborted" || jobEnd.state == "canceled") &&
                   !jobEnd.reasons.empty()) {
            ++endedWithReason;
            printf("job %d (%s, %s) %s: %s\n", id, job.name.c_str(), job.document->format,
                   jobEnd.state.c_str(), jobEnd.reasons.c_str());
        } else {
            ++lost;
            ADD_FAILURE() << "the job's end is unknown (state \"" << jobEnd.state << "\")";
        }
    }
    EXPECT_EQ(lost, 0);
    EXPECT_GT(completed, 0);
    EXPECT_EQ(busy.load(), 0) << "submissions answered busy";
    // One job at a time in submission order: each client's jobs were written in its order.
    for (auto& [client, times] : printedAt) {
        std::sort(times.begin(), times.end());
        for (size_t i = 1; i < times.size(); ++i)
            EXPECT_LT(times[i - 1].second, times[i].second)
                << "client " << client << ": job " << times[i].first << " printed before job "
                << times[i - 1].first;
    }

    // Nothing of the jobs is left running or in the spool directory.
    EXPECT_TRUE(apptest::WaitUntil([&] { return server.Children().empty(); }, 10));
    for (const auto& name : ListDirectory(server.Dir() + "/spool"))
        EXPECT_NE(name.rfind("job-", 0), 0u) << name;

    std::sort(latencies.begin(), latencies.end());
    const auto percentile = [&](double p) {
        return latencies.empty() ? -1.0
                                 : latencies[static_cast<size_t>(p * (latencies.size() - 1))];
    };
    printf("LOAD: seconds=%d clients=%d accepted=%zu completed=%ld ended_with_reason=%ld "
           "lost=%ld deaths=%d busy=%ld jobs_per_minute=%.1f latency_median_s=%.2f "
           "latency_p95_s=%.2f rss_kb_before=%ld rss_kb_after=%ld fds_before=%d "
           "fds_after=%d\n",
           seconds, clients, accepted.size(), completed, endedWithReason, lost, alive ? 0 : 1,
           busy.load(), completed * 60.0 / seconds, percentile(0.5), percentile(0.95),
           before.rssKb, after.rssKb, before.fds, after.fds);
}

}  // namespace
