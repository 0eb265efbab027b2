// The document of a request copied to the spool file under a deadline, then given to PAPPL.
#include "pappl_fix/document_upload.h"

#include "pappl_fix/document_wait.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern "C" {
void _papplJobCopyDocumentData(pappl_client_t* client, pappl_job_t* job);
void _papplJobSubmitFile(pappl_job_t* job, const char* filename);
void _papplJobSetState(pappl_job_t* job, ipp_jstate_t state);
const char* _papplJobReasonString(pappl_jreason_t reason);
}

namespace {

std::string g_spoolDir;

// Set by libcups' timeout callback when no byte came for the whole timeout.
int OnIdle(http_t*, void* data)
{
    *static_cast<bool*>(data) = true;
    return 0;  // give up the read
}

int GiveUp(http_t*, void*)
{
    return 0;
}

struct Upload {
    size_t bytes = 0;
    bool idle = false;
    std::string error;  // empty when the whole document came
};

// Copies the request's document to fd.
Upload CopyDocument(http_t* http, int fd)
{
    Upload upload;
    httpSetTimeout(http, DocumentTimeoutSeconds(), OnIdle, &upload.idle);
    char buffer[65536];
    ssize_t got = 0;
    while ((got = httpRead2(http, buffer, sizeof(buffer))) > 0) {
        if (write(fd, buffer, static_cast<size_t>(got)) != got) {
            upload.error = std::string("Cannot write the document to the spool: ") +
                           strerror(errno);
            break;
        }
        upload.bytes += static_cast<size_t>(got);
    }
    httpSetTimeout(http, 0.0, nullptr, nullptr);
    if (!upload.error.empty())
        return upload;
    if (upload.idle)
        upload.error = "No byte of the document came for " +
                       std::to_string(DocumentTimeoutSeconds()) + " seconds after " +
                       std::to_string(upload.bytes) + " bytes; the upload was given up";
    else if (got < 0 || httpGetState(http) == HTTP_STATE_POST_RECV)
        upload.error = "The upload of the document broke off after " +
                       std::to_string(upload.bytes) + " bytes";
    return upload;
}

// The answer to an accepted document: what PAPPL answers, from the job's own values.
void RespondAccepted(pappl_client_t* client, pappl_job_t* job)
{
    papplClientRespondIPP(client, IPP_STATUS_OK, nullptr);
    ipp_t* response = papplClientGetResponse(client);
    ippAddInteger(response, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-id", papplJobGetID(job));
    if (ipp_attribute_t* uri = papplJobGetAttribute(job, "job-uri"))
        ippAddString(response, IPP_TAG_JOB, IPP_TAG_URI, "job-uri", nullptr,
                     ippGetString(uri, 0, nullptr));
    ippAddInteger(response, IPP_TAG_JOB, IPP_TAG_ENUM, "job-state", papplJobGetState(job));
    const pappl_jreason_t reasons = papplJobGetReasons(job);
    ipp_attribute_t* attr = nullptr;
    for (unsigned bit = 1; bit != 0 && bit <= PAPPL_JREASON_WARNINGS_DETECTED; bit <<= 1) {
        if (!(reasons & bit))
            continue;
        const char* name = _papplJobReasonString(static_cast<pappl_jreason_t>(bit));
        if (!attr)
            attr = ippAddString(response, IPP_TAG_JOB, IPP_CONST_TAG(IPP_TAG_KEYWORD),
                                "job-state-reasons", nullptr, name);
        else
            ippSetString(response, &attr, ippGetCount(attr), name);
    }
    if (!attr)
        ippAddString(response, IPP_TAG_JOB, IPP_CONST_TAG(IPP_TAG_KEYWORD),
                     "job-state-reasons", nullptr, "none");
}

}  // namespace

void SetDocumentSpoolDirectory(const std::string& dir)
{
    g_spoolDir = dir;
}

void AbortUnstartedJob(pappl_job_t* job, const std::string& why)
{
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s.", why.c_str());
    papplJobSetMessage(job, "%s.", why.c_str());
    // PAPPL 1.3.1 has no public way to abort a job that has not started: cancelling ends it
    // (and moves it to the printer's ended jobs), its state is then made aborted.
    papplJobCancel(job);
    _papplJobSetState(job, IPP_JSTATE_ABORTED);
}

extern "C" void _papplJobCopyDocumentData(pappl_client_t* client, pappl_job_t* job)
{
    http_t* http = papplClientGetHTTP(client);
    char filename[1024];
    const int fd = papplJobOpenFile(job, filename, sizeof(filename), g_spoolDir.c_str(),
                                    nullptr, "w");
    Upload upload;
    if (fd < 0) {
        upload.error = std::string("Cannot create the spool file: ") + strerror(errno);
    } else {
        upload = CopyDocument(http, fd);
        if (close(fd) != 0 && upload.error.empty())
            upload.error = std::string("Cannot write the document to the spool: ") +
                           strerror(errno);
    }
    if (!upload.error.empty()) {
        if (fd >= 0)
            unlink(filename);
        // PAPPL reads what is left of the request before it answers: a second at most, and
        // the connection closes after the answer.
        httpSetTimeout(http, 1.0, GiveUp, nullptr);
        httpSetKeepAlive(http, HTTP_KEEPALIVE_OFF);
        papplClientRespondIPP(client, upload.idle ? IPP_STATUS_ERROR_TIMEOUT
                                                  : IPP_STATUS_ERROR_INTERNAL,
                              "%s.", upload.error.c_str());
        AbortUnstartedJob(job, upload.error);
        return;
    }
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Received %lu bytes of document data.",
                static_cast<unsigned long>(upload.bytes));
    _papplJobSubmitFile(job, filename);
    RespondAccepted(client, job);
}
