// The band buffer: the one owner of the page in memory. It holds the page's raster and the
// input the rest of it comes from, and fills itself as the stages ask for lines:
//
//   BeginBandPage      takes the page's first piece (or the whole page) from the input
//   RepeatBandPage     begins once more the whole page the band still holds
//   MakeBandReady      makes the page ready in place up to a byte (the blank test, a turned page)
//   NextBandLine       hands the lines from the top; the page is read piece by piece into the
//                      start of the buffer, so that the memory in use stays in the cache
//   FinishBandPage     takes from the input what the stages have not asked for
//
// From a regular file, with ZQ_READ_AHEAD=1, the pieces are read ahead: two slots near
// the start of the buffer take turns, the helper thread (read_ahead.cpp) reading the next
// piece into one while the stages work on the other. When a line runs past its slot, the
// lines it needs from there (itself and the one before) are copied into the room left before
// the other slot.
//
// The memory is kept across pages and backed by huge pages where the kernel allows. Bytes
// that a short input leaves are zero, whatever the buffer held before.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

#include "filter.h"

BandBuffer g_BandBuffer;

namespace {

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

int64_t Taken(const BandBuffer& b) { return b.size - b.unread; }

unsigned char* Window(const BandBuffer& b) { return b.data.get() + b.windowAt; }

// Puts the page's bytes from Taken() up to `target` at dst: from the input while it delivers,
// zero after its end, a read error or a cancel (nothing more is read from it then). Returns
// the number of bytes the input delivered.
int64_t TakeBytes(BandBuffer& b, unsigned char* dst, int64_t target) {
    const int64_t want = target - Taken(b);
    int64_t got = b.input != nullptr ? InputRead(*b.input, dst, want) : 0;
    if (got < 0) got = 0;
    if (got < want) {
        b.input = nullptr;
        std::memset(dst + got, 0, static_cast<size_t>(want - got));
    }
    b.unread = b.size - target;
    return got;
}

// Where the next read ends: at `end`, but at least a piece further, within the page.
int64_t ReadTarget(const BandBuffer& b, int64_t end) {
    const int64_t piece = Taken(b) + kBandPiece;
    const int64_t target = end > piece ? end : piece;
    return target < b.size ? target : b.size;
}

// Starts the cursors of a page: nothing handed yet, the page from the start of the buffer.
void RestartPage(BandBuffer& b) {
    b.windowStart = 0;
    b.nextLine = 0;
    b.lastLine = 0;
    b.windowAt = 0;
    b.slot = -1;
    b.slotGap = 0;
}

// Waits for the piece the helper is reading, if any: its bytes count as taken, and bytes
// the input did not deliver are zero.
void SettleAhead(BandBuffer& b) {
    if (!b.aheadPending) return;
    b.aheadPending = false;
    int64_t got = FinishReadAhead();
    if (got < 0) got = 0;
    if (got < b.aheadWant) {
        b.input = nullptr;
        std::memset(b.aheadDst + got, 0, static_cast<size_t>(b.aheadWant - got));
    }
    b.unread -= b.aheadWant;
}

// ---- Slots: pieces read ahead -----------------------------------------------------------

// Pieces read ahead have the size of those read in turn (larger ones measured slower: the
// bytes come from the other processor's cache whatever the size, and no longer from its
// nearest one).
constexpr int64_t kAheadPiece = kBandPiece;

unsigned char* SlotData(const BandBuffer& b, int slot) {
    return b.data.get() + b.slotGap + slot * (b.slotGap + kAheadPiece);
}

// True when the line at `offset` (the one before it at keepFrom) can be handed from a slot:
// already in slot mode, or a file whose page leaves room for two slots with a gap of two
// lines before each, after the bytes the window holds now.
bool UseSlots(BandBuffer& b, int64_t keepFrom, int64_t offset) {
    if (b.slot >= 0) return true;
    if (b.input == nullptr || b.input->mayBlock || b.windowAt != 0) return false;
    if (!ReadAheadWanted()) return false;
    const int64_t stride = offset - keepFrom;
    if (stride <= 0) return false;
    const int64_t gap = (2 * stride + 63) / 64 * 64;
    if (2 * (gap + kAheadPiece) > b.size) return false;
    const int64_t held = Taken(b) - b.windowStart;  // bytes at the start of data now
    const int64_t kept = Taken(b) - keepFrom;
    if (held + kept > 2 * gap + kAheadPiece) return false;  // slot 1 would overlap them
    b.slotGap = gap;
    return true;
}

// Hands the line [offset, end) from the other slot: the piece read ahead into it (or read
// now), with the bytes from keepFrom on copied just before it. Then has the next piece read
// ahead into the slot left.
const unsigned char* SwitchSlot(BandBuffer& b, int64_t keepFrom, int64_t offset) {
    const int next = b.slot == 1 ? 0 : 1;
    unsigned char* dst = SlotData(b, next);
    const int64_t kept = Taken(b) - keepFrom;
    const unsigned char* keptBytes = Window(b) + (keepFrom - b.windowStart);
    if (b.aheadPending) {
        SettleAhead(b);
    } else {
        const int64_t piece = b.unread < kAheadPiece ? b.unread : kAheadPiece;
        TakeBytes(b, dst, Taken(b) + piece);
    }
    std::memcpy(dst - kept, keptBytes, static_cast<size_t>(kept));
    b.windowAt = (dst - kept) - b.data.get();
    b.windowStart = keepFrom;
    b.slot = next;

    if (b.input != nullptr && b.unread > 0) {
        unsigned char* ahead = SlotData(b, next == 1 ? 0 : 1);
        const int64_t piece = b.unread < kAheadPiece ? b.unread : kAheadPiece;
        if (StartReadAhead(*b.input, ahead, piece) == 0) {
            b.aheadPending = true;
            b.aheadDst = ahead;
            b.aheadWant = piece;
        }
    }
    return Window(b) + (offset - b.windowStart);
}

}  // namespace

int AllocBandBuffer(int bytesPerLine, int16_t lines) {
    BandBuffer& b = g_BandBuffer;
    SettleAhead(b);
    if (bytesPerLine <= 0 || lines <= 0) {
        std::fputs("Invalid Parameter(s).\n", stderr);
        return 1;
    }
    const int64_t size = static_cast<int64_t>(bytesPerLine) * lines;
    if (size != b.size) b.holdsWholePage = false;
    if (b.capacity < size) {
        b.holdsWholePage = false;
        b.data.reset();
        b.capacity = 0;
        b.data.reset(new (std::nothrow) unsigned char[static_cast<size_t>(size)]);
        if (!b.data) {
            b.size = 0;
            MarkJobIncomplete("Insufficient memory!\n");
            return 1;
        }
        b.capacity = size;
        AdviseHugePages(b.data.get(), size);
    }
    // Until a page is begun the band reads as zero (or as the whole page it still holds).
    b.size = size;
    b.unread = b.holdsWholePage ? 0 : size;
    b.input = nullptr;
    RestartPage(b);
    b.held = true;
    return 0;
}

void FreeBandBuffer() {
    SettleAhead(g_BandBuffer);
    g_BandBuffer.held = false;
    g_BandBuffer.input = nullptr;
}

void ReleaseBandMemory() {
    FreeBandBuffer();
    StopReadAhead();
    g_BandBuffer = BandBuffer{};
}

int64_t BeginBandPage(InputStream& in, bool whole) {
    BandBuffer& b = g_BandBuffer;
    if (!b.held || b.data == nullptr) return 0;
    SettleAhead(b);
    b.holdsWholePage = false;
    b.input = &in;
    b.unread = b.size;
    RestartPage(b);
    const int64_t first = whole || b.size < kBandPiece ? b.size : kBandPiece;
    return TakeBytes(b, b.data.get(), first);
}

int RepeatBandPage() {
    BandBuffer& b = g_BandBuffer;
    if (!b.held || !b.holdsWholePage) return 1;
    SettleAhead(b);
    b.input = nullptr;
    b.unread = 0;
    RestartPage(b);
    return 0;
}

bool BandHoldsWholePage() { return g_BandBuffer.holdsWholePage; }

const unsigned char* MakeBandReady(int64_t end) {
    BandBuffer& b = g_BandBuffer;
    if (!b.held || b.data == nullptr || b.windowStart != 0 || b.windowAt != 0) return nullptr;
    if (end > b.size) end = b.size;
    if (end > Taken(b)) TakeBytes(b, b.data.get() + Taken(b), ReadTarget(b, end));
    return b.data.get();
}

const unsigned char* NextBandLine(int64_t lineBytes) {
    BandBuffer& b = g_BandBuffer;
    const int64_t offset = b.nextLine;
    const int64_t end = offset + lineBytes;
    if (!b.held || b.data == nullptr || lineBytes <= 0 || end > b.size) return nullptr;
    const int64_t keepFrom = b.lastLine;  // the bytes handed before stay just before these
    b.lastLine = offset;
    b.nextLine = end;
    unsigned char* band = b.data.get();
    if (end <= Taken(b)) return Window(b) + (offset - b.windowStart);
    if (UseSlots(b, keepFrom, offset)) return SwitchSlot(b, keepFrom, offset);

    // The line is still to come. Moving the kept bytes to the front needs room for them and
    // a piece after them; a page whose lines are too long for that is read in place.
    if (2 * (end - keepFrom) + 2 * kBandPiece > b.size) {
        return MakeBandReady(end) != nullptr ? band + offset : nullptr;
    }
    if (keepFrom > b.windowStart) {
        std::memmove(band, Window(b) + (keepFrom - b.windowStart), static_cast<size_t>(Taken(b) - keepFrom));
        b.windowStart = keepFrom;
    }
    TakeBytes(b, band + (Taken(b) - b.windowStart), ReadTarget(b, end));
    return band + (offset - b.windowStart);
}

void FinishBandPage() {
    BandBuffer& b = g_BandBuffer;
    if (!b.held || b.data == nullptr) return;
    SettleAhead(b);
    if (g_sigtermPending) return;
    if (b.windowStart == 0 && b.windowAt == 0) {
        MakeBandReady(b.size);
        b.holdsWholePage = b.unread == 0 && !g_sigtermPending;
        return;
    }
    // The buffer no longer holds the page from its start: the rest only leaves the input.
    b.windowAt = 0;
    while (b.unread > 0 && b.input != nullptr) {
        b.windowStart = Taken(b);
        TakeBytes(b, b.data.get(), ReadTarget(b, Taken(b)));
    }
    b.unread = 0;
}
