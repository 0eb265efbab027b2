// RenderPipeline: one job from a PDF or PostScript document to the printer job. Ghostscript
// renders the pages at 300 dpi and exactly the paper's raster size (the page fitted and
// centred, or placed as the request says) into pwgfilter: binary PPM (RGB), or for a gray job
// (ZQMonoColor Mono) binary PGM in Ghostscript's own 8-bit gray, whose white is 255.
// pwgfilter's output is the job's output; a relay between them holds about a page, so that
// Ghostscript renders the next page while pwgfilter encodes one.
// Copies are made from the rendered pages as PlanCopies says (one-sided uncollated by
// pwgfilter, collated and two-sided uncollated by WriteCollatedCopies), never by rendering
// again. Every child and temporary file is owned and gone when Run returns.
#ifndef ZQDRIVER_RENDER_PIPELINE_H
#define ZQDRIVER_RENDER_PIPELINE_H

#include <csignal>
#include <functional>
#include <string>

#include "child_process.h"
#include "model.h"
#include "render_damage.h"
#include "renderer_set.h"
#include "settings_table.h"
#include "tool_paths.h"

namespace zqdriver {

enum class DocumentFormat { Pdf, PostScript };

// How long the renderer may work on one page: PostScript can loop for ever ("{} loop"), and
// a job must end. Only the renderer's own time counts, not a wait for pwgfilter or the
// printer.
constexpr int kRenderStallSeconds = 600;

struct RenderRequest {
    std::string documentPath;   // the document; "" reads it from inputFd
    int inputFd = 0;
    DocumentFormat format = DocumentFormat::Pdf;
    std::string owner;          // OWNER and TITLE of the PJL job
    std::string title;
    std::string tmpDir;         // "" = $TMPDIR or /tmp
    int outputFd = 1;           // the printer job
    // PostScript that places every page itself (BeginPageProcedure); "" fits each page to
    // the paper.
    std::string placement;
    // When the renderer has put out nothing for this long while it could, it is stopped:
    // the pages before go out as a whole printer job, and Run fails with the reason.
    int stallSeconds = kRenderStallSeconds;
    // Ghostscript processes that draw a PDF's pages at once (RendererCount): two where a
    // processor is free for the second, or 1 or 2 as set here.
    int renderers = kAutoRenderers;
};

struct PipelineEvents {
    std::function<void(int page)> onPage;                // a page has been rendered (1, 2, ...)
    std::function<void(const std::string& line)> onLog;  // a renderer or filter message line
};

class RenderPipeline {
public:
    // Runs the job with the job's settings table (the model's stored settings with the
    // queue's and the job's options applied). Returns 0, or non-zero with *error holding
    // the reason ("cannot render the document: ...", "pwgfilter failed (status 6)", ...).
    // A cancelled job returns 0, its output as pwgfilter's SIGTERM handling left it.
    int Run(const ToolPaths& tools, const ModelInfo& model, const SettingsTable& job,
            const RenderRequest& request, const PipelineEvents& events, std::string* error);

    // Cancels a running job: SIGTERM to pwgfilter (which closes the printer job), then
    // the renderer is stopped. Safe in a signal handler and from another thread.
    void Cancel();
    bool Cancelled() const { return cancelled_ != 0; }
    // The pages of the last Run that the renderer could not draw whole.
    const DamageWatch& Damage() const { return damage_; }

    // The Ghostscript arguments for a paper (without the document and output), RGB pages or
    // gray ones; for tests and benchmarks.
    static std::vector<std::string> GhostscriptArguments(const ToolPaths& tools,
                                                         const PaperSize& paper,
                                                         DocumentFormat format,
                                                         bool gray = false);

private:
    volatile sig_atomic_t cancelled_ = 0;
    RendererSet renderers_;
    ChildProcess filter_;
    DamageWatch damage_;
};

}  // namespace zqdriver

#endif  // ZQDRIVER_RENDER_PIPELINE_H
