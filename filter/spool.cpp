// Uncollated copies: the pass count and the spool file that feeds the later passes of a page.
//
// The first pass of a page keeps the page's raster in a spool file of its own, created
// exclusively and readable by its owner only; every later pass reads it back. The file is
// removed after the page's last pass, when a pass fails, and when the job is cancelled.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

#include "filter.h"

namespace {

constexpr int kMaxCreateAttempts = 1000;
// Longest single read() or write() call; keeps every count well inside ssize_t.
constexpr int64_t kMaxIoCall = 1 << 30;

void Report(const char* message) { std::fputs(message, stderr); }

}  // namespace

SpoolState g_Spool;

SpoolState::~SpoolState() {
    if (spoolFd >= 0) {
        close(spoolFd);
        unlink(spoolPath);
        spoolFd = -1;
    }
}

int CreateSpoolFile(char* nameBuffer, int bufferSize) {
    if (nameBuffer == nullptr || bufferSize < 2) return -1;
    const char* dir = std::getenv("TMPDIR");
    if (dir == nullptr) dir = "/tmp";
    for (int attempt = 0; attempt < kMaxCreateAttempts; ++attempt) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        const unsigned long seconds = static_cast<unsigned long>(now.tv_sec);
        const unsigned long micros = static_cast<unsigned long>(now.tv_nsec / 1000);
        // At most bufferSize - 1 bytes, the terminating zero included.
        const int length = std::snprintf(nameBuffer, static_cast<size_t>(bufferSize - 1),
                                         "%s/%08lx%05lx", dir, seconds, micros);
        if (length < 0 || length >= bufferSize - 1) {
            // A cut name would put the file somewhere else than in the spool directory.
            nameBuffer[0] = '\0';
            return -1;
        }
        const int fd = open(nameBuffer, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        if (errno != EEXIST) return -1;
    }
    return -1;
}

int DecidePassCount(const JobParams& job) {
    g_Spool.passCount = (job.collate == 1 || job.copies <= 1) ? 1 : job.copies;
    return g_Spool.passCount;
}

bool SpoolInUse(const JobParams& job) { return job.collate == 0 && g_Spool.passCount > 1; }

bool SpoolPassAvailable(const JobParams& job, int passIndex) {
    if (passIndex == 0) return true;
    return SpoolInUse(job) && g_Spool.spoolFd >= 0;
}

void PrepareSpoolPass(const JobParams& job, int passIndex) {
    g_Spool.passIndex = passIndex;
    if (!SpoolInUse(job)) return;
    if (passIndex == 0) {
        RemoveSpoolFile();  // also forgets the band of the previous page
        g_Spool.spoolFd = CreateSpoolFile(g_Spool.spoolPath, kSpoolPathSize);
        if (g_Spool.spoolFd < 0) Report("ERROR: Unable to create a temporay file\n");
    } else if (g_Spool.spoolFd >= 0) {
        if (lseek(g_Spool.spoolFd, 0, SEEK_SET) != 0) {
            Report("ERROR: Reading raster data from temporary file failed!\n");
            RemoveSpoolFile();  // no later pass uses it
        }
    }
}

int WriteSpoolBand(const unsigned char* band, int64_t size) {
    if (g_Spool.spoolFd < 0) return 0;
    int64_t done = 0;
    while (done < size) {
        const int64_t want = size - done < kMaxIoCall ? size - done : kMaxIoCall;
        const ssize_t n = write(g_Spool.spoolFd, band + done, static_cast<size_t>(want));
        if (n <= 0) break;  // an error, or no progress at all
        done += n;
    }
    if (done == size) return 0;
    Report("ERROR: Writing raster data to temporary file failed,just ONE copy will be "
           "printed!\n");
    RemoveSpoolFile();  // no later pass uses it
    return -1;
}

int ReadSpoolBand(unsigned char* band, int64_t size) {
    if (g_Spool.spoolFd < 0) return 1;
    int64_t done = 0;
    while (done < size) {
        const int64_t want = size - done < kMaxIoCall ? size - done : kMaxIoCall;
        const ssize_t n = read(g_Spool.spoolFd, band + done, static_cast<size_t>(want));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN) && !g_sigtermPending) continue;
        if (n < 0 && errno == EINTR) return 1;  // cancelled: the job loop ends the job
        Report("ERROR: Reading raster data from temporary file failed!\n");
        RemoveSpoolFile();  // no later pass uses it
        return 1;
    }
    return 0;
}

void RemoveSpoolFile() {
    g_Spool.bandHoldsPage = false;
    if (g_Spool.spoolFd < 0) return;
    close(g_Spool.spoolFd);
    unlink(g_Spool.spoolPath);
    g_Spool.spoolFd = -1;
}
