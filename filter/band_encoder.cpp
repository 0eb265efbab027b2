// The outputBand stage: encodes the page that the band buffer hands, line by line. Three
// parts: the choice of the next source line (from the top, or from the bottom for a page
// turned by 180 degrees: the back sides of long-edge duplex and two envelope sizes), the
// transform of a line (gray, colour, mirrored), and the writer of line groups, which merges
// equal consecutive lines into groups of up to 256, each written with one call.
//
// The job decides what the printer gets (gray for Mono, RGB otherwise), the page's header
// what is read: an RGB page in a gray job is converted with RgbToGray, a gray page in a gray
// job is sent as read, and a gray page in a colour job is sent with each byte three times.
//
// A failed write to standard output ends the page at once with status 0: output failure is
// sticky (every later write fails too), and the job loop's end-of-job check reports it and
// gives the job status 1. The stage does not report it a second time.
#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "filter.h"
#include "line_encoder.h"

namespace {

constexpr int16_t kDuplexNoTumble = 2;
constexpr int16_t kPaperEnvChou3 = 73;
constexpr int16_t kPaperEnvChou4 = 80;
constexpr unsigned char kMaxRepeatByte = 255;  // a group of 256 lines

bool IsTurned(const JobParams& job, const PageState& state) {
    if (job.paperCode == kPaperEnvChou3 || job.paperCode == kPaperEnvChou4) return true;
    return job.duplex == kDuplexNoTumble && state.pagesWritten % 2 == 0;
}

// ---- Source lines -----------------------------------------------------------------------

// Where the page's lines come from: the band, from its top as it is read, or (turned) from
// its bottom once it is ready whole. Lines without pixels read nothing from the band.
struct SourceLines {
    int64_t height = 0;
    int64_t lineBytes = 0;      // bytes of a line as read
    int64_t stride = 0;         // distance of lines in the band
    bool turned = false;
    const unsigned char* band = nullptr;  // the whole page, for a turned page
    int64_t row = 0;            // output lines handed so far
};

// 0, or 1 when the band does not hold the page.
int StartSourceLines(SourceLines& src, const JobParams& job, const PageState& state, bool turned) {
    src.height = job.pixelHeight;
    src.lineBytes = (job.pixelWidth > 0 ? int64_t{job.pixelWidth} : 0) * state.samplesPerPixel;
    src.stride = PageLineBytes(job, state);
    src.turned = turned;
    src.row = 0;
    if (src.lineBytes == 0) return 0;
    const int64_t pageBytes = (src.height - 1) * src.stride + src.lineBytes;
    if (g_BandBuffer.data == nullptr || src.stride < src.lineBytes || g_BandBuffer.size < pageBytes) {
        return 1;
    }
    // A turned page starts with its last line: it needs the whole page at once.
    if (turned) {
        src.band = MakeBandReady(pageBytes);
        if (src.band == nullptr) return 1;
    }
    return 0;
}

// The next source line and the one output before it (nullptr for the first). nullptr when
// the band cannot hand it (not expected: the band was checked to hold the page).
const unsigned char* NextSourceLine(SourceLines& src, const unsigned char** before) {
    static const unsigned char kNoPixels[1] = {0};
    const int64_t row = src.row++;
    if (src.lineBytes == 0) {
        *before = row > 0 ? kNoPixels : nullptr;
        return kNoPixels;
    }
    const unsigned char* line = nullptr;
    if (src.turned) {
        line = src.band + (src.height - 1 - row) * src.stride;
        *before = row > 0 ? line + src.stride : nullptr;
        return line;
    }
    // The band hands its lines one after the other, each just after the one before it.
    line = NextBandLine(row + 1 < src.height ? src.stride : src.lineBytes);
    *before = row > 0 && line != nullptr ? line - src.stride : nullptr;
    return line;
}

// ---- Line transform ---------------------------------------------------------------------

// The line as the printer takes it: gray, mirrored for a turned page, or the source itself.
struct LineTransform {
    bool gray = false;          // the printer gets gray
    bool grayInput = false;     // the page is read gray
    bool turned = false;
    int64_t pixels = 0;
    std::unique_ptr<unsigned char[]> buffer;  // the transformed line, when there is one
};

// 0, or -1 when the line buffer cannot be had.
int StartTransform(LineTransform& t, bool gray, bool grayInput, bool turned, int64_t pixels) {
    t.gray = gray;
    t.grayInput = grayInput;
    t.turned = turned;
    t.pixels = pixels;
    if (gray == grayInput && !turned) return 0;
    const int64_t bytes = gray ? pixels : pixels * 3;
    t.buffer.reset(new (std::nothrow) unsigned char[bytes > 0 ? bytes : 1]);
    return t.buffer ? 0 : -1;
}

void ReversePixels(unsigned char* dst, const unsigned char* src, int64_t pixels) {
    for (int64_t m = 0; m < pixels; ++m) {
        const unsigned char* from = src + (pixels - 1 - m) * 3;
        dst[3 * m] = from[0];
        dst[3 * m + 1] = from[1];
        dst[3 * m + 2] = from[2];
    }
}

// Each gray byte three times, as an RGB pixel; in reverse order for a turned page.
void ExpandGray(unsigned char* dst, const unsigned char* src, int64_t pixels, bool turned) {
    for (int64_t m = 0; m < pixels; ++m) {
        const unsigned char v = src[turned ? pixels - 1 - m : m];
        dst[3 * m] = v;
        dst[3 * m + 1] = v;
        dst[3 * m + 2] = v;
    }
}

const unsigned char* TransformLine(LineTransform& t, const unsigned char* source) {
    if (t.grayInput) {
        if (!t.gray) {
            ExpandGray(t.buffer.get(), source, t.pixels, t.turned);
            return t.buffer.get();
        }
        if (!t.turned) return source;
        std::reverse_copy(source, source + t.pixels, t.buffer.get());
        return t.buffer.get();
    }
    if (t.gray) {
        RgbToGray(t.buffer.get(), source, static_cast<int16_t>(t.pixels));
        if (t.turned) std::reverse(t.buffer.get(), t.buffer.get() + t.pixels);
        return t.buffer.get();
    }
    if (t.turned) {
        ReversePixels(t.buffer.get(), source, t.pixels);
        return t.buffer.get();
    }
    return source;
}

// ---- Line groups ------------------------------------------------------------------------

// The line group waiting to be written: an encoded line and its repeat byte. The buffer
// keeps the encoding of the last line seen also after the group has been written. Every
// function returns false when a write failed.
struct LineGroupWriter {
    std::unique_ptr<unsigned char[]> data;
    int64_t length = 0;
    bool waiting = false;
};

// Adds one line equal to the group's.
bool RepeatGroup(LineGroupWriter& group) {
    if (!group.waiting) {  // the previous group was full and has been written
        group.data[0] = 0;
        group.waiting = true;
        return true;
    }
    if (group.data[0] == kMaxRepeatByte - 1) {
        group.data[0] = kMaxRepeatByte;
        group.waiting = false;
        return WriteOutput(group.data.get(), group.length) == 1;
    }
    ++group.data[0];
    return true;
}

bool WriteWaitingGroup(LineGroupWriter& group) {
    if (!group.waiting) return true;
    group.waiting = false;
    return WriteOutput(group.data.get(), group.length) == 1;
}

// Adds a line that the encoder has just encoded into enc.workBuffer (length bytes): to the
// group when it encodes to the same bytes, otherwise as a new group after writing the one
// waiting. Both buffers have the same size, so the encoded line is swapped in.
bool AddEncodedLine(LineGroupWriter& group, LineEncoder& enc, int64_t length) {
    const unsigned char* encoded = enc.workBuffer.get();
    if (length == group.length &&
        std::memcmp(encoded + 1, group.data.get() + 1, static_cast<size_t>(length - 1)) == 0) {
        return RepeatGroup(group);
    }
    if (!WriteWaitingGroup(group)) return false;
    std::swap(enc.workBuffer, group.data);
    group.length = length;
    group.waiting = true;
    return true;
}

int16_t OutOfMemory() {
    MarkJobIncomplete("Insufficient memory!\n");
    return 1;
}

}  // namespace

int16_t EncodeBand(JobParams& job, PageState& state) {
    if (state.pageFlags & kPageBlank) return 0;
    if (job.pixelHeight <= 0) return 0;
    const bool gray = job.colorMode == 0;
    const bool grayInput = state.samplesPerPixel == kSamplesGray;
    const bool turned = IsTurned(job, state);
    const int64_t width = job.pixelWidth > 0 ? job.pixelWidth : 0;

    SourceLines source;
    if (StartSourceLines(source, job, state, turned) != 0) return 1;  // nothing can be encoded

    LineEncoder enc;
    enc.pixelSize = gray ? 1 : 3;
    enc.lineBytes = static_cast<int>(gray ? width : width * 3);
    LineTransform transform;
    LineGroupWriter group;
    if (ReserveWorkBuffer(enc) != 0) return OutOfMemory();
    group.data.reset(new (std::nothrow) unsigned char[enc.workCapacity]);
    if (!group.data || StartTransform(transform, gray, grayInput, turned, width) != 0) return OutOfMemory();

    // Failed writes return 0 here: see the top of the file.
    for (int64_t row = 0; row < source.height; ++row) {
        const unsigned char* before = nullptr;
        const unsigned char* line = NextSourceLine(source, &before);
        if (line == nullptr) {
            WriteWaitingGroup(group);
            return 1;
        }
        if (g_sigtermPending) {
            WriteWaitingGroup(group);  // produced before the cancel
            return 0;
        }
        // A line equal to the one before it encodes to the same bytes: only the group's
        // count changes.
        if (before != nullptr &&
            std::memcmp(line, before, static_cast<size_t>(source.lineBytes)) == 0) {
            if (!RepeatGroup(group)) return 0;
            continue;
        }
        enc.lineRepeat = 1;
        const int64_t length = EncodeLine(enc, TransformLine(transform, line));
        if (length < 0) return OutOfMemory();  // not expected: the buffer was reserved
        if (!AddEncodedLine(group, enc, length)) return 0;
    }
    WriteWaitingGroup(group);
    return 0;
}
