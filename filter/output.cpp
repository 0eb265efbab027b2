// Buffered writing of the printer job to standard output.
//
// Every stage writes through WriteOutput. The bytes collect in one large buffer that goes out
// with as few write() calls as possible; blocks larger than the buffer go out directly after
// the buffered bytes. Interrupted and short writes are finished, so no byte is ever lost or
// reordered. The first failed write marks the stream as failed for the rest of the run: no
// further byte is written and WriteOutput and FlushOutput report 0.
//
// Until the first flush (the end of the first page), the buffer goes out as soon as it holds
// a few KiB: the printer can start on the first page while it is still being encoded. Later
// pages go out whole at their end, or 1 MiB at a time.
#include <cerrno>
#include <cstring>
#include <new>

#include <unistd.h>

#include "filter.h"
#include "zqshared.h"

namespace {

constexpr int64_t kOutputBufferSize = 1 << 20;
constexpr int64_t kFirstPageWrite = 16 << 10;  // bytes written at a time before the first flush

struct OutputStream {
    int fd = STDOUT_FILENO;
    std::unique_ptr<unsigned char[]> buffer;  // kOutputBufferSize bytes once allocated
    int64_t used = 0;                          // bytes waiting in buffer
    bool failed = false;
    bool flushed = false;                      // FlushOutput has been called
};

OutputStream g_output;

// Writes all n bytes to fd. Returns false (and marks the stream failed) on any error.
bool WriteAll(const unsigned char* data, int64_t n) {
    while (n > 0) {
        const int64_t chunk = n < kMaxIoCall ? n : kMaxIoCall;
        const ssize_t written = write(g_output.fd, data, static_cast<size_t>(chunk));
        if (written < 0) {
            if (errno == EINTR) continue;
            g_output.failed = true;
            return false;
        }
        if (written == 0) {  // no progress is possible: treat as a failure, never spin
            g_output.failed = true;
            return false;
        }
        data += written;
        n -= written;
    }
    return true;
}

bool FlushBuffer() {
    if (g_output.used == 0) return true;
    const int64_t n = g_output.used;
    g_output.used = 0;
    return WriteAll(g_output.buffer.get(), n);
}

// Allocates the buffer on first use. Without it the stream still works, unbuffered.
void EnsureBuffer() {
    if (!g_output.buffer) {
        g_output.buffer.reset(new (std::nothrow) unsigned char[kOutputBufferSize]);
    }
}

}  // namespace

int WriteOutput(const void* data, int64_t length) {
    if (length < 0 || (length > 0 && data == nullptr)) return 0;
    if (g_output.failed) return 0;
    if (length == 0) return 1;
    const auto* bytes = static_cast<const unsigned char*>(data);

    EnsureBuffer();
    if (g_output.buffer && length <= kOutputBufferSize - g_output.used) {
        std::memcpy(g_output.buffer.get() + g_output.used, bytes, static_cast<size_t>(length));
        g_output.used += length;
        if (!g_output.flushed && g_output.used >= kFirstPageWrite) return FlushBuffer() ? 1 : 0;
        return 1;
    }
    if (!FlushBuffer()) return 0;
    if (g_output.buffer && length < kOutputBufferSize) {
        std::memcpy(g_output.buffer.get(), bytes, static_cast<size_t>(length));
        g_output.used = length;
        return 1;
    }
    return WriteAll(bytes, length) ? 1 : 0;
}

int FlushOutput() {
    g_output.flushed = true;
    if (g_output.failed) {
        g_output.used = 0;
        return 0;
    }
    return FlushBuffer() ? 1 : 0;
}

bool OutputFailed() { return g_output.failed; }

void SetOutputFd(int fd) {
    // Bytes still buffered for the previous descriptor are dropped: callers flush first.
    g_output.fd = fd;
    g_output.used = 0;
    g_output.failed = false;
}
