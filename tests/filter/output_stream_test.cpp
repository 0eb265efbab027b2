// WriteOutput and FlushOutput: order of bytes, large blocks, failures and interrupted writes.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

#include <pthread.h>
#include <unistd.h>

#include "filter.h"
#include "output_capture_util.h"
#include "stage_util.h"

namespace {

// The empty handler matters: by default SIGUSR1 would end the process, and an ignored signal would
// not interrupt a write.
void IgnoreSignal(int) {}

// The first three blocks leave 4104 bytes buffered, so the fourth, of 1048575 bytes, no longer
// fits into the 1 MiB buffer and has to be split or preceded by a flush.
TEST(WriteOutput, BytesKeepTheirOrderAcrossTheBuffer) {
    // Small blocks, blocks around and far above the buffer size (1 MiB), small blocks again.
    const std::vector<size_t> sizes = {1, 7, 4096, (1u << 20) - 1, 3, 1u << 20, 5, 3u << 20, (1u << 20) + 1, 2, 1};
    std::vector<unsigned char> expected;
    OutputCapture capture;
    uint64_t seed = 1;
    for (size_t size : sizes) {
        // A new seed per block gives each its own content, so swapped or repeated blocks show up
        // in the comparison.
        const std::vector<unsigned char> block = RandomBytes(seed++, size, 256);
        EXPECT_EQ(WriteOutput(block.data(), static_cast<int64_t>(block.size())), 1);
        expected.insert(expected.end(), block.begin(), block.end());
    }
    EXPECT_EQ(capture.Bytes(), expected);
    EXPECT_FALSE(OutputFailed());
}

// Length 0 succeeds even with a null pointer, while a negative length or null with a positive
// length returns 0. Such a refusal must not mark the output as failed.
TEST(WriteOutput, EmptyAndInvalidBlocks) {
    OutputCapture capture;
    EXPECT_EQ(WriteOutput("abc", 0), 1);
    EXPECT_EQ(WriteOutput(nullptr, 0), 1);
    EXPECT_EQ(WriteOutput("abc", -1), 0);
    EXPECT_EQ(WriteOutput(nullptr, 3), 0);
    EXPECT_TRUE(capture.Bytes().empty());
    EXPECT_FALSE(OutputFailed());
}

TEST(WriteOutput, FailureIsStickyUntilTheOutputChanges) {
    {
        FailingOutput failing;
        EXPECT_EQ(WriteOutput("abc", 3), 1);  // taken into the buffer
        EXPECT_FALSE(OutputFailed());
        EXPECT_EQ(FlushOutput(), 0);
        EXPECT_TRUE(OutputFailed());
        EXPECT_EQ(WriteOutput("abc", 3), 0);
        EXPECT_EQ(FlushOutput(), 0);
    }
    {
        FailingOutput failing;
        // 3 MiB exceeds the buffer, so the failure surfaces in this call, not at the next flush as
        // with the three bytes above.
        const std::vector<unsigned char> big(3u << 20, 1);
        EXPECT_EQ(WriteOutput(big.data(), static_cast<int64_t>(big.size())), 0);  // written at once
        EXPECT_TRUE(OutputFailed());
    }
    // A new output starts clean, and the bytes buffered for the failed one are gone.
    OutputCapture capture;
    EXPECT_FALSE(OutputFailed());
    EXPECT_EQ(WriteOutput("ok", 2), 1);
    EXPECT_EQ(capture.Text(), "ok");
}

TEST(WriteOutput, InterruptedWritesLoseNothing) {
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = IgnoreSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, &previous);  // no SA_RESTART: blocked writes see EINTR

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    SetOutputFd(fds[1]);
    const std::vector<unsigned char> data = RandomBytes(3, 6u << 20, 256);
    std::atomic<bool> done{false};
    std::atomic<int> result{-1};
    // The writer needs its own thread: a pipe holds far less than 6 MiB, so writes block until the
    // loop below reads. The first 1000 bytes are still buffered when the large block arrives and
    // must come out ahead of it.
    std::thread writer([&] {
        int ok = WriteOutput(data.data(), 1000);
        ok &= WriteOutput(data.data() + 1000, static_cast<int64_t>(data.size()) - 1000);
        // Combining with &= keeps an earlier 0, so the result is 1 only if all three calls
        // succeeded.
        ok &= FlushOutput();
        result = ok;
        done = true;
    });
    std::vector<unsigned char> received;
    std::vector<unsigned char> chunk(4096);
    while (received.size() < data.size()) {
        // The thread is joined only after the loop, so its handle stays valid even if it finishes
        // right after the check.
        if (!done) pthread_kill(writer.native_handle(), SIGUSR1);
        const ssize_t n = read(fds[0], chunk.data(), chunk.size());
        if (n <= 0) break;
        received.insert(received.end(), chunk.begin(), chunk.begin() + n);
    }
    writer.join();
    SetOutputFd(STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    sigaction(SIGUSR1, &previous, nullptr);

    EXPECT_EQ(result, 1);
    EXPECT_FALSE(OutputFailed());
    EXPECT_TRUE(received == data);
}

}  // namespace
