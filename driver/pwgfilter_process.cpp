// pwgfilter started on a PPM stream, and collated copies of the printer job it writes.
#include "pwgfilter_process.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "file_util.h"

namespace zqdriver {

namespace {

constexpr char kEnterPwg[] = "@PJL ENTER LANGUAGE=PWGRASTER\nRaS2";
constexpr size_t kPageHeaderSize = 1796;

uint32_t BigEndian(const unsigned char* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// The end of the page that starts at `at`, or 0 when the bytes there are not a whole page.
size_t PageEnd(const unsigned char* data, size_t size, size_t at)
{
    if (size - at < kPageHeaderSize || std::memcmp(data + at, "PwgRaster", 10) != 0) return 0;
    const unsigned char* h = data + at;
    const uint32_t width = BigEndian(h + 372);
    const uint32_t height = BigEndian(h + 376);
    const uint32_t bpp = BigEndian(h + 388) / 8;
    if (bpp == 0 || bpp > 8) return 0;
    size_t p = at + kPageHeaderSize;
    for (uint64_t y = 0; y < height;) {
        if (p >= size) return 0;
        y += uint64_t(data[p++]) + 1;
        for (uint64_t x = 0; x < width;) {
            if (p >= size) return 0;
            const unsigned c = data[p++];
            const uint64_t pixels = c < 128 ? c + 1 : 257 - c;
            const uint64_t bytes = c < 128 ? bpp : pixels * bpp;
            if (bytes > size - p) return 0;
            p += bytes;
            x += pixels;
        }
    }
    return p;
}

// A white page with the header of another page of the job.
std::string WhitePage(const unsigned char* header)
{
    std::string page(reinterpret_cast<const char*>(header), kPageHeaderSize);
    const uint32_t width = BigEndian(header + 372);
    uint32_t height = BigEndian(header + 376);
    const uint32_t bpp = BigEndian(header + 388) / 8;
    std::string line;
    for (uint32_t x = 0; x < width; x += 128) {
        const uint32_t run = width - x < 128 ? width - x : 128;
        line += static_cast<char>(run - 1);
        line.append(bpp, '\xff');
    }
    while (height > 0) {
        const uint32_t lines = height < 256 ? height : 256;
        page += static_cast<char>(lines - 1);
        page += line;
        height -= lines;
    }
    return page;
}

struct Mapping {
    void* data = MAP_FAILED;
    size_t size = 0;
    ~Mapping()
    {
        if (data != MAP_FAILED) ::munmap(data, size);
    }
};

}  // namespace

int StartPwgfilter(const ToolPaths& tools, const PwgfilterJob& job, ChildProcess* child,
                   std::string* error)
{
    std::vector<std::string> overrides = {"OWNER=" + job.owner, "TITLE=" + job.title};
    if (!job.tmpDir.empty()) overrides.push_back("TMPDIR=" + job.tmpDir);
    return child->Start({tools.pwgfilter, "-pi", job.paperInfoPath, "-rc", job.settingsPath},
                        EnvironmentWith(overrides),
                        {{job.inputFd, 0}, {job.outputFd, 1}, {job.errorFd, 2}}, error);
}

std::string PpmHeader(int width, int height, bool gray)
{
    return (gray ? "P5\n" : "P6\n") + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
}

long WriteCollatedCopies(int inFd, int outFd, int copies, int sidesPerSheet,
                         const std::string& tmpDir, std::string* error,
                         const volatile sig_atomic_t* cancelled, bool bySheet)
{
    // The whole job goes to an unnamed file first: the pages are needed again after the
    // first copy, and the end of job is known only at the end.
    const std::string dir = TempDirectory(tmpDir);
    OwnedFd spool;
    spool.fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (spool.fd < 0) {
        *error = "cannot create a temporary file in " + dir + ": " + std::strerror(errno);
        return -1;
    }
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(inFd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = std::string("cannot read the printer job: ") + std::strerror(errno);
            return -1;
        }
        if (n == 0) break;
        if (!WriteAll(spool.fd, buffer.data(), static_cast<size_t>(n))) {
            *error = "cannot write the temporary file of the copies in " + dir;
            return -1;
        }
    }
    struct stat st {};
    if (::fstat(spool.fd, &st) != 0 || st.st_size == 0) return 0;  // no job: no output
    Mapping map;
    map.size = static_cast<size_t>(st.st_size);
    map.data = ::mmap(nullptr, map.size, PROT_READ, MAP_PRIVATE, spool.fd, 0);
    if (map.data == MAP_FAILED) {
        *error = "cannot map the temporary file of the copies";
        return -1;
    }
    const auto* data = static_cast<const unsigned char*>(map.data);
    const size_t size = map.size;

    // Header up to "RaS2", the pages, and the end of job after the last page.
    const char* enter = static_cast<const char*>(
        memmem(data, size, kEnterPwg, sizeof kEnterPwg - 1));
    std::vector<size_t> pageStarts;
    size_t pagesStart = 0;
    size_t pagesEnd = 0;
    if (enter != nullptr) {
        pagesStart = static_cast<size_t>(enter - reinterpret_cast<const char*>(data)) +
                     sizeof kEnterPwg - 1;
        pagesEnd = pagesStart;
        for (size_t end; (end = PageEnd(data, size, pagesEnd)) != 0; pagesEnd = end) {
            pageStarts.push_back(pagesEnd);
        }
    }
    const bool whole = enter != nullptr && pagesEnd < size && data[pagesEnd] == 0x1b;
    const bool stopped = cancelled != nullptr && *cancelled != 0;
    if (!whole || stopped || copies <= 1) {
        // A cancelled or unreadable job goes out once, as pwgfilter wrote it.
        if (!WriteAll(outFd, data, size)) {
            *error = "cannot write the printer job";
            return -1;
        }
        if (!whole && !stopped) {
            *error = "the printer job from pwgfilter cannot be split into pages";
            return -1;
        }
        return static_cast<long>(pageStarts.size());
    }
    const bool padSheet = sidesPerSheet == 2 && pageStarts.size() % 2 == 1;
    const std::string white = padSheet ? WhitePage(data + pageStarts.back()) : std::string();
    bool ok = WriteAll(outFd, data, pagesStart);
    long pages = 0;
    // Whole job: the pages once per copy. By sheet: every sheet (one or two pages) once per
    // copy before the next sheet. Either way a copy that ends on a front side gets a white
    // back, so that the next copy starts on a sheet of its own.
    const size_t perBlock = bySheet && sidesPerSheet > 1 ? static_cast<size_t>(sidesPerSheet)
                           : bySheet ? 1 : pageStarts.size();
    for (size_t block = 0; ok && block < pageStarts.size(); block += perBlock) {
        const size_t end = std::min(block + perBlock, pageStarts.size());
        const size_t from = pageStarts[block];
        const size_t to = end < pageStarts.size() ? pageStarts[end] : pagesEnd;
        const bool lastBlock = end == pageStarts.size();
        for (int copy = 0; ok && copy < copies; ++copy) {
            ok = WriteAll(outFd, data + from, to - from);
            pages += static_cast<long>(end - block);
            if (ok && padSheet && lastBlock && copy + 1 < copies)
                ok = WriteAll(outFd, white.data(), white.size());
        }
    }
    if (ok) ok = WriteAll(outFd, data + pagesEnd, size - pagesEnd);
    if (!ok) {
        *error = "cannot write the printer job";
        return -1;
    }
    return pages;
}

}  // namespace zqdriver
