// Network discovery (DNS-SD) and the device list that does without it.
#include "pappl_fix/dnssd_check.h"

#include <avahi-client/client.h>
#include <avahi-common/simple-watch.h>
#include <dlfcn.h>
#include <pappl/pappl.h>

#include <cstdio>

// PAPPL's own avahi client, created (or retried) on each call; null without avahi or D-Bus.
// Exported by PAPPL 1.3.1 though not in its public headers.
extern "C" AvahiClient* _papplDNSSDInit(pappl_system_t* system);

const char kNoDnssdMessage[] =
    "Network printers are not discovered: DNS-SD discovery needs avahi-daemon, which is not "
    "running. Other devices are listed; a network printer can still be added by its "
    "address (socket://HOST:9100).";

namespace {

using DeviceListFn = bool (*)(pappl_devtype_t, pappl_device_cb_t, void*, pappl_deverror_cb_t,
                              void*);

DeviceListFn PapplDeviceList()
{
    static const DeviceListFn real =
        reinterpret_cast<DeviceListFn>(dlsym(RTLD_NEXT, "papplDeviceList"));
    return real;
}

}  // namespace

bool DnssdUsable()
{
    AvahiClient* client = _papplDNSSDInit(nullptr);
    return client && avahi_client_get_state(client) == AVAHI_CLIENT_S_RUNNING;
}

bool AvahiDaemonRunning()
{
    AvahiSimplePoll* poll = avahi_simple_poll_new();
    if (!poll)
        return false;
    int error = 0;
    AvahiClient* client = avahi_client_new(avahi_simple_poll_get(poll), AvahiClientFlags(0),
                                           nullptr, nullptr, &error);
    const bool running = client && avahi_client_get_state(client) == AVAHI_CLIENT_S_RUNNING;
    if (client)
        avahi_client_free(client);
    avahi_simple_poll_free(poll);
    return running;
}

bool InstallDeviceListGuard()
{
    if (PapplDeviceList())
        return true;
    fprintf(stderr, "norvane-printer-app: PAPPL's device list was not found: %s\n", dlerror());
    return false;
}

// Takes the place of PAPPL's papplDeviceList for the whole process, PAPPL's own callers
// included: DNS-SD browsing only when it can be done.
extern "C" bool papplDeviceList(pappl_devtype_t types, pappl_device_cb_t cb, void* data,
                                pappl_deverror_cb_t err_cb, void* err_data)
{
    const DeviceListFn real = PapplDeviceList();
    if (!real)
        return false;
    if ((types & PAPPL_DEVTYPE_DNS_SD) && !DnssdUsable()) {
        types = static_cast<pappl_devtype_t>(types & ~PAPPL_DEVTYPE_DNS_SD);
        if (err_cb)
            err_cb(kNoDnssdMessage, err_data);
    }
    return real(types, cb, data, err_cb, err_data);
}
