// zqjobview: explains a printer job in words and pictures and checks it; or, with --listen,
// acts as a virtual printer that stores and checks the jobs it receives.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "job_review.h"
#include "virtual_printer.h"

#ifndef ZQ_VERSION
// Fallback for a build that defines no ZQ_VERSION, so that --version still has a string to print.
#define ZQ_VERSION "unknown"
#endif

namespace {

// Goes to standard output for --help and to standard error after a complaint. The defaults and
// exit statuses it names are set in ParseOptions and Review, so a change there has to be repeated
// here.
constexpr char kUsage[] =
    "Usage: zqjobview [options] [JOB]\n"
    "       zqjobview --listen [HOST:]PORT --store DIR [options]\n"
    "Explains a printer job (PJL around PWG Raster, as pwgfilter writes it) in words and\n"
    "checks it; JOB is a file, standard input when it is missing or \"-\".\n"
    "\n"
    "  --png DIR          write one PNG per page into DIR (page-001.png, ...)\n"
    "  --sheet FILE       write a contact sheet of all pages as a PNG file\n"
    "  --as-sent          show turned pages as the job carries them (by default back\n"
    "                     sides are shown the right way up)\n"
    "  --binding EDGE     long (default) or short: the edge two-sided sheets are bound on;\n"
    "                     the job does not say it, long-edge back sides are sent turned\n"
    "  --listen [HOST:]PORT  be a virtual printer: accept AppSocket (raw) jobs on the\n"
    "                     address (a bare port is on 127.0.0.1), one log line per job\n"
    "  --store DIR        where the virtual printer keeps each job, its words and pictures\n"
    "  --no-pictures      the virtual printer writes no pictures\n"
    "  --help             show this text\n"
    "  --version          show the version\n"
    "\n"
    "Exit status: 0 the job decodes whole, 1 the job is malformed (standard error says\n"
    "where), 2 wrong usage or a file that cannot be read or written.\n";

// One set of options for both modes: Review() uses job and review, while main() copies listen,
// pictures and review into printer before the virtual printer starts.
struct Options {
    std::string job;
    std::string listen;
    bool pictures = true;
    jobview::PrinterOptions printer;
    jobview::ReviewOptions review;
};

// Returns the exit status for wrong usage, so that ParseOptions can complain and fail in one
// return statement.
int Usage(const std::string& complaint) {
    std::fprintf(stderr, "zqjobview: %s\n%s", complaint.c_str(), kUsage);
    return 2;
}

// 0, 2 for wrong usage, -1 when --help or --version answered.
int ParseOptions(int argc, char** argv, Options* options) {
    bool jobGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as the option's value by advancing the loop's own i, so that the
        // value is not read again as an option or a job.
        auto value = [&](std::string* out) {
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return -1;
        } else if (arg == "--version") {
            std::printf("zqjobview %s\n", ZQ_VERSION);
            return -1;
        } else if (arg == "--png" || arg == "--sheet" || arg == "--listen" || arg == "--store" ||
                   arg == "--binding") {
            std::string v;
            // An empty value is refused too, because an empty listen, storeDir, pngDir or
            // sheetPath later stands for an option that was not given.
            if (!value(&v) || v.empty()) return Usage(arg + " needs a value");
            if (arg == "--png") options->review.pngDir = v;
            if (arg == "--sheet") options->review.sheetPath = v;
            if (arg == "--listen") options->listen = v;
            if (arg == "--store") options->printer.storeDir = v;
            if (arg == "--binding") {
                if (v != "long" && v != "short") return Usage("--binding is long or short");
                options->review.binding =
                    v == "long" ? jobview::Binding::Long : jobview::Binding::Short;
                // Set even when the user names the default edge, which the binding value alone
                // could not show.
                options->review.bindingGiven = true;
            }
        } else if (arg == "--as-sent") {
            options->review.asSent = true;
        } else if (arg == "--no-pictures") {
            options->pictures = false;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return Usage("unknown option " + arg);
        } else if (jobGiven) {
            return Usage("one job at a time");
        } else {
            // A lone "-" also lands here, since the option test above asks for more than one
            // character; Review() takes it as standard input.
            options->job = arg;
            jobGiven = true;
        }
    }
    // The two empty() results differ just when one option came without the other. Both missing
    // means a single job to review.
    if (options->listen.empty() != options->printer.storeDir.empty()) {
        return Usage("--listen and --store go together");
    }
    if (!options->listen.empty() &&
        (jobGiven || !options->review.pngDir.empty() || !options->review.sheetPath.empty())) {
        return Usage("the virtual printer takes no job, --png or --sheet");
    }
    return 0;
}

// Appends to *bytes until fread returns 0, which stands for the end of the input as well as for an
// error; ferror tells the two apart.
bool ReadAll(FILE* in, std::vector<uint8_t>* bytes) {
    uint8_t buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        bytes->insert(bytes->end(), buffer, buffer + n);
    }
    return !std::ferror(in);
}

int Review(const Options& options) {
    const bool fromStdin = options.job.empty() || options.job == "-";
    const std::string name = fromStdin ? "(standard input)" : options.job;
    std::vector<uint8_t> bytes;
    FILE* in = fromStdin ? stdin : std::fopen(options.job.c_str(), "rb");
    // The null test has to come first, as ReadAll needs an open stream.
    if (in == nullptr || !ReadAll(in, &bytes)) {
        std::fprintf(stderr, "zqjobview: %s: %s\n", name.c_str(), std::strerror(errno));
        if (in != nullptr && !fromStdin) std::fclose(in);
        return 2;
    }
    if (!fromStdin) std::fclose(in);
    // The result is not looked at, since mkdir also fails when the directory is already there.
    // Only the last part of the path is created; its parents must exist.
    if (!options.review.pngDir.empty()) mkdir(options.review.pngDir.c_str(), 0755);

    const jobview::JobReview seen =
        jobview::ReviewJob(bytes.data(), bytes.size(), name, options.review);
    std::fputs(seen.summary.c_str(), stdout);
    if (!seen.pictures.empty()) {
        // One entry is taken off for the contact sheet when --sheet was given: 4 entries then mean
        // 3 pages.
        const size_t pagePngs = seen.pictures.size() - (options.review.sheetPath.empty() ? 0 : 1);
        if (pagePngs > 0) {
            std::printf("Pictures: %zu pages as PNG in %s/\n", pagePngs,
                        options.review.pngDir.c_str());
        }
        if (!options.review.sheetPath.empty() && seen.pictureError.empty()) {
            std::printf("Contact sheet: %s\n", options.review.sheetPath.c_str());
        }
    }
    // Standard output may be buffered while standard error is not; the flush puts the summary
    // ahead of the error when both go to the same place.
    std::fflush(stdout);
    // A malformed job outranks a picture that could not be written: with both, only the job's
    // error is printed and the status is 1.
    if (seen.status != jobview::kWholeJob) {
        std::fprintf(stderr, "zqjobview: %s: %s\n", name.c_str(), seen.error.c_str());
        return 1;
    }
    if (!seen.pictureError.empty()) {
        std::fprintf(stderr, "zqjobview: %s\n", seen.pictureError.c_str());
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    const int parsed = ParseOptions(argc, argv, &options);
    // The -1 of --help and --version becomes exit status 0; wrong usage keeps its 2.
    if (parsed != 0) return parsed < 0 ? 0 : parsed;
    if (!options.listen.empty()) {
        options.printer.listen = options.listen;
        options.printer.review = options.review;
        options.printer.pictures = options.pictures;
        // Line buffering shows each log line at once even when standard output is a file or a
        // pipe. setvbuf has to come before the first output on the stream.
        setvbuf(stdout, nullptr, _IOLBF, 0);
        return jobview::RunVirtualPrinter(options.printer, stdout);
    }
    return Review(options);
}
