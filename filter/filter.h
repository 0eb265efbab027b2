// pwgfilter: turns a stream of PPM pages into one PJL + PWG Raster printer job.
//
// The records shared by the job loop and its stages, then one section per source file:
//
//   main.cpp          main, ParseCommandLine
//   job_loop.cpp      RunJob: the stage table, pages and passes, ProcessBands, SIGTERM
//   band_buffer.cpp   the band buffer: the one owner of the page in memory, filled from the
//                     input as the stages ask for lines
//   read_ahead.cpp    the helper thread that reads the next piece of a page from a file
//   copies.cpp        the passes of uncollated copies, printed from the page the band holds
//   input_stream.cpp  InputStream: the pages read from a descriptor
//   output.cpp        WriteOutput: the job written to standard output, failure sticky
//   job_params.cpp    LoadJobParams, the paper info and paper geometry files, GetCurrentValue
//   ppm_header.cpp    ReadPpmHeader: "P6" (RGB) and "P5" (gray) page headers
//   pjl_job.cpp       StartPjlJob, EndPjlJob: the PJL job framing
//   page_header.cpp   WritePageHeader, IsBlankPage: the PWG Raster page header
//   band_encoder.cpp  EncodeBand: source lines, gray and turned lines, line groups
//   line_encoder.cpp  EncodeLine, RgbToGray: one compressed raster line
//
// Two small headers: line_encoder.h (the gray weights and ReserveWorkBuffer, shared by the
// encoder's two files) and big_endian.h (32-bit big-endian fields, for the page header).
//
// Taken from the settings library: the settings table, printer paths and ReportError
// (zqfiletool.h); FilePtr, kMaxIoCall and IsWhitespace (zqshared.h, included by the files
// that use them).
#ifndef PWGFILTER_FILTER_H
#define PWGFILTER_FILTER_H

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <memory>

struct InputStream;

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

// Bytes of one input pixel: a "P6" page is RGB, a "P5" page gray.
constexpr int kSamplesRgb = 3;
constexpr int kSamplesGray = 1;

struct PageState {
    int16_t bandRows = 0;
    uint16_t pageFlags = 0;
    int32_t pagesWritten = 0;
    int samplesPerPixel = kSamplesRgb;  // of the current page, from its header
};

// Bytes of one line of the current page as read: bytesPerLine for an RGB page, pixelWidth
// for a gray one (0 for a width of 0 or less).
int32_t PageLineBytes(const JobParams& job, const PageState& state);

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

// ---- main.cpp: entry --------------------------------------------------------------------

// Parses "-pi", "-rc" and the input file name; job.input becomes `input`, which reads
// standard input or the named file. 0, or the code that ReportError returned.
int ParseCommandLine(int argc, char** argv, JobParams& job, InputStream& input);

// ---- job_loop.cpp: job loop, stages, SIGTERM --------------------------------------------
//
// SIGTERM only sets g_sigtermPending; the readers, the encoder and the job loop act on it at
// their next safe point.

constexpr int kModelKind = 5;
extern StageTable g_StageTable;
extern volatile sig_atomic_t g_sigtermPending;

int16_t RunJob(JobParams& job);
int SetupStageTable();
void ClearStageTable();
int16_t StartPage(JobParams& job, int sequence, PageState& state);
// Fill the band, run the stages on it, finish the page.
int16_t ProcessBands(JobParams& job, PageState& state);
int16_t EndPage(JobParams& job, PageState& state);
void OnSigterm(int signo);
// Notes that the job cannot be delivered whole (a failed allocation, a failed write):
// writes "ERROR: " and the message to standard error; the job is still closed, but the
// exit status becomes 1.
void MarkJobIncomplete(const char* message);

// ---- band_buffer.cpp: the page in memory ------------------------------------------------

// The current band: bandRows lines of the page as read (RGB or gray), and the input the rest of it
// comes from. The stages ask it for lines and never read the input themselves. `held` is
// false between bands; the memory is kept for the next page.
struct BandBuffer {
    std::unique_ptr<unsigned char[]> data;
    int64_t size = 0;           // bytes of the current band
    int64_t capacity = 0;       // bytes allocated
    bool held = false;
    InputStream* input = nullptr;  // where the rest comes from; none once nothing more comes
    int64_t unread = 0;         // bytes at the end of the band not yet taken: 0 when whole
    int64_t windowStart = 0;    // offset in the page of data[0]; above 0 once lines moved
    int64_t nextLine = 0;       // offset in the page of the line NextBandLine hands next
    int64_t lastLine = 0;       // offset in the page of the line it handed last
    bool holdsWholePage = false;  // data holds the whole of the last page finished
    int64_t windowAt = 0;       // where in data the byte at windowStart is: 0, or in a slot
    int slot = -1;              // the slot the window is in; -1 for the start of data
    int64_t slotGap = 0;        // room before each slot for the lines carried into it
    bool aheadPending = false;  // the read-ahead helper is reading the next piece
    unsigned char* aheadDst = nullptr;  // where it puts it
    int64_t aheadWant = 0;      // and how many bytes it asked for
};
extern BandBuffer g_BandBuffer;

// Size of the pieces in which a page is read: small enough to be still in the cache when
// the stages look at them.
constexpr int64_t kBandPiece = 512 * 1024;

// Makes the band hold bytesPerLine x lines bytes, keeping the memory (and the whole page it
// holds, if the size is the same) when it is large enough. 0, or 1 after a failure, reported.
int AllocBandBuffer(int bytesPerLine, int16_t lines);
// Ends the band; the memory is kept.
void FreeBandBuffer();
// Releases the band's memory as well (end of job).
void ReleaseBandMemory();
// Begins a page from the input: takes its first piece, or the whole page. Bytes that the
// input does not deliver read as zero. Returns the bytes the input delivered.
int64_t BeginBandPage(InputStream& in, bool whole);
// Begins once more the whole page the band holds. 0, or 1 when it holds none.
int RepeatBandPage();
// True when the band holds the whole of the last page finished (FinishBandPage).
bool BandHoldsWholePage();
// Makes the first `end` bytes of the page ready in place and returns the band, or nullptr
// when the band no longer holds the page from its start (after NextBandLine moved lines).
const unsigned char* MakeBandReady(int64_t end);
// Hands the next `lineBytes` bytes of the page, from its top; the bytes handed by the call
// before stay just before them. nullptr past the end of the band.
const unsigned char* NextBandLine(int64_t lineBytes);
// Takes the rest of the page from the input (nothing once a cancel is pending).
void FinishBandPage();

// ---- read_ahead.cpp: the read-ahead helper thread ---------------------------------------

// True when pages from a file are to be read ahead: only with ZQ_READ_AHEAD=1 in the
// environment. Asked once a page.
bool ReadAheadWanted();
// Starts InputRead(in, dst, n) on the helper thread (started at the first call). One read at
// a time; until FinishReadAhead the caller touches neither `in` nor the bytes at dst. 0, or
// -1 when a read is under way already or no thread can be had (the caller reads itself).
int StartReadAhead(InputStream& in, unsigned char* dst, int64_t n);
// Waits for the read started last and returns what InputRead returned (0 when none).
int64_t FinishReadAhead();
// Finishes any read and ends the helper thread (the end of the job).
void StopReadAhead();

// ---- copies.cpp: uncollated copies ------------------------------------------------------

struct CopyState {
    int passCount = 1;  // passes per page, decided at the first page
    int passIndex = 0;  // the current pass of the current page
};
extern CopyState g_Copies;

// Sets and returns g_Copies.passCount: the copies for an uncollated job, otherwise 1.
int DecidePassCount(const JobParams& job);
// True when every page gets more than one pass: it is then read whole and held.
bool PageHasCopies();
// True when pass passIndex of the current page can be printed: the first pass always, a
// later one while the band holds the page.
bool PassAvailable(int passIndex);

// ---- input_stream.cpp: the input pages --------------------------------------------------

// A descriptor (standard input or the named file) read through a small read-ahead buffer for
// the page headers; the raster goes straight into the band buffer.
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

// Makes the stream read from fd (taking ownership when owns is true). 0, or -1 when its
// buffer cannot be had.
int OpenInputStream(InputStream& in, int fd, bool owns);
// Next byte, or -1 at the end of input, on a read error, or when a cancel is pending.
int InputGetc(InputStream& in);
// Reads up to n bytes into dst; fewer only at the end of input, on an error or when a
// cancel is pending. Returns the number of bytes read.
int64_t InputRead(InputStream& in, void* dst, int64_t n);

// ---- output.cpp: standard output --------------------------------------------------------

// Appends a block to standard output's buffer (flushing when full). 1 when the block was
// taken, 0 when standard output has failed; length 0 writes nothing and gives 1.
int WriteOutput(const void* data, int64_t length);
// Writes the buffered bytes out. 1 on success, 0 when standard output has failed.
int FlushOutput();
// True once any write to standard output has failed in this run.
bool OutputFailed();
// Directs the output to another descriptor and clears the failure mark (tests).
void SetOutputFd(int fd);

// ---- job_params.cpp: job parameters -----------------------------------------------------

int LoadJobParams(JobParams& job);
int FillJobParams(const struct RcInfo* pRcInfo, JobParams& job);
int ReadPaperInfo(const char* path, JobParams& job);
int ReadPaperGeometry(JobParams& job, const struct RcInfo* pRcInfo);
const char* GetCurrentValue(const char* key);

// ---- ppm_header.cpp: page headers of the input ------------------------------------------

// 0 a page follows (stream at its first raster byte), 1 end of input, -1 malformed. After 0,
// *samplesPerPixel (when given) is kSamplesRgb for "P6" or kSamplesGray for "P5".
int ReadPpmHeader(InputStream& in, int* samplesPerPixel = nullptr);

// ---- pjl_job.cpp: PJL job framing -------------------------------------------------------

int16_t StartPjlJob(JobParams& job, PageState& state);
int16_t EndPjlJob();
bool IsBorderlessPaper(const char* name);

// ---- page_header.cpp: PWG page header and blank pages -----------------------------------

constexpr int kPageHeaderSize = 1796;
int16_t WritePageHeader(JobParams& job, PageState& state);
int IsBlankPage(JobParams& job, PageState& state);
// Builds the 1796-byte header of a page of the job into out.
void BuildPageHeader(const JobParams& job, unsigned char out[kPageHeaderSize]);

// ---- band_encoder.cpp, line_encoder.cpp: raster line encoder ----------------------------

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
