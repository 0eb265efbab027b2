// The raster line encoder as a differential target. A random page, RGB ("P6") or gray ("P5"),
// with random job settings (colour or gray, duplex and page position, envelope sizes that turn
// every page, pages marked blank, an input that ends inside the page) goes through the filter's
// band stage; what it writes must equal the reference encoder's output byte for byte and decode
// back to the page's pixels (a gray page sent as read in a gray job, each byte three times in a
// colour job),
// and the whole raster of the page must have been taken from the input. EncodeLine alone is
// checked on raw bytes as a gray and as a colour line (gray bytes that no RGB pixel gives too).
//
// Input: the job settings come from the end of the input, the rest is a script that draws
// the page: a palette, then per line either "same as the line before" or runs of colours.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "filter.h"
#include "harness_support.h"
#include "reference_encoder_util.h"

namespace {

struct Page {
    int width = 1;
    int height = 1;
    int colorMode = 1;         // 0 gray, 1 colour, 2 auto (colour)
    int duplex = 0;
    int paperCode = 9;
    int pagesWritten = 1;
    bool blank = false;        // marked blank by the page header stage: no raster output
    int samples = 3;           // bytes a pixel as read: 3 RGB, 1 gray
    Bytes raster;              // height lines of width * samples bytes
    size_t inputBytes = 0;     // bytes of the raster that the input holds
};

// ---- Glue to the filter: the one place that knows how a page reaches the encoder --------

const char kTrailer[] = "NEXT";

// Runs the page through the job loop's band processing with the encoder as its only stage.
// Returns what it wrote; *whole tells whether the input stood right after the page.
Bytes EncodeWithFilter(const Page& page, bool* whole) {
    std::string stream(page.raster.begin(), page.raster.begin() + static_cast<std::ptrdiff_t>(page.inputBytes));
    if (page.inputBytes == page.raster.size()) stream += kTrailer;
    MemoryFile inputFile(stream);
    InputStream in;
    FUZZ_CHECK(OpenInputStream(in, inputFile.Fd(), false) == 0, "OpenInputStream");

    JobParams job;
    job.input = &in;
    job.pixelWidth = static_cast<int16_t>(page.width);
    job.pixelHeight = static_cast<int16_t>(page.height);
    job.bytesPerLine = page.width * 3;
    job.colorMode = static_cast<int16_t>(page.colorMode);
    job.duplex = static_cast<int16_t>(page.duplex);
    job.paperCode = static_cast<int16_t>(page.paperCode);
    PageState state;
    state.bandRows = static_cast<int16_t>(page.height);
    state.pagesWritten = page.pagesWritten;  // the page header stage has counted the page
    state.pageFlags = page.blank ? kPageBlank : 0;
    state.samplesPerPixel = page.samples == 1 ? kSamplesGray : kSamplesRgb;  // from the page header
    g_StageTable = StageTable{};
    g_StageTable.outputBand = EncodeBand;
    g_Copies = CopyState{};  // one pass: the band begins the page from the input

    MemoryFile output("");
    SetOutputFd(output.Fd());
    const int16_t status = ProcessBands(job, state);
    FlushOutput();
    SetOutputFd(1);
    ReleaseBandMemory();
    FUZZ_CHECK(status == 0, "ProcessBands status " + std::to_string(status));
    char next[sizeof kTrailer - 1] = {};
    *whole = InputRead(in, next, sizeof next) == static_cast<int64_t>(sizeof next) &&
             std::string(next, sizeof next) == kTrailer;
    const std::string out = output.Content();
    return Bytes(out.begin(), out.end());
}

Bytes EncodeLineWithFilter(const unsigned char* line, int pixels, int pixelSize) {
    LineEncoder enc;
    enc.pixelSize = pixelSize;
    enc.lineBytes = pixels * pixelSize;
    enc.lineRepeat = 1;
    const int64_t length = EncodeLine(enc, line);
    FUZZ_CHECK(length > 0, "EncodeLine gave " + std::to_string(length));
    return Bytes(enc.workBuffer.get(), enc.workBuffer.get() + length);
}

// -----------------------------------------------------------------------------------------

// Reads the script from the front; zero once it has run out.
struct Script {
    std::vector<uint8_t> bytes;
    size_t pos = 0;
    uint8_t Next() { return pos < bytes.size() ? bytes[pos++] : 0; }
};

void DrawPage(Page& page, Script& script) {
    unsigned char palette[8][3];
    for (auto& colour : palette) {
        for (unsigned char& byte : colour) byte = script.Next();
    }
    const size_t samples = static_cast<size_t>(page.samples);
    const size_t lineBytes = static_cast<size_t>(page.width) * samples;
    page.raster.assign(lineBytes * static_cast<size_t>(page.height), 0);
    for (int row = 0; row < page.height; ++row) {
        unsigned char* line = page.raster.data() + lineBytes * static_cast<size_t>(row);
        const uint8_t op = script.Next();
        if (row > 0 && (op & 3) == 0) {
            std::copy(line - lineBytes, line, line);
            continue;
        }
        for (int x = 0; x < page.width;) {
            const uint8_t b = script.Next();
            unsigned char pixel[3] = {palette[b & 7][0], palette[b & 7][1], palette[b & 7][2]};
            if ((b & 7) == 7) {  // a pixel of its own
                for (unsigned char& byte : pixel) byte = script.Next();
            }
            int run = (b >> 3) + 1;
            if (run == 32) run = 32 + 2 * script.Next();  // long runs, across 128
            for (int n = 0; n < run && x < page.width; ++n, ++x) std::copy(pixel, pixel + samples, line + samples * x);
        }
    }
}

// The pixels of output line k as the printer gets them.
Bytes ExpectedLine(const Page& page, int k, bool gray, bool turned) {
    const int row = turned ? page.height - 1 - k : k;
    const unsigned char* source = page.raster.data() + static_cast<size_t>(row) * page.width * page.samples;
    Bytes pixels(static_cast<size_t>(page.width) * (gray ? 1 : 3));
    unsigned char* to = pixels.data();
    for (int m = 0; m < page.width; ++m) {
        const unsigned char* px = source + page.samples * (turned ? page.width - 1 - m : m);
        if (page.samples == 1) {  // a gray page: as read, or the byte three times
            to = std::fill_n(to, gray ? 1 : 3, px[0]);
        } else if (gray) {
            *to++ = ReferenceGray(px[0], px[1], px[2]);
        } else {
            to = std::copy(px, px + 3, to);
        }
    }
    return pixels;
}

// The reference encoding of a large page or a gray one (ReferenceEncodePage takes RGB pages),
// and cheaper than ReferenceEncodePage where source lines repeat: a line equal to the one
// before it is not encoded again. Equal encoded lines form groups of at most 256 lines.
Bytes ReferenceEncodeLinesOfPage(const Page& page, bool gray, bool turned) {
    const size_t lineBytes = static_cast<size_t>(page.width) * page.samples;
    Bytes out;
    Bytes pending;
    Bytes encoded;
    bool havePending = false;
    for (int k = 0; k < page.height; ++k) {
        const int row = turned ? page.height - 1 - k : k;
        const unsigned char* source = page.raster.data() + lineBytes * static_cast<size_t>(row);
        const unsigned char* previous = source + (turned ? 1 : -1) * static_cast<std::ptrdiff_t>(lineBytes);
        if (k == 0 || !std::equal(source, source + lineBytes, previous)) {
            const Bytes pixels = ExpectedLine(page, k, gray, turned);
            encoded = ReferenceEncodeLine(pixels.data(), page.width, gray ? 1 : 3);
        }
        if (havePending && std::equal(encoded.begin() + 1, encoded.end(), pending.begin() + 1, pending.end())) {
            if (++pending[0] == 255) {
                out.insert(out.end(), pending.begin(), pending.end());
                havePending = false;
            }
            continue;
        }
        if (havePending) out.insert(out.end(), pending.begin(), pending.end());
        pending = encoded;
        havePending = true;
    }
    if (havePending) out.insert(out.end(), pending.begin(), pending.end());
    return out;
}

void CheckDecodesToPage(const Page& page, const Bytes& out, bool gray, bool turned) {
    const int pixelSize = gray ? 1 : 3;
    bool complete = false;
    const std::vector<ParsedGroup> groups = ParseGroups(out, page.width, pixelSize, &complete);
    FUZZ_CHECK(complete, "output does not parse as line groups");
    int k = 0;
    for (const ParsedGroup& group : groups) {
        const Bytes pixels = DecodeLine(group.line, pixelSize);
        for (int n = 0; n <= group.repeat; ++n, ++k) {
            FUZZ_CHECK(k < page.height, "more lines than the page has");
            FUZZ_CHECK(pixels == ExpectedLine(page, k, gray, turned), "line " + std::to_string(k) + " decodes wrong");
        }
    }
    FUZZ_CHECK(k == page.height, "lines written: " + std::to_string(k) + " of " + std::to_string(page.height));
}

void CheckLineEncoder(const Script& script) {
    const Bytes& raw = script.bytes;
    const int grayPixels = static_cast<int>(raw.size());
    if (grayPixels > 0) {
        FUZZ_CHECK(EncodeLineWithFilter(raw.data(), grayPixels, 1) == ReferenceEncodeLine(raw.data(), grayPixels, 1),
                   "gray line differs: " + Hex(raw.data(), raw.size()));
    }
    const int colourPixels = grayPixels / 3;
    if (colourPixels > 0) {
        FUZZ_CHECK(EncodeLineWithFilter(raw.data(), colourPixels, 3) == ReferenceEncodeLine(raw.data(), colourPixels, 3),
                   "colour line differs: " + Hex(raw.data(), raw.size()));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider provider(data, size);
    Page page;
    const uint8_t shape = provider.ConsumeIntegral<uint8_t>();
    const uint16_t w = provider.ConsumeIntegral<uint16_t>();
    const uint16_t h = provider.ConsumeIntegral<uint16_t>();
    page.colorMode = provider.ConsumeIntegralInRange(0, 2);
    page.duplex = provider.ConsumeIntegralInRange(0, 2);
    const int paperCodes[] = {9, 1, 73, 80};
    page.paperCode = paperCodes[provider.ConsumeIntegralInRange(0, 3)];
    page.pagesWritten = provider.ConsumeIntegralInRange(1, 6);
    const uint16_t cut = provider.ConsumeIntegral<uint16_t>();
    page.blank = provider.ConsumeIntegralInRange(0, 15) == 15;
    page.samples = provider.ConsumeIntegralInRange(0, 2) == 0 ? 1 : 3;

    // Mostly small pages; some wide ones (past 7200 pixels), some tall ones (groups of 256
    // lines) and, rarely, pages large enough to be read from the input piece by piece.
    const int widthClass = shape & 3;
    const int heightClass = (shape >> 2) & 3;
    page.width = 1 + w % (widthClass <= 1 ? 40 : widthClass == 2 ? 400 : 7300);
    page.height = heightClass == 0 ? 1 + h % 8 : heightClass == 1 ? 1 + h % 40 : heightClass == 2 ? 250 + h % 60 : 1 + h % 4;
    if (page.width * page.height > 60000) page.height = std::max(1, 60000 / page.width);
    const bool large = (shape >> 2) == 0x3f;
    if (large) {
        // Read piece by piece: just past one piece the band reads the page in place; from
        // about two pieces on it moves the lines it still needs to the front of the buffer,
        // or (read ahead) into the room before the slot that holds the next piece.
        page.width = 64 + w % 2000;
        const int64_t bytes = (h & 0x8000) != 0 ? kBandPiece + (64 << 10) : 2 * kBandPiece + (64 << 10);
        page.height = static_cast<int>(bytes / (page.width * page.samples)) + 1 + h % 16;
        // From the file, the pieces read ahead by the helper thread or in turn.
        setenv("ZQ_READ_AHEAD", (h & 0x4000) != 0 ? "1" : "0", 1);
    }

    Script script{provider.ConsumeRemainingBytes<uint8_t>()};
    CheckLineEncoder(script);
    DrawPage(page, script);
    // Rarely the input ends inside the page: the rest of the page reads as zero.
    page.inputBytes = page.raster.size();
    if ((cut & 0xff) == 0xff) {
        page.inputBytes = page.raster.size() * (cut >> 8) / 256;  // also past the first piece
        std::fill(page.raster.begin() + static_cast<std::ptrdiff_t>(page.inputBytes), page.raster.end(), 0);
    }

    bool whole = false;
    const Bytes out = EncodeWithFilter(page, &whole);
    if (page.inputBytes == 0) {  // nothing to read: the page is not printed
        FUZZ_CHECK(out.empty(), "output for a page without raster");
        return 0;
    }
    if (page.inputBytes == page.raster.size()) FUZZ_CHECK(whole, "the page's raster was not all taken from the input");
    if (page.blank) {
        FUZZ_CHECK(out.empty(), "output for a page marked blank");
        return 0;
    }
    const bool gray = page.colorMode == 0;
    const bool turned = page.paperCode == 73 || page.paperCode == 80 || (page.duplex == 2 && page.pagesWritten % 2 == 0);
    const Bytes expected = large || page.samples == 1
                               ? ReferenceEncodeLinesOfPage(page, gray, turned)
                               : ReferenceEncodePage(page.raster.data(), page.width, page.height, gray, turned);
    if (out != expected) {
        size_t at = 0;
        while (at < out.size() && at < expected.size() && out[at] == expected[at]) ++at;
        FUZZ_CHECK(false, "page " + std::to_string(page.width) + "x" + std::to_string(page.height) +
                              (page.samples == 1 ? " gray input," : "") + (gray ? " gray" : " colour") + (turned ? " turned" : "") + ": output differs at byte " +
                              std::to_string(at) + " (" + std::to_string(out.size()) + " bytes, expected " +
                              std::to_string(expected.size()) + ")");
    }
    // The reference's output decodes to the page (checked on the smaller pages only, where
    // it is cheap).
    if (!large) CheckDecodesToPage(page, out, gray, turned);
    return 0;
}
