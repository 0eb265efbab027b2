// RendererSet: the Ghostscript processes that render one job. A PDF's pages can be drawn
// apart, so on a machine with a processor to spare a PDF gets two renderers, the first
// drawing the odd pages and the second the even ones, while a thread of the set takes their
// pages in turn (1 from the first, 2 from the second, 3 from the first, ...) and puts them
// out in order: the same bytes as one renderer, in about half the time where rendering is
// the job's bulk. Each renderer holds only the page it draws and waits in its pipe while the
// other's page goes out; nothing more is held. PostScript is a program read in order and
// keeps one renderer, and so does a placement procedure, which counts the pages it is given.
#ifndef ZQDRIVER_RENDERER_SET_H
#define ZQDRIVER_RENDERER_SET_H

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"

namespace zqdriver {

constexpr int kMaxRenderers = 2;

// Set to 1 or 2 in the environment of the CUPS filter or the printer application, it decides
// the number of renderers of a PDF (for comparisons).
constexpr char kRenderersEnv[] = "ZQ_RENDERERS";

// Renderers wanted: two when a processor is free for the second (the load average of the last
// minute at most the processors less one).
constexpr int kAutoRenderers = 0;

// The renderers for a document: `wanted` (kAutoRenderers, 1 or 2) for a document whose pages
// can be drawn apart on a machine with two processors or more, unless kRenderersEnv says;
// 1 otherwise.
int RendererCount(bool pagesApart, int wanted);

// The Ghostscript arguments that choose the pages of renderer `index` of `count`: none for a
// single renderer, odd and even pages for two.
std::vector<std::string> RendererPageArguments(int index, int count);

// Reads the header of a binary PPM or PGM page ("P6" or "P5", comments allowed) from fd a byte
// at a time, so that nothing after it is taken. 1 with the header's bytes in *header and the
// raster's size in *rasterBytes; 0 at the end of the input; -1 for a malformed header.
int ReadRasterPageHeader(int fd, std::string* header, int64_t* rasterBytes);

// Moves whole pages from the renderers' outputs to `to`, page 1 from from[0], page 2 from
// from[1 % n] and so on, until the renderer whose turn it is has no more page (or the
// reader of `to` is gone). A page cut short ends it too, after its bytes. The raster moves by
// splice, without copying. Closes every descriptor it is given.
void InterleavePages(std::vector<int> from, int to);

class RendererSet {
public:
    RendererSet() = default;
    RendererSet(const RendererSet&) = delete;
    RendererSet& operator=(const RendererSet&) = delete;
    ~RendererSet();

    // Starts `count` renderers with argv (the program first, the document last), each with
    // its page arguments, standard input from inFd and messages to errFd. Their pages go to
    // `out` in order (the caller keeps and closes `out`). 0, or -1 with *error; what was
    // started is stopped by Signal and Wait, or at the latest by the destructor.
    int Start(int count, const std::vector<std::string>& argv, const std::vector<std::string>& env,
              int out, int inFd, int errFd, std::string* error);

    // Sends a signal to every renderer still running; safe in a signal handler.
    void Signal(int sig) const;

    // Waits for every renderer and the pages' thread. The status that tells what happened:
    // a renderer's own failure before one that a closed pipe ended (128 + SIGPIPE), 0 when
    // all ended well; -1 when none was started.
    int Wait();

private:
    ChildProcess children_[kMaxRenderers];
    int count_ = 0;
    std::thread interleaver_;
};

}  // namespace zqdriver

#endif  // ZQDRIVER_RENDERER_SET_H
