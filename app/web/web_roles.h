// What each role sees in the web interface. PAPPL 1.3.1 shows every button to everyone and
// answers the administrative pages behind them with a bare "403 - Forbidden". Here:
//
//   - links to administrative pages (Media, Printing Defaults, Add Printer, Job Pictures,
//     the log, ...) are shown to administrators only; the application's name comes first in
//     the top bar (PAPPL sorts the bar's links by their label);
//   - anyone else (another local user, another host) gets pages of their own for what is
//     open to them: the printers' list with their state, a printer's page, its jobs and its
//     supplies, without the buttons that change anything, and a line that says who they
//     are taken for and what is left to administrators.
#ifndef NORVANE_APP_WEB_ROLES_H
#define NORVANE_APP_WEB_ROLES_H

#include <pappl/pappl.h>

// True for a page anyone may see: the home page, a printer's page, its jobs and supplies
// pages, and links that lead elsewhere than this server.
bool IsOpenWebPath(const char* path);

// PAPPL's navigation and button links of one kind (`which`), as `admin` may follow them.
void PutLinks(pappl_client_t* client, cups_array_t* links, pappl_loptions_t which, bool admin);

// The pages of someone who is no administrator: the home page (the printers), a printer's
// state without its buttons, and a printer's page or its jobs page (jobsPage).
void ShowVisitorHome(pappl_client_t* client, pappl_system_t* system);
void ShowVisitorPrinterStatus(pappl_printer_t* printer, pappl_client_t* client);
void ShowVisitorPrinterPage(pappl_client_t* client, pappl_printer_t* printer, bool jobsPage);

#endif  // NORVANE_APP_WEB_ROLES_H
