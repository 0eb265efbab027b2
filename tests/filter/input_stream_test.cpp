// InputStream: buffered header bytes, block reads, interrupted reads and cancels.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "filter.h"
#include "stage_util.h"

namespace {

// Sets only the flag. An interrupted read tells a cancel from any other signal by this flag, so
// SIGUSR1 below, which leaves it alone, does not end a read.
void NoteSigterm(int) { g_sigtermPending = 1; }
// Does nothing, yet differs from SIG_IGN: an ignored signal never interrupts a blocked call, while
// one with a handler does.
void IgnoreSignal(int) {}

// Installs a handler without SA_RESTART for the test's lifetime.
struct ScopedHandler {
    ScopedHandler(int signo, void (*handler)(int)) : signo(signo) {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        // No SA_RESTART means a blocked read comes back with EINTR instead of being resumed by the
        // kernel, so going on after a signal is left to InputRead.
        action.sa_flags = 0;
        sigaction(signo, &action, &previous);
    }
    ~ScopedHandler() { sigaction(signo, &previous, nullptr); }
    int signo;
    struct sigaction previous {};
};

// Waits (bounded) until the reader has taken everything that was put into the pipe; false
// when it has not within 5 s.
bool WaitUntilDrained(int readFd) {
    for (int i = 0; i < 5000; ++i) {
        int pending = 0;
        // FIONREAD counts the unread bytes without taking them. An empty pipe also counts 0, so
        // this tells something only after a write. It proves the bytes were taken, not that the
        // reader is blocked again.
        if (ioctl(readFd, FIONREAD, &pending) == 0 && pending == 0) return true;
        usleep(1000);
    }
    return false;
}

// Closes only the write end. The read end belongs to the stream opened on it with ownership
// (true), and closing it here too would close it twice.
struct Pipe {
    Pipe() { EXPECT_EQ(pipe(fds), 0); }
    ~Pipe() {
        if (fds[1] >= 0) close(fds[1]);
    }
    void CloseWriteEnd() {
        close(fds[1]);
        // The mark keeps the destructor from closing the same number again, which may belong to
        // another file by then.
        fds[1] = -1;
    }
    int fds[2] = {-1, -1};
};

TEST(InputStream, HeaderBytesAndBlocksComeInOrder) {
    const std::vector<unsigned char> data = RandomBytes(1, 300000, 256);
    InputStream in;
    ASSERT_EQ(OpenBytesInput(in, std::string(data.begin(), data.end())), 0);
    std::vector<unsigned char> got;
    // Single bytes come first, so the block read has to go on in the middle of whatever the stream
    // has buffered.
    for (int i = 0; i < 5; ++i) got.push_back(static_cast<unsigned char>(InputGetc(in)));
    std::vector<unsigned char> block(100000);
    ASSERT_EQ(InputRead(in, block.data(), 100000), 100000);
    got.insert(got.end(), block.begin(), block.end());
    got.push_back(static_cast<unsigned char>(InputGetc(in)));
    block.assign(400000, 0);
    // 5 + 100000 + 1 = 100006 bytes are gone, so 199994 of the 400000 asked for are left.
    ASSERT_EQ(InputRead(in, block.data(), 400000), 300000 - 100006);  // short only at the end
    got.insert(got.end(), block.begin(), block.begin() + (300000 - 100006));
    EXPECT_EQ(got, data);
    EXPECT_EQ(InputGetc(in), -1);
    EXPECT_EQ(InputRead(in, block.data(), 10), 0);
    EXPECT_TRUE(in.atEnd);
    EXPECT_FALSE(in.failed);
    // Counts of zero and below give 0 and are not errors.
    EXPECT_EQ(InputRead(in, block.data(), 0), 0);
    EXPECT_EQ(InputRead(in, block.data(), -1), 0);
}

TEST(InputStream, BlockReadGathersPipeChunks) {
    Pipe p;
    InputStream in;
    ASSERT_EQ(OpenInputStream(in, p.fds[0], true), 0);
    const std::vector<unsigned char> data = RandomBytes(2, 200000, 256);
    // The writer needs its own thread: 200000 bytes are more than a pipe holds by default on
    // Linux, so writing them all before reading would block for good.
    std::thread writer([&] {
        for (size_t at = 0; at < data.size(); at += 1000) {
            ASSERT_EQ(write(p.fds[1], data.data() + at, 1000), 1000);
        }
        // Without this the last read below would wait for input instead of seeing the end.
        p.CloseWriteEnd();
    });
    std::vector<unsigned char> block(data.size());
    EXPECT_EQ(InputRead(in, block.data(), static_cast<int64_t>(block.size())), 200000);
    writer.join();
    EXPECT_EQ(block, data);
    EXPECT_EQ(InputRead(in, block.data(), 1), 0);
}

TEST(InputStream, InterruptedReadIsRestarted) {
    ScopedHandler usr1(SIGUSR1, IgnoreSignal);
    // The flag is shared by the whole process, and a 1 left in it would stop the read before it
    // begins.
    g_sigtermPending = 0;
    Pipe p;
    InputStream in;
    ASSERT_EQ(OpenInputStream(in, p.fds[0], true), 0);
    char buffer[10] = {};
    std::atomic<int64_t> got{-1};
    std::thread reader([&] { got = InputRead(in, buffer, 10); });
    ASSERT_EQ(write(p.fds[1], "01234", 5), 5);
    // With five bytes taken, the signals hit a read that is half done and has to keep what it has
    // gathered.
    EXPECT_TRUE(WaitUntilDrained(p.fds[0]));  // the reader has started
    for (int i = 0; i < 5; ++i) {
        pthread_kill(reader.native_handle(), SIGUSR1);
        // The pause lets each signal be delivered by itself, as equal pending signals merge into
        // one.
        usleep(2000);
    }
    ASSERT_EQ(write(p.fds[1], "56789", 5), 5);
    reader.join();
    EXPECT_EQ(got, 10);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    EXPECT_FALSE(in.failed);
}

TEST(InputStream, CancelEndsABlockedRead) {
    ScopedHandler term(SIGTERM, NoteSigterm);
    g_sigtermPending = 0;
    Pipe p;
    InputStream in;
    ASSERT_EQ(OpenInputStream(in, p.fds[0], true), 0);
    char buffer[10] = {};
    std::atomic<int64_t> got{-1};
    std::atomic<bool> done{false};
    std::thread reader([&] {
        got = InputRead(in, buffer, 10);
        done = true;
    });
    ASSERT_EQ(write(p.fds[1], "01234", 5), 5);
    EXPECT_TRUE(WaitUntilDrained(p.fds[0]));  // the reader has started
    // Aimed at the reader's thread, because a signal sent to the process could be handled by the
    // main thread and leave the read blocked.
    pthread_kill(reader.native_handle(), SIGTERM);  // lands in the wait or just before it
    reader.join();
    EXPECT_TRUE(done);
    // A cancel hands back what was gathered as a short count, so a caller can tell it from the end
    // or an error only by atEnd and failed.
    EXPECT_EQ(got, 5);
    EXPECT_EQ(std::string(buffer, 5), "01234");
    EXPECT_FALSE(in.failed);
    EXPECT_FALSE(in.atEnd);
    // While the cancel is pending, nothing waits for input any more.
    EXPECT_EQ(InputGetc(in), -1);
    EXPECT_EQ(InputRead(in, buffer, 10), 0);
    // The cancel is not stored in the stream: once the flag is cleared, the same stream reads on.
    g_sigtermPending = 0;
    ASSERT_EQ(write(p.fds[1], "x", 1), 1);
    EXPECT_EQ(InputGetc(in), 'x');
}

// A regular file is read without waiting for input; a pending cancel still stops the reads
// at once, and they go on where they stopped when it is cleared.
TEST(InputStream, RegularFileStopsOnCancel) {
    const std::vector<unsigned char> data = RandomBytes(2, 200000, 256);
    InputStream in;
    ASSERT_EQ(OpenBytesInput(in, std::string(data.begin(), data.end())), 0);
    EXPECT_FALSE(in.mayBlock);
    std::vector<unsigned char> got(data.size());
    ASSERT_EQ(InputRead(in, got.data(), 70000), 70000);
    g_sigtermPending = 1;
    // A 0 here means no byte was taken or lost: the next read gets the remaining 130000 bytes from
    // offset 70000.
    EXPECT_EQ(InputRead(in, got.data() + 70000, 130000), 0);
    g_sigtermPending = 0;
    ASSERT_EQ(InputRead(in, got.data() + 70000, 130000), 130000);
    EXPECT_EQ(got, data);
    EXPECT_EQ(InputGetc(in), -1);
    EXPECT_TRUE(in.atEnd);

    Pipe p;
    InputStream piped;
    ASSERT_EQ(OpenInputStream(piped, p.fds[0], true), 0);
    EXPECT_TRUE(piped.mayBlock);
}

TEST(InputStream, DescriptorOwnershipAndReadErrors) {
    const int owned = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int borrowed = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(owned, 0);
    ASSERT_GE(borrowed, 0);
    {
        // The inner block destroys both streams before the descriptors are checked.
        InputStream a;
        InputStream b;
        ASSERT_EQ(OpenInputStream(a, owned, true), 0);
        ASSERT_EQ(OpenInputStream(b, borrowed, false), 0);
        EXPECT_EQ(InputGetc(a), -1);
        EXPECT_TRUE(a.atEnd);
    }
    // F_GETFD fails on a closed descriptor. Nothing may be opened between the block and this
    // check, since it could be given the same number.
    EXPECT_EQ(fcntl(owned, F_GETFD), -1);
    EXPECT_NE(fcntl(borrowed, F_GETFD), -1);
    close(borrowed);

    // Opening a stream on it works, and only the first read fails. The results, -1 and 0, are
    // those of a normal end, so callers must look at failed.
    const int writeOnly = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writeOnly, 0);
    InputStream bad;
    ASSERT_EQ(OpenInputStream(bad, writeOnly, true), 0);
    char c;
    EXPECT_EQ(InputGetc(bad), -1);
    EXPECT_EQ(InputRead(bad, &c, 1), 0);
    EXPECT_TRUE(bad.failed);
}

}  // namespace
