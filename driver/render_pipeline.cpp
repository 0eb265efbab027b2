// One job: Ghostscript renders PPM pages (PGM for a gray job) into pwgfilter through the page
// relay; pwgfilter's printer job is the output (through WriteCollatedCopies for collated copies).
#include "render_pipeline.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "file_util.h"
#include "job_settings_file.h"
#include "page_relay.h"
#include "print_plan.h"
#include "pwgfilter_process.h"

namespace zqdriver {

namespace {

// A page is some 26 MB: large pipes move it in fewer, larger pieces.
constexpr int kPipeSize = 1 << 20;

struct Pipe {
    OwnedFd read;
    OwnedFd write;
    int Open()
    {
        int fds[2];
        if (MakePipe(fds) != 0) return -1;
        read.fd = fds[0];
        write.fd = fds[1];
        return 0;
    }
};

// A document read from a stream, kept in a temporary file that goes with the object
// (Ghostscript needs to seek in a PDF).
struct SpooledDocument {
    std::string path;
    ~SpooledDocument()
    {
        if (!path.empty()) ::unlink(path.c_str());
    }
    int Copy(int fd, const std::string& dir, std::string* error)
    {
        OwnedFd out(CreateTempFile(dir, "zqdoc-", &path, error));
        if (out.fd < 0) return -1;
        std::vector<char> buffer(1 << 16);
        for (;;) {
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                *error = std::string("cannot read the document: ") + std::strerror(errno);
                return -1;
            }
            if (n == 0) return 0;
            if (!WriteAll(out.fd, buffer.data(), static_cast<size_t>(n))) {
                *error = "cannot write the temporary copy of the document in " + dir;
                return -1;
            }
        }
    }
};

// Splits what a child writes on a pipe into lines.
struct LineReader {
    OwnedFd fd;
    std::string pending;
    // Reads what is there; calls onLine for every complete line. False at the end.
    template <typename F>
    bool Pump(F onLine)
    {
        char buf[4096];
        const ssize_t n = ::read(fd.fd, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
        if (n <= 0) {
            if (!pending.empty()) onLine(pending);
            pending.clear();
            fd.Close();
            return false;
        }
        pending.append(buf, static_cast<size_t>(n));
        for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
            onLine(pending.substr(0, nl));
            pending.erase(0, nl + 1);
        }
        return true;
    }
};

// What the renderer writes for every page it puts out.
constexpr char kPageMarker[] = "%%[zqdriver page]";

// Ghostscript writes its output through a C stream buffered by the size of a pipe's block,
// 4 KiB: some 6,400 writes a page. With coreutils' stream-buffer library preloaded and told
// to buffer standard output by 1 MiB (what `stdbuf -o1048576` sets up before it starts a
// program) it writes 1 MiB at a time, which saves a fifth of the job's processor time.
// Ghostscript itself is started directly; the library is used only where it is installed.
constexpr char kStdbufLibrary[] = "/usr/libexec/coreutils/libstdbuf.so";
constexpr char kStdbufOutput[] = "_STDBUF_O=1048576";

// The renderer's environment: the job's TMPDIR, and the larger output buffer when possible.
std::vector<std::string> RendererEnvironment(const std::string& tmpDir)
{
    std::vector<std::string> set = {"TMPDIR=" + tmpDir};
    if (::access(kStdbufLibrary, R_OK) == 0) {
        const char* preload = ::getenv("LD_PRELOAD");
        std::string value = kStdbufLibrary;
        if (preload != nullptr && *preload != '\0') value = std::string(preload) + ":" + value;
        set.push_back("LD_PRELOAD=" + value);
        set.push_back(kStdbufOutput);
    }
    return set;
}

}  // namespace

std::vector<std::string> RenderPipeline::GhostscriptArguments(const ToolPaths& tools,
                                                              const PaperSize& paper,
                                                              DocumentFormat format,
                                                              bool gray)
{
    return {tools.ghostscript, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNOINTERPOLATE",
            // Messages to standard error; standard output is the raster.
            "-sstdout=%stderr", gray ? "-sDEVICE=pgmraw" : "-sDEVICE=ppmraw", "-r300",
            "-g" + std::to_string(paper.pixelWidth) + "x" + std::to_string(paper.pixelHeight),
            "-dFIXEDMEDIA", format == DocumentFormat::Pdf ? "-dPDFFitPage" : "-dFitPage",
            "-sOutputFile=-",
            // A line on standard error for every page put out, for PDF and PostScript alike.
            "-c", std::string("<</EndPage{exch pop 2 ne dup{(") + kPageMarker +
                      "\\n)print flush}if}bind>>setpagedevice"};
}

void RenderPipeline::Cancel()
{
    cancelled_ = 1;
    // pwgfilter first: during a page it closes the job itself; between pages it ignores
    // the signal and ends the job normally when the renderer's output ends.
    filter_.Signal(SIGTERM);
    renderers_.Signal(SIGKILL);
}

int RenderPipeline::Run(const ToolPaths& tools, const ModelInfo& model, const SettingsTable& job,
                        const RenderRequest& request, const PipelineEvents& events,
                        std::string* error)
{
    const std::string pageSize = job.Selected(kPageSize);
    const PaperSize* paper = model.FindPaper(pageSize);
    if (paper == nullptr) {
        *error = "the paper \"" + pageSize + "\" has no raster size in " + model.paperInfoPath;
        return 1;
    }
    damage_ = DamageWatch();
    const std::string tmpDir = TempDirectory(request.tmpDir);
    const CopyPlan copyPlan = PlanCopies(job);
    JobSettingsFile settings;
    if (settings.Write(FilterSettings(job, copyPlan), model.name, tmpDir, error) != 0) return 1;

    std::string document = request.documentPath;
    SpooledDocument spooled;
    int documentFd = -1;
    if (document.empty()) {
        // Ghostscript seeks in a PDF: a PDF from a stream is copied first. PostScript streams.
        if (request.format == DocumentFormat::Pdf) {
            if (spooled.Copy(request.inputFd, tmpDir, error) != 0) return 1;
            document = spooled.path;
        } else {
            documentFd = request.inputFd;
        }
    }

    const bool collated = copyPlan.RepeatsOutput();  // copies made from the finished job
    Pipe rendered;  // Ghostscript -> relay
    Pipe ppm;       // relay -> pwgfilter
    Pipe gsErrors;
    Pipe filterErrors;
    Pipe jobOut;
    if (rendered.Open() != 0 || ppm.Open() != 0 || gsErrors.Open() != 0 || filterErrors.Open() != 0 ||
        (collated && jobOut.Open() != 0)) {
        *error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return 1;
    }

    ::fcntl(rendered.write.fd, F_SETPIPE_SZ, kPipeSize);  // best effort
    ::fcntl(ppm.write.fd, F_SETPIPE_SZ, kPipeSize);

    PwgfilterJob filterJob;
    filterJob.paperInfoPath = model.paperInfoPath;
    filterJob.settingsPath = settings.Path();
    filterJob.owner = request.owner;
    filterJob.title = request.title;
    filterJob.tmpDir = tmpDir;
    filterJob.inputFd = ppm.read.fd;
    filterJob.outputFd = collated ? jobOut.write.fd : request.outputFd;
    filterJob.errorFd = filterErrors.write.fd;
    if (StartPwgfilter(tools, filterJob, &filter_, error) != 0) return 1;
    ppm.read.Close();
    filterErrors.write.Close();
    jobOut.write.Close();

    // A gray job is rendered gray: a third of the raster, and white paper stays white.
    const bool gray = job.PrintsGray();
    std::vector<std::string> gsArgs = GhostscriptArguments(tools, *paper, request.format, gray);
    if (!request.placement.empty()) {  // the pages placed by the request, not fitted
        std::erase_if(gsArgs, [](const std::string& a) {
            return a == "-dPDFFitPage" || a == "-dFitPage";
        });
        gsArgs.push_back("-c");
        gsArgs.push_back(request.placement);
    }
    gsArgs.push_back("-f");
    gsArgs.push_back(document.empty() ? "-" : document);
    OwnedFd devNull;
    if (documentFd < 0) devNull.fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // A PDF's pages are drawn apart; PostScript is read in order by one renderer, and so is
    // a placement, which counts the pages it is given.
    const int renderers = RendererCount(
        request.format == DocumentFormat::Pdf && request.placement.empty(), request.renderers);
    if (renderers_.Start(renderers, gsArgs, EnvironmentWith(RendererEnvironment(tmpDir)),
                         rendered.write.fd, documentFd >= 0 ? documentFd : devNull.fd,
                         gsErrors.write.fd, error) != 0) {
        Cancel();
        return 1;
    }
    rendered.write.Close();
    gsErrors.write.Close();
    if (cancelled_) Cancel();  // a cancel that came while the children were starting
    std::atomic<int64_t> waitingSince{RelayClockNow()};
    std::thread relay(RelayPages, rendered.read.Release(), ppm.write.Release(), &cancelled_,
                      &waitingSince);

    long collatedPages = 0;
    std::string copyError;
    std::thread copier;
    if (collated) {
        copier = std::thread([&] {
            collatedPages = WriteCollatedCopies(
                jobOut.read.fd, request.outputFd, copyPlan.copies, copyPlan.sidesPerSheet, tmpDir,
                &copyError, &cancelled_, copyPlan.method == CopyMethod::BySheet);
        });
    }

    LineReader gsLines;
    gsLines.fd.fd = gsErrors.read.fd;
    gsErrors.read.fd = -1;
    LineReader filterLines;
    filterLines.fd.fd = filterErrors.read.fd;
    filterErrors.read.fd = -1;
    auto log = [&](const std::string& line) {
        if (events.onLog) events.onLog(line);
    };
    int pagesRendered = 0;
    std::string lastGsMessage;
    auto gsLine = [&](const std::string& line) {
        if (line == kPageMarker) {
            ++pagesRendered;
            if (events.onPage) events.onPage(pagesRendered);
        } else if (line.find_first_not_of(" \t") != std::string::npos) {
            damage_.Note(line, pagesRendered + 1);
            lastGsMessage = line.substr(line.find_first_not_of(" \t"));
            log("gs: " + line);
        }
    };
    const int64_t stallLimit = static_cast<int64_t>(request.stallSeconds) * 1000000000;
    bool stalled = false;
    while (gsLines.fd.fd >= 0 || filterLines.fd.fd >= 0) {
        pollfd fds[2] = {{gsLines.fd.fd, POLLIN, 0}, {filterLines.fd.fd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, stallLimit > 0 ? 1000 : -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (stallLimit > 0 && !stalled && !cancelled_ &&
            RelayClockNow() - waitingSince.load() > stallLimit) {
            stalled = true;
            log("The renderer put out nothing for " + std::to_string(request.stallSeconds) +
                " seconds; it is stopped.");
            renderers_.Signal(SIGKILL);
        }
        if (fds[0].revents != 0) gsLines.Pump(gsLine);
        if (fds[1].revents != 0) filterLines.Pump(log);
    }
    relay.join();
    const int gsStatus = renderers_.Wait();
    const int filterStatus = filter_.Wait();
    if (copier.joinable()) copier.join();

    if (stalled) {
        *error = "Ghostscript rendered nothing for " + std::to_string(request.stallSeconds) +
                 " seconds " +
                 (pagesRendered == 0 ? std::string("before the first page")
                                     : "after page " + std::to_string(pagesRendered)) +
                 " and was stopped (a page that never ends)";
        return 1;
    }
    // The renderer's own failure is the cause; one that a closed pipe ended (pwgfilter
    // stopped first) is not. pwgfilter fails on a document without pages.
    const bool renderFailed = gsStatus != 0 && gsStatus != 128 + SIGPIPE;
    if (!cancelled_ && (renderFailed || (filterStatus != 0 && pagesRendered == 0))) {
        *error = renderFailed ? "Ghostscript cannot render the document (status " +
                                    std::to_string(gsStatus) + ")"
                              : "Ghostscript found no page in the document";
        if (!lastGsMessage.empty()) *error += ": " + lastGsMessage;
        return 1;
    }
    // A cancelled job ends as pwgfilter's SIGTERM handling left it (before its first page
    // the signal simply ends it, with nothing written).
    if (cancelled_) return 0;
    if (filterStatus != 0) {
        *error = "pwgfilter failed (status " + std::to_string(filterStatus) + ")";
        return 1;
    }
    if (collated && collatedPages < 0) {
        *error = copyError;
        return 1;
    }
    return 0;
}

}  // namespace zqdriver
