// The relay between the renderer and pwgfilter: a queue of pipes that holds the raster on
// its way. splice moves the pipes' buffers (the renderer's pages of memory) from pipe to
// pipe; nothing is copied and nothing is allocated but the pipes.
#include "page_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <deque>

#include "child_process.h"

namespace zqdriver {

namespace {

constexpr int kQueuePipeSize = 1 << 20;

// A pipe of the queue: its two ends and what it holds.
struct QueuePipe {
    int read = -1;
    int write = -1;
    size_t size = 0;     // its capacity
    size_t held = 0;     // bytes in it
};

class PipeQueue {
public:
    ~PipeQueue()
    {
        for (QueuePipe& p : pipes_) {
            ::close(p.read);
            ::close(p.write);
        }
    }
    size_t Held() const { return held_; }
    bool Empty() const { return held_ == 0; }

    // Takes what `from` offers into the queue: > 0 bytes taken, 0 at the end of `from`,
    // -1 with errno EAGAIN when the queue is full or `from` has nothing now, -1 on an error.
    ssize_t Take(int from)
    {
        for (;;) {
            if (pipes_.empty() && Grow() != 0) return -1;
            QueuePipe& tail = pipes_.back();
            const ssize_t n = ::splice(from, nullptr, tail.write, nullptr, kQueuePipeSize,
                                       SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
            if (n > 0) {
                tail.held += static_cast<size_t>(n);
                held_ += static_cast<size_t>(n);
                return n;
            }
            if (n == 0 || errno != EAGAIN) return n;
            // Nothing moved: the tail is full, or `from` is empty. A full tail gets a next pipe.
            if (tail.held == 0 || Grow() != 0) {
                errno = EAGAIN;
                return -1;
            }
        }
    }

    // Gives the oldest bytes to `to`: > 0 bytes given, -1 with errno EAGAIN when `to` is
    // full, -1 on an error (EPIPE: the reader is gone).
    ssize_t Give(int to)
    {
        // Emptied pipes go behind the tail, to be filled again in turn.
        while (pipes_.front().held == 0 && pipes_.size() > 1) {
            pipes_.push_back(pipes_.front());
            pipes_.pop_front();
        }
        QueuePipe& head = pipes_.front();
        const ssize_t n = ::splice(head.read, nullptr, to, nullptr, head.held,
                                   SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (n == 0) errno = EIO;  // cannot be: the queue holds the pipe's write end
        if (n <= 0) return -1;
        head.held -= static_cast<size_t>(n);
        held_ -= static_cast<size_t>(n);
        return n;
    }

private:
    // Makes room for more: a new pipe while the store is below kRelayStoreBytes.
    int Grow()
    {
        size_t capacity = 0;
        for (const QueuePipe& p : pipes_) capacity += p.size;
        if (capacity >= kRelayStoreBytes) return -1;
        int fds[2];
        if (MakePipe(fds) != 0) return -1;
        ::fcntl(fds[1], F_SETPIPE_SZ, kQueuePipeSize);  // best effort: a user's pipes are limited
        const int size = ::fcntl(fds[1], F_GETPIPE_SZ);
        pipes_.push_back({fds[0], fds[1], static_cast<size_t>(size > 0 ? size : 4096), 0});
        return 0;
    }

    std::deque<QueuePipe> pipes_;
    size_t held_ = 0;
};

}  // namespace

int64_t RelayClockNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void RelayPages(int from, int to, const volatile sig_atomic_t* cancelled,
                std::atomic<int64_t>* waitingSince)
{
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);  // a gone pwgfilter gives EPIPE
    {
        PipeQueue queue;
        bool ended = false;  // the renderer's output has ended
        bool full = false;
        if (waitingSince) *waitingSince = RelayClockNow();
        while (!*cancelled && !(ended && queue.Empty())) {
            pollfd fds[2] = {{ended || full ? -1 : from, POLLIN, 0},
                             {queue.Empty() ? -1 : to, POLLOUT, 0}};
            // A cancel wakes the wait through the renderer's end; the timeout is a safety net.
            if (::poll(fds, 2, 200) < 0 && errno != EINTR) break;
            bool tookSome = false;
            if (fds[0].revents != 0) {
                const ssize_t n = queue.Take(from);
                if (n == 0) ended = true;
                if (n < 0 && errno != EAGAIN) break;
                // Nothing taken though `from` has something: the store is full until pwgfilter
                // takes some of it.
                full = n < 0 && !queue.Empty();
                tookSome = n > 0;
            }
            if (waitingSince && (tookSome || full || ended)) *waitingSince = RelayClockNow();
            if (fds[1].revents != 0) {
                const ssize_t n = queue.Give(to);
                if (n < 0 && errno != EAGAIN) break;  // pwgfilter is gone
                if (n > 0) full = false;
            }
        }
    }
    ::close(to);
    ::close(from);
}

}  // namespace zqdriver
