// How long a job waits for its document. A job made with Create-Job has no document until
// its Send-Document comes; a client that never sends it (it crashed, or lost the connection)
// would leave the job waiting for ever, counted among the printer's active jobs.
// PAPPL 1.3.1 advertises multiple-operation-time-out but does not act on it: the application
// does, and ends such a job when no document has come for that long. The same time bounds an
// upload that stops sending bytes (document_upload.h). The server option document-timeout
// sets it.
#ifndef NORVANE_APP_DOCUMENT_WAIT_H
#define NORVANE_APP_DOCUMENT_WAIT_H

#include <pappl/pappl.h>

#include <string>

// The multiple-operation-time-out PAPPL 1.3.1 advertises, in seconds: the default.
constexpr int kDefaultDocumentTimeout = 60;

// Reads the server option document-timeout (seconds, 1 to 3600). 0, or -1 with *error set
// when the value is no such number.
int ReadDocumentTimeout(int num_options, cups_option_t* options, std::string* error);

// How long, in seconds, a job waits for its document and an upload for its next bytes
// (kDefaultDocumentTimeout unless the option set another time).
int DocumentTimeoutSeconds();

// How often the jobs are looked at: a job ends at most this much after its time is up.
int DocumentWaitCheckSeconds();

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

// A timer callback (every DocumentWaitCheckSeconds()): cancels each job still without a
// document when no document request runs on its printer and neither the job's creation nor
// the printer's last document request was within DocumentTimeoutSeconds(); the reason goes to
// job-state-message and the log.
bool EndJobsWithoutDocument(pappl_system_t* system, void* data);

#endif  // NORVANE_APP_DOCUMENT_WAIT_H
