// The relay between the renderer and pwgfilter: it holds a page while pwgfilter is busy (the
// renderer goes on with the next one), passes every byte in order, holds no more than its
// store, and ends when pwgfilter is gone or the job is cancelled.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "page_relay.h"

namespace {

constexpr size_t kMiB = 1u << 20;
constexpr size_t kPage = 26 * kMiB;  // a colour A4 page at 300 dpi, rounded up

std::vector<unsigned char> Pattern(size_t size)
{
    std::vector<unsigned char> bytes(size);
    uint32_t x = 12345;
    for (unsigned char& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<unsigned char>(x >> 24);
    }
    return bytes;
}

struct RelayUnderTest {
    int in[2] = {-1, -1};   // the renderer writes in[1]
    int out[2] = {-1, -1};  // pwgfilter reads out[0]
    volatile sig_atomic_t cancelled = 0;
    std::atomic<int64_t> waitingSince{0};
    std::thread relay;

    // How long the relay has been waiting for the renderer.
    std::chrono::milliseconds Waited() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::nanoseconds(zqdriver::RelayClockNow() - waitingSince.load()));
    }

    RelayUnderTest()
    {
        signal(SIGPIPE, SIG_IGN);
        EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        relay = std::thread(zqdriver::RelayPages, in[0], out[1], &cancelled, &waitingSince);
    }
    ~RelayUnderTest()
    {
        if (relay.joinable()) relay.join();
        if (in[1] >= 0) close(in[1]);
        if (out[0] >= 0) close(out[0]);
    }
};

TEST(PageRelayTest, HoldsAPageWhilePwgfilterIsBusyAndKeepsEveryByte)
{
    RelayUnderTest r;
    const std::vector<unsigned char> page = Pattern(kPage);
    std::atomic<bool> written{false};
    std::thread renderer([&] {
        for (size_t at = 0; at < page.size();) {
            const ssize_t n = write(r.in[1], page.data() + at, std::min(kMiB, page.size() - at));
            if (n <= 0) return;
            at += static_cast<size_t>(n);
        }
        close(r.in[1]);
        r.in[1] = -1;
        written = true;
    });
    // Nobody reads yet: the whole page must get written all the same (a generous wait; a
    // relay that holds less never gets there).
    for (int i = 0; i < 6000 && !written; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(written.load()) << "the renderer waited for pwgfilter";

    std::vector<unsigned char> got;
    std::vector<unsigned char> buffer(kMiB);
    for (ssize_t n; (n = read(r.out[0], buffer.data(), buffer.size())) > 0;) {
        got.insert(got.end(), buffer.begin(), buffer.begin() + n);
    }
    renderer.join();
    EXPECT_EQ(got.size(), page.size());
    EXPECT_TRUE(got == page);
}

// A renderer far ahead is held back at the store's size; a cancel ends the relay though the
// renderer's pipe stays open and nobody reads.
TEST(PageRelayTest, HoldsAtMostItsStoreAndEndsOnCancel)
{
    RelayUnderTest r;
    ASSERT_EQ(fcntl(r.in[1], F_SETFL, O_NONBLOCK), 0);
    const std::vector<unsigned char> chunk = Pattern(kMiB);
    size_t written = 0;
    // Until the store is full and nothing more goes in for half a second (a relay held up by
    // a busy machine gets a minute to fill it), or far beyond the store.
    for (int idle = 0, waits = 0; (idle < 50 || written < zqdriver::kRelayStoreBytes) &&
                                  waits < 6000 && written < 3 * zqdriver::kRelayStoreBytes;) {
        const ssize_t n = write(r.in[1], chunk.data(), chunk.size());
        if (n > 0) {
            written += static_cast<size_t>(n);
            idle = 0;
        } else {
            ++idle;
            ++waits;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ASSERT_GE(written, zqdriver::kRelayStoreBytes);
    EXPECT_LE(written, zqdriver::kRelayStoreBytes + 4 * kMiB);  // the store and two pipes
    // Held back by pwgfilter, the renderer is not the one that is slow: the wait for it
    // stays short however long pwgfilter takes.
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_LT(r.Waited().count(), 1000);
    }
    r.cancelled = 1;
    r.relay.join();
    EXPECT_EQ(write(r.in[1], chunk.data(), 1), -1);  // the relay has let go of both pipes
    EXPECT_EQ(errno, EPIPE);
}

// While the renderer puts out nothing, the relay's wait for it grows; output resets it.
TEST(PageRelayTest, CountsTheTimeTheRendererPutsOutNothing)
{
    RelayUnderTest r;
    for (int i = 0; i < 6000 && r.waitingSince.load() == 0; ++i)  // the relay has started
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_GE(r.Waited().count(), 800);
    const int64_t before = r.waitingSince.load();
    const std::vector<unsigned char> chunk = Pattern(4096);
    ASSERT_EQ(write(r.in[1], chunk.data(), chunk.size()), 4096);
    bool reset = false;
    for (int i = 0; i < 6000 && !reset; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        reset = r.waitingSince.load() != before;
    }
    EXPECT_TRUE(reset);
    close(r.in[1]);
    r.in[1] = -1;
    std::vector<unsigned char> got(8192);
    size_t total = 0;
    for (ssize_t n; (n = read(r.out[0], got.data(), got.size())) > 0;) total += n;
    EXPECT_EQ(total, 4096u);
}

// pwgfilter gone: the relay ends and the renderer's writes fail.
TEST(PageRelayTest, EndsWhenPwgfilterIsGone)
{
    RelayUnderTest r;
    close(r.out[0]);
    r.out[0] = -1;
    const std::vector<unsigned char> chunk = Pattern(kMiB);
    ssize_t n = 0;
    for (int i = 0; i < 64 && (n = write(r.in[1], chunk.data(), chunk.size())) > 0; ++i) {
    }
    EXPECT_EQ(n, -1);
    EXPECT_EQ(errno, EPIPE);
}

}  // namespace
