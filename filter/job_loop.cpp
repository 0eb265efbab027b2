// The job loop of pwgfilter: pages, passes, the stage table and SIGTERM.
//
// SIGTERM: while an output page is in progress the handler only records the signal. The
// readers and the encoder stop early when it is recorded, and the loop closes the job at its
// next safe point: what was produced, 5768 zero bytes, the end of job. Before the first page
// SIGTERM has its default effect; after a finished page it is ignored until the next one.
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <new>

#include "always_assert.h"
#include "filter.h"
#include "zqfiletool.h"

StageTable g_StageTable;
volatile sig_atomic_t g_sigtermPending = 0;

namespace {

constexpr int kModelKindWithExtraStage = 3;
constexpr int kCancelPaddingBytes = 5768;

// Set when the job cannot be delivered whole; the exit status is then 1.
bool g_jobIncomplete = false;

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

// Closes a cancelled job: the bytes produced so far, the padding, the end of job.
int16_t CancelJob() {
    SetSigtermDisposition(SIG_IGN);
    FlushOutput();
    static const unsigned char kZeros[kCancelPaddingBytes] = {};
    WriteOutput(kZeros, sizeof kZeros);
    if (g_StageTable.endJob != nullptr) g_StageTable.endJob();
    FlushOutput();
    ReleaseBandMemory();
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

int32_t PageLineBytes(const JobParams& job, const PageState& state) {
    if (state.samplesPerPixel != kSamplesGray) return job.bytesPerLine;
    return job.pixelWidth > 0 ? int32_t{job.pixelWidth} : 0;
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

// Fills the band for the current pass: the first pass begins the page from the input (whole
// when it has copies, otherwise its first piece), a later pass begins once more the page the
// band holds. 0: the band holds the page; 1: the page fails and the job ends; -1: nothing to
// print (the input holds no raster for the page, or a cancel is pending).
int FillBand(JobParams& job, PageState& state) {
    const int32_t lineBytes = PageLineBytes(job, state);
    if (AllocBandBuffer(lineBytes, state.bandRows) != 0) {
        // Nothing of the page can be printed: the job is not reported as done.
        if (lineBytes <= 0) MarkJobIncomplete("Invalid raster width in the paper info file!\n");
        return 1;
    }
    if (g_Copies.passIndex > 0) {
        // RunJob starts a later pass only while the band holds the whole page.
        const int repeated = RepeatBandPage();
        ZQ_ALWAYS_ASSERT(repeated == 0);
        return 0;
    }
    const int64_t got = BeginBandPage(*job.input, PageHasCopies());
    if (g_sigtermPending) return -1;
    if (got <= 0) {
        Report("ERROR:   Reading pixels failed\n");
        return -1;
    }
    return 0;
}

}  // namespace

int16_t ProcessBands(JobParams& job, PageState& state) {
    if (job.pixelHeight <= 0) return 0;
    if (state.bandRows <= 0) return 1;  // the job start sets the band height
    int64_t rowsDone = 0;
    int16_t result = 0;
    for (;;) {
        const int filled = FillBand(job, state);
        if (filled != 0) {
            FreeBandBuffer();
            return filled > 0 ? 1 : result;
        }
        if (g_StageTable.startPage != nullptr) {
            const int16_t status = g_StageTable.startPage(job, state);
            if (status != 0) {
                Report("ERROR: Initializing the printer for new page failed.\n");
                FreeBandBuffer();
                return status;
            }
        }
        if (!g_sigtermPending && g_StageTable.outputBand != nullptr) {
            result = g_StageTable.outputBand(job, state);
        }
        // The whole raster of the page is taken from the input, whatever the stages used.
        FinishBandPage();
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
        const int header = ReadPpmHeader(*job.input, &state->samplesPerPixel);
        if (header == -1) ReportError(ERR_PRINT_PHASE, nullptr);
        if (header != 0) {
            if (pagesRead > 0) break;
            ClearStageTable();
            Report("ERROR: No pages found!\n");
            return 1;
        }
        if (pagesRead == 0) DecidePassCount(job);
        const int passCount = g_Copies.passCount;

        for (int pass = 0; pass < passCount; ++pass) {
            if (!PassAvailable(pass)) break;  // a page without raster has no copies either
            g_Copies.passIndex = pass;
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
        ++pagesRead;
    }
    return FinishJob();
}
