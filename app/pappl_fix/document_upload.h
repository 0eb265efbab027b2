// A job's document as it comes in a Print-Job or Send-Document. PAPPL 1.3.1
// (job-ipp.c, _papplJobCopyDocumentData) reads it without a deadline, so an upload that stops
// keeps its request thread for ever, and it prints PWG and Apple raster while it is read, on
// the request's thread, answering every other raster job server-error-busy meanwhile. The
// application provides that function: every document, whatever its format, goes to the spool
// file first and is printed in its turn (job/raster_file.h prints raster from the file), and
// the upload ends when no byte has come for DocumentTimeoutSeconds() (document_wait.h),
// whatever the transfer encoding: the job then ends aborted, saying why.
#ifndef NORVANE_APP_DOCUMENT_UPLOAD_H
#define NORVANE_APP_DOCUMENT_UPLOAD_H

#include <pappl/pappl.h>

#include <string>

// The directory where PAPPL keeps the documents (the system's spool directory); set once
// before the server takes requests.
void SetDocumentSpoolDirectory(const std::string& dir);

// Ends a job that has not started as aborted with the reason in job-state-message.
void AbortUnstartedJob(pappl_job_t* job, const std::string& why);

#endif  // NORVANE_APP_DOCUMENT_UPLOAD_H
