// The job loop of pwgfilter: pages, passes, the stage table, the band buffer and SIGTERM.
//
// SIGTERM: while an output page is in progress the handler only records the signal. The
// readers and the encoder stop early when it is recorded, and the loop closes the job at its
// next safe point: what was produced, 5768 zero bytes, the end of job. Before the first page
// SIGTERM has its default effect; after a finished page it is ignored until the next one.
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

#include "filter.h"
#include "zqfiletool.h"

StageTable g_StageTable;
BandBuffer g_BandBuffer;
volatile sig_atomic_t g_sigtermPending = 0;

namespace {

constexpr int kModelKindWithExtraStage = 3;
constexpr int kCancelPaddingBytes = 5768;

// Set when the job cannot be delivered whole; the exit status is then 1.
bool g_jobIncomplete = false;

// The input that a band being read piece by piece comes from, and the size of the pieces:
// small enough that a piece is still in the cache when the stages look at it.
InputStream* g_bandInput = nullptr;
constexpr int64_t kBandPiece = 512 * 1024;

void Report(const char* message) { std::fputs(message, stderr); }

int16_t NothingStage(JobParams&, PageState&) { return 0; }
int16_t NothingPlainStage() { return 0; }

void SetSigtermDisposition(void (*handler)(int)) {
    struct sigaction action{};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked read wakes up with EINTR
    sigaction(SIGTERM, &action, nullptr);
}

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

void ReleaseBandMemory() {
    FreeBandBuffer();
    g_BandBuffer.data.reset();
    g_BandBuffer.capacity = 0;
}

// Closes a cancelled job: the bytes produced so far, the padding, the end of job.
int16_t CancelJob() {
    SetSigtermDisposition(SIG_IGN);
    FlushOutput();
    static const unsigned char kZeros[kCancelPaddingBytes] = {};
    WriteOutput(kZeros, sizeof kZeros);
    if (g_StageTable.endJob != nullptr) g_StageTable.endJob();
    FlushOutput();
    ReleaseBandMemory();
    RemoveSpoolFile();
    ClearStageTable();
    return 0;
}

// Closes the job after its last page or after a failure inside it.
int16_t FinishJob() {
    SetSigtermDisposition(SIG_IGN);
    if (g_sigtermPending) return CancelJob();
    if (g_StageTable.endJob != nullptr) g_StageTable.endJob();
    FlushOutput();
    ClearStageTable();
    ReleaseBandMemory();
    RemoveSpoolFile();
    if (OutputFailed()) MarkJobIncomplete("Writing the printer job to standard output failed!\n");
    Report("INFO: The printer is ready to print.\n");
    return g_jobIncomplete ? 1 : 0;
}

}  // namespace

void OnSigterm(int /*signo*/) { g_sigtermPending = 1; }

void MarkJobIncomplete(const char* message) {
    g_jobIncomplete = true;
    Report("ERROR: ");
    Report(message);
}

int SetupStageTable() {
    if (kModelKind != 3 && kModelKind != 4 && kModelKind != 5) return 1;
    g_StageTable.startJob = StartPjlJob;
    g_StageTable.endJob = EndPjlJob;
    g_StageTable.startPage = WritePageHeader;
    g_StageTable.endPage = NothingStage;
    g_StageTable.outputBand = EncodeBand;
    g_StageTable.extraStage = kModelKind == kModelKindWithExtraStage ? NothingPlainStage : nullptr;
    return 0;
}

void ClearStageTable() { g_StageTable = StageTable{}; }

int AllocBandBuffer(int bytesPerLine, int16_t lines) {
    if (bytesPerLine <= 0 || lines <= 0) {
        Report("Invalid Parameter(s).\n");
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

int16_t StartPage(JobParams& job, int sequence, PageState& state) {
    SetSigtermDisposition(OnSigterm);
    if (sequence == 1 && g_StageTable.startJob != nullptr) {
        const int16_t status = g_StageTable.startJob(job, state);
        if (status != 0) {
            Report("ERROR: Initializing printer for new job failed.\n");
            return status;
        }
    }
    return 0;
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

int16_t ProcessBands(JobParams& job, PageState& state) {
    if (job.pixelHeight <= 0) return 0;
    if (state.bandRows <= 0) return 1;  // the job start sets the band height
    int64_t rowsDone = 0;
    int16_t result = 0;
    for (;;) {
        if (AllocBandBuffer(job.bytesPerLine, state.bandRows) != 0) {
            // Nothing of the page can be printed: the job is not reported as done.
            if (job.bytesPerLine <= 0) MarkJobIncomplete("Invalid raster width in the paper info file!\n");
            return 1;
        }
        unsigned char* band = g_BandBuffer.data.get();
        const int64_t size = g_BandBuffer.size;
        if (g_Spool.passIndex == 0) {
            g_Spool.bandHoldsPage = false;
            // A page that goes to a spool file is read whole; any other page is read piece
            // by piece as its stages go through it, the first piece here.
            const bool spooled = g_Spool.spoolFd >= 0;
            const int64_t first = spooled || size < kBandPiece ? size : kBandPiece;
            const int64_t got = InputRead(*job.input, band, first);
            if (g_sigtermPending) {
                FreeBandBuffer();
                return 0;
            }
            if (got <= 0) {
                Report("ERROR:   Reading pixels failed\n");
                FreeBandBuffer();
                RemoveSpoolFile();  // nothing to print in the later passes either
                return result;
            }
            if (got < first) {
                std::memset(band + got, 0, static_cast<size_t>(size - got));
                g_BandBuffer.unread = 0;
            } else {
                g_BandBuffer.unread = size - first;
            }
            g_bandInput = job.input;
            if (spooled && WriteSpoolBand(band, size) == 0 && g_Spool.spoolFd >= 0) {
                g_Spool.bandHoldsPage = true;
            }
        } else if (!g_Spool.bandHoldsPage || g_Spool.spoolFd < 0) {
            if (ReadSpoolBand(band, size) != 0) {
                // The remaining copies of this page are skipped; the job goes on.
                FreeBandBuffer();
                return 0;
            }
        }

        if (g_StageTable.startPage != nullptr) {
            const int16_t status = g_StageTable.startPage(job, state);
            if (status != 0) {
                Report("ERROR: Initializing the printer for new page failed.\n");
                FreeBandBuffer();
                return status;
            }
        }
        if (g_sigtermPending) {
            FreeBandBuffer();
            return 0;
        }
        if (g_StageTable.outputBand != nullptr) result = g_StageTable.outputBand(job, state);
        // The whole raster of the page is taken from the input, whatever the stages used.
        if (!g_sigtermPending) MakeBandReady(size);
        FreeBandBuffer();
        rowsDone += state.bandRows;
        if (rowsDone >= job.pixelHeight || result != 0 || g_sigtermPending) return result;
    }
}

int16_t EndPage(JobParams& job, PageState& state) {
    const int16_t status = g_StageTable.endPage != nullptr ? g_StageTable.endPage(job, state) : 0;
    if (status == 0) {
        FlushOutput();
        SetSigtermDisposition(SIG_IGN);
    }
    return status;
}

int16_t RunJob(JobParams& job) {
    g_jobIncomplete = false;
    if (SetupStageTable() != 0) {
        Report("ERROR: Setting function table failed!\n");
        return 1;
    }
    std::unique_ptr<PageState> state(new (std::nothrow) PageState{});
    if (!state) {
        Report("molloc fasle\n");
        return 1;
    }

    int64_t pagesRead = 0;
    bool finish = false;
    while (!finish) {
        const int header = ReadPpmHeader(*job.input);
        if (header == -1) ReportError(ERR_PRINT_PHASE, nullptr);
        if (header != 0) {
            if (pagesRead > 0) break;
            ClearStageTable();
            Report("ERROR: No pages found!\n");
            return 1;
        }
        if (pagesRead == 0) DecidePassCount(job);
        const int passCount = g_Spool.passCount;

        for (int pass = 0; pass < passCount; ++pass) {
            if (!SpoolPassAvailable(job, pass)) break;  // this page's copies end here
            PrepareSpoolPass(job, pass);
            const int64_t sequence = pagesRead * passCount + pass + 1;
            const int16_t started =
                StartPage(job, sequence > INT_MAX ? INT_MAX : static_cast<int>(sequence), *state);
            if (g_sigtermPending) return CancelJob();
            if (started != 0) {
                finish = true;
                break;
            }
            const int16_t processed = ProcessBands(job, *state);
            if (g_sigtermPending) return CancelJob();
            EndPage(job, *state);
            if (g_sigtermPending) return CancelJob();
            if (processed != 0) {
                finish = true;
                break;
            }
        }
        RemoveSpoolFile();
        ++pagesRead;
    }
    return FinishJob();
}
