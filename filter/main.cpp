// Entry of pwgfilter: pwgfilter -pi <paper-info-file> -rc <settings-file> [input-file]
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "filter.h"
#include "zqfiletool.h"

int ParseCommandLine(int argc, char** argv, JobParams& job, InputStream& input) {
    job.input = &input;
    job.paperInfoPath = nullptr;
    job.rcPath = nullptr;
    OpenInputStream(input, STDIN_FILENO, false);  // main checks that the stream is ready
    if (argc < 2) return ReportError(ERR_INVALID_OPTION, nullptr);

    bool fileOpened = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "-pi") == 0) {
            job.paperInfoPath = i + 1 < argc ? argv[++i] : nullptr;
        } else if (std::strcmp(arg, "-rc") == 0) {
            job.rcPath = i + 1 < argc ? argv[++i] : nullptr;
        } else {
            if (fileOpened) return ReportError(ERR_INVALID_OPTION, arg);
            const int fd = open(arg, O_RDONLY | O_CLOEXEC);
            if (fd < 0) return ReportError(ERR_OPEN_FILE, arg);
            OpenInputStream(input, fd, true);
            fileOpened = true;
        }
    }
    if (job.rcPath != nullptr && job.paperInfoPath != nullptr) return 0;
    return ReportError(ERR_INVALID_OPTION, nullptr);
}

int main(int argc, char** argv) {
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    // Until the first page starts, SIGTERM ends the process at once.
    std::signal(SIGTERM, SIG_DFL);
    // A reader that goes away makes the writes fail; the job then ends with status 1.
    std::signal(SIGPIPE, SIG_IGN);

    JobParams job{};
    InputStream input;
    int status = ParseCommandLine(argc, argv, job, input);
    if (status != 0) return status;
    if (!input.buffer) {
        // Without its buffer the stream reads nothing: not a job without pages.
        std::fputs("ERROR: Insufficient memory!\n", stderr);
        return 1;
    }
    status = LoadJobParams(job);
    if (status != 0) return status;
    return RunJob(job);
}
