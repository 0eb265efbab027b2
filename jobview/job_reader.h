// Reading a printer job as pwgfilter writes it: the PJL job header, the sync word "RaS2",
// every PWG Raster page (1796-byte page header and compressed lines) and the PJL end of job.
// The job is checked as it is read; the first fault ends the reading with a message that
// says where it is (page, line, byte offset in the job).
//
//   jobview::JobInfo job;
//   std::string error;
//   int status = jobview::ReadJob(bytes.data(), bytes.size(), {}, &job, handler, &error);
#ifndef ZQ_JOBVIEW_JOB_READER_H
#define ZQ_JOBVIEW_JOB_READER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace jobview {

// One "@PJL SET <key>=<value>" line of the job header; the "@PJL JOB NAME=" line is kept
// with the key "JOB NAME". Quoted values are kept without their quotes.
struct PjlSetting {
    std::string key;
    std::string value;
};

struct PjlHeader {
    std::vector<PjlSetting> settings;  // in the order of the job header
    std::vector<std::string> others;   // any other "@PJL" line, as written
    size_t bytes = 0;                  // the job header up to and including "RaS2"

    // The value of the first setting with the key, or nullptr.
    const std::string* Find(const std::string& key) const;
};

// The edge a duplex sheet is bound on. The job header says only "DUPLEX=ON"; the raster shows
// it (long-edge back sides are sent turned), so the reader is told which one the job used.
enum class Binding { Long, Short };

struct PageInfo {
    int number = 0;            // 1 for the first page header of the job
    size_t offset = 0;         // where the page header starts in the job
    size_t bytes = 0;          // page header and lines
    uint32_t width = 0;        // pixels per line
    uint32_t height = 0;       // lines
    uint32_t bitsPerPixel = 0; // 8 (gray) or 24 (colour)
    uint32_t bytesPerLine = 0;
    uint32_t colorSpace = 0;   // 18 sGray, 19 sRGB
    uint32_t xDpi = 0;
    uint32_t yDpi = 0;
    uint32_t widthPt = 0;      // paper size in points, as the page header gives it
    uint32_t heightPt = 0;
    std::string mediaType;     // the page header's MediaType
    int sheet = 0;             // sheet of paper the page is printed on, from 1
    bool twoSided = false;     // the sheet is printed on both sides
    bool back = false;         // back side of a duplex sheet
    bool turned = false;       // the raster is sent turned by 180 degrees
    int copyOf = 0;            // an earlier page with the same raster, else 0
    uint32_t linesSent = 0;    // lines the job holds for it: height, less for a cut page
};

struct JobInfo {
    size_t size = 0;             // bytes of the job
    PjlHeader pjl;
    bool duplex = false;         // "@PJL SET DUPLEX=ON"
    Binding binding = Binding::Long;
    std::vector<PageInfo> pages;
    bool cancelled = false;      // the job ends with the zero bytes of a cancelled job
    size_t cutHeaderBytes = 0;   // a cancelled job: the bytes of a page header cut short
    size_t endOfJobBytes = 0;    // the PJL end of job: UEL, the optional EOJ line, UEL
    std::string endOfJobName;    // the name of its "@PJL EOJ NAME=" line, if any
};

struct ReadOptions {
    Binding binding = Binding::Long;
    // Pages whose raster would need more bytes than this are refused (not decoded).
    uint64_t maxPageBytes = 512ull << 20;
};

// Called once a page is decoded: its record and its raster as sent, height lines of
// bytesPerLine bytes (lines a cancelled job did not send are white). Return false to stop
// reading; ReadJob then returns kStopped.
using PageHandler = std::function<bool(const PageInfo&, const std::vector<uint8_t>&)>;

constexpr int kWholeJob = 0;   // the job decodes whole
constexpr int kMalformed = 1;  // *error says where and what
constexpr int kStopped = 2;    // the handler asked to stop

// Reads and checks the job. The page records gathered so far are in *job also when the job
// is malformed. handler may be empty.
int ReadJob(const uint8_t* data, size_t size, const ReadOptions& options, JobInfo* job,
            const PageHandler& handler, std::string* error);

// The sheet a page lands on, its side and whether the filter turned it, from the page's
// position in the job (1-based), the duplex setting and the paper.
void PlacePage(const JobInfo& job, PageInfo* page);

}  // namespace jobview

#endif  // ZQ_JOBVIEW_JOB_READER_H
