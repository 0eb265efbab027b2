// The functions of PAPPL 1.3.1 that the application provides in its place (the definitions in
// the program come before PAPPL's own in the process's symbol lookup; each calls PAPPL's own,
// found with dlsym(RTLD_NEXT), when it goes on), and the PAPPL functions without a public
// declaration that it calls. FindPapplEntryPoints (request_guard.h) refuses to start the
// server when the running PAPPL lacks any of them. On another PAPPL version, check each row:
// the function must still exist with the same arguments, be called through the symbol
// table (not inlined, not a static function), and the defect must still be there.
//
//   Function (PAPPL file)             Defect or missing hook it answers         Where
//   _papplSystemProcessIPP,           no hook in front of IPP operations: no    request_guard
//   _papplPrinterProcessIPP,          access rules, any document format, any
//   _papplJobProcessIPP (*-ipp.c)     one cancels any job; repeated values
//                                     (requested-attributes) take minutes       request_values
//                                     requests taken while stopping             orderly_stop
//                                     Cancel-My-Jobs cancels every job, for     cancel_my_jobs
//                                     administrators only (kept for them);
//                                     others get their own cancelled; an op it
//                                     keeps for them answers others 403 and
//                                     then 200 on the same connection           request_guard
//   papplClientIsAuthorized,          no credentials without an auth service    request_guard
//   papplClientHTMLAuthorize,
//   _papplPrinterWebHome (client*.c)
//   papplPrinterCreate,               any device URI, file: anywhere; a new     request_guard
//   papplDeviceOpen (printer.c,       printer's printer-id attribute stays 0
//   device.c)                         until the next start (delete/default -d)
//   papplDeviceList (device.c)        aborts the process without avahi-daemon   dnssd_check
//   _papplMainloopShowDrivers         "drivers" creates the server's system     driver_list
//   (mainloop-subcommands.c)          (the state directory's lock): it failed
//                                     while the server ran
//   _papplJobProcess (job-process.c)  _papplPrinterCheckJobs (job.c) starts a   printer_turn,
//                                     job twice, or the next one while one      job_gate
//                                     prints (processing_job read unlocked)
//   _papplJobCopyDocumentData         no deadline on an upload; PWG and Apple   document_upload
//   (job-ipp.c)                       raster printed while uploaded, every
//                                     other raster job answered busy
//   papplSystemShutdown, signal()     after a stop request PAPPL takes          orderly_stop
//   (system.c)                        requests, waits for held jobs, frees
//                                     printers under running request threads
//   papplClientGetLocString           strings file repeats an attribute         web/web_pages
//   (client-loc.c)
//   papplPrinterIterateAllJobs        job page shows no reason for a failure    web/web_pages
//   (printer-accessors.c)
//   _papplSystemWebHome,              every page and button shown to anyone,    web/web_roles,
//   _papplPrinterWebJobs,             each admin one leading to a bare 403      web/add_printer_page
//   _papplPrinterWebIteratorCallback,
//   _papplClientHTMLPutLinks
//   (system-webif.c, printer-webif.c, client-webif.c)
//   _papplSystemWebAddPrinter         "Auto-Detect Driver" fails, no port and   web/add_printer_page
//   (system-webif.c)                  no file: device on the form
//
//   Called without a public declaration: _papplJobSubmitFile (job.c), _papplJobSetState
//   (job-accessors.c, to end a job that never started as aborted), _papplJobReasonString.
//   PAPPL's own state save (papplSystemSaveState) and multiple-operation-time-out are mended
//   with public hooks only (state_file.h, document_wait.h).
#ifndef NORVANE_APP_PAPPL_FIX_H
#define NORVANE_APP_PAPPL_FIX_H
#endif  // NORVANE_APP_PAPPL_FIX_H
