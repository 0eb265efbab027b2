/*
 * Builds the PJL text around a test job, decodes PNG files for comparison and runs the viewer
 * binary, either once per call or as a listening process. A VirtualPrinter starts that process in
 * its constructor and learns its port from the log, which is the process's standard output sent to
 * a file. Send talks to that port, while WaitForLog and Log reread the file and so still work
 * after Stop. Stop or the destructor ends the process, and m_pid tells whether there is one left
 * to end.
 */
#include "jobview_util.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <png.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>

#include "file_text.h"

namespace jobviewtest {

const std::string kUel = "\x1b%-12345X";

// The text ends at "RaS2" without a newline, so the first page header can be appended directly and
// starts at byte PjlHeader().size().
std::string PjlHeader(bool gray) {
    return kUel + "@PJL \n@PJL SET PAPER=A4\n@PJL SET BORDERLESS=OFF\n"
                  "@PJL SET JTTOPMARGIN=300\n@PJL SET JTBOTMARGIN=300\n"
                  "@PJL SET JTLEFTMARGIN=300\n@PJL SET JTRIGHTMARGIN=300\n" +
           std::string(gray ? "@PJL SET RENDERMODE=GRAYSCALE\n" : "@PJL SET RENDERMODE=COLOR\n") +
           "@PJL SET PRINTQUALITY=NORMAL\n@PJL SET DUPLEX=OFF\n@PJL SET MEDIATYPE=REGULAR\n"
           "@PJL SET SOURCETRAY=AUTO\n@PJL SET FIDELITY=TRUE\n@PJL ENTER LANGUAGE=PWGRASTER\n"
           "RaS2";
}

std::string EndOfJob(const std::string& title) {
    if (title.empty()) return kUel + kUel;
    return kUel + "@PJL EOJ NAME=\"" + title + "\"\r\n" + kUel;
}

bool ReadPng(const std::string& path, Png* png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << path << ": " << image.message;
        return false;
    }
    png->width = image.width;
    png->height = image.height;
    png->channels = (image.format & PNG_FORMAT_FLAG_COLOR) ? 3 : 1;
    // Asking for plain RGB or GRAY makes libpng convert to 8 bits per channel without alpha.
    // PNG_IMAGE_SIZE depends on the format, so the format has to be set before the buffer is
    // sized.
    image.format = png->channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    png->pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, png->pixels.data(), 0, nullptr)) {
        ADD_FAILURE() << path << ": " << image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

ProgramResult RunJobview(const std::vector<std::string>& args, const std::string& input) {
    std::vector<std::string> argv = {ZQJOBVIEW_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessSetup setup;
    setup.input = input;
    return RunProgram(ZQJOBVIEW_BIN, argv, setup);
}

// Port 0 lets the system pick a free port, so tests can run side by side; the number chosen is
// known only from the log line.
VirtualPrinter::VirtualPrinter(const std::string& storeDir,
                               const std::vector<std::string>& extraArgs)
    : m_log(storeDir + ".log") {
    std::vector<std::string> argv = {ZQJOBVIEW_BIN, "--listen", "127.0.0.1:0", "--store",
                                     storeDir};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    ProcessSetup setup;
    setup.stdoutFile = m_log;
    setup.stderrFile = m_log + ".err";
    m_pid = StartProgram(ZQJOBVIEW_BIN, argv, setup);
    const std::string line = WaitForLog("zqjobview: listening on 127.0.0.1:", 10);
    // A constructor cannot return the failure, so m_port stays 0 and callers check Port() before
    // going on.
    if (line.empty()) {
        ADD_FAILURE() << "the virtual printer does not listen: " << Log()
                      << ReadFileText(m_log + ".err");
        return;
    }
    m_port = std::atoi(line.c_str() + std::strlen("zqjobview: listening on 127.0.0.1:"));
}

VirtualPrinter::~VirtualPrinter() { Stop(); }

bool VirtualPrinter::Send(const std::string& bytes) const {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(m_port));
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    for (size_t done = 0; ok && done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    char byte;
    // The read returns 0 only when the printer closes without answering; a byte sent back or a
    // reset makes Send false.
    ok = ok && shutdown(fd, SHUT_WR) == 0 && read(fd, &byte, 1) == 0;
    close(fd);
    return ok;
}

// Each pass reads the log from its start, so a line written before the call is found too. The log
// is read at least once, even with 0 seconds.
std::string VirtualPrinter::WaitForLog(const std::string& prefix, double seconds) const {
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    do {
        std::istringstream log(Log());
        for (std::string line; std::getline(log, line);) {
            if (line.compare(0, prefix.size(), prefix) == 0) return line;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return "";
}

std::string VirtualPrinter::Log() const { return ReadFileText(m_log); }

// Waits up to 200 x 50 ms = 10 seconds before SIGKILL. The result is also -1 when nothing is
// running or a signal ended the process.
int VirtualPrinter::Stop() {
    if (m_pid <= 0) return -1;
    kill(m_pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // The process is reaped here and its id may be reused, so a second Stop, such as the
            // destructor's, must not signal it.
            m_pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
    return -1;
}

}  // namespace jobviewtest
