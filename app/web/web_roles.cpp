// What each role sees in the web interface.
#include "web/web_roles.h"

#include "pappl_fix/request_guard.h"
#include "web/web_pages.h"

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// PAPPL 1.3.1's record of a link (base-private.h), read as it lays it out.
struct PapplLink {
    // Both strings stay PAPPL's: copying a PapplLink copies only the pointers, so a copy must not
    // outlive the array it was read from.
    char* label;
    char* path_or_url;
    // A bit mask: PutLinks takes a link when it shares at least one bit with the kind asked for.
    pappl_loptions_t options;
};

// The length test comes first so that text + n - m never points before the start of the text. For
// "/print/x/jobs" (13 characters) and "/jobs" (5) the comparison starts at offset 8.
bool EndsWith(const char* text, const char* tail)
{
    const size_t n = strlen(text), m = strlen(tail);
    return n >= m && strcmp(text + n - m, tail) == 0;
}

// The page being viewed appears as plain highlighted text instead of a link to itself.
// papplClientHTMLPrintf escapes what goes in through %s, so label and address need no separate
// escaping here.
void PutLink(pappl_client_t* client, const PapplLink& link)
{
    const char* label = papplClientGetLocString(client, link.label);
    if (strcmp(papplClientGetURI(client), link.path_or_url) == 0) {
        papplClientHTMLPrintf(client, "          <span class=\"active\">%s</span>\n", label);
        return;
    }
    papplClientHTMLPrintf(client, "          <a class=\"btn\" href=\"%s\">%s</a>\n",
                          link.path_or_url, label);
}

// Any state other than idle or processing reads "Stopped", so the caller always gets a text.
const char* PrinterStateText(ipp_pstate_t state)
{
    switch (state) {
    case IPP_PSTATE_IDLE: return "Idle";
    case IPP_PSTATE_PROCESSING: return "Printing";
    default: return "Stopped";
    }
}

// "Completed at 12:03:04" and the like, as PAPPL's own job list says it.
std::string JobWhen(pappl_job_t* job)
{
    // These starting values stand for jobs that have not begun, which reach the default case
    // below.
    const char* what = "Queued at";
    time_t when = papplJobGetTimeCreated(job);
    switch (papplJobGetState(job)) {
    case IPP_JSTATE_PROCESSING: case IPP_JSTATE_STOPPED:
        // A job can still be in the processing state after its cancellation was requested, hence
        // the extra question; both texts go with the time processing began.
        what = papplJobIsCanceled(job) ? "Canceling since" : "Started at";
        when = papplJobGetTimeProcessed(job);
        break;
    case IPP_JSTATE_ABORTED: what = "Aborted at"; when = papplJobGetTimeCompleted(job); break;
    case IPP_JSTATE_CANCELED: what = "Canceled at"; when = papplJobGetTimeCompleted(job); break;
    case IPP_JSTATE_COMPLETED: what = "Completed at"; when = papplJobGetTimeCompleted(job); break;
    default: break;
    }
    // Zeroed first, so strftime reads defined values even if the conversion fails. localtime_r
    // fills this local record rather than a static one shared between threads.
    struct tm local {};
    localtime_r(&when, &local);
    // "12:03:04" takes 8 characters and the terminator, which fits; the date is not shown.
    char clock[16];
    strftime(clock, sizeof(clock), "%H:%M:%S", &local);
    return std::string(what) + " " + clock;
}

// Called back once per job by the iteration in PutJobTable, which passes the client as `data`. The
// six cells must match the six column headings written there.
void PutJobRow(pappl_job_t* job, void* data)
{
    auto* client = static_cast<pappl_client_t*>(data);
    papplClientHTMLPrintf(client, "              <tr><td>%d</td><td>", papplJobGetID(job));
    // Name and owner come from whoever sent the job, so they are escaped; papplClientHTMLPuts
    // sends its text as it is. Length 0 means up to the terminator.
    papplClientHTMLEscape(client, papplJobGetName(job), 0);
    papplClientHTMLPuts(client, "</td><td>");
    papplClientHTMLEscape(client, papplJobGetUsername(job), 0);
    papplClientHTMLPrintf(client, "</td><td>%d</td><td>%s</td><td></td></tr>\n",
                          papplJobGetImpressionsCompleted(job), JobWhen(job).c_str());
    // Comes after the closing tr because the reason is a table row of its own.
    PutJobReasonRow(client, job);
}

void PutJobTable(pappl_client_t* client, pappl_printer_t* printer)
{
    if (papplPrinterGetNumberOfJobs(printer) == 0) {
        papplClientHTMLPuts(client, "          <p>No jobs in history.</p>\n");
        return;
    }
    papplClientHTMLPuts(client,
                        "          <table class=\"list\" summary=\"Jobs\">\n"
                        "            <thead><tr><th>Job #</th><th>Name</th><th>Owner</th>"
                        "<th>Pages</th><th>Status</th><th></th></tr></thead>\n"
                        "            <tbody>\n");
    // Starts at the first job (indexes count from 1) and stops after 50, so a printer with 60 jobs
    // shows 50 rows.
    papplPrinterIterateAllJobs(printer, PutJobRow, client, 1, 50);
    papplClientHTMLPuts(client, "            </tbody>\n          </table>\n");
}

// Who the viewer is taken for, and where the rest is.
void PutVisitorNote(pappl_client_t* client)
{
    papplClientHTMLPuts(client, "          <p class=\"visitor\">Your request comes from ");
    // The temporary string lives until the end of this statement, long enough for the call to read
    // it.
    papplClientHTMLEscape(client, ClientDescription(client).c_str(), 0);
    papplClientHTMLPuts(client,
                        ". Printing and the job lists are open to you; adding, changing and "
                        "deleting printers, the log and the job pictures are for "
                        "administrators on the printer's host.</p>\n");
}

}  // namespace

bool IsOpenWebPath(const char* path)
{
    if (!path || path[0] != '/')
        return true;  // a link elsewhere
    // Compares the end of the path, so "/print/x/jobs" is open while "/print/x/jobs/5" is not; the
    // home page must match exactly.
    return strcmp(path, "/") == 0 || EndsWith(path, "/jobs") || EndsWith(path, "/supplies");
}

void PutLinks(pappl_client_t* client, cups_array_t* links, pappl_loptions_t which, bool admin)
{
    // The home page's link ("/", the application's name) first, then the others in
    // PAPPL's order; administrative pages only for administrators.
    std::vector<PapplLink> home, rest;
    const int count = static_cast<int>(cupsArrayCount(links));
    for (int i = 0; i < count; ++i) {
        const auto* link = static_cast<const PapplLink*>(cupsArrayIndex(links, i));
        // PutLink uses label and address without checking them, so entries lacking either are
        // dropped here.
        if (!link || !(link->options & which) || !link->label || !link->path_or_url)
            continue;
        if (!admin && !IsOpenWebPath(link->path_or_url))
            continue;
        (strcmp(link->path_or_url, "/") == 0 ? home : rest).push_back(*link);
    }
    // Two passes over two lists move the home link to the front and leave the order within each
    // list unchanged.
    for (const PapplLink& link : home)
        PutLink(client, link);
    for (const PapplLink& link : rest)
        PutLink(client, link);
}

// Serves both the home page, once per printer, and the printer's own page; the request's URI
// decides which heading it gets.
void ShowVisitorPrinterStatus(pappl_printer_t* printer, pappl_client_t* client)
{
    char path[256];
    // With no subpath this gives the printer's base path, from which the icon, jobs and supplies
    // addresses below are built.
    papplPrinterGetPath(printer, nullptr, path, sizeof(path));
    if (strcmp(papplClientGetURI(client), "/") == 0) {
        papplClientHTMLPrintf(client, "          <h2 class=\"title\"><a href=\"%s\">", path);
        papplClientHTMLEscape(client, papplPrinterGetName(printer), 0);
        papplClientHTMLPuts(client, "</a></h2>\n");
    } else {
        papplClientHTMLPuts(client, "          <h1 class=\"title\">Status</h1>\n");
    }
    const ipp_pstate_t state = papplPrinterGetState(printer);
    const int jobs = papplPrinterGetNumberOfActiveJobs(printer);
    // The class is the IPP keyword, such as "processing", for the style sheet, while the visible
    // text comes from PrinterStateText: "Printing, 2 jobs."
    papplClientHTMLPrintf(client, "          <p><img class=\"%s\" src=\"%s/icon-md.png\">%s, %d %s.",
                          ippEnumString("printer-state", state), path, PrinterStateText(state),
                          jobs, jobs == 1 ? "job" : "jobs");
    pappl_pr_driver_data_t data;
    // `data` is not initialised, so it may be read only when this call succeeds.
    if (papplPrinterGetDriverData(printer, &data)) {
        papplClientHTMLPuts(client, "<br>");
        papplClientHTMLEscape(client, data.make_and_model, 0);
    }
    papplClientHTMLPrintf(client,
                          "</p>\n          <div class=\"btn\">"
                          "<a class=\"btn\" href=\"%s/jobs\">Jobs</a>\n"
                          "          <a class=\"btn\" href=\"%s/supplies\">Supplies</a></div>\n",
                          path, path);
}

void ShowVisitorHome(pappl_client_t* client, pappl_system_t* system)
{
    // The response header has to go out before any HTML; if that fails, nothing more is written.
    if (!papplClientRespond(client, HTTP_STATUS_OK, nullptr, "text/html", 0, 0))
        return;
    papplClientHTMLHeader(client, nullptr, 0);
    papplClientHTMLPuts(client, "    <div class=\"content\">\n      <div class=\"row\">\n"
                                "        <div class=\"col-12\">\n"
                                "          <h1 class=\"title\">Printers</h1>\n");
    PutVisitorNote(client);
    // The lambda captures nothing, so it converts to the plain function pointer PAPPL expects; the
    // client travels through `data` instead.
    papplSystemIteratePrinters(system,
                               [](pappl_printer_t* printer, void* data) {
                                   ShowVisitorPrinterStatus(
                                       printer, static_cast<pappl_client_t*>(data));
                               },
                               client);
    // Closes the three div elements opened before the note: column, row and content.
    papplClientHTMLPuts(client, "        </div>\n      </div>\n    </div>\n");
    papplClientHTMLFooter(client);
}

void ShowVisitorPrinterPage(pappl_client_t* client, pappl_printer_t* printer, bool jobsPage)
{
    // While the printer is printing the page reloads every 10 seconds; 0 means no reload.
    const bool busy = papplPrinterGetState(printer) == IPP_PSTATE_PROCESSING;
    papplClientHTMLPrinterHeader(client, printer, jobsPage ? "Jobs" : nullptr, busy ? 10 : 0,
                                 nullptr, nullptr);
    char path[256];
    papplPrinterGetPath(printer, nullptr, path, sizeof(path));
    if (jobsPage) {
        papplClientHTMLPuts(client, "      <div class=\"row\">\n        <div class=\"col-12\">\n");
    } else {
        papplClientHTMLPuts(client, "      <div class=\"row\">\n        <div class=\"col-6\">\n");
        // The left half holds state and note, and the right half is opened afterwards for the job
        // table.
        ShowVisitorPrinterStatus(printer, client);
        PutVisitorNote(client);
        papplClientHTMLPrintf(client, "        </div>\n        <div class=\"col-6\">\n"
                                      "          <h1 class=\"title\"><a href=\"%s/jobs\">Jobs</a></h1>\n",
                              path);
    }
    // Lands in whichever column is open, the full-width one or the right half, so the two closing
    // tags below suit both layouts.
    PutJobTable(client, printer);
    papplClientHTMLPuts(client, "        </div>\n      </div>\n");
    papplClientHTMLPrinterFooter(client);
}
