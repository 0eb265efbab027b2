// Jobs of one printer print in the order they were submitted.
#include "job_order.h"

#include <cups/array.h>
#include <dlfcn.h>
#include <pappl/pappl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

using ArrayNewFn = cups_array_t* (*)(cups_array_func_t, void*, cups_ahash_func_t, int,
                                     cups_acopy_func_t, cups_afree_func_t);

ArrayNewFn CupsArrayNew3()
{
    static const ArrayNewFn real = reinterpret_cast<ArrayNewFn>(dlsym(RTLD_NEXT, "cupsArrayNew3"));
    return real;
}

// Oldest first: the job that was submitted first is the first pending job PAPPL finds.
int OldestFirst(void* a, void* b, void*)
{
    const int idA = papplJobGetID(static_cast<pappl_job_t*>(a));
    const int idB = papplJobGetID(static_cast<pappl_job_t*>(b));
    return idA < idB ? -1 : idA > idB ? 1 : 0;
}

// papplPrinterCreate makes a printer's three job lists one after the other: all jobs, the
// active jobs, the completed jobs. The second of those call sites is the one whose order is
// changed; the sites are learnt at the first printer's creation.
constexpr int kActiveJobsCall = 1;
std::mutex g_sitesMutex;
std::vector<const void*> g_sites;

bool IsActiveJobsList(const void* returnAddress, cups_array_func_t compare)
{
    if (!compare)
        return false;
    std::lock_guard<std::mutex> lock(g_sitesMutex);
    if (g_sites.size() > kActiveJobsCall)
        return g_sites[kActiveJobsCall] == returnAddress;
    Dl_info info{};
    if (!dladdr(returnAddress, &info) || !info.dli_sname ||
        strcmp(info.dli_sname, "papplPrinterCreate") != 0)
        return false;
    if (std::find(g_sites.begin(), g_sites.end(), returnAddress) == g_sites.end())
        g_sites.push_back(returnAddress);
    return g_sites.size() == kActiveJobsCall + 1 && g_sites.back() == returnAddress;
}

}  // namespace

bool InstallJobOrder()
{
    if (CupsArrayNew3())
        return true;
    fprintf(stderr, "norvane-printer-app: libcups's cupsArrayNew3 was not found: %s\n", dlerror());
    return false;
}

extern "C" cups_array_t* cupsArrayNew3(cups_array_func_t f, void* d, cups_ahash_func_t h,
                                       int hsize, cups_acopy_func_t cf, cups_afree_func_t ff)
{
    const ArrayNewFn real = CupsArrayNew3();
    if (!real)
        return nullptr;
    if (IsActiveJobsList(__builtin_return_address(0), f))
        f = OldestFirst;
    return real(f, d, h, hsize, cf, ff);
}
