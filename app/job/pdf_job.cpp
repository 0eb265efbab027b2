// PDF jobs through the render pipeline.
#include "job/pdf_job.h"

#include "app_system.h"
#include "file_util.h"
#include "job/job_options.h"
#include "job/job_output.h"
#include "job/job_temp_dir.h"
#include "model_drivers.h"
#include "pappl_fix/printer_turn.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Prints a PDF document by running it through the driver's render pipeline, whose output a
// DeviceOutput thread carries to the printer. Before that, Ghostscript is asked for the page
// sizes, and a page range is cut out into a temporary PDF. The sizes then give one placement per
// printed page. Each step needs the results of the one before, and the job's printer turn,
// temporary directory and output last until the function returns. Errors are reported once, where
// they end the job.
struct PrintOptionsDeleter {
    void operator()(pappl_pr_options_t* options) const { papplJobDeletePrintOptions(options); }
};

// Gives false so that a caller can report and leave in one statement. Not for failures that a
// callee has already reported, or the job would get a second message.
bool Fail(pappl_job_t* job, const std::string& message)
{
    ReportJobError(job, message);
    return false;
}

// The pages first..last of a PDF document as a PDF of their own (page-ranges), written by
// Ghostscript; its messages go to messageFd. 0, or -1 with *error set.
int SelectPages(const zqdriver::ToolPaths& tools, const std::string& source, unsigned first,
                unsigned last, const std::string& target, int messageFd, std::string* error)
{
    zqdriver::ChildProcess gs;
    const std::vector<std::string> argv = {
        tools.ghostscript, "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
        "-dFirstPage=" + std::to_string(first), "-dLastPage=" + std::to_string(last),
        "-sOutputFile=" + target, source};
    if (gs.Start(argv, zqdriver::EnvironmentWith({}), {{messageFd, 1}, {messageFd, 2}}, error) != 0)
        return -1;
    // Waiting here also makes sure that the target file is complete before the pipeline opens it.
    // After a failure a partial file may remain; it goes with the job's temporary directory.
    const int status = gs.Wait();
    if (status != 0) {
        *error = "cannot select the pages " + std::to_string(first) + "-" +
                 std::to_string(last) + " (Ghostscript status " + std::to_string(status) + ")";
        return -1;
    }
    return 0;
}

// The size of every page of a PDF document in points, as it shows (CropBox, else MediaBox,
// turned by /Rotate), as Ghostscript reads it. 0, or -1 with *error set.
struct PdfPage {
    double width = 0, height = 0;
};
// Ghostscript runs a short PostScript program that prints a line "width height rotate" for each
// page and "end" after the last one. A page without CropBox and MediaBox counts as 612 by 792
// points. The sizes are appended to pages in document order, so page N is found at index N - 1.
int ReadPages(const zqdriver::ToolPaths& tools, const std::string& path,
              std::vector<PdfPage>* pages, std::string* error)
{
    std::string quoted;  // the path as a PostScript string
    for (char c : path) {
        // Parentheses and backslashes have a meaning inside a PostScript string: "a(1).pdf" has to
        // be passed as "a\(1\).pdf".
        if (c == '(' || c == ')' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    // The program opens the document itself with the file operator, which -dSAFER refuses unless
    // the path is permitted explicitly.
    const std::vector<std::string> argv = {
        tools.ghostscript, "-q", "-dNODISPLAY", "-dSAFER", "--permit-file-read=" + path, "-c",
        "(" + quoted + ") (r) file runpdfbegin 1 1 pdfpagecount {pdfgetpage "
        "dup /Rotate pget not {0} if exch dup /CropBox pget not {dup /MediaBox pget not "
        "{[0 0 612 792]} if} if exch pop aload pop 3 -1 roll sub abs 3 1 roll exch sub abs "
        "=only ( ) print =only ( ) print =} for (end) = quit"};
    int fds[2];
    if (zqdriver::MakePipe(fds) != 0) {
        *error = "cannot make a pipe";
        return -1;
    }
    zqdriver::OwnedFd readEnd(fds[0]), writeEnd(fds[1]);
    zqdriver::ChildProcess gs;
    if (gs.Start(argv, zqdriver::EnvironmentWith({}), {{writeEnd.fd, 1}}, error) != 0)
        return -1;
    // The parent's copy of the write end must be closed before reading. While it is open, read
    // would never report the end of the data, and the loop would hang after Ghostscript has
    // finished.
    writeEnd.Close();
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(readEnd.fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        // The listing is limited to about 4 MiB. Leaving the loop here loses the final "end", so
        // the document is then rejected as unreadable.
        if (n < 0 || out.size() > (1u << 22))
            break;
        out.append(buffer, static_cast<size_t>(n));
    }
    readEnd.Close();
    const int status = gs.Wait();
    std::istringstream lines(out);
    bool complete = false;
    for (std::string line; std::getline(lines, line);) {
        if (line == "end") {
            complete = true;
            break;
        }
        double w = 0, h = 0, rotate = 0;
        if (std::sscanf(line.c_str(), "%lf %lf %lf", &w, &h, &rotate) != 3)
            continue;
        // An odd number of quarter turns swaps width and height: "612 792 90" gives 1 and a page
        // of 792 by 612, while 180 gives 2 % 2 = 0 and no swap. A rotation of -90 gives -1, which
        // is why the test below is for not zero.
        const long quarter = std::lround(rotate / 90) % 2;
        pages->push_back(quarter != 0 ? PdfPage{h, w} : PdfPage{w, h});
    }
    // Both conditions are needed: the "end" line shows that the listing was not cut short, the
    // status that Ghostscript itself ended well.
    if (status != 0 || !complete) {
        *error = "cannot read the pages of the document (Ghostscript status " +
                 std::to_string(status) + ")";
        return -1;
    }
    return 0;
}

}  // namespace

bool PrintPdfJob(pappl_job_t* job, pappl_device_t* device, void* data)
{
    auto* drivers = static_cast<ModelDrivers*>(data);
    const ModelDriver* driver = ModelOf(papplJobGetPrinter(job));
    if (!driver)
        return Fail(job, "The printer has no model.");
    // Declared before the directory and the output, so it is destroyed after them: the turn lasts
    // until the job's last byte is dealt with and its temporary files are gone.
    const PrinterTurn turn(job);
    if (!turn.Held())
        return true;  // cancelled while waiting
    if (turn.Repeated())
        return false;  // reported

    JobSetup setup;
    std::string error;
    zqdriver::Scaling scaling = zqdriver::Scaling::Auto;
    zqdriver::Orientation orientation = zqdriver::Orientation::Auto;
    {
        // The options are needed only to fill setup. The block releases them before the long
        // rendering starts, and the deleter does so on the early returns too.
        std::unique_ptr<pappl_pr_options_t, PrintOptionsDeleter> options(
            papplJobCreatePrintOptions(job, 0, true));
        if (!options)
            return Fail(job, "Cannot read the job's options.");
        if (PrepareJob(driver->model, job, *options, &setup, &error) != 0)
            return Fail(job, error);
        scaling = JobScaling(job);
        orientation = JobOrientation(job);
    }

    JobTempDir tmp;
    if (tmp.Create(StateDirectory() + "/spool", &error) != 0)
        return Fail(job, error);
    // The pipeline must be declared before output, whose thread calls Cancel on it through the
    // callback. Locals are destroyed in reverse order, so the output goes first and the callback
    // never meets a dead pipeline.
    zqdriver::RenderPipeline pipeline;
    DeviceOutput output;
    if (output.Start(job, device, [&pipeline] { pipeline.Cancel(); }, &error) != 0)
        return Fail(job, error);

    // PAPPL can start a job before its document is there (a Create-Job); a null name would
    // make the path below undefined.
    const char* filename = papplJobGetFilename(job);
    if (!filename)
        return Fail(job, "The PDF document is not there (the job was started before it arrived).");
    zqdriver::RenderRequest request;
    request.documentPath = filename;
    // Every page is placed on the paper as print-scaling asks; a range that selects no page
    // of the document ends the job with the reason.
    std::vector<PdfPage> sizes;
    if (ReadPages(drivers->tools, request.documentPath, &sizes, &error) != 0 ||
        zqdriver::CheckPagesPrinted(setup.pages, static_cast<unsigned>(sizes.size()), &error) != 0)
        return Fail(job, error);
    const unsigned first = setup.pages.first;
    // Limits the range to the document: pages 3-10 of a document with 5 pages become 3-5. This
    // keeps the index page - 1 below inside sizes.
    const unsigned last = std::min(setup.pages.last, static_cast<unsigned>(sizes.size()));
    if (!setup.pages.All()) {
        const std::string selected = tmp.Path() + "/pages.pdf";
        if (SelectPages(drivers->tools, request.documentPath, first, last, selected,
                        output.MessageFd(), &error) != 0)
            return Fail(job, error);
        request.documentPath = selected;
    }
    // Asked for at 72 units per inch, so that the paper has the same unit as the page sizes, which
    // are in points.
    const zqdriver::PaperArea area = zqdriver::AreaOf(*setup.paper, 72);
    std::vector<zqdriver::PageTransform> transforms;
    // The transforms start with page first, not page 1. For the range 3-5 the selected PDF has
    // three pages, and its page 1 belongs to transforms[0], made from sizes[2].
    for (unsigned page = first; page <= last; ++page)
        transforms.push_back(
            zqdriver::PlacePage(sizes[page - 1].width, sizes[page - 1].height, area, scaling,
                                orientation));
    request.placement = zqdriver::BeginPageProcedure(transforms);
    request.format = zqdriver::DocumentFormat::Pdf;
    // PAPPL's names are checked for null here and below, so an absent name becomes an empty text.
    request.owner = papplJobGetUsername(job) ? papplJobGetUsername(job) : "";
    request.title = papplJobGetName(job) ? papplJobGetName(job) : "";
    request.tmpDir = tmp.Path();
    request.outputFd = output.JobFd();

    zqdriver::PipelineEvents events;
    int pages = 0;
    // PAPPL adds the given number to the completed impressions, so each page counts once while the
    // job runs. The own count is kept for the further copies at the end.
    events.onPage = [job, &pages](int) {
        ++pages;
        papplJobSetImpressionsCompleted(job, 1);
    };
    events.onLog = [job](const std::string& line) {
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "%s", line.c_str());
    };
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Rendering on %s, %d cop%s, %s.",
                setup.paper->valueName.c_str(), setup.copies, setup.copies == 1 ? "y" : "ies",
                setup.collate ? "collated" : "uncollated");
    const int status = pipeline.Run(drivers->tools, driver->model, setup.table, request, events,
                                     &error);
    output.CloseMessageFd();
    const bool delivered = output.Finish();
    // Tested before the status and the delivery, since a stopped pipeline can leave both looking
    // like failures. A cancelled job ends without an error message.
    if (pipeline.Cancelled()) {
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Cancelled.");
        return true;
    }
    // The pipeline's own error comes first, as it says more than an incomplete delivery, which may
    // just follow from it.
    if (status != 0)
        return Fail(job, error);
    if (!delivered)
        return Fail(job, "The printer did not take the whole job.");
    // Pages Ghostscript could draw only in part printed so: the client is told which.
    if (pipeline.Damage().Damaged()) {
        // The first page is passed along because the pipeline counts from 1 in a selected PDF:
        // with the range 3-5, its page 1 is page 3 of the client's document. The job still counts
        // as printed, with warnings.
        const std::string damage = pipeline.Damage().Text(static_cast<int>(first));
        papplLogJob(job, PAPPL_LOGLEVEL_WARN, "%s.", damage.c_str());
        papplJobSetMessage(job, "%s.", damage.c_str());
        papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR |
                                    PAPPL_JREASON_JOB_COMPLETED_WITH_WARNINGS |
                                    PAPPL_JREASON_WARNINGS_DETECTED,
                           PAPPL_JREASON_NONE);
    }
    // Every rendered page went to the printer once per copy.
    if (setup.copies > 1)
        papplJobSetImpressionsCompleted(job, pages * (setup.copies - 1));
    return true;
}
