#include "output_capture_util.h"

#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

#include "filter.h"

namespace {

int MakeAnonymousFile() {
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir != nullptr && dir[0] != '\0' ? dir : "/tmp") +
                       "/pwgfilter_capture_XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd >= 0) unlink(path.c_str());
    return fd;
}

}  // namespace

OutputCapture::OutputCapture() : fd(MakeAnonymousFile()) {
    if (fd < 0) std::perror("OutputCapture: mkstemp");
    SetOutputFd(fd);
}

OutputCapture::~OutputCapture() {
    FlushOutput();
    SetOutputFd(STDOUT_FILENO);
    if (fd >= 0) close(fd);
}

std::vector<unsigned char> OutputCapture::Bytes() {
    FlushOutput();
    std::vector<unsigned char> bytes;
    if (fd < 0) return bytes;
    const off_t end = lseek(fd, 0, SEEK_END);
    if (end <= 0) return bytes;
    bytes.resize(static_cast<size_t>(end));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

std::string OutputCapture::Text() {
    const std::vector<unsigned char> bytes = Bytes();
    return std::string(bytes.begin(), bytes.end());
}

void OutputCapture::Clear() {
    FlushOutput();
    if (fd >= 0 && ftruncate(fd, 0) == 0) lseek(fd, 0, SEEK_SET);
}

FailingOutput::FailingOutput() : fd(open("/dev/full", O_WRONLY | O_CLOEXEC)) {
    if (fd < 0) std::perror("FailingOutput: /dev/full");
    SetOutputFd(fd);
}

FailingOutput::~FailingOutput() {
    FlushOutput();
    SetOutputFd(STDOUT_FILENO);
    if (fd >= 0) close(fd);
}
