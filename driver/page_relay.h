// RelayPages: moves the rendered raster from the renderer's pipe to pwgfilter's, holding up
// to about a page on the way so that the renderer draws the next page while pwgfilter
// encodes this one. A 26 MB page does not fit in a pipe (1 MiB at most for a user): without
// a store in between, the renderer waits for pwgfilter and pwgfilter for the renderer.
#ifndef ZQDRIVER_PAGE_RELAY_H
#define ZQDRIVER_PAGE_RELAY_H

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>

namespace zqdriver {

// The most the relay holds: a little over one A4 page at 300 dpi in colour.
constexpr size_t kRelayStoreBytes = 32u << 20;

// Relays from `from` to `to` (both pipes; the relay owns and closes them) until the end of
// the renderer's output, pwgfilter gone, or *cancelled set (then what is held is dropped).
// The raster is never copied: it goes from pipe to pipe by splice through a queue of pipes.
// *waitingSince (if given) holds the steady clock's time (nanoseconds since its epoch) since
// which the relay has waited for the renderer: it moves on whenever output comes, and while
// the relay takes none (its store full because pwgfilter or the printer is slow, or the
// output ended).
void RelayPages(int from, int to, const volatile sig_atomic_t* cancelled,
                std::atomic<int64_t>* waitingSince = nullptr);

// The steady clock's time now, as RelayPages keeps it.
int64_t RelayClockNow();

}  // namespace zqdriver

#endif  // ZQDRIVER_PAGE_RELAY_H
