// PDF jobs through the render pipeline.
#include "pdf_job.h"

#include "app_system.h"
#include "job_options.h"
#include "job_output.h"
#include "job_temp_dir.h"
#include "model_drivers.h"
#include "printer_turn.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <string>

namespace {

// Prints a PDF job by rendering it for the printer's model and streaming the result to the device.
// PrintPdfJob first takes the printer's turn and turns the job's options into a JobSetup, then has
// SelectPages cut out a page range if one was asked for. The render pipeline reads that document
// and writes to the DeviceOutput, which can cancel the pipeline in return. A cancelled job returns
// true like a printed one.
struct PrintOptionsDeleter {
    void operator()(pappl_pr_options_t* options) const { papplJobDeletePrintOptions(options); }
};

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
    // Standard output and standard error both go to messageFd; the PDF itself goes to the target
    // file.
    if (gs.Start(argv, zqdriver::EnvironmentWith({}), {{messageFd, 1}, {messageFd, 2}}, error) != 0)
        return -1;
    const int status = gs.Wait();
    if (status != 0) {
        *error = "cannot select the pages " + std::to_string(first) + "-" +
                 std::to_string(last) + " (Ghostscript status " + std::to_string(status) + ")";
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
    // Declared before tmp, pipeline and output, so it is destroyed after them on a later return.
    const PrinterTurn turn(job);
    if (!turn.Held())
        return true;  // cancelled while waiting
    if (turn.Repeated())
        return false;  // reported

    JobSetup setup;
    std::string error;
    unsigned firstPage = 1, lastPage = 0;  // page-ranges; PAPPL takes one range
    {
        std::unique_ptr<pappl_pr_options_t, PrintOptionsDeleter> options(
            papplJobCreatePrintOptions(job, 0, true));
        if (!options)
            return Fail(job, "Cannot read the job's options.");
        if (PrepareJob(driver->model, job, *options, &setup, &error) != 0)
            return Fail(job, error);
        // Copied out because the options are deleted at the end of this block.
        firstPage = options->first_page;
        lastPage = options->last_page;
    }

    JobTempDir tmp;
    if (tmp.Create(StateDirectory() + "/spool", &error) != 0)
        return Fail(job, error);
    // Must be declared before output: the cancel callback given to output holds a reference to the
    // pipeline, and locals are destroyed in reverse order.
    zqdriver::RenderPipeline pipeline;
    DeviceOutput output;
    if (output.Start(job, device, [&pipeline] { pipeline.Cancel(); }, &error) != 0)
        return Fail(job, error);

    zqdriver::RenderRequest request;
    request.documentPath = papplJobGetFilename(job);
    // A last page of 0 or INT_MAX means no upper end. So 1 to 0 prints the document as it is, 3 to
    // 0 selects from page 3 to INT_MAX, and 2 to 4 selects those three pages. A first page of 0 is
    // raised to 1.
    if (firstPage > 1 || (lastPage > 0 && lastPage < static_cast<unsigned>(INT_MAX))) {
        const std::string selected = tmp.Path() + "/pages.pdf";
        if (SelectPages(drivers->tools, request.documentPath, std::max(firstPage, 1u),
                        lastPage > 0 ? lastPage : static_cast<unsigned>(INT_MAX), selected,
                        output.MessageFd(), &error) != 0)
            return Fail(job, error);
        request.documentPath = selected;
    }
    request.format = zqdriver::DocumentFormat::Pdf;
    // A null name becomes an empty string, since a std::string cannot be assigned from a null
    // pointer.
    request.owner = papplJobGetUsername(job) ? papplJobGetUsername(job) : "";
    request.title = papplJobGetName(job) ? papplJobGetName(job) : "";
    request.tmpDir = tmp.Path();
    request.outputFd = output.JobFd();

    zqdriver::PipelineEvents events;
    int pages = 0;
    // PAPPL adds the number it is given to the job's count. Five pages in three copies count 5
    // here as they are rendered, and 5 * 2 more after delivery, 15 in all.
    events.onPage = [job, &pages](int) {
        ++pages;
        papplJobSetImpressionsCompleted(job, 1);
    };
    // The line is passed as an argument, so a percent sign in it is not taken as a format.
    events.onLog = [job](const std::string& line) {
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "%s", line.c_str());
    };
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Rendering on %s, %d cop%s, %s.",
                setup.paper->valueName.c_str(), setup.copies, setup.copies == 1 ? "y" : "ies",
                setup.collate ? "collated" : "uncollated");
    const int status = pipeline.Run(drivers->tools, driver->model, setup.table, request, events,
                                     &error);
    output.CloseMessageFd();
    // Called whatever Run returned, so the output is ended before the result is judged.
    const bool delivered = output.Finish();
    // Tested before the status and the delivery, because a cancelled run may fail in either and
    // would then be reported as an error.
    if (pipeline.Cancelled()) {
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Cancelled.");
        return true;
    }
    if (status != 0)
        return Fail(job, error);
    if (!delivered)
        return Fail(job, "The printer did not take the whole job.");
    // Every rendered page went to the printer once per copy.
    if (setup.copies > 1)
        papplJobSetImpressionsCompleted(job, pages * (setup.copies - 1));
    return true;
}
