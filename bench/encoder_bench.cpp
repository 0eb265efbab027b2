// Micro-benchmarks of the filter's hot paths on whole pages: the line encoder, the gray
// conversion, the blank-page test and the encoding stage with its output (to /dev/null).
//
// The pages come from the cache that bench/pages fills (ZQ_BENCH_PAGES overrides the
// directory). Page sets: real (4 Ghostscript-rendered text pages), photo, random, white.
// Throughput is given in bytes of RGB raster per second, except for EncodeLine/gray, which
// counts the bytes of the gray lines it encodes (a third of the RGB bytes).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "filter.h"
#include "ppm_stream.h"
#include "zqfiletool.h"

namespace {

struct PageSet {
    std::string name;
    int width = 0;
    int height = 0;
    std::vector<std::unique_ptr<unsigned char[]>> rgb;    // one page-sized block per page
    std::vector<std::unique_ptr<unsigned char[]>> gray;   // the same pages in gray
    int64_t PageBytes() const { return int64_t{width} * 3 * height; }
};

std::vector<PageSet> g_sets;

// Closes a descriptor it owns.
struct FdOwner {
    int fd = -1;
    explicit FdOwner(int f) : fd(f) {}
    FdOwner(const FdOwner&) = delete;
    FdOwner& operator=(const FdOwner&) = delete;
    ~FdOwner() {
        if (fd >= 0) close(fd);
    }
};

std::string PagesDir() {
    const char* env = std::getenv("ZQ_BENCH_PAGES");
    if (env && *env) return env;
    return ZQ_BENCH_PAGES_DIR;
}

int LoadSet(const std::string& name, const std::string& file) {
    std::vector<LoadedPage> pages;
    std::string path = PagesDir() + "/" + file;
    if (LoadPpmPages(path.c_str(), pages, 0) != 0) {
        std::fprintf(stderr, "encoder_bench: %s missing or unreadable (run bench/pages): set skipped\n",
                     path.c_str());
        return -1;
    }
    PageSet set;
    set.name = name;
    set.width = pages[0].width;
    set.height = pages[0].height;
    if (set.width > 7200 || set.height > 32767) return -1;
    for (const LoadedPage& p : pages) {
        if (p.width != set.width || p.height != set.height) continue;
        auto rgb = std::make_unique<unsigned char[]>(p.rgb.size());
        std::memcpy(rgb.get(), p.rgb.data(), p.rgb.size());
        auto gray = std::make_unique<unsigned char[]>(static_cast<size_t>(p.width) * p.height);
        for (int y = 0; y < p.height; ++y)
            RgbToGray(gray.get() + static_cast<size_t>(y) * p.width, rgb.get() + static_cast<size_t>(y) * p.width * 3,
                      static_cast<int16_t>(p.width));
        set.rgb.push_back(std::move(rgb));
        set.gray.push_back(std::move(gray));
    }
    g_sets.push_back(std::move(set));
    return 0;
}

JobParams MakeJob(const PageSet& set, bool gray) {
    JobParams job;
    job.pixelWidth = static_cast<int16_t>(set.width);
    job.pixelHeight = static_cast<int16_t>(set.height);
    job.bytesPerLine = set.width * 3;
    job.paperWidth = 595;
    job.paperHeight = 842;
    job.colorMode = gray ? 0 : 1;
    return job;
}

// Lends page i of the set to the filter's band buffer for the duration of one call.
struct BandLoan {
    std::unique_ptr<unsigned char[]>& page;
    BandLoan(const PageSet& set, std::unique_ptr<unsigned char[]>& p) : page(p) {
        g_BandBuffer.data.swap(page);
        g_BandBuffer.size = set.PageBytes();
        g_BandBuffer.capacity = set.PageBytes();
        g_BandBuffer.held = true;
        g_BandBuffer.unread = 0;  // the whole page, from its first line
        g_BandBuffer.windowStart = 0;
        g_BandBuffer.nextLine = 0;
        g_BandBuffer.lastLine = 0;
    }
    ~BandLoan() {
        g_BandBuffer.data.swap(page);
        g_BandBuffer.held = false;
        g_BandBuffer.size = 0;
        g_BandBuffer.capacity = 0;
    }
};

void SelectSkipBlank(const char* value) {
    for (int i = 0; i < g_RcInfo.nParamCount; ++i) {
        if (std::strcmp(g_RcInfo.pItems[i].pszName, "ZQSkipBlank") == 0) {
            SelectParamValue(i, value, &g_RcInfo, 0);
            return;
        }
    }
}

// EncodeLine over every line of every page of the set.
void BM_EncodeLine(benchmark::State& st, PageSet* set, bool gray) {
    LineEncoder enc;
    enc.pixelSize = gray ? 1 : 3;
    enc.lineBytes = set->width * enc.pixelSize;
    int64_t encoded = 0;
    for (auto _ : st) {
        for (size_t p = 0; p < set->rgb.size(); ++p) {
            const unsigned char* base = gray ? set->gray[p].get() : set->rgb[p].get();
            for (int y = 0; y < set->height; ++y) {
                enc.lineRepeat = 1;
                int64_t n = EncodeLine(enc, base + static_cast<size_t>(y) * enc.lineBytes);
                if (n < 0) {
                    st.SkipWithError("EncodeLine returned -1");
                    return;
                }
                encoded += n;
            }
        }
        benchmark::DoNotOptimize(enc.workBuffer.get());
    }
    int64_t inputPerIter = int64_t{enc.lineBytes} * set->height * static_cast<int64_t>(set->rgb.size());
    st.SetBytesProcessed(st.iterations() * inputPerIter);
    st.counters["out/in"] = static_cast<double>(encoded) / static_cast<double>(st.iterations() * inputPerIter);
}

void BM_RgbToGray(benchmark::State& st, PageSet* set) {
    std::vector<unsigned char> line(static_cast<size_t>(set->width));
    for (auto _ : st) {
        for (size_t p = 0; p < set->rgb.size(); ++p) {
            const unsigned char* base = set->rgb[p].get();
            for (int y = 0; y < set->height; ++y) {
                RgbToGray(line.data(), base + static_cast<size_t>(y) * set->width * 3,
                          static_cast<int16_t>(set->width));
                benchmark::ClobberMemory();
            }
        }
    }
    st.SetBytesProcessed(st.iterations() * set->PageBytes() * static_cast<int64_t>(set->rgb.size()));
}

// The blank test with skipping on: a white page is read whole, a printed page stops at the
// first non-white byte (bytes/second then counts the whole page all the same).
void BM_IsBlankPage(benchmark::State& st, PageSet* set) {
    SelectSkipBlank("ON");
    JobParams job = MakeJob(*set, false);
    PageState state;
    int blank = 0;
    for (auto _ : st) {
        for (size_t p = 0; p < set->rgb.size(); ++p) {
            BandLoan loan(*set, set->rgb[p]);
            blank += IsBlankPage(job, state);
        }
    }
    SelectSkipBlank("OFF");
    st.SetBytesProcessed(st.iterations() * set->PageBytes() * static_cast<int64_t>(set->rgb.size()));
    st.counters["blank_pages"] = static_cast<double>(blank) / static_cast<double>(st.iterations());
}

// The whole encoding stage of a page (gray conversion, turning, grouping, output) with the
// output going to /dev/null.
void BM_EncodeBand(benchmark::State& st, PageSet* set, bool gray, bool turned) {
    JobParams job = MakeJob(*set, gray);
    job.duplex = turned ? 2 : 0;
    PageState state;
    state.bandRows = job.pixelHeight;
    for (auto _ : st) {
        for (size_t p = 0; p < set->rgb.size(); ++p) {
            BandLoan loan(*set, set->rgb[p]);
            state.pageFlags = 0;
            state.pagesWritten = turned ? 2 : 1;
            EncodeBand(job, state);
        }
        FlushOutput();
    }
    if (OutputFailed()) st.SkipWithError("output to /dev/null failed");
    st.SetBytesProcessed(st.iterations() * set->PageBytes() * static_cast<int64_t>(set->rgb.size()));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    FdOwner devnull(open("/dev/null", O_WRONLY));
    if (devnull.fd < 0) {
        std::perror("/dev/null");
        return 1;
    }
    SetOutputFd(devnull.fd);
    SelectSkipBlank("OFF");

    LoadSet("real", "real4.ppm");
    LoadSet("photo", "photo.ppm");
    LoadSet("random", "random.ppm");
    LoadSet("white", "blank.ppm");
    if (g_sets.empty()) {
        std::fprintf(stderr, "encoder_bench: no pages in %s\n", PagesDir().c_str());
        return 1;
    }

    for (PageSet& set : g_sets) {
        PageSet* s = &set;
        benchmark::RegisterBenchmark(("EncodeLine/colour/" + s->name).c_str(), BM_EncodeLine, s, false)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("EncodeLine/gray/" + s->name).c_str(), BM_EncodeLine, s, true)
            ->Unit(benchmark::kMillisecond);
    }
    for (PageSet& set : g_sets) {
        if (set.name == "real" || set.name == "random")
            benchmark::RegisterBenchmark(("RgbToGray/" + set.name).c_str(), BM_RgbToGray, &set)
                ->Unit(benchmark::kMillisecond);
    }
    for (PageSet& set : g_sets) {
        if (set.name == "real" || set.name == "white")
            benchmark::RegisterBenchmark(("IsBlankPage/" + set.name).c_str(), BM_IsBlankPage, &set)
                ->Unit(benchmark::kMillisecond);
    }
    for (PageSet& set : g_sets) {
        PageSet* s = &set;
        benchmark::RegisterBenchmark(("EncodeBand/colour/" + s->name).c_str(), BM_EncodeBand, s, false, false)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("EncodeBand/gray/" + s->name).c_str(), BM_EncodeBand, s, true, false)
            ->Unit(benchmark::kMillisecond);
        if (s->name == "real")
            benchmark::RegisterBenchmark(("EncodeBand/colour-turned/" + s->name).c_str(), BM_EncodeBand, s, false,
                                         true)
                ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    FlushOutput();
    SetOutputFd(1);
    return 0;
}
