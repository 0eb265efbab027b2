// The renderers of a job and the thread that puts their pages back in order.
#include "renderer_set.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "file_util.h"

namespace zqdriver {

namespace {

constexpr int kRendererPipeSize = 1 << 20;
constexpr int kLaterRendererNice = 5;  // the second renderer's niceness above ours
constexpr size_t kMaxHeaderBytes = 4096;  // a header longer than this is not a renderer's

// Next byte of fd, or -1 at the end or on an error.
int ReadByte(int fd)
{
    unsigned char c = 0;
    for (;;) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n == 1) return c;
        if (n < 0 && errno == EINTR) continue;
        return -1;
    }
}

bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Moves n bytes from `from` to `to`. The bytes moved (fewer when `from` ended or failed, or
// `to` is gone).
int64_t SpliceBytes(int from, int to, int64_t n)
{
    int64_t moved = 0;
    while (moved < n) {
        const ssize_t got = ::splice(from, nullptr, to, nullptr, static_cast<size_t>(n - moved),
                                     SPLICE_F_MOVE);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        moved += got;
    }
    return moved;
}

}  // namespace

int RendererCount(bool pagesApart, int wanted)
{
    // ZQ_RENDERERS=1 or 2 in the environment decides instead (to compare the two ways).
    const char* set = std::getenv(kRenderersEnv);
    if (set != nullptr && (std::strcmp(set, "1") == 0 || std::strcmp(set, "2") == 0)) {
        wanted = set[0] - '0';
    }
    if (!pagesApart || wanted == 1) return 1;
    const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (processors < 2) return 1;
    if (wanted == kAutoRenderers) {
        // A second renderer costs a quarter to a half more processor time (a second start, the
        // document read twice): worth it only with a processor to spare for it.
        double load = 0;
        return ::getloadavg(&load, 1) == 1 && load <= static_cast<double>(processors - 1) ? 2 : 1;
    }
    return wanted < kMaxRenderers ? wanted : kMaxRenderers;
}

std::vector<std::string> RendererPageArguments(int index, int count)
{
    if (count <= 1) return {};
    return {index % 2 == 0 ? "-sPageList=odd" : "-sPageList=even"};
}

int ReadRasterPageHeader(int fd, std::string* header, int64_t* rasterBytes)
{
    header->clear();
    auto next = [&]() {
        const int c = header->size() < kMaxHeaderBytes ? ReadByte(fd) : -1;
        if (c >= 0) header->push_back(static_cast<char>(c));
        return c;
    };
    const int p = next();
    if (p < 0) return 0;
    const int kind = next();
    if (p != 'P' || (kind != '6' && kind != '5')) return -1;
    int64_t numbers[3] = {0, 0, 0};  // width, height, maximum value
    int c = next();
    for (int64_t& number : numbers) {
        while (IsSpace(c) || c == '#') {
            if (c == '#') {
                while (c >= 0 && c != '\n') c = next();
            }
            c = next();
        }
        if (c < '0' || c > '9') return -1;
        for (; c >= '0' && c <= '9'; c = next()) {
            number = number * 10 + (c - '0');
            if (number > (int64_t{1} << 20)) return -1;
        }
    }
    // The one whitespace byte before the raster has been read as c.
    if (!IsSpace(c) || numbers[2] <= 0 || numbers[2] > 65535) return -1;
    const int64_t sampleBytes = numbers[2] > 255 ? 2 : 1;
    *rasterBytes = numbers[0] * numbers[1] * (kind == '6' ? 3 : 1) * sampleBytes;
    return 1;
}

void InterleavePages(std::vector<int> from, int to)
{
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);  // a gone reader gives EPIPE
    std::string header;
    for (size_t turn = 0; !from.empty(); turn = (turn + 1) % from.size()) {
        int64_t raster = 0;
        if (ReadRasterPageHeader(from[turn], &header, &raster) != 1) break;
        if (!WriteAll(to, header.data(), header.size())) break;
        if (SpliceBytes(from[turn], to, raster) != raster) break;
    }
    // Renderers still drawing find their pipes closed and end.
    for (int fd : from) ::close(fd);
    ::close(to);
}

RendererSet::~RendererSet()
{
    Signal(SIGKILL);
    if (interleaver_.joinable()) interleaver_.join();
}

int RendererSet::Start(int count, const std::vector<std::string>& argv,
                       const std::vector<std::string>& env, int out, int inFd, int errFd,
                       std::string* error)
{
    if (count < 1 || count > kMaxRenderers || argv.empty() || count_ != 0) {
        *error = "cannot start the renderers: no such number of them";
        return -1;
    }
    OwnedFd pipes[kMaxRenderers][2];
    for (int i = 0; i < count && count > 1; ++i) {
        int fds[2];
        if (MakePipe(fds) != 0) {
            *error = std::string("cannot make a pipe: ") + std::strerror(errno);
            return -1;
        }
        pipes[i][0].fd = fds[0];
        pipes[i][1].fd = fds[1];
        ::fcntl(fds[1], F_SETPIPE_SZ, kRendererPipeSize);  // best effort
    }
    for (int i = 0; i < count; ++i) {
        std::vector<std::string> args = argv;
        const std::vector<std::string> pages = RendererPageArguments(i, count);
        args.insert(args.begin() + 1, pages.begin(), pages.end());
        const int output = count > 1 ? pipes[i][1].fd : out;
        count_ = i + 1;
        if (children_[i].Start(args, env, {{output, 1}, {errFd, 2}, {inFd, 0}}, error) != 0) {
            return -1;
        }
        // The pages go out in order: where the processors are short, the renderer of the
        // page due next goes first (best effort).
        if (i > 0) {
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(children_[i].Pid()),
                          ::getpriority(PRIO_PROCESS, 0) + kLaterRendererNice);
        }
        pipes[i][1].Close();
    }
    if (count > 1) {
        const int to = ::fcntl(out, F_DUPFD_CLOEXEC, 3);
        if (to < 0) {
            *error = std::string("cannot pass the pages on: ") + std::strerror(errno);
            return -1;
        }
        std::vector<int> from;
        for (int i = 0; i < count; ++i) from.push_back(pipes[i][0].Release());
        interleaver_ = std::thread(InterleavePages, std::move(from), to);
    }
    return 0;
}

void RendererSet::Signal(int sig) const
{
    for (int i = 0; i < count_; ++i) children_[i].Signal(sig);
}

int RendererSet::Wait()
{
    if (count_ == 0) return -1;
    if (interleaver_.joinable()) interleaver_.join();
    int status = 0;
    for (int i = 0; i < count_; ++i) {
        const int s = children_[i].Wait();
        if (s != 0 && (status == 0 || status == 128 + SIGPIPE)) status = s;
    }
    return status;
}

}  // namespace zqdriver
