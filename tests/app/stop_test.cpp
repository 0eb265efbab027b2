// SIGTERM while clients submit jobs back to back (each with up to two of its jobs queued, as
// a client that waits for its jobs), round after round on the same state directory: the server ends with status 0 each time, well within the service's stop time,
// and every job it accepted is still known after the last restart.
#include <gtest/gtest.h>

#include <cups/cups.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "app_server.h"
#include "documents.h"
#include "temp_dir.h"

namespace {

using apptest::AppServer;
using apptest::NewRequest;

// Print-Job; the job id, or 0 when it was not accepted.
int Submit(http_t* http, const std::string& uri, const std::string& path, const char* format)
{
    ipp_t* request = NewRequest(IPP_OP_PRINT_JOB, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                 format);
    // cupsDoFileRequest frees the request, so only the response is deleted here.
    ipp_t* response = cupsDoFileRequest(http, request, "/ipp/print/s", path.c_str());
    // libcups keeps the last status per thread, so clients submitting at the same time don't
    // disturb each other's result. A response without job-id also gives 0, which ippGetInteger
    // returns for a missing attribute.
    const int id = cupsLastError() == IPP_STATUS_OK
                       ? ippGetInteger(ippFindAttribute(response, "job-id", IPP_TAG_INTEGER), 0)
                       : 0;
    ippDelete(response);
    return id;
}

// A failed request counts as ended too, so a client doesn't keep waiting for a job on a server
// that has gone. Otherwise the job-state number decides: canceled, aborted and completed are 7, 8
// and 9, above pending (3) to stopped (6).
bool Ended(http_t* http, const std::string& uri, int id)
{
    ipp_t* request = NewRequest(IPP_OP_GET_JOB_ATTRIBUTES, uri);
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", id);
    ipp_t* response = cupsDoRequest(http, request, "/ipp/print/s");
    const int state = ippGetInteger(ippFindAttribute(response, "job-state", IPP_TAG_ENUM), 0);
    ippDelete(response);
    return cupsLastError() != IPP_STATUS_OK || state >= IPP_JSTATE_CANCELED;
}

// Asks only whether the server can still look the job up; the state is ignored, so a canceled or
// aborted job counts as known.
bool Known(http_t* http, const std::string& uri, int id)
{
    ipp_t* request = NewRequest(IPP_OP_GET_JOB_ATTRIBUTES, uri);
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", id);
    ippDelete(cupsDoRequest(http, request, "/ipp/print/s"));
    return cupsLastError() == IPP_STATUS_OK;
}

TEST(StopTest, SigtermUnderLoadEndsCleanlyEveryRound)
{
    constexpr int kRounds = 10;
    constexpr int kClients = 4;
    TempDir docs, state;
    const std::string pdf =
        apptest::MakeDocument(docs.Path(), {"s.pdf", "pdfwrite", {"-sPAPERSIZE=a4"}, 1});
    const std::string pwg = apptest::MakeDocument(
        docs.Path(), {"s.pwg", "pwgraster",
                      {"-r300", "-sPAPERSIZE=a4", "-dcupsColorSpace=18", "-dcupsBitsPerColor=8"},
                      1});
    ASSERT_FALSE(pdf.empty());
    ASSERT_FALSE(pwg.empty());
    // Grows over the rounds and is checked once at the end: an id from round 0 must survive ten
    // more starts, nine in the loop and the last one.
    std::set<int> accepted;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        AppServer server(state.Path());
        ASSERT_TRUE(server.Running());
        // Later rounds must get the printer back from the state directory.
        if (round == 0) {
            ASSERT_TRUE(server.AddPrinter("s"));
        }
        const std::string uri = server.Uri("s");
        std::mutex mutex;
        std::atomic<bool> stop{false};
        std::atomic<int> acceptedThisRound{0};
        std::vector<std::thread> clients;
        // The threads use this round's locals by reference, so they must be joined before the
        // iteration ends; c is copied because the loop goes on changing it.
        for (int c = 0; c < kClients; ++c)
            clients.emplace_back([&, c] {
                http_t* http = httpConnect2("127.0.0.1", server.Port(), nullptr, AF_INET,
                                            HTTP_ENCRYPTION_NEVER, 1, 30000, nullptr);
                std::vector<int> mine;
                for (int n = 0; http && !stop; ++n) {
                    // Polls the oldest job until fewer than two are left. Checking stop here too
                    // lets the thread leave while its jobs are unfinished.
                    while (mine.size() >= 2 && !stop) {
                        if (Ended(http, uri, mine.front()))
                            mine.erase(mine.begin());
                        else
                            apptest::SleepMs(50);
                    }
                    // Mixes the formats within a client and between clients: client 0 begins with
                    // the PDF, client 1 with the raster (0 + 1 is odd), then each alternates.
                    const bool usePdf = (n + c) % 2 == 0;
                    const int id = Submit(http, uri, usePdf ? pdf : pwg,
                                          usePdf ? "application/pdf" : "image/pwg-raster");
                    // An id is recorded only once the answer has come, so a request cut off by the
                    // stop is not looked for later.
                    if (id > 0) {
                        mine.push_back(id);
                        std::lock_guard<std::mutex> lock(mutex);
                        accepted.insert(id);
                        ++acceptedThisRound;
                    } else if (!stop) {
                        // Submissions can fail repeatedly between the server's end and the setting
                        // of stop; the pause keeps the loop from spinning.
                        apptest::SleepMs(20);
                    }
                }
                if (http)
                    httpClose(http);
            });
        // EXPECT rather than ASSERT: returning here would destroy threads not yet joined, which
        // terminates the test program.
        EXPECT_TRUE(apptest::WaitUntil([&] { return acceptedThisRound >= 3; }, 30));
        const auto sent = std::chrono::steady_clock::now();
        // stop is still false, so the clients go on submitting during the shutdown.
        const int status = server.Terminate(30);
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
        stop = true;
        for (auto& t : clients)
            t.join();
        const std::string log = server.Log();
        // ASSERT may return here because the threads are joined. Of a 10000-byte log the message
        // shows the part from byte 6000.
        ASSERT_NE(status, -1) << "the server did not end within 30 s; its log ends:\n"
                              << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "wait status " << status << " after " << took << " s";
    }

    // One more start, without load, so that the tenth round's jobs have to come back as well.
    AppServer last(state.Path());
    ASSERT_TRUE(last.Running());
    http_t* http = httpConnect2("127.0.0.1", last.Port(), nullptr, AF_INET,
                                HTTP_ENCRYPTION_NEVER, 1, 30000, nullptr);
    ASSERT_NE(http, nullptr);
    for (const int id : accepted)
        EXPECT_TRUE(Known(http, last.Uri("s"), id)) << "job " << id << " was lost";
    httpClose(http);
}

}  // namespace
