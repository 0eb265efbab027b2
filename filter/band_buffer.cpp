// The band buffer: the raster of the current page. It is kept across pages, backed by huge
// pages where the kernel allows, and filled from the input either whole or piece by piece
// as the stages ask for it, so that each piece is still in the cache when they look at it.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

#include "filter.h"

BandBuffer g_BandBuffer;

namespace {

// The input that a band being read piece by piece comes from.
InputStream* g_bandInput = nullptr;

// Asks the kernel to back the band with huge pages where it can: a page of raster is tens of
// megabytes, and filling it page by page costs thousands of faults. Only a hint; the memory
// stays an ordinary allocation and is released with delete[].
void AdviseHugePages(unsigned char* data, int64_t size) {
#if defined(MADV_HUGEPAGE)
    constexpr int64_t kHugePage = int64_t{2} << 20;
    if (size < 2 * kHugePage) return;
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize <= 0) return;
    const auto page = static_cast<uintptr_t>(pageSize);
    const auto begin = reinterpret_cast<uintptr_t>(data);
    const uintptr_t first = (begin + page - 1) / page * page;    // whole pages inside the band
    const uintptr_t last = (begin + static_cast<uintptr_t>(size)) / page * page;
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

}  // namespace

void SetBandInput(InputStream* input) { g_bandInput = input; }

void ReleaseBandMemory() {
    FreeBandBuffer();
    g_BandBuffer.data.reset();
    g_BandBuffer.capacity = 0;
}

int AllocBandBuffer(int bytesPerLine, int16_t lines) {
    if (bytesPerLine <= 0 || lines <= 0) {
        std::fputs("Invalid Parameter(s).\n", stderr);
        return 1;
    }
    const int64_t size = static_cast<int64_t>(bytesPerLine) * lines;
    if (g_BandBuffer.capacity < size) {
        g_Spool.bandHoldsPage = false;  // the page kept for later passes is gone
        g_BandBuffer.data.reset();
        g_BandBuffer.capacity = 0;
        g_BandBuffer.data.reset(new (std::nothrow) unsigned char[static_cast<size_t>(size)]);
        if (!g_BandBuffer.data) {
            MarkJobIncomplete("Insufficient memory!\n");
            return 1;
        }
        g_BandBuffer.capacity = size;
        AdviseHugePages(g_BandBuffer.data.get(), size);
    }
    // The band is filled completely before it is used: by the reader, which zeroes what a
    // short read left, or from the spool file.
    g_BandBuffer.size = size;
    g_BandBuffer.unread = 0;
    g_BandBuffer.windowStart = 0;
    g_BandBuffer.inputEnded = false;
    g_BandBuffer.held = true;
    return 0;
}

void FreeBandBuffer() {
    g_BandBuffer.held = false;
    g_BandBuffer.size = 0;
    g_BandBuffer.unread = 0;
    g_BandBuffer.windowStart = 0;
    g_BandBuffer.inputEnded = false;
}

namespace {

// Reads the page's bytes from `ready` up to `target` into dst (zero after the end of the
// input, a read error or a cancel) and notes them as taken.
void TakeBandBytes(unsigned char* dst, int64_t ready, int64_t target) {
    BandBuffer& b = g_BandBuffer;
    int64_t got = 0;
    if (!b.inputEnded && g_bandInput != nullptr) got = InputRead(*g_bandInput, dst, target - ready);
    if (got < 0) got = 0;
    if (ready + got < target) {
        b.inputEnded = true;
        std::memset(dst + got, 0, static_cast<size_t>(target - ready - got));
    }
    b.unread = b.size - target;
}

}  // namespace

void MakeBandReady(int64_t end) {
    BandBuffer& b = g_BandBuffer;
    if (b.unread <= 0) return;
    if (end > b.size) end = b.size;
    unsigned char* band = b.data.get();
    if (b.windowStart > 0) {
        // The band no longer holds the page: the bytes only leave the input.
        if (b.inputEnded) {
            b.unread = b.size - end;
            return;
        }
        while (b.size - b.unread < end) {
            const int64_t ready = b.size - b.unread;
            const int64_t target = end - ready > kBandPiece ? ready + kBandPiece : end;
            TakeBandBytes(band, ready, target);
        }
        return;
    }
    const int64_t ready = b.size - b.unread;
    if (end <= ready) return;
    int64_t target = end > ready + kBandPiece ? end : ready + kBandPiece;
    if (target > b.size) target = b.size;
    TakeBandBytes(band + ready, ready, target);
    if (b.inputEnded) {  // nothing more comes: the rest of the band is zero
        std::memset(band + target, 0, static_cast<size_t>(b.size - target));
        b.unread = 0;
    }
}

const unsigned char* BandLine(int64_t offset, int64_t length, int64_t keepFrom) {
    BandBuffer& b = g_BandBuffer;
    unsigned char* band = b.data.get();
    const int64_t end = offset + length;
    const int64_t ready = b.size - b.unread;
    if (offset < 0 || length < 0 || end > b.size || keepFrom > offset || keepFrom < b.windowStart) {
        return nullptr;
    }
    if (end <= ready) return band + (offset - b.windowStart);
    // Moving the kept bytes to the front needs room for them and a piece after them;
    // otherwise the page is read in place.
    const bool fits = 2 * (end - keepFrom) + 2 * kBandPiece <= b.size;
    if (b.windowStart == 0 && (!fits || keepFrom > ready)) {
        MakeBandReady(end);
        return band + offset;
    }
    if (!fits || keepFrom > ready) return nullptr;  // not for a page read from its top
    if (keepFrom > b.windowStart) {
        std::memmove(band, band + (keepFrom - b.windowStart), static_cast<size_t>(ready - keepFrom));
        b.windowStart = keepFrom;
    }
    int64_t target = end > ready + kBandPiece ? end : ready + kBandPiece;
    if (target > b.size) target = b.size;
    TakeBandBytes(band + (ready - b.windowStart), ready, target);
    return band + (offset - b.windowStart);
}
