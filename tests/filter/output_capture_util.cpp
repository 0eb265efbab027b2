/*
 * Each object points the output at its own descriptor while it lives: one at a readable file, the
 * other at a device that refuses writes. Destructors flush first, switch to standard output, then
 * close, so the output never refers to a closed descriptor.
 */
#include "output_capture_util.h"

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "file_text.h"
#include "filter.h"

OutputCapture::OutputCapture() : fd(open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)) {
    if (fd < 0) std::perror("OutputCapture: open");
    SetOutputFd(fd);
}

OutputCapture::~OutputCapture() {
    FlushOutput();
    SetOutputFd(STDOUT_FILENO);
    if (fd >= 0) close(fd);
}

std::vector<unsigned char> OutputCapture::Bytes() {
    const std::string text = Text();
    return std::vector<unsigned char>(text.begin(), text.end());
}

std::string OutputCapture::Text() {
    FlushOutput();
    return ReadFileText(path);
}

void OutputCapture::Clear() {
    FlushOutput();
    // Truncating does not move the file offset; without the seek, the next write would leave a gap
    // of zero bytes at the start.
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
