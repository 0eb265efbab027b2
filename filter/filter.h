// pwgfilter: turns a stream of PPM pages into one PJL + PWG Raster printer job.
//
// The records shared by the job loop and its stages, and the table of contents:
//
//   main.cpp          main, ParseCommandLine
//   job_loop.cpp      RunJob, the stage table, StartPage, ProcessBands, EndPage, SIGTERM,
//                     the band buffer
//   band_buffer.cpp   the band buffer and the piece-wise reading of a page's raster
//   job_params.cpp    LoadJobParams, the paper info and paper geometry files, GetCurrentValue
//   spool.cpp         pass count and the spool file of uncollated copies
//   input_stream.cpp  InputStream: buffered reading of the pages from a descriptor
//   output.cpp        WriteOutput: buffered writing of the job to standard output
//   ppm_header.cpp    ReadPpmHeader
//   pjl_job.cpp       StartPjlJob, EndPjlJob: the PJL job framing
//   page_header.cpp   WritePageHeader, IsBlankPage: the PWG Raster page header
//   band_encoder.cpp  EncodeBand: the page's lines, turned, grouped and written
//   line_encoder.cpp  EncodeLine, RgbToGray: one compressed raster line
#ifndef PWGFILTER_FILTER_H
#define PWGFILTER_FILTER_H

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <memory>

// ---- Input ------------------------------------------------------------------------------

// The input pages: a descriptor (standard input or the named file) read through a small
// read-ahead buffer for the page headers; the raster goes straight into the band buffer.
struct InputStream {
    int fd = -1;
    bool ownsFd = false;                       // the file named on the command line
    std::unique_ptr<unsigned char[]> buffer;   // read-ahead, kInputBufferSize bytes
    size_t pos = 0;                            // next unread byte in buffer
    size_t len = 0;                            // bytes held in buffer
    bool atEnd = false;                        // end of input seen
    bool failed = false;                       // a read error other than an interruption
    bool mayBlock = true;                      // a pipe or terminal: reads wait for input
    ~InputStream();
};
constexpr size_t kInputBufferSize = 64 * 1024;

// Makes the stream read from fd (taking ownership when owns is true). Returns 0 or -1.
int OpenInputStream(InputStream& in, int fd, bool owns);
// Next byte, or -1 at the end of input, on a read error, or when a cancel is pending.
int InputGetc(InputStream& in);
// Reads up to n bytes into dst; fewer only at the end of input, on an error or when a
// cancel is pending. Returns the number of bytes read.
int64_t InputRead(InputStream& in, void* dst, int64_t n);

// ---- Cancel (SIGTERM) -------------------------------------------------------------------

// Set by the SIGTERM handler; the readers, the encoder and the job loop act on it at their
// next safe point. The handler itself does nothing else.
extern volatile sig_atomic_t g_sigtermPending;

// ---- Output -----------------------------------------------------------------------------

// Appends a block to standard output's buffer (flushing when full). 1 when the block was
// taken, 0 when standard output has failed; length 0 writes nothing and gives 1.
int WriteOutput(const void* data, int64_t length);
// Writes the buffered bytes out. 1 on success, 0 when standard output has failed.
int FlushOutput();
// True once any write to standard output has failed in this run.
bool OutputFailed();
// Directs the output to another descriptor and clears the failure mark (tests).
void SetOutputFd(int fd);

// ---- Records ----------------------------------------------------------------------------

struct JobParams {
    InputStream* input = nullptr;
    const char* paperInfoPath = nullptr;
    const char* rcPath = nullptr;
    int16_t mediaType = 0;
    int16_t quality = 0;
    int16_t paperCode = 0;
    int16_t paperWidth = 0;
    int16_t paperHeight = 0;
    int16_t pixelWidth = 0;
    int16_t pixelHeight = 0;
    int32_t bytesPerLine = 0;
    int16_t inputSlot = 0;
    int16_t copies = 0;
    int16_t colorMode = 0;     // 0 Mono (gray pages), 1 FullColor, 2 Auto
    int16_t collate = 0;       // 0 OFF, 1 ON
    int16_t duplex = 0;        // 0 None, 1 DuplexTumble, 2 DuplexNoTumble
};

constexpr uint16_t kPageBlank = 0x0001;  // pageFlags bit 0: the page is skipped as blank

struct PageState {
    int16_t bandRows = 0;
    uint16_t pageFlags = 0;
    int32_t pagesWritten = 0;
};

using JobStage = int16_t (*)(JobParams&, PageState&);
using PlainStage = int16_t (*)();

struct StageTable {
    JobStage startJob = nullptr;
    PlainStage endJob = nullptr;
    JobStage startPage = nullptr;
    JobStage endPage = nullptr;
    JobStage outputBand = nullptr;
    PlainStage extraStage = nullptr;
};
extern StageTable g_StageTable;

// The current band: bandRows lines of bytesPerLine bytes, RGB. `held` is false between
// bands; the memory may be kept for the next page.
struct BandBuffer {
    std::unique_ptr<unsigned char[]> data;
    int64_t size = 0;       // bytes of the current band
    int64_t capacity = 0;   // bytes allocated
    bool held = false;
    // Bytes at the end of the band that the input has still to deliver. The first pass of a
    // page reads its raster in pieces, as the stages ask for it (MakeBandReady), so that
    // each piece is tested and encoded while it is still in the cache. 0: the band is whole.
    int64_t unread = 0;
    // Offset in the page of the byte at data[0]: 0 while the band holds the page from its
    // start. A page encoded from its top while it is read (BandLine) is read into the start
    // of the buffer again and again, so that the memory in use stays in the cache.
    int64_t windowStart = 0;
    bool inputEnded = false;  // the input ended inside the page: the rest reads as zero
};
extern BandBuffer g_BandBuffer;

// Makes the first `end` bytes of the band hold the page: reads further pieces of a band that
// is being read from the input. Bytes that a short input leaves are zero. Stages call it
// before they look at a part of the band. After BandLine has moved the band (windowStart
// above 0), the bytes up to `end` are only taken from the input.
void MakeBandReady(int64_t end);
// The `length` bytes at `offset` in the page, for a stage that goes through the page from
// its top: the bytes from `keepFrom` (at most `offset`, never below an earlier call's
// keepFrom) to the end of the line stay in place before them. Bytes before keepFrom may be
// overwritten: after such a call the band no longer holds the whole page.
const unsigned char* BandLine(int64_t offset, int64_t length, int64_t keepFrom);

// ---- Entry and job loop (main.cpp, job_loop.cpp) ----------------------------------------

constexpr int kModelKind = 5;

int ParseCommandLine(int argc, char** argv, JobParams& job, InputStream& input);
int16_t RunJob(JobParams& job);
int SetupStageTable();
void ClearStageTable();
int16_t StartPage(JobParams& job, int sequence, PageState& state);
int16_t ProcessBands(JobParams& job, PageState& state);
int16_t EndPage(JobParams& job, PageState& state);
void OnSigterm(int signo);
int AllocBandBuffer(int bytesPerLine, int16_t lines);
void FreeBandBuffer();
// Releases the band's memory as well (end of job).
void ReleaseBandMemory();
// Size of the pieces in which a page is read: small enough to be still in the cache when
// the stages look at them.
constexpr int64_t kBandPiece = 512 * 1024;
// The input that the rest of the current band is read from.
void SetBandInput(InputStream* input);
// Notes that the job cannot be delivered whole (a failed allocation, a failed write):
// writes "ERROR: " and the message to standard error; the job is still closed, but the
// exit status becomes 1.
void MarkJobIncomplete(const char* message);

// ---- Job parameters (job_params.cpp) ----------------------------------------------------

int LoadJobParams(JobParams& job);
int FillJobParams(const struct RcInfo* pRcInfo, JobParams& job);
int ReadPaperInfo(const char* path, JobParams& job);
int ReadPaperGeometry(JobParams& job, const struct RcInfo* pRcInfo);
const char* GetCurrentValue(const char* key);

// ---- Copies and spool file (spool.cpp) --------------------------------------------------

int CreateSpoolFile(char* nameBuffer, int bufferSize);

constexpr int kSpoolPathSize = 1024;

// Passes per page and the spool file of the current page. The spool file exists from the
// first pass of a page to its last; destroying the record closes and removes it.
struct SpoolState {
    int passCount = 1;                 // passes per page, decided at the first page
    int passIndex = 0;                 // the current pass of the current page
    int spoolFd = -1;                  // the open spool file, or -1
    char spoolPath[kSpoolPathSize] = {};
    // The band buffer still holds the raster written to the spool file: nothing writes into
    // the band between the passes of a page, so the later passes need not read it back.
    bool bandHoldsPage = false;
    SpoolState() = default;
    SpoolState(const SpoolState&) = delete;
    SpoolState& operator=(const SpoolState&) = delete;
    ~SpoolState();
};
extern SpoolState g_Spool;

// Sets and returns g_Spool.passCount: the copies for an uncollated job, otherwise 1.
int DecidePassCount(const JobParams& job);
// True when the job's pages go through a spool file (uncollated copies).
bool SpoolInUse(const JobParams& job);
// True when pass passIndex of the current page can be printed: the first pass always, a
// later one only while the page's spool file holds its raster.
bool SpoolPassAvailable(const JobParams& job, int passIndex);
// Start of a pass: sets passIndex; creates the spool file at pass 0 (reporting a failure on
// standard error), rewinds it at later passes.
void PrepareSpoolPass(const JobParams& job, int passIndex);
// Keeps the band of the first pass in the spool file (one write call, continued only while
// it makes progress). On failure reports it, drops the spool file and returns -1.
int WriteSpoolBand(const unsigned char* band, int64_t size);
// Reads the band of a later pass back from the spool file. 0, or 1 after a failure, which is
// reported and drops the spool file.
int ReadSpoolBand(unsigned char* band, int64_t size);
// Closes and removes the spool file if there is one.
void RemoveSpoolFile();

// ---- Page headers of the input (ppm_header.cpp) -----------------------------------------

// 0 a page follows (stream at its first raster byte), 1 end of input, -1 malformed.
int ReadPpmHeader(InputStream& in);

// ---- PJL job framing (pjl_job.cpp) ------------------------------------------------------

int16_t StartPjlJob(JobParams& job, PageState& state);
int16_t EndPjlJob();
bool IsBorderlessPaper(const char* name);

// ---- PWG page header and blank pages (page_header.cpp) ----------------------------------

constexpr int kPageHeaderSize = 1796;
int16_t WritePageHeader(JobParams& job, PageState& state);
int IsBlankPage(JobParams& job, PageState& state);
// Builds the 1796-byte header of a page of the job into out.
void BuildPageHeader(const JobParams& job, unsigned char out[kPageHeaderSize]);

// ---- Raster line encoder (band_encoder.cpp, line_encoder.cpp) ------------------------

struct LineEncoder {
    int pixelSize = 3;                          // 3 colour, 1 gray
    int lineBytes = 0;                          // bytes of one input line
    int lineRepeat = 1;
    std::unique_ptr<unsigned char[]> workBuffer;
    int64_t workCapacity = 0;
};

int16_t EncodeBand(JobParams& job, PageState& state);
// Encodes one line into enc.workBuffer; returns its length or -1 when no buffer.
int64_t EncodeLine(LineEncoder& enc, const unsigned char* line);
void RgbToGray(unsigned char* dst, const unsigned char* src, int16_t count);

#endif  // PWGFILTER_FILTER_H
