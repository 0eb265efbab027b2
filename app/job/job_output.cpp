// DeviceOutput: the pipe-to-device pump of one job.
#include "job/job_output.h"

#include "web/job_pictures.h"
#include "zqdriver.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Carries a job's output from a pipe to the printer on a thread of its own, and turns text from a
// second pipe into job log entries. Start makes both pipes and the thread; Pump then reads until
// both pipes have ended. Finish closes the write ends so that this can happen, joins the thread,
// and only then closes the read ends and a device opened here. A device failure is kept in a flag
// that Finish reports.
void CloseFd(int* fd)
{
    if (*fd >= 0)
        close(*fd);
    *fd = -1;
}

// How often a running job looks whether it was cancelled (milliseconds).
constexpr int kCancelPollMs = 200;

}  // namespace

void ReportJobError(pappl_job_t* job, const std::string& message)
{
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
    papplJobSetMessage(job, "%s", message.c_str());
    papplJobSetReasons(job, PAPPL_JREASON_ERRORS_DETECTED, PAPPL_JREASON_NONE);
}

bool WriteAll(int fd, const void* data, size_t size)
{
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 counts as failure too, since retrying it could loop for ever. A short
        // write is no failure: the loop goes on with the rest.
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

DeviceOutput::~DeviceOutput()
{
    Finish();
}

int DeviceOutput::Start(pappl_job_t* job, pappl_device_t* device,
                        std::function<void()> onCancel, std::string* error)
{
    job_ = job;
    device_ = device;
    onCancel_ = std::move(onCancel);
    pappl_printer_t* printer = papplJobGetPrinter(job);
    const char* uri = papplPrinterGetDeviceURI(printer);
    // For a file: URI the job writes through a device opened here, not the one passed in.
    if (uri && strncmp(uri, "file:", 5) == 0) {
        ownDevice_ = papplDeviceOpen(uri, papplJobGetName(job), papplLogDevice,
                                     papplPrinterGetSystem(printer));
        if (!ownDevice_) {
            *error = std::string("cannot open the device ") + uri;
            return -1;
        }
        // Only ownDevice_ is closed by Finish; a device passed in by the caller is left open.
        device_ = ownDevice_;
    }
    int jobPipe[2], messagePipe[2];
    if (zqdriver::MakePipe(jobPipe) != 0) {
        *error = std::string("cannot make a pipe: ") + strerror(errno);
        return -1;
    }
    if (zqdriver::MakePipe(messagePipe) != 0) {
        *error = std::string("cannot make a pipe: ") + strerror(errno);
        // The first pipe is not yet stored in the members, so Finish would not close it.
        close(jobPipe[0]);
        close(jobPipe[1]);
        return -1;
    }
    jobRead_ = jobPipe[0];
    jobWrite_ = jobPipe[1];
    messageRead_ = messagePipe[0];
    messageWrite_ = messagePipe[1];
    // Started last, because Pump reads the device, the callback and the descriptors set above.
    thread_ = std::thread([this] { Pump(); });
    return 0;
}

// Pump sees the end of the job data only when every copy of this descriptor is closed, including
// one inherited by a child process. Calling it again does nothing.
void DeviceOutput::CloseJobFd()
{
    CloseFd(&jobWrite_);
}

void DeviceOutput::CloseMessageFd()
{
    CloseFd(&messageWrite_);
}

bool DeviceOutput::Finish()
{
    // The write ends are closed before the join; otherwise Pump would wait for an end that never
    // comes, and the join with it.
    CloseJobFd();
    CloseMessageFd();
    // Not joinable after an earlier Finish or a Start that failed, so the destructor can call
    // Finish again.
    if (thread_.joinable())
        thread_.join();
    CloseFd(&jobRead_);
    CloseFd(&messageRead_);
    if (ownDevice_) {
        papplDeviceClose(ownDevice_);
        ownDevice_ = nullptr;
    }
    return !deviceFailed_.load();
}

void DeviceOutput::LogLines(std::string* pending, bool flush)
{
    size_t start = 0;
    // Logs the complete lines and keeps the rest: from "ab\ncd", "ab" is logged and "cd" waits for
    // its newline.
    for (size_t nl; (nl = pending->find('\n', start)) != std::string::npos; start = nl + 1) {
        const std::string line = pending->substr(start, nl - start);
        if (!line.empty())
            papplLogJob(job_,
                        line.rfind("ERROR", 0) == 0 ? PAPPL_LOGLEVEL_ERROR : PAPPL_LOGLEVEL_INFO,
                        "%s", line.c_str());
    }
    pending->erase(0, start);
    // A program that writes without newlines is logged in pieces: the text kept waiting for
    // the end of its line stays bounded.
    constexpr size_t kLongestLine = 4096;
    // With 10000 bytes waiting, two pieces of 4096 are logged and 1808 stay, unless flush asks for
    // those as well.
    while (pending->size() >= kLongestLine || (flush && !pending->empty())) {
        const size_t piece = std::min(pending->size(), kLongestLine);
        papplLogJob(job_, PAPPL_LOGLEVEL_INFO, "%s", pending->substr(0, piece).c_str());
        pending->erase(0, piece);
    }
}

void DeviceOutput::Pump()
{
    std::vector<unsigned char> buffer(256 * 1024);
    std::string messages;
    JobPictureTap pictures(job_);  // drawn once the output has ended
    bool cancelled = false;
    bool jobOpen = true, messagesOpen = true;
    while (jobOpen || messagesOpen) {
        // poll ignores a negative descriptor, so a pipe that has ended no longer wakes the loop
        // while the other is still open.
        pollfd fds[2] = {{jobOpen ? jobRead_ : -1, POLLIN, 0},
                         {messagesOpen ? messageRead_ : -1, POLLIN, 0}};
        // The timeout lets a cancellation be noticed even when neither pipe has anything to read.
        const int ready = poll(fds, 2, kCancelPollMs);
        // onCancel_ runs once, on this thread. The loop then keeps reading, so that writers are
        // not left blocked on a full pipe.
        if (!cancelled && papplJobIsCanceled(job_)) {
            cancelled = true;
            if (onCancel_)
                onCancel_();
        }
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        // Any event counts, not just POLLIN: a hang-up leads to a read that returns 0, which marks
        // the pipe as ended.
        if (fds[0].revents) {
            const ssize_t n = read(jobRead_, buffer.data(), buffer.size());
            if (n > 0) {
                // After a device failure the rest is read and dropped, so the writers end.
                if (!deviceFailed_ &&
                    papplDeviceWrite(device_, buffer.data(), static_cast<size_t>(n)) < 0) {
                    deviceFailed_ = true;
                    papplLogJob(job_, PAPPL_LOGLEVEL_ERROR, "Unable to write to the printer.");
                }
                // The pictures and the byte count follow what was read from the pipe, even when
                // the device did not take it.
                pictures.Add(buffer.data(), static_cast<size_t>(n));
                bytes_ += n;
            } else if (n == 0 || errno != EINTR) {
                jobOpen = false;
            }
        }
        if (fds[1].revents) {
            char text[4096];
            const ssize_t n = read(messageRead_, text, sizeof(text));
            if (n > 0) {
                messages.append(text, static_cast<size_t>(n));
                LogLines(&messages, false);
            } else if (n == 0 || errno != EINTR) {
                messagesOpen = false;
            }
        }
    }
    // Logs a last line that ended without a newline.
    LogLines(&messages, true);
    if (!deviceFailed_)
        papplDeviceFlush(device_);
}
