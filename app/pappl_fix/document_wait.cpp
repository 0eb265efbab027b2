// The documents in transit per printer, under one mutex, and the timer that ends the jobs
// that wait for theirs too long.
#include "pappl_fix/document_wait.h"

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

// Counts the requests that are bringing a document to each printer, and cancels the jobs whose
// document does not come in time. DocumentTransfer raises the printer's count when such a request
// begins, then lowers it and notes the time when the request ends. The timer callback
// EndJobsWithoutDocument uses those records to collect the ids of overdue jobs, printer by
// printer, and looks at each job again before it cancels it. The map is touched only under the
// mutex; the timeout is atomic and is read without it.
struct PrinterTransfers {
    int running = 0;
    time_t lastEnd = 0;
};

std::atomic<int> g_timeout{kDefaultDocumentTimeout};
std::mutex g_mutex;
std::map<int, PrinterTransfers> g_transfers;

// Returns a copy, so the caller works on it with the mutex released. A printer with no entry reads
// as nothing running and a last end of 0, which leaves the job's creation time to decide.
PrinterTransfers TransfersOf(int printerId)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto found = g_transfers.find(printerId);
    return found == g_transfers.end() ? PrinterTransfers{} : found->second;
}

bool WaitedTooLong(time_t now, time_t created, time_t lastTransferEnd, int transfersRunning)
{
    // The wait counts from the later of the two times. With a timeout of 60, a job created at 100
    // on a printer whose last transfer ended at 130 is due at 190, not 160.
    const time_t since = created > lastTransferEnd ? created : lastTransferEnd;
    return transfersRunning == 0 && now - since >= DocumentTimeoutSeconds();
}

// A job not yet started that has no document.
bool StillWaiting(pappl_job_t* job)
{
    const ipp_jstate_t state = papplJobGetState(job);
    return !papplJobGetFilename(job) &&
           (state == IPP_JSTATE_PENDING || state == IPP_JSTATE_HELD);
}

struct Overdue {
    time_t now = 0;
    PrinterTransfers transfers;
    std::vector<int> jobIds;
};

void NoteOverdueJob(pappl_job_t* job, void* data)
{
    auto* overdue = static_cast<Overdue*>(data);
    if (StillWaiting(job) &&
        WaitedTooLong(overdue->now, papplJobGetTimeCreated(job), overdue->transfers.lastEnd,
                      overdue->transfers.running))
        overdue->jobIds.push_back(papplJobGetID(job));
}

using OverdueJobs = std::vector<std::pair<int, std::vector<int>>>;  // printer id, job ids

void FindOverdueJobs(pappl_printer_t* printer, void* data)
{
    Overdue overdue;
    overdue.now = time(nullptr);
    overdue.transfers = TransfersOf(papplPrinterGetID(printer));
    // Starts at the first active job (indexes count from 1) with no limit on their number.
    papplPrinterIterateActiveJobs(printer, NoteOverdueJob, &overdue, 1, 0);
    if (!overdue.jobIds.empty())
        static_cast<OverdueJobs*>(data)->emplace_back(papplPrinterGetID(printer),
                                                      std::move(overdue.jobIds));
}

}  // namespace

int ReadDocumentTimeout(int num_options, cups_option_t* options, std::string* error)
{
    const char* value = cupsGetOption("document-timeout", num_options, options);
    if (!value)
        return 0;
    char* end = nullptr;
    const long seconds = strtol(value, &end, 10);
    // The first test catches a value without digits, the second trailing text such as "60s". A
    // number too large for long comes back from strtol as its limit, so the range test refuses it
    // too.
    if (end == value || *end || seconds < 1 || seconds > 3600) {
        *error = std::string("document-timeout=") + value +
                 ": a number of seconds from 1 to 3600 is needed";
        return -1;
    }
    g_timeout = static_cast<int>(seconds);
    return 0;
}

int DocumentTimeoutSeconds()
{
    return g_timeout.load();
}

int DocumentWaitCheckSeconds()
{
    // A timeout of 8 is checked every second, one of 60 every 5 seconds, so the delay stays small
    // beside the wait itself.
    return DocumentTimeoutSeconds() < 10 ? 1 : 5;
}

bool BringsDocument(pappl_client_t* client)
{
    const ipp_op_t op = papplClientGetOperation(client);
    return op == IPP_OP_PRINT_JOB || op == IPP_OP_SEND_DOCUMENT;
}

DocumentTransfer::DocumentTransfer(pappl_client_t* client)
{
    pappl_printer_t* printer = papplClientGetPrinter(client);
    if (!BringsDocument(client) || !printer)
        return;
    // Kept so that the destructor lowers the same entry; it stays 0 when nothing was counted.
    printerId_ = papplPrinterGetID(printer);
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_transfers[printerId_].running;
}

DocumentTransfer::~DocumentTransfer()
{
    if (printerId_ == 0)
        return;
    std::lock_guard<std::mutex> lock(g_mutex);
    PrinterTransfers& transfers = g_transfers[printerId_];
    // Both fields change under one lock: a reader that saw no transfer running with the old end
    // time could take a waiting job for overdue.
    --transfers.running;
    transfers.lastEnd = time(nullptr);
}

bool EndJobsWithoutDocument(pappl_system_t* system, void*)
{
    // Found first and cancelled after: a cancel takes the locks that the iterations hold.
    OverdueJobs overdue;
    papplSystemIteratePrinters(system, FindOverdueJobs, &overdue);
    for (const auto& [printerId, jobIds] : overdue) {
        // Only ids were kept from the search, so the printer and the job are looked up again, and
        // one that is gone by now is skipped.
        pappl_printer_t* printer = papplSystemFindPrinter(system, nullptr, printerId, nullptr);
        for (const int jobId : jobIds) {
            pappl_job_t* job = printer ? papplPrinterFindJob(printer, jobId) : nullptr;
            // A document may have begun to come meanwhile.
            if (!job || !StillWaiting(job) || TransfersOf(printerId).running > 0)
                continue;
            const std::string message =
                "No document came within " + std::to_string(DocumentTimeoutSeconds()) +
                " seconds (multiple-operation-time-out); the job is cancelled.";
            papplLogJob(job, PAPPL_LOGLEVEL_WARN, "%s", message.c_str());
            papplJobSetMessage(job, "%s", message.c_str());
            papplJobSetReasons(job, PAPPL_JREASON_JOB_DATA_INSUFFICIENT, PAPPL_JREASON_NONE);
            papplJobCancel(job);
        }
    }
    return true;  // again at the next interval
}
