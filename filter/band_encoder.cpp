// The outputBand stage: encodes the page held in the band buffer line by line, turns the
// back sides of long-edge duplex (and two envelope sizes) by 180 degrees, and merges equal
// consecutive lines into groups of up to 256 lines, each written with one call.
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

// The line group waiting to be written: an encoded line and its repeat byte. The buffer
// keeps the encoding of the last line seen also after the group has been written.
struct PendingGroup {
    std::unique_ptr<unsigned char[]> data;
    int64_t length = 0;
    bool waiting = false;
};

// Adds one line equal to the group's. False when a write failed.
bool RepeatGroup(PendingGroup& group) {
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

bool WriteWaitingGroup(PendingGroup& group) {
    if (!group.waiting) return true;
    group.waiting = false;
    return WriteOutput(group.data.get(), group.length) == 1;
}

void ReversePixels(unsigned char* dst, const unsigned char* src, int64_t pixels) {
    for (int64_t m = 0; m < pixels; ++m) {
        const unsigned char* from = src + (pixels - 1 - m) * 3;
        dst[3 * m] = from[0];
        dst[3 * m + 1] = from[1];
        dst[3 * m + 2] = from[2];
    }
}

int16_t OutOfMemory() {
    MarkJobIncomplete("Insufficient memory!\n");
    return 1;
}

}  // namespace

int16_t EncodeBand(JobParams& job, PageState& state) {
    if (state.pageFlags & kPageBlank) return 0;
    const int64_t height = job.pixelHeight;
    if (height <= 0) return 0;
    const int64_t width = job.pixelWidth > 0 ? job.pixelWidth : 0;
    const int64_t sourceBytes = width * 3;   // RGB bytes of a line
    int64_t stride = job.bytesPerLine;        // distance of lines in the band
    const bool gray = job.colorMode == 0;
    const bool turned = IsTurned(job, state);

    const unsigned char* band = g_BandBuffer.data.get();
    static const unsigned char kNoPixels[1] = {0};
    if (sourceBytes == 0) {  // lines without pixels: nothing is read from the band
        band = kNoPixels;
        stride = 0;
    } else if (band == nullptr || stride < sourceBytes ||
               g_BandBuffer.size < (height - 1) * stride + sourceBytes) {
        return 1;  // the band does not hold the page: nothing can be encoded
    }

    LineEncoder enc;
    enc.pixelSize = gray ? 1 : 3;
    enc.lineBytes = static_cast<int>(gray ? width : sourceBytes);
    if (ReserveWorkBuffer(enc) != 0) return OutOfMemory();

    // Both buffers have the same size, so an encoded line can be swapped into the group.
    PendingGroup group;
    group.data.reset(new (std::nothrow) unsigned char[enc.workCapacity]);
    std::unique_ptr<unsigned char[]> grayLine;
    std::unique_ptr<unsigned char[]> reversedLine;
    if (gray) grayLine.reset(new (std::nothrow) unsigned char[width > 0 ? width : 1]);
    if (turned && !gray) reversedLine.reset(new (std::nothrow) unsigned char[sourceBytes > 0 ? sourceBytes : 1]);
    if (!group.data || (gray && !grayLine) || (turned && !gray && !reversedLine)) {
        return OutOfMemory();
    }

    // A turned page starts with its last line: it needs the whole band at once. A page that
    // is not turned is taken line by line as it arrives from the input.
    if (stride > 0 && turned) MakeBandReady((height - 1) * stride + sourceBytes);

    // A line equal to the one before it encodes to the same bytes: only the group's count
    // changes.
    for (int64_t row = 0; row < height; ++row) {
        const unsigned char* source = nullptr;
        const unsigned char* before = nullptr;  // the line output before this one
        if (stride == 0 || turned) {
            source = band + (turned ? height - 1 - row : row) * stride;
            if (row > 0) before = turned ? source + stride : source - stride;
        } else {
            source = BandLine(row * stride, sourceBytes, row > 0 ? (row - 1) * stride : 0);
            if (source == nullptr) {  // not expected: the band holds at least two lines
                WriteWaitingGroup(group);
                return 1;
            }
            if (row > 0) before = source - stride;
        }
        if (g_sigtermPending) {
            WriteWaitingGroup(group);  // produced before the cancel
            return 0;
        }
        if (before != nullptr && std::memcmp(source, before, static_cast<size_t>(sourceBytes)) == 0) {
            if (!RepeatGroup(group)) return 0;
            continue;
        }

        const unsigned char* line = source;
        if (gray) {
            RgbToGray(grayLine.get(), source, static_cast<int16_t>(width));
            if (turned) std::reverse(grayLine.get(), grayLine.get() + width);
            line = grayLine.get();
        } else if (turned) {
            ReversePixels(reversedLine.get(), source, width);
            line = reversedLine.get();
        }

        enc.lineRepeat = 1;
        const int64_t length = EncodeLine(enc, line);
        if (length < 0) return OutOfMemory();  // not expected: the buffer was reserved

        const unsigned char* encoded = enc.workBuffer.get();
        if (length == group.length &&
            std::memcmp(encoded + 1, group.data.get() + 1, static_cast<size_t>(length - 1)) == 0) {
            if (!RepeatGroup(group)) return 0;
            continue;
        }
        if (!WriteWaitingGroup(group)) return 0;
        std::swap(enc.workBuffer, group.data);
        group.length = length;
        group.waiting = true;
    }
    WriteWaitingGroup(group);
    return 0;
}
