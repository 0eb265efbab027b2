// How long a job waits for its document. A job made with Create-Job has no document until
// its Send-Document comes; a client that never sends it (it crashed, or lost the connection)
// would leave the job waiting for ever, counted among the printer's active jobs.
// PAPPL 1.3.1 advertises multiple-operation-time-out but does not act on it: the application
// does, and ends such a job when no document has come for that long.
#ifndef NORVANE_APP_DOCUMENT_WAIT_H
#define NORVANE_APP_DOCUMENT_WAIT_H

#include <pappl/pappl.h>

// The multiple-operation-time-out PAPPL 1.3.1 advertises, in seconds.
constexpr int kDocumentWaitSeconds = 60;
// How often the jobs are looked at: a job ends at most this much after its time is up.
constexpr int kDocumentWaitCheckSeconds = 5;

// True for the requests that bring a job its document: Print-Job and Send-Document.
bool BringsDocument(pappl_client_t* client);

// Held for the length of every request that brings a document (Print-Job, Send-Document):
// while one runs on a printer, none of the printer's jobs times out, and the wait of its
// jobs starts again when it ends (a refused document that is not the last one leaves its job
// waiting for the next).
class DocumentTransfer {
public:
    explicit DocumentTransfer(pappl_client_t* client);
    ~DocumentTransfer();
    DocumentTransfer(const DocumentTransfer&) = delete;
    DocumentTransfer& operator=(const DocumentTransfer&) = delete;

private:
    int printerId_ = 0;  // 0: the request brings no document
};

// A timer callback (every kDocumentWaitCheckSeconds): cancels each job still without a
// document when no document request runs on its printer and neither the job's creation nor
// the printer's last document request was within kDocumentWaitSeconds; the reason goes to
// job-state-message and the log.
bool EndJobsWithoutDocument(pappl_system_t* system, void* data);

#endif  // NORVANE_APP_DOCUMENT_WAIT_H
