/*
 * Splits a finished print job into PJL header, raster and end of job, and lets libcups decode the
 * raster as an independent reader. The raster goes through an in-memory file, because libcups
 * reads from a descriptor. The job is then parsed a second time by ParseJobLayout, and both
 * readings must agree on the page count and the trailer. The decoded pages can be checked exactly
 * against expected pixels, or within one gray level against a Ghostscript rendering of the same
 * PDF. Each step reports its first failure as an assertion result.
 */
#include "cups_readback.h"

#include <sys/mman.h>
#include <unistd.h>

#include <memory>

#include "run_program.h"

namespace pwgtest {

namespace {

// cupsRasterClose frees the raster stream but leaves the descriptor open, so every path has to
// close fd as well.
struct RasterCloser {
    void operator()(cups_raster_t* r) const { cupsRasterClose(r); }
};

// A descriptor of an anonymous in-memory file holding the bytes, positioned at its start.
int MemoryFileWith(const std::string& bytes) {
    const int fd = memfd_create("pwg-readback", MFD_CLOEXEC);
    if (fd < 0) return -1;
    size_t done = 0;
    // write may take fewer bytes than asked for, so the rest is offered again until all are
    // stored. A result of 0 counts as failure, which keeps the loop from running forever.
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            close(fd);
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    // Writing left the file offset at the end, where libcups would find nothing to read.
    lseek(fd, 0, SEEK_SET);
    return fd;
}

// Reads the job as ReadBackWithCups says; keepPixels false reads every line into one line
// buffer and keeps only the page headers.
::testing::AssertionResult ReadJobWithCups(const std::string& job, CupsJob* out,
                                           bool keepPixels) {
    *out = CupsJob{};
    const size_t enter = job.find(kEnterPwg);
    if (enter == std::string::npos) return ::testing::AssertionFailure() << "no ENTER LANGUAGE";
    // The raster begins right after the newline of the ENTER LANGUAGE line, which itself stays in
    // the PJL header.
    const size_t rasterStart = enter + kEnterPwg.size();
    out->pjlHeader = job.substr(0, rasterStart);
    // The end of job is UEL, an optional text line, UEL: the last two UELs of the job.
    if (job.size() < rasterStart + 2 * kUel.size() ||
        job.compare(job.size() - kUel.size(), kUel.size(), kUel) != 0) {
        // The length test comes first and guarantees room for two UELs, so the subtractions here
        // and below cannot wrap around.
        return ::testing::AssertionFailure() << "the job does not end with UEL";
    }
    // Searching from one byte before the final UEL finds the one ahead of it. With 9-byte UELs in
    // a 400-byte job, the last starts at 391 and the search at 390; without a text line between
    // them it finds 382.
    const size_t endStart = job.rfind(kUel, job.size() - kUel.size() - 1);
    if (endStart == std::string::npos || endStart < rasterStart) {
        return ::testing::AssertionFailure() << "no end of job";
    }
    out->endOfJob = job.substr(endStart);

    const int fd = MemoryFileWith(job.substr(rasterStart, endStart - rasterStart));
    if (fd < 0) return ::testing::AssertionFailure() << "memfd failed";
    {
        // The inner block ends the raster stream before the descriptor is closed below.
        std::unique_ptr<cups_raster_t, RasterCloser> raster(cupsRasterOpen(fd, CUPS_RASTER_READ));
        if (!raster) {
            close(fd);
            return ::testing::AssertionFailure() << "cupsRasterOpen failed";
        }
        CupsPage page{};
        // A result of 0 means either the end of the stream or an unreadable header. The loop
        // cannot tell them apart, so the comparison with ParseJobLayout after it is needed to
        // notice pages that were not reached.
        while (cupsRasterReadHeader2(raster.get(), &page.header) != 0) {
            const unsigned bpl = page.header.cupsBytesPerLine;
            // Without keepPixels the buffer is a single line that each read overwrites, so memory
            // does not grow with the page height while every line is still decoded.
            const size_t lines = keepPixels ? page.header.cupsHeight : 1;
            page.pixels.assign(lines * bpl, 0);
            for (unsigned y = 0; y < page.header.cupsHeight; ++y) {
                // The line number is widened before multiplying, so the offset is not computed in
                // 32 bits.
                uint8_t* line = &page.pixels[keepPixels ? static_cast<size_t>(y) * bpl : 0];
                if (cupsRasterReadPixels(raster.get(), line, bpl) != bpl) {
                    close(fd);
                    return ::testing::AssertionFailure()
                           << "page " << out->pages.size() + 1 << ": line " << y << " unreadable";
                }
            }
            if (!keepPixels) page.pixels.clear();
            out->pages.push_back(page);
            page = CupsPage{};
        }
    }
    close(fd);
    // Nothing may stand between the last page and the end of job: the job's own structure
    // (headers and line groups) must account for every byte libcups was given.
    Job parsed;
    std::string error;
    if (!ParseJobLayout(job, &parsed, &error)) return ::testing::AssertionFailure() << error;
    if (parsed.pages.size() != out->pages.size() || parsed.trailer != out->endOfJob) {
        return ::testing::AssertionFailure()
               << "libcups read " << out->pages.size() << " pages, the job holds "
               << parsed.pages.size() << " followed by " << parsed.trailer.size() << " bytes";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

::testing::AssertionResult ReadBackWithCups(const std::string& job, CupsJob* out) {
    return ReadJobWithCups(job, out, true);
}

::testing::AssertionResult ReadPageHeadersWithCups(const std::string& job, CupsJob* out) {
    return ReadJobWithCups(job, out, false);
}

::testing::AssertionResult PageMatches(const CupsPage& page, const PaperEntry& paper, bool gray,
                                       const std::vector<uint8_t>& expectedPixels) {
    const cups_page_header2_t& h = page.header;
    // Bytes a pixel, from which several expected fields follow: a 2480 pixel wide page has 2480
    // bytes a line in gray and 7440 in colour.
    const unsigned pixelSize = gray ? 1 : 3;
    struct Field {
        const char* name;
        unsigned actual;
        unsigned expected;
    };
    const Field fields[] = {
        {"HWResolution[0]", h.HWResolution[0], 300},
        {"HWResolution[1]", h.HWResolution[1], 300},
        {"PageSize[0]", h.PageSize[0], static_cast<unsigned>(paper.paperWidth)},
        {"PageSize[1]", h.PageSize[1], static_cast<unsigned>(paper.paperHeight)},
        {"cupsWidth", h.cupsWidth, static_cast<unsigned>(paper.pixelWidth)},
        {"cupsHeight", h.cupsHeight, static_cast<unsigned>(paper.pixelHeight)},
        {"cupsBitsPerColor", h.cupsBitsPerColor, 8},
        {"cupsBitsPerPixel", h.cupsBitsPerPixel, 8 * pixelSize},
        {"cupsBytesPerLine", h.cupsBytesPerLine, pixelSize * paper.pixelWidth},
        {"cupsColorSpace", static_cast<unsigned>(h.cupsColorSpace),
         static_cast<unsigned>(gray ? CUPS_CSPACE_SW : CUPS_CSPACE_SRGB)},
        {"cupsNumColors", h.cupsNumColors, pixelSize},
    };
    for (const Field& f : fields) {
        if (f.actual != f.expected) {
            return ::testing::AssertionFailure()
                   << f.name << " is " << f.actual << ", expected " << f.expected;
        }
    }
    if (std::string(h.MediaClass) != "PwgRaster" || std::string(h.MediaType) != "auto") {
        return ::testing::AssertionFailure() << "text fields " << h.MediaClass << " " << h.MediaType;
    }
    // The sizes must be equal before the loop below, which indexes both vectors with one counter.
    if (page.pixels.size() != expectedPixels.size()) {
        return ::testing::AssertionFailure() << "pixel bytes " << page.pixels.size() << ", expected "
                                             << expectedPixels.size();
    }
    for (size_t i = 0; i < expectedPixels.size(); ++i) {
        if (page.pixels[i] != expectedPixels[i]) {
            const size_t line = i / h.cupsBytesPerLine;
            return ::testing::AssertionFailure()
                   << "first differing byte " << i << " (line " << line << ", byte "
                   << i % h.cupsBytesPerLine << "): " << int(page.pixels[i]) << " instead of "
                   << int(expectedPixels[i]);
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult RenderGrayWithGhostscript(const std::string& pdf, unsigned width,
                                                     unsigned height,
                                                     std::vector<std::vector<uint8_t>>* pages) {
    pages->clear();
    const std::string gs = "/usr/bin/gs";
    // The PGM data goes to standard output, so -sstdout=%stderr moves Ghostscript's own messages
    // out of its way. -g with -dFIXEDMEDIA holds the page at the given pixel size, and
    // -dPDFFitPage scales the PDF page into it.
    const ProgramResult r = RunProgram(
        gs, {gs, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sstdout=%stderr", "-sDEVICE=pgmraw",
             "-r300", "-g" + std::to_string(width) + "x" + std::to_string(height), "-dFIXEDMEDIA",
             "-dPDFFitPage", "-sOutputFile=-", pdf});
    if (r.status != 0) return ::testing::AssertionFailure() << "gs failed: " << r.err;
    // Pages "P5", a comment line, width, height, 255, one whitespace byte, the raster.
    const size_t size = static_cast<size_t>(width) * height;
    // Searching for this text skips the comment line, whose content need not be known. It also
    // proves that the page has the requested size.
    const std::string header = std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    size_t pos = 0;
    // Each round takes one page. Empty output gives success with no pages.
    while (pos < r.out.size()) {
        const size_t at = r.out.find(header, pos);
        // npos is ruled out before the remaining length is computed, and a hit lies inside the
        // output, so the subtraction cannot wrap.
        if (r.out.compare(pos, 3, "P5\n") != 0 || at == std::string::npos ||
            r.out.size() - (at + header.size()) < size) {
            return ::testing::AssertionFailure() << "gs output is not PGM at byte " << pos;
        }
        pos = at + header.size();
        pages->emplace_back(r.out.begin() + static_cast<std::ptrdiff_t>(pos),
                            r.out.begin() + static_cast<std::ptrdiff_t>(pos + size));
        // The raster is jumped over and never searched, so pixel bytes that happen to look like a
        // header do no harm.
        pos += size;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult GrayPageMatches(const CupsPage& page,
                                           const std::vector<uint8_t>& reference) {
    const cups_page_header2_t& h = page.header;
    if (h.cupsColorSpace != CUPS_CSPACE_SW || h.cupsBitsPerPixel != 8) {
        return ::testing::AssertionFailure() << "colour space " << h.cupsColorSpace << ", "
                                             << h.cupsBitsPerPixel << " bits a pixel";
    }
    if (page.pixels.size() != reference.size()) {
        return ::testing::AssertionFailure() << "pixel bytes " << page.pixels.size()
                                             << ", the rendering has " << reference.size();
    }
    size_t white = 0;
    for (size_t i = 0; i < reference.size(); ++i) {
        // The difference is signed: 254 against 255 is -1 and passes, 253 is -2 and fails.
        const int difference = int(page.pixels[i]) - int(reference[i]);
        if (difference < -1 || difference > 1) {
            return ::testing::AssertionFailure()
                   << "byte " << i << " (line " << i / h.cupsBytesPerLine << "): "
                   << int(page.pixels[i]) << ", rendered " << int(reference[i]);
        }
        white += page.pixels[i] == 255;
    }
    // Most of a page is white paper; a gray conversion of RGB white gives 254 instead.
    if (white < reference.size() / 4) {
        return ::testing::AssertionFailure() << "only " << white << " bytes of 255";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace pwgtest
