// The job gate with real threads: jobs of one printer never overlap and go in job-id order,
// a second start of a job ends at once, other printers do not wait, a waiting job that is no
// longer wanted leaves.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "pappl_fix/job_gate.h"

namespace {

using Clock = std::chrono::steady_clock;

bool Always() { return true; }

// Runs one job through the gate: holds the turn for holdMs, counting how many jobs of the
// printer are inside at once and noting the order they came in.
struct Printer {
    Printer(JobGate* g, int printerId) : gate(g), id(printerId) {}
    JobGate* gate;
    int id;
    std::atomic<int> inside{0};
    std::atomic<int> mostInside{0};
    std::mutex mutex;
    std::vector<int> order;

    JobGate::Entry Run(int jobId, int holdMs)
    {
        const JobGate::Entry entry = gate->Enter(id, jobId, Always, 20);
        if (entry != JobGate::Entry::kTurn)
            return entry;
        const int now = ++inside;
        int most = mostInside.load();
        while (now > most && !mostInside.compare_exchange_weak(most, now)) {
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            order.push_back(jobId);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
        --inside;
        gate->Leave(id, jobId);
        return entry;
    }
};

TEST(JobGateTest, JobsOfOnePrinterStartedTogetherTakeTurns)
{
    JobGate gate;
    Printer printer{&gate, 1};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int job = 1; job <= 2; ++job)
        threads.emplace_back([&, job] {
            while (!go) {
            }
            EXPECT_EQ(printer.Run(job, 200), JobGate::Entry::kTurn);
        });
    go = true;
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(printer.mostInside.load(), 1) << "two jobs of one printer held the turn at once";
    EXPECT_EQ(printer.order.size(), 2u);
}

TEST(JobGateTest, WaitingJobsGoInJobIdOrder)
{
    JobGate gate;
    Printer printer{&gate, 1};
    ASSERT_EQ(gate.Enter(1, 5, Always), JobGate::Entry::kTurn);
    std::thread later([&] { printer.Run(7, 10); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // 7 waits first
    std::thread earlier([&] { printer.Run(6, 10); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(printer.order.empty()) << "a job went in while job 5 held the turn";
    gate.Leave(1, 5);
    later.join();
    earlier.join();
    EXPECT_EQ(printer.order, (std::vector<int>{6, 7}));
}

TEST(JobGateTest, SecondStartOfAJobEndsAtOnce)
{
    JobGate gate;
    ASSERT_EQ(gate.Enter(1, 3, Always), JobGate::Entry::kTurn);
    const auto start = Clock::now();
    // While it holds the turn, from another thread, and after it has ended.
    JobGate::Entry again = JobGate::Entry::kTurn;
    std::thread([&] { again = gate.Enter(1, 3, Always); }).join();
    EXPECT_EQ(again, JobGate::Entry::kRepeated);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
    EXPECT_TRUE(gate.Holds(1, 3));
    gate.Leave(1, 3);
    EXPECT_FALSE(gate.Holds(1, 3));
    EXPECT_EQ(gate.Enter(1, 3, Always), JobGate::Entry::kRepeated);
    // A job of the same id on another printer is another job.
    EXPECT_EQ(gate.Enter(2, 3, Always), JobGate::Entry::kTurn);
    gate.Leave(2, 3);
}

TEST(JobGateTest, OtherPrintersDoNotWait)
{
    JobGate gate;
    ASSERT_EQ(gate.Enter(1, 1, Always), JobGate::Entry::kTurn);
    JobGate::Entry other = JobGate::Entry::kGaveUp;
    std::thread([&] { other = gate.Enter(2, 2, Always); }).join();
    EXPECT_EQ(other, JobGate::Entry::kTurn);
    gate.Leave(2, 2);
    gate.Leave(1, 1);
}

TEST(JobGateTest, WaitingJobNoLongerWantedLeavesAndLetsTheNextGo)
{
    JobGate gate;
    ASSERT_EQ(gate.Enter(1, 1, Always), JobGate::Entry::kTurn);
    std::atomic<bool> held{false};  // job 2 is held while it waits
    JobGate::Entry second = JobGate::Entry::kTurn, third = JobGate::Entry::kGaveUp;
    std::thread t2([&] { second = gate.Enter(1, 2, [&] { return !held.load(); }, 20); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::thread t3([&] {
        third = gate.Enter(1, 3, Always, 20);
        if (third == JobGate::Entry::kTurn)
            gate.Leave(1, 3);
    });
    held = true;
    t2.join();
    EXPECT_EQ(second, JobGate::Entry::kGaveUp);
    gate.Leave(1, 1);
    t3.join();
    EXPECT_EQ(third, JobGate::Entry::kTurn);
    // Released, job 2 is started again and takes its turn.
    EXPECT_EQ(gate.Enter(1, 2, Always), JobGate::Entry::kTurn);
    gate.Leave(1, 2);
}

}  // namespace
