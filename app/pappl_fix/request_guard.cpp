// The application's versions of PAPPL 1.3.1's request entry points: each checks the request
// and calls PAPPL's own function (found with dlsym(RTLD_NEXT)) when it may go on.
#include "pappl_fix/request_guard.h"

#include "job/document_format.h"
#include "job/submission_check.h"
#include "pappl_fix/cancel_my_jobs.h"
#include "pappl_fix/document_wait.h"
#include "pappl_fix/orderly_stop.h"
#include "pappl_fix/printer_turn.h"
#include "pappl_fix/request_values.h"
#include "state_file.h"
#include "web/add_printer_page.h"
#include "web/web_roles.h"

#include <dlfcn.h>
#include <pappl/pappl.h>

#include <atomic>
#include <utility>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

// PAPPL's own entry points that the application provides in front of it.
extern "C" {
void _papplSystemProcessIPP(pappl_client_t* client);
void _papplPrinterProcessIPP(pappl_client_t* client);
void _papplJobProcessIPP(pappl_client_t* client);
void _papplPrinterWebHome(pappl_client_t* client, pappl_printer_t* printer);
void* _papplJobProcess(pappl_job_t* job);
void _papplJobCopyDocumentData(pappl_client_t* client, pappl_job_t* job);
void _papplJobSubmitFile(pappl_job_t* job, const char* filename);
void _papplJobSetState(pappl_job_t* job, ipp_jstate_t state);
const char* _papplJobReasonString(pappl_jreason_t reason);
void _papplPrinterWebJobs(pappl_client_t* client, pappl_printer_t* printer);
void _papplPrinterWebIteratorCallback(pappl_printer_t* printer, pappl_client_t* client);
void _papplSystemWebHome(pappl_client_t* client, pappl_system_t* system);
void _papplSystemWebAddPrinter(pappl_client_t* client, pappl_system_t* system);
void _papplClientHTMLPutLinks(pappl_client_t* client, cups_array_t* links,
                              pappl_loptions_t which);
}

namespace {

AccessSettings g_settings;
std::atomic<bool> g_started{false};

// PAPPL's functions that the application provides in front of it, and the PAPPL functions
// without a public declaration that the application calls: the server starts only with all.
#define PAPPL_ENTRY_POINTS(X)                                                                 \
    X(_papplSystemProcessIPP) X(_papplPrinterProcessIPP) X(_papplJobProcessIPP)               \
    X(papplClientIsAuthorized) X(papplClientHTMLAuthorize) X(_papplPrinterWebHome)            \
    X(papplPrinterCreate) X(papplDeviceOpen) X(_papplJobProcess) X(_papplJobCopyDocumentData) \
    X(_papplJobSubmitFile) X(_papplJobSetState) X(_papplJobReasonString)     \
    X(_papplPrinterWebJobs) X(_papplPrinterWebIteratorCallback) X(_papplSystemWebHome)        \
    X(_papplClientHTMLPutLinks)

// PAPPL's own versions of them, found at server start before any request can come.
struct RealFunctions {
#define PAPPL_MEMBER(name) decltype(&::name) real_##name = nullptr;
    PAPPL_ENTRY_POINTS(PAPPL_MEMBER)
#undef PAPPL_MEMBER
};
RealFunctions g_real;

template <typename Fn>
Fn Real(Fn* found, const char* name)
{
    if (!*found) {
        // Only a call before the server starts gets here; a server starts only with all.
        *found = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
        if (!*found) {
            fprintf(stderr, "norvane-printer-app: PAPPL has no %s\n", name);
            abort();
        }
    }
    return *found;
}
// PAPPL's function of the same name as the enclosing one.
#define PAPPL_FUNCTION(name) const auto real = Real(&g_real.real_##name, #name)

enum class Right { kAnyone, kJobOwner, kAdmin };

bool IsSubscriptionOperation(ipp_op_t op)
{
    return op == IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS || op == IPP_OP_CREATE_JOB_SUBSCRIPTIONS ||
           op == IPP_OP_GET_SUBSCRIPTION_ATTRIBUTES || op == IPP_OP_GET_SUBSCRIPTIONS ||
           op == IPP_OP_RENEW_SUBSCRIPTION || op == IPP_OP_CANCEL_SUBSCRIPTION ||
           op == IPP_OP_GET_NOTIFICATIONS || op == IPP_OP_CREATE_SYSTEM_SUBSCRIPTIONS;
}

// Who may make a request. An operation that PAPPL itself keeps for administrators (with
// papplClientIsAuthorized) must be one here too: PAPPL refuses with an HTTP 403 written on
// the connection, and its request loop then writes a second answer after it. The
// subscriptions of the system (a request without a printer) are such.
Right RightFor(ipp_op_t op, bool systemScope)
{
    if (systemScope && IsSubscriptionOperation(op))
        return Right::kAdmin;
    switch (op) {
    case IPP_OP_PRINT_JOB: case IPP_OP_VALIDATE_JOB: case IPP_OP_CREATE_JOB:
    case IPP_OP_GET_JOB_ATTRIBUTES: case IPP_OP_GET_JOBS: case IPP_OP_GET_PRINTER_ATTRIBUTES:
    case IPP_OP_GET_PRINTER_SUPPORTED_VALUES: case IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS:
    case IPP_OP_CREATE_JOB_SUBSCRIPTIONS: case IPP_OP_GET_SUBSCRIPTION_ATTRIBUTES:
    case IPP_OP_GET_SUBSCRIPTIONS: case IPP_OP_RENEW_SUBSCRIPTION:
    case IPP_OP_CANCEL_SUBSCRIPTION: case IPP_OP_GET_NOTIFICATIONS:
    case IPP_OP_GET_DOCUMENT_ATTRIBUTES: case IPP_OP_GET_DOCUMENTS:
    case IPP_OP_IDENTIFY_PRINTER: case IPP_OP_VALIDATE_DOCUMENT: case IPP_OP_CANCEL_MY_JOBS:
    case IPP_OP_GET_PRINTERS: case IPP_OP_GET_SYSTEM_ATTRIBUTES:
    case IPP_OP_GET_SYSTEM_SUPPORTED_VALUES: case IPP_OP_CREATE_SYSTEM_SUBSCRIPTIONS:
        return Right::kAnyone;
    case IPP_OP_SEND_DOCUMENT: case IPP_OP_CANCEL_JOB: case IPP_OP_HOLD_JOB:
    case IPP_OP_RELEASE_JOB: case IPP_OP_RESTART_JOB: case IPP_OP_SET_JOB_ATTRIBUTES:
    case IPP_OP_CLOSE_JOB: case IPP_OP_CANCEL_DOCUMENT: case IPP_OP_RESUBMIT_JOB:
    case IPP_OP_REPROCESS_JOB: case IPP_OP_RESUME_JOB: case IPP_OP_PROMOTE_JOB:
    case IPP_OP_CANCEL_CURRENT_JOB: case IPP_OP_SUSPEND_CURRENT_JOB:
    case IPP_OP_SCHEDULE_JOB_AFTER:
        return Right::kJobOwner;
    default:
        return Right::kAdmin;
    }
}

Peer PeerOf(pappl_client_t* client)
{
    return PeerOfSocket(httpGetFd(papplClientGetHTTP(client)));
}

std::string Describe(const Peer& peer, pappl_client_t* client)
{
    const char* where = peer.kind == Peer::kLocalSocket ? "the local socket"
                        : peer.kind == Peer::kLoopback ? "loopback" : "the network";
    char host[256] = "";
    httpGetHostname(papplClientGetHTTP(client), host, sizeof(host));
    return std::string(peer.userKnown ? "user " + peer.user + " on " : "") + where +
           (peer.kind == Peer::kNetwork ? std::string(" (") + host + ")" : "");
}

// The name a request acts under: the real user for a local user who is no administrator
// (and PAPPL is told so, making it the owner of the jobs it creates), else the
// requesting-user-name the client gives (also the user a local spooler relays a job for).
std::string RequestingUser(pappl_client_t* client, const Peer& peer, bool admin)
{
    if (peer.userKnown && !admin && !IsLocalSpooler(peer)) {
        papplClientSetUsername(client, peer.user.c_str());
        return peer.user;
    }
    ipp_attribute_t* attr =
        ippFindAttribute(papplClientGetRequest(client), "requesting-user-name", IPP_TAG_NAME);
    const char* name = attr ? ippGetString(attr, 0, nullptr) : nullptr;
    return name && *name ? name : "anonymous";
}

// The name the client's request acts under (see RequestingUser).
std::string RequestUser(pappl_client_t* client)
{
    const Peer peer = PeerOf(client);
    return RequestingUser(client, peer, IsAdministrator(peer, g_settings));
}

void FindProcessing(pappl_job_t* job, void* data)
{
    if (papplJobGetState(job) == IPP_JSTATE_PROCESSING)
        *static_cast<pappl_job_t**>(data) = job;
}

// The job a job-owner operation acts on.
pappl_job_t* TargetJob(pappl_client_t* client)
{
    if (papplClientGetOperation(client) != IPP_OP_CANCEL_CURRENT_JOB)
        return papplClientGetJob(client);
    pappl_job_t* current = nullptr;
    if (pappl_printer_t* printer = papplClientGetPrinter(client))
        papplPrinterIterateActiveJobs(printer, FindProcessing, &current, 1, 0);
    return current;
}

void Refuse(pappl_client_t* client, ipp_status_t status, const std::string& why)
{
    papplLogClient(client, PAPPL_LOGLEVEL_WARN, "%s refused: %s.",
                   ippOpString(papplClientGetOperation(client)), why.c_str());
    papplClientRespondIPP(client, status, "%s", why.c_str());
}

// True when the request may go on to PAPPL; otherwise the refusal is the response.
bool MayProceed(pappl_client_t* client)
{
    const ipp_op_t op = papplClientGetOperation(client);
    const Peer peer = PeerOf(client);
    const bool admin = IsAdministrator(peer, g_settings);
    const std::string user = RequestingUser(client, peer, admin);
    switch (RightFor(op, papplClientGetPrinter(client) == nullptr)) {
    case Right::kAnyone:
        return true;
    case Right::kAdmin:
        if (admin)
            return true;
        Refuse(client, IPP_STATUS_ERROR_FORBIDDEN,
               "Only an administrator on the printer's host may do this (request from " +
                   Describe(peer, client) + ")");
        return false;
    case Right::kJobOwner: {
        pappl_job_t* job = TargetJob(client);
        const char* owner = job ? papplJobGetUsername(job) : nullptr;
        if (admin || !job || (owner && user == owner))
            return true;
        Refuse(client, IPP_STATUS_ERROR_NOT_AUTHORIZED,
               "Only the job's owner or an administrator may do this (request from " +
                   Describe(peer, client) + " as " + user + ")");
        return false;
    }
    }
    return false;
}

// A Send-Document with last-document true that is refused leaves its job without a document
// for good, and the job, active, would keep its printer from taking any other job until the
// document wait ends it (document_wait.h). Such a job ends cancelled at once, saying why.
void EndJobLeftWithoutDocument(pappl_client_t* client, const std::string& why)
{
    pappl_job_t* job = papplClientGetJob(client);
    ipp_attribute_t* last =
        ippFindAttribute(papplClientGetRequest(client), "last-document", IPP_TAG_BOOLEAN);
    if (papplClientGetOperation(client) != IPP_OP_SEND_DOCUMENT || !job || !last ||
        !ippGetBoolean(last, 0) || papplJobGetFilename(job) ||
        papplJobGetState(job) > IPP_JSTATE_STOPPED)
        return;
    const std::string message = why + "; the job has no document and is cancelled.";
    papplLogJob(job, PAPPL_LOGLEVEL_WARN, "%s", message.c_str());
    papplJobSetMessage(job, "%s", message.c_str());
    papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
    papplJobCancel(job);
}

// True when the document of the request (if any) is one the printers print.
bool HasPrintableDocument(pappl_client_t* client)
{
    const ipp_op_t op = papplClientGetOperation(client);
    if (op != IPP_OP_PRINT_JOB && op != IPP_OP_VALIDATE_JOB && op != IPP_OP_CREATE_JOB &&
        op != IPP_OP_SEND_DOCUMENT)
        return true;
    ipp_attribute_t* attr =
        ippFindAttribute(papplClientGetRequest(client), "document-format", IPP_TAG_ZERO);
    const char* given = attr ? ippGetString(attr, 0, nullptr) : nullptr;
    const std::string format = given ? given : kAutoFormat;
    if (format == kAutoFormat) {
        // PAPPL looks at the document's first bytes itself; it must find a printable format.
        if (!BringsDocument(client))
            return true;
        unsigned char header[16];
        const ssize_t got = httpPeek(papplClientGetHTTP(client), reinterpret_cast<char*>(header),
                                     sizeof(header));
        if (got <= 0 || !RecognizeFormat(header, static_cast<size_t>(got)).empty())
            return true;
    } else if (IsPrintableFormat(format)) {
        return true;
    }
    const std::string why =
        format == kAutoFormat
            ? "The document is none of PDF, PWG Raster, Apple raster, JPEG or PNG"
            : "The document format " + format + " is not supported";
    Refuse(client, IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED, why);
    EndJobLeftWithoutDocument(client, why);
    ippAddString(papplClientGetResponse(client), IPP_TAG_UNSUPPORTED_GROUP, IPP_TAG_MIMETYPE,
                 "document-format", nullptr, format.c_str());
    return false;
}

// Create-Printer names its device in an operation attribute.
bool HasAllowedDevice(pappl_client_t* client)
{
    if (papplClientGetOperation(client) != IPP_OP_CREATE_PRINTER)
        return true;
    ipp_attribute_t* attr = ippFindAttribute(papplClientGetRequest(client),
                                             "smi55357-device-uri", IPP_TAG_URI);
    std::string why;
    if (!attr || IsAllowedDevice(ippGetString(attr, 0, nullptr), g_settings, &why))
        return true;
    Refuse(client, IPP_STATUS_ERROR_NOT_POSSIBLE, why);
    return false;
}

// PAPPL 1.3.1 answers a job beyond the printer's bound of active jobs "Currently printing
// another job."; the answer says what the limit is.
void ExplainBusy(pappl_client_t* client)
{
    ipp_t* response = papplClientGetResponse(client);
    if (!response || ippGetStatusCode(response) != IPP_STATUS_ERROR_BUSY)
        return;
    const std::string text = "The printer holds " + std::to_string(ActiveJobBound()) +
                             " jobs not yet printed, as many as it takes (max-active-jobs); "
                             "send this job again when some have printed.";
    if (ipp_attribute_t* message = ippFindAttribute(response, "status-message", IPP_TAG_TEXT))
        ippSetString(response, &message, 0, text.c_str());
}

// A request that must not reach PAPPL: the server stops, or the request repeats values
// beyond reason (request_values.h). True when the refusal is the response.
bool RefusedBeforePappl(pappl_client_t* client)
{
    if (RefusedWhileStopping(client))
        return true;
    std::string why;
    if (DeduplicateKeywords(papplClientGetRequest(client), &why) == 0)
        return false;
    Refuse(client, IPP_STATUS_ERROR_BAD_REQUEST, why);
    return true;
}

// Requests before the guard starts (none: the listeners open later) go straight on.
bool Guarded()
{
    return g_started.load();
}

void StopPrinterWithForbiddenDevice(pappl_printer_t* printer, void* data)
{
    std::string why;
    if (IsAllowedDevice(papplPrinterGetDeviceURI(printer), g_settings, &why))
        return;
    papplLog(static_cast<pappl_system_t*>(data), PAPPL_LOGLEVEL_ERROR,
             "Printer %s takes no jobs: %s. Delete it and add it again with a device that is.",
             papplPrinterGetName(printer), why.c_str());
    papplPrinterDisable(printer);
}

// The printer papplPrinterCreate made for the request this thread handles.
thread_local pappl_printer_t* t_createdPrinter = nullptr;

// PAPPL 1.3.1 keeps printer-id 0 in a printer's attributes until the next start (it is set
// from the argument of papplPrinterCreate, 0 for a new printer, before the printer has its
// number): `delete -d` and `default -d` read 0 and fail. The answer gets the real number.
void MendPrinterId(pappl_client_t* client, pappl_printer_t* printer)
{
    ipp_t* response = papplClientGetResponse(client);
    ipp_attribute_t* id =
        response ? ippFindAttribute(response, "printer-id", IPP_TAG_INTEGER) : nullptr;
    if (printer && id && ippGetInteger(id, 0) == 0)
        ippSetInteger(response, &id, 0, papplPrinterGetID(printer));
}

}  // namespace

bool ClientIsAdministrator(pappl_client_t* client)
{
    return !Guarded() || IsAdministrator(PeerOf(client), g_settings);
}

bool DeviceAllowed(const char* uri, std::string* why)
{
    return IsAllowedDevice(uri, g_settings, why);
}

std::string AllowedFileDirectory()
{
    return g_settings.fileDeviceDir;
}

std::string ClientDescription(pappl_client_t* client)
{
    return Describe(PeerOf(client), client);
}

bool FindPapplEntryPoints(std::string* missing)
{
    missing->clear();
#define PAPPL_FIND(name)                                                                      \
    g_real.real_##name = reinterpret_cast<decltype(&::name)>(dlsym(RTLD_NEXT, #name));        \
    if (!g_real.real_##name)                                                                  \
        *missing += (missing->empty() ? "" : ", ") + std::string(#name);
    PAPPL_ENTRY_POINTS(PAPPL_FIND)
#undef PAPPL_FIND
    return missing->empty();
}

void StartRequestGuard(pappl_system_t* system, const AccessSettings& settings)
{
    g_settings = settings;
    g_started = true;
    papplSystemIteratePrinters(system, StopPrinterWithForbiddenDevice, system);
}

extern "C" {

void _papplSystemProcessIPP(pappl_client_t* client)
{
    PAPPL_FUNCTION(_papplSystemProcessIPP);
    const StopBlocker request(StopBlocker::kRequest);
    if (RefusedBeforePappl(client))
        return;
    if (!Guarded() || (MayProceed(client) && HasAllowedDevice(client))) {
        t_createdPrinter = nullptr;
        real(client);
        if (pappl_printer_t* created = std::exchange(t_createdPrinter, nullptr)) {
            MendPrinterId(client, created);
            SaveCreatedPrinter(client, created);
        }
        NoteShutdownRequest(client);
    }
}

void _papplPrinterProcessIPP(pappl_client_t* client)
{
    PAPPL_FUNCTION(_papplPrinterProcessIPP);
    const StopBlocker request(StopBlocker::kRequest);
    if (RefusedBeforePappl(client))
        return;
    const DocumentTransfer transfer(client);
    SubmissionCheck values(client);
    if (!Guarded() ||
        (MayProceed(client) && HasPrintableDocument(client) && values.MayProceed())) {
        if (papplClientGetOperation(client) == IPP_OP_CANCEL_MY_JOBS &&
            !ClientIsAdministrator(client))
            AnswerCancelMyJobs(client, RequestUser(client));
        else
            real(client);
        MendPrinterId(client, papplClientGetPrinter(client));
        ExplainBusy(client);
        values.NoteOnJob();
        SaveAcceptedJob(client);
    }
}

void _papplJobProcessIPP(pappl_client_t* client)
{
    PAPPL_FUNCTION(_papplJobProcessIPP);
    const StopBlocker request(StopBlocker::kRequest);
    if (RefusedBeforePappl(client))
        return;
    const DocumentTransfer transfer(client);
    if (!Guarded() || (MayProceed(client) && HasPrintableDocument(client))) {
        real(client);
        SaveAcceptedJob(client);
    }
}

// PAPPL asks this for its administrative operations; the rules here decide alone.
http_status_t papplClientIsAuthorized(pappl_client_t* client)
{
    PAPPL_FUNCTION(papplClientIsAuthorized);
    if (!Guarded())
        return real(client);
    return IsAdministrator(PeerOf(client), g_settings) ? HTTP_STATUS_CONTINUE
                                                        : HTTP_STATUS_FORBIDDEN;
}

// Every administrative web page (and the log) asks this first.
bool papplClientHTMLAuthorize(pappl_client_t* client)
{
    PAPPL_FUNCTION(papplClientHTMLAuthorize);
    if (Guarded()) {
        const Peer peer = PeerOf(client);
        if (!IsAdministrator(peer, g_settings)) {
            papplLogClient(client, PAPPL_LOGLEVEL_WARN, "Web page %s refused to %s.",
                           papplClientGetURI(client), Describe(peer, client).c_str());
            papplClientRespond(client, HTTP_STATUS_FORBIDDEN, nullptr, nullptr, 0, 0);
            return false;
        }
    }
    return real(client);
}

// The printer's web page takes actions (pause, resume, identify, test page) without asking;
// anyone else than an administrator sees it without them.
void _papplPrinterWebHome(pappl_client_t* client, pappl_printer_t* printer)
{
    PAPPL_FUNCTION(_papplPrinterWebHome);
    if (!ClientIsAdministrator(client)) {
        if (papplClientGetMethod(client) == HTTP_STATE_POST)
            papplClientHTMLAuthorize(client);  // refused, and logged
        else
            ShowVisitorPrinterPage(client, printer, false);
        return;
    }
    real(client, printer);
}

// A printer's jobs are open to see; cancelling, holding and reprinting them on the page is
// for administrators.
void _papplPrinterWebJobs(pappl_client_t* client, pappl_printer_t* printer)
{
    PAPPL_FUNCTION(_papplPrinterWebJobs);
    if (!ClientIsAdministrator(client) && papplClientGetMethod(client) != HTTP_STATE_POST) {
        ShowVisitorPrinterPage(client, printer, true);
        return;
    }
    real(client, printer);
}

void _papplSystemWebHome(pappl_client_t* client, pappl_system_t* system)
{
    PAPPL_FUNCTION(_papplSystemWebHome);
    if (!ClientIsAdministrator(client)) {
        ShowVisitorHome(client, system);
        return;
    }
    real(client, system);
}

// A printer's state on the home page and its own page, with its buttons for administrators.
void _papplPrinterWebIteratorCallback(pappl_printer_t* printer, pappl_client_t* client)
{
    PAPPL_FUNCTION(_papplPrinterWebIteratorCallback);
    if (!ClientIsAdministrator(client)) {
        ShowVisitorPrinterStatus(printer, client);
        return;
    }
    real(printer, client);
}

// PAPPL's "Add Printer" page, replaced (add_printer_page.h).
void _papplSystemWebAddPrinter(pappl_client_t* client, pappl_system_t*)
{
    ShowAddPrinterPage(client);
}

// The links of the top bar and of the pages' button rows, as the viewer may follow them.
void _papplClientHTMLPutLinks(pappl_client_t* client, cups_array_t* links,
                              pappl_loptions_t which)
{
    PutLinks(client, links, which, ClientIsAdministrator(client));
}

pappl_printer_t* papplPrinterCreate(pappl_system_t* system, int printer_id,
                                    const char* printer_name, const char* driver_name,
                                    const char* device_id, const char* device_uri)
{
    PAPPL_FUNCTION(papplPrinterCreate);
    std::string why;
    if (Guarded() && !IsAllowedDevice(device_uri, g_settings, &why)) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "Printer %s not created. %s.",
                 printer_name ? printer_name : "", why.c_str());
        errno = EPERM;
        return nullptr;
    }
    pappl_printer_t* printer =
        real(system, printer_id, printer_name, driver_name, device_id, device_uri);
    t_createdPrinter = printer;
    return printer;
}

pappl_device_t* papplDeviceOpen(const char* device_uri, const char* name,
                                pappl_deverror_cb_t err_cb, void* err_data)
{
    PAPPL_FUNCTION(papplDeviceOpen);
    std::string why;
    if (Guarded() && !IsAllowedDevice(device_uri, g_settings, &why)) {
        if (err_cb)
            err_cb((why + ".").c_str(), err_data);
        return nullptr;
    }
    return real(device_uri, name, err_cb, err_data);
}

}  // extern "C"
