// EncodeBand: line groups, turned pages, blank pages, failed writes and cancels, checked
// against the reference page encoder.
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "filter.h"
#include "output_capture_util.h"
#include "reference_encoder_util.h"
#include "stage_util.h"

namespace {

class EncodeBandTest : public ::testing::Test {
protected:
    void SetUp() override { g_sigtermPending = 0; }
    void TearDown() override {
        g_sigtermPending = 0;
        ReleaseBand();
    }

    // Encodes the page with the given job and page state and returns what was written.
    Bytes Run(JobParams job, PageState state, const Bytes& rgb, int16_t* status = nullptr) {
        LoadBand(rgb);
        OutputCapture capture;
        const int16_t result = EncodeBand(job, state);
        if (status != nullptr) *status = result;
        return capture.Bytes();
    }
};

// A page whose lines are chosen from `lines` by index.
Bytes PageOf(const std::vector<Bytes>& lines, const std::vector<int>& order) {
    Bytes page;
    for (int index : order) page.insert(page.end(), lines[static_cast<size_t>(index)].begin(),
                                        lines[static_cast<size_t>(index)].end());
    return page;
}

std::vector<int> RepeatBytes(const Bytes& data, int width, int pixelSize) {
    bool complete = false;
    std::vector<int> repeats;
    for (const ParsedGroup& group : ParseGroups(data, width, pixelSize, &complete)) repeats.push_back(group.repeat);
    EXPECT_TRUE(complete);
    return repeats;
}

TEST_F(EncodeBandTest, EqualLinesAreGroupedUpTo256) {
    const int width = 5;
    const std::vector<Bytes> lines = {Bytes(width * 3, 0x20), RandomBytes(3, width * 3, 256)};
    struct Case {
        const char* name;
        std::vector<int> order;
        std::vector<int> repeats;
    };
    std::vector<Case> cases = {
        {"300 equal", std::vector<int>(300, 0), {255, 43}},
        {"256 equal", std::vector<int>(256, 0), {255}},
        {"257 equal", std::vector<int>(257, 0), {255, 0}},
        {"512 equal", std::vector<int>(512, 0), {255, 255}},
        {"three and one", {0, 0, 0, 1}, {2, 0}},
        {"A B A B", {0, 1, 0, 1}, {0, 0, 0, 0}},
        {"one line", {1}, {0}},
    };
    for (const Case& c : cases) {
        for (int colorMode : {0, 1}) {
            const int pixelSize = colorMode == 0 ? 1 : 3;
            const Bytes page = PageOf(lines, c.order);
            const int height = static_cast<int>(c.order.size());
            const Bytes out = Run(MakeJob(width, height, colorMode), PageState{}, page);
            EXPECT_EQ(RepeatBytes(out, width, pixelSize), c.repeats) << c.name << " colorMode " << colorMode;
            EXPECT_EQ(out, ReferenceEncodePage(page.data(), width, height, colorMode == 0, false)) << c.name;
        }
    }
}

TEST_F(EncodeBandTest, DifferentSourceLinesWithEqualGrayAreMerged) {
    // (255,255,255) and (255,255,254) are both gray 254: in gray the lines are one group,
    // also across the 256-line limit; in colour every line is a group of its own.
    const int width = 3;
    const std::vector<Bytes> lines = {Bytes(width * 3, 0xFF), {255, 255, 254, 255, 255, 254, 255, 255, 254}};
    std::vector<int> order;
    for (int i = 0; i < 300; ++i) order.push_back(i % 2);
    const Bytes page = PageOf(lines, order);
    const Bytes gray = Run(MakeJob(width, 300, 0), PageState{}, page);
    EXPECT_EQ(RepeatBytes(gray, width, 1), (std::vector<int>{255, 43}));
    EXPECT_EQ(gray, ReferenceEncodePage(page.data(), width, 300, true, false));
    const Bytes colour = Run(MakeJob(width, 300, 1), PageState{}, page);
    EXPECT_EQ(RepeatBytes(colour, width, 3).size(), 300u);
}

TEST_F(EncodeBandTest, RandomPagesMatchReference) {
    // Pages of random lines, many of them repeated, at widths around the word sizes and
    // beyond the classic 7200-pixel limit (encoded colour lines longer than 32400 bytes).
    uint64_t seed = 1;
    for (int width : {1, 2, 7, 8, 9, 17, 100, 643, 7201, 12000}) {
        const int height = width > 1000 ? 12 : 90;
        std::vector<Bytes> lines;
        for (int i = 0; i < 4; ++i) lines.push_back(RandomBytes(seed++, static_cast<size_t>(width) * 3, i < 2 ? 256 : 2));
        lines.push_back(Bytes(static_cast<size_t>(width) * 3, 0xFF));
        std::vector<int> order;
        for (int y = 0; y < height; ++y) order.push_back(static_cast<int>((seed * 7 + y * y) % 5));
        const Bytes page = PageOf(lines, order);
        for (int colorMode : {0, 1, 2}) {
            for (bool turned : {false, true}) {
                JobParams job = MakeJob(width, height, colorMode);
                job.duplex = turned ? 2 : 0;
                PageState state;
                state.pagesWritten = 2;
                const Bytes out = Run(job, state, page);
                EXPECT_EQ(out, ReferenceEncodePage(page.data(), width, height, colorMode == 0, turned))
                    << "width " << width << " colorMode " << colorMode << " turned " << turned;
            }
        }
    }
}

TEST_F(EncodeBandTest, WhichPagesAreTurned) {
    struct Case {
        int16_t duplex;
        int16_t paperCode;
        int pagesWritten;
        bool turned;
    };
    const Case cases[] = {
        {2, 9, 1, false}, {2, 9, 2, true}, {2, 9, 3, false}, {2, 9, 4, true},
        {1, 9, 2, false}, {0, 9, 2, false}, {0, 73, 1, true}, {0, 80, 1, true},
        {1, 80, 2, true}, {0, 74, 1, false}, {2, 73, 3, true},
    };
    // First line: four different pixels; all other lines white.
    const int width = 4;
    const int height = 6;
    Bytes page(static_cast<size_t>(width * height * 3), 0xFF);
    for (int i = 0; i < width * 3; ++i) page[static_cast<size_t>(i)] = static_cast<unsigned char>(10 * i);
    for (const Case& c : cases) {
        JobParams job = MakeJob(width, height, 1);
        job.duplex = c.duplex;
        job.paperCode = c.paperCode;
        PageState state;
        state.pagesWritten = c.pagesWritten;
        const Bytes out = Run(job, state, page);
        EXPECT_EQ(out, ReferenceEncodePage(page.data(), width, height, false, c.turned))
            << "duplex " << c.duplex << " paper " << c.paperCode << " page " << c.pagesWritten;
    }
    // Turned: the white lines come first as one group, the first line last and mirrored.
    JobParams job = MakeJob(width, height, 1);
    job.duplex = 2;
    PageState state;
    state.pagesWritten = 2;
    const Bytes turned = Run(job, state, page);
    const Bytes expected = {4, 0x03, 0xFF, 0xFF, 0xFF, 0,    0xFD, 90, 100, 110, 60, 70,
                            80, 30,  40,   50,   0,    10, 20};
    EXPECT_EQ(turned, expected);
}

TEST_F(EncodeBandTest, BlankPageWritesNothing) {
    PageState state;
    state.pageFlags = kPageBlank;
    EXPECT_TRUE(Run(MakeJob(4, 4, 1), state, RandomBytes(5, 48, 256)).empty());
}

TEST_F(EncodeBandTest, BandThatDoesNotHoldThePageIsRefused) {
    int16_t status = 0;
    EXPECT_TRUE(Run(MakeJob(4, 4, 1), PageState{}, Bytes(47, 0), &status).empty());
    EXPECT_NE(status, 0);
}

TEST_F(EncodeBandTest, FailedWriteStopsThePage) {
    const Bytes page = RandomBytes(9, 600 * 800 * 3, 256);
    LoadBand(page);
    JobParams job = MakeJob(600, 800, 1);
    PageState state;
    {
        FailingOutput failing;
        EXPECT_EQ(EncodeBand(job, state), 0);
        EXPECT_TRUE(OutputFailed());
        EXPECT_EQ(WriteOutput("x", 1), 0);
    }
    EXPECT_FALSE(OutputFailed());
}

TEST_F(EncodeBandTest, WriteFailingInTheMiddleLeavesAPrefix) {
    // The reader takes the first bytes and goes away; everything that did reach it is the
    // start of the page's data, in order.
    const int width = 600;
    const int height = 800;  // about 1.4 MB of encoded lines: more than the output buffer
    const Bytes page = RandomBytes(10, static_cast<size_t>(width) * height * 3, 256);
    const Bytes expected = ReferenceEncodePage(page.data(), width, height, false, false);
    ASSERT_GT(expected.size(), 1u << 20);
    LoadBand(page);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    auto previousPipe = std::signal(SIGPIPE, SIG_IGN);
    Bytes received(4096);
    std::thread reader([&] {
        size_t got = 0;
        while (got < received.size()) {
            const ssize_t n = read(fds[0], received.data() + got, received.size() - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        received.resize(got);
        close(fds[0]);
    });
    SetOutputFd(fds[1]);
    JobParams job = MakeJob(width, height, 1);
    PageState state;
    EXPECT_EQ(EncodeBand(job, state), 0);
    EXPECT_EQ(FlushOutput(), 0);
    EXPECT_TRUE(OutputFailed());
    reader.join();
    SetOutputFd(STDOUT_FILENO);
    close(fds[1]);
    std::signal(SIGPIPE, previousPipe);

    ASSERT_EQ(received.size(), 4096u);
    EXPECT_TRUE(std::equal(received.begin(), received.end(), expected.begin()));
}

TEST_F(EncodeBandTest, CancelBeforeTheFirstLineWritesNothing) {
    g_sigtermPending = 1;
    int16_t status = 1;
    EXPECT_TRUE(Run(MakeJob(8, 8, 1), PageState{}, RandomBytes(11, 8 * 8 * 3, 256), &status).empty());
    EXPECT_EQ(status, 0);
}

TEST_F(EncodeBandTest, CancelDuringThePageWritesTheWaitingGroupAndStops) {
    // Every line appears twice in a row, so a complete set of groups always covers an even
    // number of lines. The reader notes the cancel while the encoder is held in the flush of
    // its full buffer in the middle of a group write (a pipe of one page that it fills); the
    // encoder then stops at the next line, after writing the line that was waiting: an odd
    // count.
    const int width = 1000;
    const int height = 800;
    std::vector<Bytes> lines;
    for (int i = 0; i < height / 2; ++i) lines.push_back(RandomBytes(100 + i, width * 3, 256));
    std::vector<int> order;
    for (int i = 0; i < height; ++i) order.push_back(i / 2);
    const Bytes page = PageOf(lines, order);
    LoadBand(page);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(fcntl(fds[0], F_SETPIPE_SZ, 4096), 4096);  // one page: the first write blocks
    Bytes received;
    std::thread reader([&] {
        // A full pipe holds the encoder inside a write, which is always part of a group
        // write: the cancel is noted there, before the encoder can reach its next line.
        const int capacity = 4096;
        int pending = 0;
        for (int i = 0; i < 50000 && ioctl(fds[0], FIONREAD, &pending) == 0 &&
                        pending < capacity;
             ++i) {
            usleep(200);
        }
        g_sigtermPending = 1;
        unsigned char chunk[65536];
        for (;;) {
            const ssize_t n = read(fds[0], chunk, sizeof chunk);
            if (n <= 0) break;
            received.insert(received.end(), chunk, chunk + n);
        }
    });
    SetOutputFd(fds[1]);
    JobParams job = MakeJob(width, height, 1);
    PageState state;
    EXPECT_EQ(EncodeBand(job, state), 0);
    EXPECT_EQ(FlushOutput(), 1);
    SetOutputFd(STDOUT_FILENO);
    close(fds[1]);
    reader.join();
    close(fds[0]);

    bool complete = false;
    const std::vector<ParsedGroup> groups = ParseGroups(received, width, 3, &complete);
    ASSERT_TRUE(complete);
    int covered = 0;
    for (const ParsedGroup& group : groups) covered += group.repeat + 1;
    EXPECT_EQ(covered % 2, 1);
    EXPECT_LT(covered, height);
    EXPECT_EQ(received, ReferenceEncodePage(page.data(), width, covered, false, false));
}

}  // namespace
