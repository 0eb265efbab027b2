// The IEEE 1284 device ID of a model.
#include "device_id.h"

#include <strings.h>

#include <string_view>

namespace zqdriver {

namespace {

// Builds a model's ID string and recognises a printer by the ID it reports: DeviceIdMatches takes
// the maker and model fields out with FindValue and compares them with SameText, and both
// directions share one spelling of the maker's name.
constexpr char kManufacturer[] = "Norvane";

bool SameText(std::string_view a, std::string_view b)
{
    // The sizes are compared first because a string_view need not end in a NUL: strncasecmp gets a
    // length valid for both.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The value of the first of the two keys present in "KEY:value;KEY:value;...", or nothing.
bool FindValue(std::string_view id, std::string_view key, std::string_view longKey,
               std::string_view* value)
{
    while (!id.empty()) {
        const size_t end = id.find(';');
        const std::string_view pair = id.substr(0, end);
        // The last pair may lack its ";": find then gives npos and the rest becomes empty, which
        // ends the loop.
        id = end == std::string_view::npos ? std::string_view() : id.substr(end + 1);
        const size_t colon = pair.find(':');
        if (colon == std::string_view::npos)
            continue;
        std::string_view name = pair.substr(0, colon);
        // In "MFG:X; MDL:Y" the second key is still found as MDL; spaces inside the value are
        // kept.
        while (!name.empty() && name.front() == ' ')
            name.remove_prefix(1);
        if (SameText(name, key) || SameText(name, longKey)) {
            *value = pair.substr(colon + 1);
            return true;
        }
    }
    return false;
}

}  // namespace

std::string ModelDeviceId(const std::string& model)
{
    return std::string("MFG:") + kManufacturer + ";MDL:" + model + ";CMD:PJL,PWGRASTER;";
}

bool DeviceIdMatches(const std::string& deviceId, const std::string& model)
{
    std::string_view mfg;
    std::string_view mdl;
    return FindValue(deviceId, "MFG", "MANUFACTURER", &mfg) && SameText(mfg, kManufacturer) &&
           FindValue(deviceId, "MDL", "MODEL", &mdl) && SameText(mdl, model);
}

}  // namespace zqdriver
