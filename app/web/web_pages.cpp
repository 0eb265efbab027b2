// What the application adds to PAPPL's web interface.
#include "web/web_pages.h"

#include "web/printer_icons.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Adds pages, icons and footer styling to PAPPL's web interface, partly through PAPPL's own calls
// and partly by defining two functions under PAPPL's names, which the dynamic linker finds first.
// Both do their own part and otherwise hand over to the library's function, looked up with dlsym.
// The job list wrapper slips a callback between PAPPL's job page and its rows, so that a failed
// job is followed by its reason; the text wrapper tries a small table before the library. The
// supplies page is registered per printer, but one callback serves them all and finds the printer
// by the request's path.
constexpr char kProductName[] = "Norvane Printer Application";

// Names and values of the vendor attributes as the web pages show them.
struct Text {
    const char* key;
    const char* text;
};
constexpr Text kVendorTexts[] = {
    {"zq-skip-blank", "Skip blank pages"},
    {"zq-skip-blank.false", "No"},
    {"zq-skip-blank.true", "Yes"},
    // PAPPL shows a text for a printer's page under its path, above the page: the Media
    // page lists the trays that hold a loaded paper, and leaves the manual feed out.
    {"/media", "<p>The manual feed takes the paper that each job names, so it has no row "
               "here.</p>"},
};

using LocStringFn = const char* (*)(pappl_client_t*, const char*);

LocStringFn PapplGetLocString()
{
    // RTLD_NEXT skips this program's own definition; a call by name would come back to the wrapper
    // and recurse without end. The static keeps the result of the first lookup.
    static const LocStringFn real =
        reinterpret_cast<LocStringFn>(dlsym(RTLD_NEXT, "papplClientGetLocString"));
    return real;
}

// The printer of a request to one of its pages ("/<printer>/supplies").
struct PrinterForPath {
    const char* path;
    pappl_printer_t* printer;
};

void MatchPrinterPath(pappl_printer_t* printer, void* data)
{
    auto* match = static_cast<PrinterForPath*>(data);
    char path[1024];
    // The iteration cannot be stopped from here, so once a printer is found the rest are passed
    // over. The path is built as in AddPrinterWebPages, so plain comparison is enough.
    if (!match->printer && papplPrinterGetPath(printer, "supplies", path, sizeof(path)) &&
        strcmp(path, match->path) == 0)
        match->printer = printer;
}

bool SuppliesPage(pappl_client_t* client, void*)
{
    PrinterForPath match = {papplClientGetURI(client), nullptr};
    papplSystemIteratePrinters(papplClientGetSystem(client), MatchPrinterPath, &match);
    if (!match.printer)
        return false;  // a deleted printer: PAPPL answers "not found"
    pappl_printer_t* printer = match.printer;

    papplClientHTMLPrinterHeader(client, printer, "Supplies", 0, nullptr, nullptr);
    pappl_supply_t supplies[PAPPL_MAX_SUPPLY];
    const int count = papplPrinterGetSupplies(printer, PAPPL_MAX_SUPPLY, supplies);
    papplClientHTMLPuts(client,
                        "          <p>The printer does not report its supply levels.</p>\n"
                        "          <table class=\"list\" summary=\"Supplies\">\n"
                        "            <thead><tr><th>Supply</th><th>Level</th></tr></thead>\n"
                        "            <tbody>\n");
    for (int i = 0; i < count; ++i) {
        char level[32];
        papplClientHTMLPrintf(client, "              <tr><td>%s</td><td>%s</td></tr>\n",
                              supplies[i].description,
                              SupplyLevelText(supplies[i].level, level, sizeof(level)));
    }
    papplClientHTMLPuts(client, "            </tbody>\n          </table>\n");
    papplClientHTMLPrinterFooter(client);
    return true;
}

// ---- Job list: the reason of a failed job ------------------------------------------------

using IterateFn = void (*)(pappl_printer_t*, pappl_job_cb_t, void*, int, int);

IterateFn PapplIterateAllJobs()
{
    static const IterateFn real =
        reinterpret_cast<IterateFn>(dlsym(RTLD_NEXT, "papplPrinterIterateAllJobs"));
    return real;
}

// Lives on the stack of papplPrinterIterateAllJobs, which is enough because the iteration ends
// before that returns.
struct JobRowCall {
    pappl_job_cb_t cb;
    void* data;  // the client of PAPPL's job page
};

void JobRowWithReason(pappl_job_t* job, void* data)
{
    auto* call = static_cast<JobRowCall*>(data);
    // PAPPL's row goes out first so that the reason stands below it. The cast after it holds
    // because this callback is used for PAPPL's job page alone.
    call->cb(job, call->data);
    PutJobReasonRow(static_cast<pappl_client_t*>(call->data), job);
}

bool CalledByJobPage(const void* returnAddress)
{
    // dladdr names the function that holds the return address. If no name is found the answer is
    // false, and the list appears without reasons.
    Dl_info info{};
    return dladdr(returnAddress, &info) && info.dli_sname &&
           strcmp(info.dli_sname, "_papplPrinterWebJobs") == 0;
}

}  // namespace

void SetPrinterIcons(pappl_pr_driver_data_t* data)
{
    const IconData icons[3] = {PrinterIconSmall(), PrinterIconMedium(), PrinterIconLarge()};
    for (int i = 0; i < 3; ++i) {
        data->icons[i].data = icons[i].data;
        data->icons[i].datalen = icons[i].size;
    }
}

void AddSystemWebPages(pappl_system_t* system)
{
    const IconData icon = PrinterIconSmall();
    for (const char* path : {"/navicon.png", "/favicon.png"}) {
        // Takes away what PAPPL serves at this path, so that the application's icon can take its
        // place.
        papplSystemRemoveResource(system, path);
        papplSystemAddResourceData(system, path, "image/png", icon.data, icon.size);
    }
    papplSystemAddLink(system, kProductName, "/", PAPPL_LOPTIONS_NAVIGATION);
}

void AddPrinterWebPages(pappl_printer_t* printer, void*)
{
    char path[1024];
    // Null means there is no path to register, and then the link is left out too.
    if (papplPrinterGetPath(printer, "supplies", path, sizeof(path))) {
        papplSystemAddResourceCallback(papplPrinterGetSystem(printer), path, "text/html",
                                       SuppliesPage, nullptr);
        papplPrinterAddLink(printer, "Supplies", path,
                            PAPPL_LOPTIONS_NAVIGATION | PAPPL_LOPTIONS_STATUS);
    }
}

std::string FooterHtml(const std::string& text)
{
    // PAPPL's footer is one fixed line high (a second line was cut in half) and its tables
    // keep their width on a narrow window (the jobs' table was cut off on the right).
    return "<style>.footer{height:auto;min-height:24px;padding:4px 0}"
           ".content{margin-bottom:5em}"
           "table.list{display:block;max-width:100%;overflow-x:auto}</style>" +
           text;
}

void PutJobReasonRow(pappl_client_t* client, pappl_job_t* job)
{
    const ipp_jstate_t state = papplJobGetState(job);
    const char* message = papplJobGetMessage(job);
    // Other states and empty messages add no row. One empty cell and one spanning five fill six
    // columns.
    if ((state == IPP_JSTATE_ABORTED || state == IPP_JSTATE_STOPPED) && message && *message) {
        papplClientHTMLPuts(client, "              <tr class=\"reason\"><td></td><td colspan=\"5\">Reason: ");
        papplClientHTMLEscape(client, message, 0);
        papplClientHTMLPuts(client, "</td></tr>\n");
    }
}

// A level of 45 gives "45%" in the caller's buffer, which must live as long as the result is used;
// a negative level gives a constant and leaves the buffer alone.
const char* SupplyLevelText(int level, char* buffer, size_t size)
{
    if (level < 0)
        return "unknown";
    snprintf(buffer, size, "%d%%", level);
    return buffer;
}

extern "C" void papplPrinterIterateAllJobs(pappl_printer_t* printer, pappl_job_cb_t cb,
                                           void* data, int first_index, int limit)
{
    const IterateFn real = PapplIterateAllJobs();
    if (!real)
        return;
    // The return address must be taken in this very function; inside a helper it would point back
    // here and not to PAPPL's page. Other callers get the plain iteration.
    if (cb && CalledByJobPage(__builtin_return_address(0))) {
        JobRowCall call = {cb, data};
        real(printer, JobRowWithReason, &call, first_index, limit);
        return;
    }
    real(printer, cb, data, first_index, limit);
}

extern "C" const char* papplClientGetLocString(pappl_client_t* client, const char* s)
{
    // strcmp needs a string, so null goes straight to the library. A table entry wins for every
    // client, whatever its language.
    if (s)
        for (const Text& t : kVendorTexts)
            if (strcmp(s, t.key) == 0)
                return t.text;
    const LocStringFn real = PapplGetLocString();
    // Without the library's function the key itself serves as the text.
    return real ? real(client, s) : s;
}
