// Auto-add: the model whose device ID a found printer reports.
#include "auto_add.h"

#include "model_drivers.h"

const char* AutoAddModel(const char*, const char*, const char* device_id, void* data)
{
    if (!device_id || !data)
        return nullptr;
    const auto* drivers = static_cast<const ModelDrivers*>(data);
    for (const auto& driver : drivers->models)
        if (zqdriver::DeviceIdMatches(device_id, driver->name))
            return driver->name.c_str();
    return nullptr;
}
