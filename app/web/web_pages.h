// What the application adds to PAPPL's web interface.
//
//   - the printers' icon (the project's own drawing, app/web/icons/) in the web pages and in
//     printer-icons, and the product name in the header;
//   - plain English names for the vendor attributes ("Skip blank pages"): PAPPL 1.3.1 takes
//     them from a strings file, but then repeats printer-strings-languages-supported in its
//     IPP answers, so the application supplies papplClientGetLocString for the process and
//     answers for those names itself;
//   - a supplies page for every printer, at the printer-supply-info-uri PAPPL advertises
//     (the printers do not report toner levels: the page says "unknown");
//   - on a printer's job list, the reason a job failed under its row (PAPPL 1.3.1 shows only
//     "Aborted at <time>"): the application supplies papplPrinterIterateAllJobs for the
//     process and adds that line when PAPPL's job page is the caller.
#ifndef NORVANE_WEB_PAGES_H
#define NORVANE_WEB_PAGES_H

#include <pappl/pappl.h>

#include <string>

// Sets the three icon sizes of a printer's driver data.
void SetPrinterIcons(pappl_pr_driver_data_t* data);

// The system's pages: the product name in the header's navigation bar and the project's
// icon in place of PAPPL's (navicon.png, favicon.png).
void AddSystemWebPages(pappl_system_t* system);

// papplSystemSetPrinterDrivers' create callback: the printer's own pages (supplies).
void AddPrinterWebPages(pappl_printer_t* printer, void* data);

// Under a failed job's row of a job list: the reason it failed, when there is one.
void PutJobReasonRow(pappl_client_t* client, pappl_job_t* job);

// The footer of every page: `text` (HTML), and the style that keeps it and the job lists
// whole on every window size.
std::string FooterHtml(const std::string& text);

// The text of a supply level on the supplies page: "unknown" below 0, else "<n>%".
const char* SupplyLevelText(int level, char* buffer, size_t size);

#endif  // NORVANE_WEB_PAGES_H
