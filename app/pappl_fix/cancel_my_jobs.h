// Cancel-My-Jobs. PAPPL 1.3.1 takes it for Cancel-Jobs: it cancels every job of the printer,
// for administrators only, and refuses anyone else with an HTTP 403 written on the connection,
// after which its request loop writes a second answer (200 OK with the IPP response) on the
// same connection. An administrator's request stays PAPPL's (the command line's `cancel -a`
// sends it to cancel every job); anyone else's the application answers as the operation
// means it: the requesting user's own active jobs of the printer are cancelled (those of the
// request's job-ids only, when it names some), and the request gets one IPP answer.
#ifndef NORVANE_APP_CANCEL_MY_JOBS_H
#define NORVANE_APP_CANCEL_MY_JOBS_H

#include <pappl/pappl.h>

#include <string>

// Answers the client's Cancel-My-Jobs request made as `user`.
void AnswerCancelMyJobs(pappl_client_t* client, const std::string& user);

#endif  // NORVANE_APP_CANCEL_MY_JOBS_H
