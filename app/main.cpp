// norvane-printer-app: the printers of the family as driverless IPP Everywhere printers.
//
// papplMainloop gives the usual sub-commands (server, add, delete, devices, drivers, printers,
// submit, status, shutdown, ...). Before it runs, the state directory of this instance is
// chosen ("-o state-directory=DIR" or the built-in default) and published so that the server
// and the client sub-commands of the same instance meet at one control socket inside it.
#include "app_system.h"
#include "auto_add.h"
#include "client_start.h"
#include "pappl_fix/dnssd_check.h"
#include "pappl_fix/driver_list.h"
#include "web/job_pictures.h"
#include "model_drivers.h"

#include <pappl/pappl.h>

#include <cstdlib>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
// PAPPL 1.3.1's main loop keeps what it allocates (the footer text, the parsed "-o"
// options, a client sub-command's connection) until the process ends; the sanitizer
// build's leak check leaves memory allocated inside PAPPL and libcups alone.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libpappl.so\nleak:libcups.so\n";
}
#endif

int main(int argc, char* argv[])
{
    const std::string state_dir = ChooseStateDirectory(argc, argv);
    PublishStateDirectory(state_dir);
    UseAbsoluteProgramPath(argv);
    NoteServerStart(argc, argv, state_dir);
    if (!InstallDeviceListGuard())
        return 1;
    LinkDriverList();

    ModelDrivers& drivers = LoadModelDrivers();
    const int status = papplMainloop(argc, argv, kAppVersion, kAppFooterHtml,
                                     static_cast<int>(drivers.table.size()),
                                     drivers.table.data(), AutoAddModel, ModelDriverCallback,
                                     /*subcmd_name*/ nullptr, /*subcmd_cb*/ nullptr,
                                     CreateAppSystem, PrintUsage, &drivers);
    // The drawing thread ends before exit destroys the static objects a drawing uses.
    StopJobPictures();
    return status;
}
