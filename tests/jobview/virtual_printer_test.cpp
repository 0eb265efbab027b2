// The virtual printer (zqjobview --listen) as a process: jobs sent over a raw TCP connection
// are stored byte for byte, checked, pictured and logged one line each; it listens on
// loopback for a bare port, numbers jobs on after a restart and ends on SIGTERM.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "file_text.h"
#include "filter_harness.h"
#include "jobview_util.h"
#include "temp_dir.h"

namespace {

using jobviewtest::VirtualPrinter;

std::string FilterJob(int pages) {
    pwgtest::FilterJob filter({{"A4", 30, 20, 595, 842}}, "ZQMonoColor=FullColor\n");
    std::string ppm;
    for (int i = 0; i < pages; ++i) ppm += pwgtest::Ppm(pwgtest::RandomPage(30, 20, 9u + i));
    const ProgramResult made = filter.Run(ppm);
    EXPECT_EQ(made.status, 0) << made.err;
    return made.out;
}

TEST(VirtualPrinter, StoresChecksAndLogsEveryJob) {
    TempDir dir;
    const std::string store = dir.File("jobs");
    const std::string good = FilterJob(2);
    const std::string cut = good.substr(0, good.size() - 100);  // inside page 2
    {
        VirtualPrinter printer(store);
        ASSERT_GT(printer.Port(), 0);
        ASSERT_TRUE(printer.Send(good));
        std::string line = printer.WaitForLog("job-0001 from 127.0.0.1:");
        EXPECT_NE(line.find(" bytes in " + store + "/job-0001.prn: 2 pages, the job decodes whole"),
                  std::string::npos)
            << printer.Log();
        EXPECT_EQ(ReadFileText(store + "/job-0001.prn"), good);
        EXPECT_EQ(ListDirectory(store + "/job-0001"),
                  (std::vector<std::string>{"page-001.png", "page-002.png"}));
        EXPECT_TRUE(FileExists(store + "/job-0001-sheet.png"));
        const std::string words = ReadFileText(store + "/job-0001.txt");
        EXPECT_NE(words.find("  Colour:     colour (RENDERMODE=COLOR)\n"), std::string::npos) << words;
        EXPECT_NE(words.find("Check: 2 pages, the job decodes whole\n"), std::string::npos) << words;

        // A connection without data stores nothing; a cut job is stored and called malformed.
        ASSERT_TRUE(printer.Send(""));
        EXPECT_NE(printer.WaitForLog("connection from 127.0.0.1:"), "") << printer.Log();
        ASSERT_TRUE(printer.Send(cut));
        line = printer.WaitForLog("job-0002 ");
        EXPECT_NE(line.find(": 1 page, MALFORMED: page 2, line "), std::string::npos) << line;
        EXPECT_NE(line.find(": the job ends inside the line"), std::string::npos) << line;
        EXPECT_EQ(ReadFileText(store + "/job-0002.prn"), cut);

        const pid_t pid = printer.Pid();
        EXPECT_EQ(printer.Stop(), 0);
        EXPECT_NE(printer.Log().find("\nzqjobview: stopped\n"), std::string::npos) << printer.Log();
        EXPECT_NE(kill(pid, 0), 0) << "the virtual printer is still running";
    }
    // Started again on the same directory, it numbers on.
    VirtualPrinter again(store, {"--no-pictures"});
    ASSERT_TRUE(again.Send(good));
    EXPECT_NE(again.WaitForLog("job-0003 "), "") << again.Log();
    EXPECT_FALSE(FileExists(store + "/job-0003-sheet.png"));
    EXPECT_EQ(again.Stop(), 0);
}

// SIGTERM while a job comes in: what arrived is stored and checked, then the printer ends
// with status 0.
TEST(VirtualPrinter, SigtermWhileReceivingStoresWhatCame) {
    TempDir dir;
    VirtualPrinter printer(dir.File("jobs"));
    ASSERT_GT(printer.Port(), 0);
    const std::string good = FilterJob(1);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(printer.Port()));
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string half = good.substr(0, 1000);
    ASSERT_EQ(write(fd, half.data(), half.size()), static_cast<ssize_t>(half.size()));
    // Once the printer holds the connection (its listening socket and this one), the bytes
    // written are its to read.
    const auto sockets = [&] {
        int n = 0;
        for (const std::string& name : ListDirectory("/proc/" + std::to_string(printer.Pid()) + "/fd")) {
            char target[64] = "";
            const std::string link = "/proc/" + std::to_string(printer.Pid()) + "/fd/" + name;
            if (readlink(link.c_str(), target, sizeof target - 1) > 0 &&
                std::string(target).rfind("socket:", 0) == 0) {
                ++n;
            }
        }
        return n;
    };
    for (int i = 0; i < 500 && sockets() < 2; ++i) usleep(20000);
    ASSERT_EQ(sockets(), 2);
    EXPECT_EQ(printer.Stop(), 0);
    close(fd);
    EXPECT_NE(printer.Log().find("job-0001 from 127.0.0.1:"), std::string::npos) << printer.Log();
    EXPECT_NE(printer.Log().find("(stopped while receiving)\nzqjobview: stopped\n"),
              std::string::npos)
        << printer.Log();
    EXPECT_EQ(ReadFileText(dir.File("jobs/job-0001.prn")), half);
}

// A bare port is on loopback; a wrong address is status 2 with the reason.
TEST(VirtualPrinter, ListensOnLoopbackUnlessTold) {
    TempDir dir;
    ProcessSetup setup;
    setup.stdoutFile = dir.File("log");
    const pid_t pid = StartProgram(ZQJOBVIEW_BIN, {ZQJOBVIEW_BIN, "--listen", "0", "--store", dir.File("jobs")}, setup);
    ASSERT_GT(pid, 0);
    for (int i = 0; i < 100 && ReadFileText(dir.File("log")).find('\n') == std::string::npos; ++i) {
        usleep(50000);
    }
    EXPECT_EQ(ReadFileText(dir.File("log")).rfind("zqjobview: listening on 127.0.0.1:", 0), 0u)
        << ReadFileText(dir.File("log"));
    kill(pid, SIGTERM);
    const ProgramResult ended = WaitProgram(pid);
    EXPECT_EQ(ended.status, 0);

    const ProgramResult r = jobviewtest::RunJobview({"--listen", "nowhere.invalid:x", "--store", dir.File("jobs")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("\"nowhere.invalid:x\" is not [HOST:]PORT"), std::string::npos) << r.out;
    EXPECT_EQ(jobviewtest::RunJobview({"--listen", "0"}).status, 2);
}

}  // namespace
