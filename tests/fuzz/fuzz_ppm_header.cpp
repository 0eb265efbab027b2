// ReadPpmHeader over a stream of several pages, RGB ("P6") and gray ("P5"), against the plain
// reference reader: the result of every call and, after a header, the kind of page and the
// position of the first raster byte.
//
// Input: byte 0 holds flags, byte 1 the raster bytes per page, the rest is the stream. With
// flag bit 0 a first page is put in front whose raster is so long that the next header lies
// across the end of the input's read-ahead buffer. With flag bit 7 the stream comes through a
// pipe, as from a renderer, instead of a file.
#include <cstdint>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "filter.h"
#include "harness_support.h"
#include "reference_readers.h"

namespace {

// ---- Glue to the filter: the one place that knows how the pages reach the reader --------

struct FilterInput {
    InputStream in;
    explicit FilterInput(int fd) { FUZZ_CHECK(OpenInputStream(in, fd, true) == 0, "OpenInputStream"); }
    // The result, and the bytes a pixel of the page that follows.
    int ReadHeader(int* samples) { return ReadPpmHeader(in, samples); }
    // Takes up to n raster bytes; returns what was read.
    std::string ReadRaster(size_t n) {
        std::string bytes(n, '\0');
        const int64_t got = InputRead(in, bytes.data(), static_cast<int64_t>(n));
        bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
        return bytes;
    }
};

// -----------------------------------------------------------------------------------------

constexpr size_t kReadAhead = 64 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const unsigned flags = data[0];
    const size_t rasterBytes = data[1];
    std::string stream;
    std::vector<size_t> rasterOf;  // raster bytes after each header, page by page
    if (flags & 1) {
        const std::string first = "P6\n1 1\n255\n";
        // The second header starts up to 32 bytes before or after the buffer's end.
        const size_t firstRaster = kReadAhead - first.size() - 32 + ((flags >> 1) & 63);
        stream = first + std::string(firstRaster, '\x7f');
        rasterOf.push_back(firstRaster);
    }
    stream.append(reinterpret_cast<const char*>(data) + 2, size - 2);

    int fd = -1;
    if ((flags & 0x80) != 0) {
        // The whole stream is written into the pipe before it is read: the pipe is made large
        // enough, and longer streams are left to the file.
        int ends[2];
        FUZZ_CHECK(pipe2(ends, O_CLOEXEC) == 0, "pipe");
        if (fcntl(ends[1], F_SETPIPE_SZ, 1 << 20) >= static_cast<int>(stream.size()) &&
            write(ends[1], stream.data(), stream.size()) == static_cast<ssize_t>(stream.size())) {
            fd = ends[0];
        } else {
            close(ends[0]);
        }
        close(ends[1]);
    }
    if (fd < 0) {
        const MemoryFile file(stream);
        fd = dup(file.Fd());
    }
    FilterInput input(fd);
    size_t pos = 0;
    for (size_t page = 0;; ++page) {
        const PpmHeaderResult expected = ReferencePpmHeader(stream, pos);
        int samples = 0;
        const int result = input.ReadHeader(&samples);
        FUZZ_CHECK(result == expected.result,
                   "page " + std::to_string(page) + " at offset " + std::to_string(pos) + ": expected " +
                       std::to_string(expected.result) + ", got " + std::to_string(result));
        if (result != 0) break;
        FUZZ_CHECK(samples == expected.samples, "page " + std::to_string(page) + ": " +
                                                    std::to_string(samples) + " bytes a pixel, expected " +
                                                    std::to_string(expected.samples));
        // The stream stands at the first raster byte: the raster read next is the bytes there.
        const size_t want = page < rasterOf.size() ? rasterOf[page] : rasterBytes;
        const std::string raster = input.ReadRaster(want);
        const std::string expectedRaster = stream.substr(expected.end, want);
        FUZZ_CHECK(raster == expectedRaster,
                   "page " + std::to_string(page) + ": raster does not start at offset " +
                       std::to_string(expected.end));
        pos = expected.end + expectedRaster.size();
    }
    return 0;
}
