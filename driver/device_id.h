// The IEEE 1284 device ID of a model: written into its PPD (*1284DeviceID), so that CUPS
// matches a detected printer to its driver, and matched by the printer application's
// auto-add against the IDs of USB and network printers it finds.
#ifndef ZQDRIVER_DEVICE_ID_H
#define ZQDRIVER_DEVICE_ID_H

#include <string>

namespace zqdriver {

// "MFG:Norvane;MDL:<model>;CMD:PJL,PWGRASTER;"
std::string ModelDeviceId(const std::string& model);

// True when a printer's device ID names this model: its manufacturer (MFG or MANUFACTURER)
// is Norvane and its model (MDL or MODEL) is the model's name, letter case ignored.
bool DeviceIdMatches(const std::string& deviceId, const std::string& model);

}  // namespace zqdriver

#endif  // ZQDRIVER_DEVICE_ID_H
