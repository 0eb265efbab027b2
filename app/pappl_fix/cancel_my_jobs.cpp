// Cancel-My-Jobs answered by the application.
#include "pappl_fix/cancel_my_jobs.h"

#include <algorithm>
#include <vector>

namespace {

// Cancels a user's own active jobs on a printer, or only those the request names by id.
// AnswerCancelMyJobs copies ids and owners out of PAPPL's iteration, picks the jobs to cancel, and
// only then cancels them. Each path sends exactly one IPP answer.
struct ActiveJob {
    int id;
    std::string owner;
};

// A job without a user name is kept with an empty owner.
void NoteActiveJob(pappl_job_t* job, void* data)
{
    const char* owner = papplJobGetUsername(job);
    static_cast<std::vector<ActiveJob>*>(data)->push_back(
        {papplJobGetID(job), owner ? owner : ""});
}

// The job-ids the request names; empty when it names none.
std::vector<int> NamedJobIds(pappl_client_t* client)
{
    std::vector<int> ids;
    ipp_attribute_t* attr =
        ippFindAttribute(papplClientGetRequest(client), "job-ids", IPP_TAG_INTEGER);
    for (int i = 0, count = attr ? ippGetCount(attr) : 0; i < count; ++i)
        ids.push_back(ippGetInteger(attr, i));
    return ids;
}

bool Contains(const std::vector<int>& ids, int id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

void AnswerCancelMyJobs(pappl_client_t* client, const std::string& user)
{
    pappl_printer_t* printer = papplClientGetPrinter(client);
    if (!printer) {
        papplClientRespondIPP(client, IPP_STATUS_ERROR_NOT_FOUND, "No printer found.");
        return;
    }
    // The jobs are gathered first: cancelling one takes the printer's lock that the
    // iteration holds.
    std::vector<ActiveJob> active;
    // Starts at the first job, with 0 meaning no limit.
    papplPrinterIterateActiveJobs(printer, NoteActiveJob, &active, 1, 0);
    const std::vector<int> named = NamedJobIds(client);
    std::vector<int> chosen;
    // Choosing is finished before anything is cancelled: if jobs 4 and 7 are named and 7 belongs
    // to someone else, 4 is left alone too. Named ids that are not active are ignored.
    for (const ActiveJob& job : active) {
        if (!named.empty() && !Contains(named, job.id))
            continue;
        if (job.owner != user) {
            if (named.empty())
                continue;
            papplClientRespondIPP(client, IPP_STATUS_ERROR_NOT_AUTHORIZED,
                                  "Job %d is not a job of %s.", job.id, user.c_str());
            return;
        }
        chosen.push_back(job.id);
    }
    for (const int id : chosen) {
        // Looked up again by id, since the job may have gone since the list was made.
        if (pappl_job_t* job = papplPrinterFindJob(printer, id))
            papplJobCancel(job);
    }
    papplLogClient(client, PAPPL_LOGLEVEL_INFO, "Cancel-My-Jobs: %d job(s) of %s cancelled.",
                   static_cast<int>(chosen.size()), user.c_str());
    papplClientRespondIPP(client, IPP_STATUS_OK, nullptr);
}
