// The driver list printed without a system.
#include "pappl_fix/driver_list.h"

#include <cstring>

// Prints the driver table it is given, one line per driver, without needing a system. The
// replacement for PAPPL's sub-command function passes it standard output and the device-id option,
// which narrows the list to the driver the autoadd callback picks.
void PrintDriverList(FILE* out, int count, const pappl_pr_driver_t* drivers,
                     const char* deviceId, pappl_pr_autoadd_cb_t autoadd, void* data)
{
    const char* chosen = nullptr;
    if (deviceId) {
        chosen = autoadd ? autoadd(nullptr, nullptr, deviceId, data) : nullptr;
        if (!chosen)
            return;
    }
    for (int i = 0; i < count; ++i) {
        const pappl_pr_driver_t& driver = drivers[i];
        // No chosen name at this point means that no device id was given, so each driver is
        // printed; a failed choice has already returned. Names are compared by their text, not by
        // pointer.
        if (!chosen || strcmp(chosen, driver.name) == 0)
            fprintf(out, "%s \"%s\" \"%s\"\n", driver.name, driver.description,
                    driver.device_id ? driver.device_id : "");
    }
}

void LinkDriverList() {}

extern "C" {

// PAPPL's own lists the drivers of a system it creates with the system callback.
int _papplMainloopShowDrivers(const char*, int num_drivers, pappl_pr_driver_t* drivers,
                              pappl_pr_autoadd_cb_t autoadd_cb, pappl_pr_driver_cb_t,
                              int num_options, cups_option_t* options, pappl_ml_system_cb_t,
                              void* data)
{
    PrintDriverList(stdout, num_drivers, drivers,
                    cupsGetOption("device-id", num_options, options), autoadd_cb, data);
    // Zero also when the device id matched no driver and nothing was printed.
    return 0;
}

}  // extern "C"
