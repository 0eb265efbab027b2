// norvane-printer-app: the printers of the family as driverless IPP Everywhere printers.
//
// papplMainloop gives the usual sub-commands (server, add, delete, devices, drivers, printers,
// submit, status, shutdown, ...). Before it runs, the state directory of this instance is
// chosen ("-o state-directory=DIR" or the built-in default) and published so that the server
// and the client sub-commands of the same instance meet at one control socket inside it.
#include "app_system.h"
#include "model_drivers.h"

#include <pappl/pappl.h>

#include <cstdlib>
#include <string>

int main(int argc, char* argv[])
{
    const std::string state_dir = ChooseStateDirectory(argc, argv);
    PublishStateDirectory(state_dir);

    ModelDrivers& drivers = LoadModelDrivers();
    return papplMainloop(argc, argv, kAppVersion, kAppFooterHtml,
                         static_cast<int>(drivers.table.size()), drivers.table.data(),
                         /*autoadd_cb*/ nullptr, ModelDriverCallback,
                         /*subcmd_name*/ nullptr, /*subcmd_cb*/ nullptr,
                         CreateAppSystem, /*usage_cb*/ nullptr, &drivers);
}
