// zqcupsfilter: the CUPS filter of the driver.
//
//   zqcupsfilter job-id user title copies options [file]
//
// Reads the model from the PPD (environment PPD), builds the job's settings from the
// model's stored settings, the queue's defaults (the PPD's defaults) and the job's options
// (a value the model does not offer gives way to the queue's default with a WARNING line,
// unless the job asks for ipp-attribute-fidelity), and runs Ghostscript into pwgfilter; the
// printer job goes to standard output.
#include <cups/cups.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ppd_reader.h"
#include "ppd_writer.h"
#include "program_info.h"
#include "zqdriver.h"

namespace {

zqdriver::RenderPipeline* g_pipeline = nullptr;
volatile sig_atomic_t g_cancelled = 0;
bool g_documentOnStdin = false;

void OnSigterm(int)
{
    g_cancelled = 1;
    if (g_pipeline != nullptr) g_pipeline->Cancel();
}

// Reads standard input to its end and drops it. A job refused before its document was read
// leaves the filter before this one (pdftopdf, ...) writing into a closed pipe: it would
// die of it, and the print system would show its failure instead of our reason.
void DrainStdin()
{
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR && !g_cancelled) continue;
        return;
    }
}

int Fail(const std::string& message)
{
    std::fprintf(stderr, "ERROR: %s\n", message.c_str());
    if (g_documentOnStdin) DrainStdin();
    return 1;
}

// The document's format: CONTENT_TYPE, or the first bytes of the file.
zqdriver::DocumentFormat FormatOf(const char* path)
{
    const char* type = std::getenv("CONTENT_TYPE");
    if (type != nullptr && std::strstr(type, "postscript") != nullptr) {
        return zqdriver::DocumentFormat::PostScript;
    }
    if (type == nullptr && path != nullptr) {
        char magic[2] = {};
        FILE* fp = std::fopen(path, "rb");
        if (fp != nullptr) {
            const size_t n = std::fread(magic, 1, sizeof magic, fp);
            std::fclose(fp);
            if (n == 2 && magic[0] == '%' && magic[1] == '!') {
                return zqdriver::DocumentFormat::PostScript;
            }
        }
    }
    return zqdriver::DocumentFormat::Pdf;
}

const char kUsage[] =
    "Usage: zqcupsfilter job-id user title copies options [file]\n"
    "The CUPS filter of the Norvane printers: CUPS runs it for a queue with a Norvane PPD\n"
    "(the PPD named by the environment variable PPD). It renders the PDF or PostScript\n"
    "document (file, or standard input) and writes the printer job to standard output.\n"
    "See zqcupsfilter(7).\n";

}  // namespace

int main(int argc, char** argv)
{
    setbuf(stderr, nullptr);
    if (zqcups::ShowProgramInfo(argc, argv, "zqcupsfilter", kUsage)) return 0;
    if (argc < 6 || argc > 7) {
        std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argv[0]);
        return 1;
    }
    g_documentOnStdin = argc == 6;
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction term {};
    term.sa_handler = OnSigterm;
    sigemptyset(&term.sa_mask);
    sigaction(SIGTERM, &term, nullptr);

    const char* ppdPath = std::getenv("PPD");
    if (ppdPath == nullptr) return Fail("No PPD file: the PPD environment variable is not set");
    zqcups::QueuePpd queue;
    if (zqcups::ReadQueuePpd(ppdPath, &queue) != 0) {
        return Fail(std::string("Cannot read the PPD file ") + ppdPath);
    }
    if (queue.model.empty()) {
        return Fail(std::string("The PPD file does not name the printer model (*") +
                    zqcups::kModelAttribute + ")");
    }

    const zqdriver::ToolPaths tools = zqdriver::DefaultToolPaths();
    zqdriver::ModelInfo model;
    std::string error;
    if (zqdriver::LoadModel(tools.installRoot, queue.model, &model, &error) != 0) {
        return Fail("Cannot read the printer's files: " + error);
    }

    // Stored settings, then the queue's defaults, then the job's options.
    cups_option_t* options = nullptr;
    const int count = cupsParseOptions(argv[5], 0, &options);
    zqdriver::OptionList list;
    for (int i = 0; i < count; ++i) list.emplace_back(options[i].name, options[i].value);
    cupsFreeOptions(count, options);
    list.emplace_back("copies", argv[4]);
    zqdriver::JobSettings settings;
    zqdriver::StartFromModel(model, &settings);
    if (zqdriver::ApplyDefaults(model, queue.defaults, &settings, &error) != 0) return Fail(error);
    if (zqdriver::ApplyJobOptions(model, list, zqdriver::Fidelity::UseDefault, &settings,
                                  &error) != 0) {
        return Fail("The job's option " + error);
    }
    const zqdriver::SettingsTable& job = settings.table;

    std::string summary;
    for (const zqdriver::ExposedOption& option : zqdriver::ExposedOptions()) {
        summary += std::string(" ") + job.Item(option.row).pszName + "=" + job.Selected(option.row);
    }
    std::fprintf(stderr, "DEBUG: %s job settings:%s Copies=%d\n", queue.model.c_str(),
                 summary.c_str(), job.Item(zqdriver::kCopies).nValue);

    zqdriver::RenderRequest request;
    int inputFd = 0;
    if (argc == 7) {
        inputFd = ::open(argv[6], O_RDONLY | O_CLOEXEC);
        if (inputFd < 0) return Fail(std::string("Cannot open the document ") + argv[6]);
        request.documentPath = argv[6];
    }
    request.inputFd = inputFd;
    request.format = FormatOf(argc == 7 ? argv[6] : nullptr);
    request.owner = argv[2];
    request.title = argv[3];
    request.outputFd = 1;

    const int copies = job.Item(zqdriver::kCopies).nValue;
    zqdriver::PipelineEvents events;
    int pages = 0;
    events.onPage = [copies, &pages](int page) {
        pages = page;
        std::fprintf(stderr, "PAGE: %d %d\n", page, copies);
    };
    // CUPS keeps a job's first ERROR line as its state message: pwgfilter's own ERROR lines
    // go to the log only, and the filter's one ERROR line at the end gives the reason.
    std::string filterError;
    events.onLog = [&filterError](const std::string& line) {
        if (line.rfind("ERROR: ", 0) == 0) filterError = line.substr(7);
        const bool prefixed = line.rfind("INFO: ", 0) == 0 || line.rfind("WARNING: ", 0) == 0 ||
                              line.rfind("DEBUG: ", 0) == 0;
        std::fprintf(stderr, "%s%s\n", prefixed ? "" : "DEBUG: ", line.c_str());
    };

    zqdriver::RenderPipeline pipeline;
    g_pipeline = &pipeline;
    if (g_cancelled) {  // cancelled before anything was started
        g_pipeline = nullptr;
        return 0;
    }
    const int status = pipeline.Run(tools, model, job, request, events, &error);
    g_pipeline = nullptr;
    if (inputFd > 0) ::close(inputFd);
    if (status != 0 && pages == 0 && !settings.pages.All()) {
        // A range that selects no page leaves nothing to print, which is no fault of the
        // queue: a failing filter would leave the job stopped for good, so the job ends
        // (completed, with nothing printed) and its state message gives the reason.
        std::fprintf(stderr, "ERROR: page-ranges %s selects no page of the document; nothing "
                             "is printed\n", settings.pages.Text().c_str());
        if (g_documentOnStdin) DrainStdin();
        return 0;
    }
    if (status != 0 && error.rfind("pwgfilter failed", 0) == 0 && !filterError.empty()) {
        return Fail(error + ": " + filterError);
    }
    if (status != 0) return Fail(error);
    // A value the model does not offer was replaced by the queue's default: said last, so
    // that it stays the job's state message.
    for (const std::string& warning : settings.warnings) {
        std::fprintf(stderr, "WARNING: %s\n", warning.c_str());
    }
    // Pages the renderer could draw only in part printed so; said last of all.
    if (pipeline.Damage().Damaged()) {
        std::fprintf(stderr, "WARNING: %s\n", pipeline.Damage().Text().c_str());
    }
    return 0;
}
