// A started program's end as ChildProcess reports it, and signals sent to it while another
// thread waits for it.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"

namespace {

using zqdriver::ChildProcess;

int RunShell(const std::string& script)
{
    ChildProcess child;
    std::string error;
    if (child.Start({"/bin/sh", "-c", script}, zqdriver::EnvironmentWith({}), {}, &error) != 0) {
        ADD_FAILURE() << error;
        return -2;
    }
    const int first = child.Wait();
    EXPECT_EQ(child.Wait(), first) << "a second Wait() gives the same result";
    child.Signal(SIGKILL);  // reaped: nothing is sent, nothing changes
    EXPECT_EQ(child.Wait(), first);
    return first;
}

TEST(ChildProcessTest, WaitGivesTheExitStatusOrTheSignal)
{
    const struct {
        const char* script;
        int status;
    } cases[] = {
        {"exit 0", 0},
        {"exit 3", 3},
        {"kill -TERM $$", 128 + SIGTERM},
        {"kill -KILL $$", 128 + SIGKILL},
    };
    for (const auto& c : cases) EXPECT_EQ(RunShell(c.script), c.status) << c.script;
}

// One thread waits while the other keeps signalling, also after the child has ended: the
// signals reach the child while it runs, and the wait ends with the first of them.
TEST(ChildProcessTest, SignalsFromAnotherThreadWhileItIsWaitedFor)
{
    for (int round = 0; round < 20; ++round) {
        ChildProcess child;
        std::string error;
        ASSERT_EQ(child.Start({"/bin/sleep", "30"}, zqdriver::EnvironmentWith({}), {}, &error),
                  0)
            << error;
        std::atomic<int> status{-2};
        std::thread waiter([&] { status = child.Wait(); });
        while (status.load() == -2) {
            child.Signal(SIGTERM);
            std::this_thread::yield();
        }
        for (int i = 0; i < 100; ++i) child.Signal(SIGTERM);
        waiter.join();
        EXPECT_EQ(status.load(), 128 + SIGTERM) << "round " << round;
    }
}

}  // namespace
