// Reading of the input pages from a descriptor.
//
// The page headers are read a byte at a time through a small read-ahead buffer; the raster
// is copied from that buffer and then read straight into the caller's memory in large calls.
// A read that is interrupted by a signal is restarted, except when a cancel (SIGTERM) is
// pending: then the caller gets what has arrived so far. Waiting for input happens in
// ppoll() with SIGTERM blocked everywhere else, so a SIGTERM that arrives just before the
// wait still ends it at once instead of being noticed only when more input comes. A regular
// file never makes a read wait, so it is read without that guard.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <new>

#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "filter.h"
#include "zqshared.h"

namespace {

// One read() of at most n bytes that wakes up on SIGTERM: -1 with errno EINTR when a cancel
// is pending or a signal interrupted the wait, otherwise what read() returns.
ssize_t ReadOnce(const InputStream& in, void* dst, size_t n) {
    const int fd = in.fd;
    if (!in.mayBlock) {
        // A regular file never makes a read wait: no need to guard a wait against SIGTERM.
        if (g_sigtermPending) {
            errno = EINTR;
            return -1;
        }
        return read(fd, dst, n);
    }
    sigset_t term;
    sigset_t previous;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    if (pthread_sigmask(SIG_BLOCK, &term, &previous) != 0) return read(fd, dst, n);

    if (g_sigtermPending) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        errno = EINTR;
        return -1;
    }
    // Waits with the caller's own mask, so a SIGTERM that is already pending is delivered
    // here and ends the wait.
    pollfd pfd{};
    pfd.fd = fd;
    pfd.events = POLLIN;
    const int ready = ppoll(&pfd, 1, nullptr, &previous);
    const int pollErrno = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (ready < 0) {
        errno = pollErrno;
        return -1;
    }
    return read(fd, dst, n);
}

// Refills the read-ahead buffer. False at the end of input, on an error, or when a cancel
// interrupted the wait.
bool Refill(InputStream& in) {
    in.pos = 0;
    in.len = 0;
    while (!in.atEnd && !in.failed) {
        const ssize_t n = ReadOnce(in, in.buffer.get(), kInputBufferSize);
        if (n > 0) {
            in.len = static_cast<size_t>(n);
            return true;
        }
        if (n == 0) {
            in.atEnd = true;
        } else if (errno == EINTR) {
            if (g_sigtermPending) return false;
        } else {
            in.failed = true;
        }
    }
    return false;
}

}  // namespace

InputStream::~InputStream() {
    if (ownsFd && fd >= 0) close(fd);
}

int OpenInputStream(InputStream& in, int fd, bool owns) {
    if (in.ownsFd && in.fd >= 0 && in.fd != fd) close(in.fd);
    in.fd = fd;
    in.ownsFd = owns;
    in.pos = 0;
    in.len = 0;
    in.atEnd = false;
    in.failed = false;
    struct stat st{};
    in.mayBlock = !(fstat(fd, &st) == 0 && S_ISREG(st.st_mode));
    if (!in.buffer) in.buffer.reset(new (std::nothrow) unsigned char[kInputBufferSize]);
    return in.buffer ? 0 : -1;
}

int InputGetc(InputStream& in) {
    if (in.pos >= in.len) {
        if (!in.buffer || !Refill(in)) return -1;
    }
    return in.buffer[in.pos++];
}

int64_t InputRead(InputStream& in, void* dst, int64_t n) {
    if (n <= 0 || dst == nullptr) return 0;
    auto* out = static_cast<unsigned char*>(dst);
    int64_t done = 0;

    const size_t buffered = in.len - in.pos;
    if (buffered > 0) {
        const int64_t take = static_cast<int64_t>(buffered) < n ? static_cast<int64_t>(buffered) : n;
        std::memcpy(out, in.buffer.get() + in.pos, static_cast<size_t>(take));
        in.pos += static_cast<size_t>(take);
        done = take;
    }
    while (done < n && !in.atEnd && !in.failed) {
        const int64_t want = n - done < kMaxIoCall ? n - done : kMaxIoCall;
        const ssize_t got = ReadOnce(in, out + done, static_cast<size_t>(want));
        if (got > 0) {
            done += got;
        } else if (got == 0) {
            in.atEnd = true;
        } else if (errno == EINTR) {
            if (g_sigtermPending) break;
        } else {
            in.failed = true;
        }
    }
    return done;
}
