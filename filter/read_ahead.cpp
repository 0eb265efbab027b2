// The read-ahead helper: one thread that reads the next piece of a page from a regular file
// while the encoder works on the piece before it, so that the time of a page becomes the
// longer of reading and encoding rather than their sum.
//
// It serves one read at a time: StartReadAhead hands it InputRead(in, dst, n), and
// FinishReadAhead waits for the result. Between the two the caller touches neither the
// stream nor the bytes at dst. The thread is started at the first read and lives until
// StopReadAhead (the end of the job); it blocks every signal, so SIGTERM reaches the main
// thread, and it stops early like every reader when a cancel is pending.
//
// The bytes the helper reads reach the encoder through the other processor's cache, and every
// hand-over wakes a thread, so a job takes about a third more processor time in all; on two
// cores it was not faster, quiet or busy. It runs only when ZQ_READ_AHEAD=1 asks for it.
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <pthread.h>

#include "filter.h"

namespace {

struct ReadAhead {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
    pthread_t thread{};
    bool running = false;  // the thread exists
    bool stop = false;     // the thread is asked to end
    bool pending = false;  // a read was started and not yet finished by the caller
    bool done = false;     // the thread has finished the pending read
    InputStream* in = nullptr;
    unsigned char* dst = nullptr;
    int64_t want = 0;
    int64_t got = 0;
};

ReadAhead g_readAhead;

void* ReaderThread(void*) {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    ReadAhead& r = g_readAhead;
    pthread_mutex_lock(&r.lock);
    for (;;) {
        while (!r.stop && !(r.pending && !r.done)) pthread_cond_wait(&r.changed, &r.lock);
        if (r.stop) break;
        InputStream* in = r.in;
        unsigned char* dst = r.dst;
        const int64_t want = r.want;
        pthread_mutex_unlock(&r.lock);
        const int64_t got = InputRead(*in, dst, want);
        pthread_mutex_lock(&r.lock);
        r.got = got;
        r.done = true;
        pthread_cond_broadcast(&r.changed);
    }
    pthread_mutex_unlock(&r.lock);
    return nullptr;
}

}  // namespace

bool ReadAheadWanted() {
    // Off unless asked for: measured on two cores, reading ahead cost more processor time
    // and more wall time than reading in turn, on a quiet machine as on a busy one.
    const char* set = std::getenv("ZQ_READ_AHEAD");
    return set != nullptr && std::strcmp(set, "1") == 0;
}

int StartReadAhead(InputStream& in, unsigned char* dst, int64_t n) {
    ReadAhead& r = g_readAhead;
    if (r.pending) return -1;
    if (!r.running) {
        r.stop = false;
        if (pthread_create(&r.thread, nullptr, ReaderThread, nullptr) != 0) return -1;
        r.running = true;
    }
    pthread_mutex_lock(&r.lock);
    r.in = &in;
    r.dst = dst;
    r.want = n;
    r.got = 0;
    r.done = false;
    r.pending = true;
    pthread_cond_broadcast(&r.changed);
    pthread_mutex_unlock(&r.lock);
    return 0;
}

int64_t FinishReadAhead() {
    ReadAhead& r = g_readAhead;
    if (!r.pending) return 0;
    pthread_mutex_lock(&r.lock);
    while (!r.done) pthread_cond_wait(&r.changed, &r.lock);
    r.pending = false;
    const int64_t got = r.got;
    pthread_mutex_unlock(&r.lock);
    return got;
}

void StopReadAhead() {
    ReadAhead& r = g_readAhead;
    FinishReadAhead();
    if (!r.running) return;
    pthread_mutex_lock(&r.lock);
    r.stop = true;
    pthread_cond_broadcast(&r.changed);
    pthread_mutex_unlock(&r.lock);
    pthread_join(r.thread, nullptr);
    r.running = false;
}
