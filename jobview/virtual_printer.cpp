/*
 * Accepts raw print jobs over TCP one connection at a time, stores each under the next free number
 * and logs one line on how it decodes. RunVirtualPrinter owns the loop: Listen opens the socket,
 * Receive collects a job in memory, and StoreJob writes, reviews and pictures it. A stop signal is
 * turned into a byte in a global pipe, which both the accept loop and Receive poll. That byte is
 * never read, so once it is there each later poll sees it too. Only one run at a time can use the
 * pipe.
 */
#include "virtual_printer.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "job_words.h"

namespace jobview {

namespace {

// A descriptor closed when it goes.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) close(m_fd);
    }
    // A copy would close the same descriptor twice.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return m_fd; }
    // Reset(-1) closes the descriptor early and leaves nothing for the destructor to do.
    void Reset(int fd) {
        if (m_fd >= 0) close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// SIGTERM and SIGINT write a byte here; the loops poll its reading end.
int g_signalPipe[2] = {-1, -1};

// Runs in signal context, so it only calls write, which is async-signal-safe. errno is restored
// because the interrupted code may be about to read it.
void OnStopSignal(int) {
    const int saved = errno;
    const char byte = 1;
    // The result can be ignored: the pipe is non-blocking, and a write that fails because it is
    // full means that a stop byte is already waiting.
    [[maybe_unused]] const ssize_t n = write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

// The signal handlers for the printer's run, put back as they were when it ends.
class StopSignals {
public:
    StopSignals() {
        // Without the pipe no handler is installed and m_ok stays false, so the destructor
        // restores nothing.
        if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGTERM, &action, &m_oldTerm);
        sigaction(SIGINT, &action, &m_oldInt);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        // Writing to a pipe or socket whose reader has gone then fails with an error instead of
        // ending the process.
        sigaction(SIGPIPE, &ignore, &m_oldPipe);
        m_ok = true;
    }
    ~StopSignals() {
        if (!m_ok) return;
        // The old handlers come back before the pipe is closed, so OnStopSignal cannot write to a
        // closed descriptor.
        sigaction(SIGTERM, &m_oldTerm, nullptr);
        sigaction(SIGINT, &m_oldInt, nullptr);
        sigaction(SIGPIPE, &m_oldPipe, nullptr);
        close(g_signalPipe[0]);
        close(g_signalPipe[1]);
        g_signalPipe[0] = g_signalPipe[1] = -1;
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    bool Ok() const { return m_ok; }

private:
    bool m_ok = false;
    struct sigaction m_oldTerm {}, m_oldInt {}, m_oldPipe {};
};

// The host and port of "[HOST:]PORT" ("[::1]:9100" for IPv6); a bare port is on loopback.
bool SplitAddress(const std::string& text, std::string* host, std::string* port) {
    // The last colon separates the port, so the colons inside an IPv6 host stay with the host:
    // "[::1]:9100" gives "[::1]" and "9100", and the brackets are taken off below.
    const size_t colon = text.rfind(':');
    *host = colon == std::string::npos ? "" : text.substr(0, colon);
    *port = colon == std::string::npos ? text : text.substr(colon + 1);
    if (host->size() >= 2 && host->front() == '[' && host->back() == ']') {
        *host = host->substr(1, host->size() - 2);
    }
    // Covers a bare port as well as ":9100". Listening on all interfaces takes an explicit host
    // such as 0.0.0.0.
    if (host->empty()) *host = "127.0.0.1";
    return !port->empty() && port->find_first_not_of("0123456789") == std::string::npos;
}

std::string AddressText(const sockaddr_storage& address) {
    char host[NI_MAXHOST] = "?";
    char port[NI_MAXSERV] = "?";
    // The numeric flags avoid a name lookup, which could hold up the loop. If the call fails, the
    // text keeps its "?" parts.
    getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, host, sizeof host,
                port, sizeof port, NI_NUMERICHOST | NI_NUMERICSERV);
    std::string text = host;
    if (address.ss_family == AF_INET6) text = "[" + text + "]";
    text += ':';
    text += port;
    return text;
}

// Returns the listening descriptor, which the caller owns, or -1 with *error. *where is set only
// on success.
int Listen(const std::string& listen, std::string* where, std::string* error) {
    std::string host;
    std::string port;
    if (!SplitAddress(listen, &host, &port)) {
        *error = "\"" + listen + "\" is not [HOST:]PORT";
        return -1;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
        *error = host + ": " + gai_strerror(rc);
        return -1;
    }
    int fd = -1;
    *error = "cannot listen on " + listen;
    // A host may resolve to several addresses; the first that can be bound and listened on is
    // used, and the loop ends as soon as fd is valid.
    for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        const int on = 1;
        // Allows a restart on the same port while old connections are still in TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 16) != 0) {
            *error = "cannot listen on " + listen + ": " + std::strerror(errno);
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd >= 0) {
        // Asks the socket for its real address, so that with port 0 the log shows the port the
        // system chose.
        sockaddr_storage bound{};
        socklen_t length = sizeof bound;
        getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
        *where = AddressText(bound);
    }
    return fd;
}

// The number after the highest job-NNNN.prn in the directory.
int NextJobNumber(const std::string& dir) {
    int highest = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* entry = readdir(d)) {
            int n = 0;
            char rest[8] = "";
            // "job-0007.prn" gives 7 and "prn". "job-0007.txt" fails the comparison, and
            // "job-0007-sheet.png" yields only one value because no dot follows the number. %7s
            // leaves room for the final zero in rest.
            if (std::sscanf(entry->d_name, "job-%d.%7s", &n, rest) == 2 &&
                std::strcmp(rest, "prn") == 0 && n > highest) {
                highest = n;
            }
        }
        closedir(d);
    }
    // With jobs 3 and 7 present the next is 8: gaps are not filled. An empty or unreadable
    // directory gives 1.
    return highest + 1;
}

// Whole means that the sender closed the connection, not that the job is well formed. Bytes
// received before Stopped or Failed stay in the vector and are still stored.
enum class Received { Whole, Stopped, Failed };

// Reads the connection until the sender closes it; a stop signal ends it early.
Received Receive(int fd, std::vector<uint8_t>* bytes, std::string* error) {
    constexpr int kIdleMs = 600 * 1000;  // a queue may take its time rendering the next page
    constexpr size_t kMaxJobBytes = size_t{1} << 30;  // a job is held in memory whole
    uint8_t buffer[65536];
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {g_signalPipe[0], POLLIN, 0}};
        // The idle time starts anew with each poll, so it limits the pause between two pieces of
        // data, not the length of the whole job.
        const int ready = poll(fds, 2, kIdleMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            *error = "no data for 10 minutes, the connection is closed";
            return Received::Failed;
        }
        if (ready < 0 || (fds[1].revents & POLLIN)) {
            // Keep what has already arrived.
            for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) {
                bytes->insert(bytes->end(), buffer, buffer + n);
            }
            return Received::Stopped;
        }
        // Also reached when poll reports only a hang-up or an error; read then returns 0 or the
        // error itself.
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = std::string("the connection failed: ") + std::strerror(errno);
            return Received::Failed;
        }
        if (n == 0) return Received::Whole;
        bytes->insert(bytes->end(), buffer, buffer + n);
        // Tested after the append, so the vector can exceed the limit by at most one buffer of
        // 65536 bytes.
        if (bytes->size() > kMaxJobBytes) {
            *error = "the job is larger than " + std::to_string(kMaxJobBytes >> 20) +
                     " MiB, the connection is closed";
            return Received::Failed;
        }
    }
}

// Replaces an existing file. write may take only part of the data, so the loop goes on from where
// it stopped. With size 0 the result just says whether the file could be opened.
bool WriteFile(const std::string& path, const void* data, size_t size) {
    Fd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    const auto* p = static_cast<const uint8_t*>(data);
    while (fd.Get() >= 0 && size > 0) {
        const ssize_t n = write(fd.Get(), p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return fd.Get() >= 0;
}

// Stores, checks and pictures one job; its log line.
std::string StoreJob(const PrinterOptions& options, int number, const std::string& peer,
                     const std::vector<uint8_t>& bytes, const std::string& receiveError) {
    char base[64];
    // Four digits are a minimum: 7 becomes job-0007 and 12345 becomes job-12345.
    std::snprintf(base, sizeof base, "job-%04d", number);
    const std::string stem = options.storeDir + "/" + base;
    std::string line = std::string(base) + " from " + peer + ": " + Grouped(bytes.size()) +
                       " bytes in " + stem + ".prn";
    // The raw job is written before it is reviewed, so it is on disk whatever the review finds.
    if (!WriteFile(stem + ".prn", bytes.data(), bytes.size())) {
        return line + ": cannot store it: " + std::strerror(errno);
    }
    // A copy, because the picture paths differ from job to job while options is shared by all of
    // them.
    ReviewOptions review = options.review;
    if (options.pictures) {
        review.pngDir = stem;
        review.sheetPath = stem + "-sheet.png";
        mkdir(stem.c_str(), 0755);
    }
    const JobReview seen = ReviewJob(bytes.data(), bytes.size(), stem + ".prn", review);
    const size_t pages = seen.job.pages.size();
    std::string check = std::to_string(pages) + (pages == 1 ? " page, " : " pages, ");
    check += seen.status == kWholeJob ? "the job decodes whole" : "MALFORMED: " + seen.error;
    // Tells a job that is malformed because the transfer broke off from one that was sent that
    // way.
    if (!receiveError.empty()) check += " (" + receiveError + ")";
    const std::string text = seen.summary + "Check: " + check + "\n";
    WriteFile(stem + ".txt", text.data(), text.size());
    line += ": " + check;
    if (!seen.pictureError.empty()) line += "; pictures: " + seen.pictureError;
    return line;
}

}  // namespace

int RunVirtualPrinter(const PrinterOptions& options, FILE* log) {
    // Declared first so that it is destroyed last: the signal pipe outlives the listener and each
    // client.
    StopSignals signals;
    std::string where;
    std::string error;
    if (!signals.Ok()) {
        std::fprintf(log, "zqjobview: cannot set up the signals: %s\n", std::strerror(errno));
        return 2;
    }
    // mkdir fails when the directory exists, so its result says little; the stat below decides
    // whether the path can be used.
    mkdir(options.storeDir.c_str(), 0755);
    struct stat dir {};
    if (stat(options.storeDir.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode)) {
        std::fprintf(log, "zqjobview: %s is not a directory\n", options.storeDir.c_str());
        return 2;
    }
    Fd listener(Listen(options.listen, &where, &error));
    if (listener.Get() < 0) {
        std::fprintf(log, "zqjobview: %s\n", error.c_str());
        return 2;
    }
    std::fprintf(log, "zqjobview: listening on %s, jobs go to %s\n", where.c_str(),
                 options.storeDir.c_str());
    std::fflush(log);
    // Scanned once at the start, so that a restarted printer goes on numbering after the jobs
    // already stored.
    int number = NextJobNumber(options.storeDir);
    for (;;) {
        pollfd fds[2] = {{listener.Get(), POLLIN, 0}, {g_signalPipe[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // The stop is looked at before the listener, so a connection that is waiting at that
        // moment is not accepted any more.
        if (fds[1].revents & POLLIN) break;
        sockaddr_storage peerAddress{};
        socklen_t length = sizeof peerAddress;
        Fd client(accept4(listener.Get(), reinterpret_cast<sockaddr*>(&peerAddress), &length,
                          SOCK_CLOEXEC));
        // A connection that cannot be accepted, for instance because the sender has already gone,
        // does not end the printer.
        if (client.Get() < 0) continue;
        const std::string peer = AddressText(peerAddress);
        std::vector<uint8_t> bytes;
        std::string receiveError;
        const Received received = Receive(client.Get(), &bytes, &receiveError);
        // Closes the connection before the review, so the sender does not wait while the job is
        // decoded and its pictures are written.
        client.Reset(-1);
        if (received == Received::Stopped) receiveError = "stopped while receiving";
        // Connections that send nothing, such as port probes, use up no job number.
        if (bytes.empty()) {
            if (received == Received::Stopped) break;
            std::fprintf(log, "connection from %s: no data, nothing stored\n", peer.c_str());
        } else {
            std::fprintf(log, "%s\n", StoreJob(options, number++, peer, bytes, receiveError).c_str());
        }
        std::fflush(log);
        // Tested after StoreJob, so a job cut off by the stop signal is still stored and logged
        // before the loop ends.
        if (received == Received::Stopped) break;
    }
    std::fprintf(log, "zqjobview: stopped\n");
    std::fflush(log);
    return 0;
}

}  // namespace jobview
