// The job viewer's reader (zqjobview, and the virtual printer that takes jobs from the
// network) on fuzzed jobs, against the plain reference encoder and line parser.
//
// Input: byte 0 chooses the mode.
// - Even: the rest is a job as it is. A job read whole must account for every byte (job
//   header, pages, zero bytes of a cancel, end of job), and every page's raster must be what
//   the reference parser makes of the page's lines; a malformed job must say where.
// - Odd: bytes 1 to 3 give a page's width, height and kind (gray, long-edge duplex), the rest
//   its RGB pixels (repeated as needed). The page is encoded with the reference encoder as
//   the second page of a job, after a white first page; read back and turned back for paper,
//   it must be the page given (converted to gray for gray pages).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "harness_support.h"
#include "job_reader.h"
#include "page_picture.h"
#include "reference_encoder_util.h"

namespace {

// ---- Glue to the reader: the one place that knows how a job is read --------------------

struct ReadPage {
    jobview::PageInfo info;
    std::vector<uint8_t> raster;   // as sent
    std::vector<uint8_t> paper;    // as on paper
};

int ReadWholeJob(const std::string& job, bool longEdge, jobview::JobInfo* info,
                 std::vector<ReadPage>* pages, std::string* error) {
    jobview::ReadOptions options;
    options.binding = longEdge ? jobview::Binding::Long : jobview::Binding::Short;
    options.maxPageBytes = 1 << 20;
    std::vector<uint8_t> turned;
    return jobview::ReadJob(
        reinterpret_cast<const uint8_t*>(job.data()), job.size(), options, info,
        [&](const jobview::PageInfo& page, const std::vector<uint8_t>& raster) {
            const jobview::ImageView view = jobview::PaperView(page, raster, false, &turned);
            const size_t bytes = static_cast<size_t>(view.width) * view.height * view.channels;
            pages->push_back({page, raster, std::vector<uint8_t>(view.pixels, view.pixels + bytes)});
            return true;
        },
        error);
}

// -----------------------------------------------------------------------------------------

const std::string kUel = "\x1b%-12345X";

void CheckAsIs(const uint8_t* data, size_t size) {
    const std::string job(reinterpret_cast<const char*>(data), size);
    jobview::JobInfo info;
    std::vector<ReadPage> pages;
    std::string error;
    const int status = ReadWholeJob(job, true, &info, &pages, &error);
    FUZZ_CHECK(status == jobview::kWholeJob || status == jobview::kMalformed, "status");
    FUZZ_CHECK(pages.size() == info.pages.size(), "a page record for every page handed out");
    if (status == jobview::kMalformed) {
        FUZZ_CHECK(error.rfind("page ", 0) == 0 || error.rfind("byte ", 0) == 0 ||
                       error == "the job is empty",
                   "a malformed job says where: " + error);
        return;
    }
    size_t accounted = info.pjl.bytes + info.endOfJobBytes + (info.cancelled ? 5768 : 0) +
                       info.cutHeaderBytes;
    for (const ReadPage& page : pages) {
        const jobview::PageInfo& p = page.info;
        accounted += p.bytes;
        const int pixelSize = p.bitsPerPixel / 8;
        FUZZ_CHECK(page.raster.size() == static_cast<size_t>(p.height) * p.bytesPerLine, "raster size");
        FUZZ_CHECK(p.linesSent <= p.height, "lines sent");
        FUZZ_CHECK(info.cancelled || p.linesSent == p.height, "only a cancelled job cuts a page");
        // The reference parser on the page's lines, lines repeated as their groups say.
        const Bytes lines(data + p.offset + 1796, data + p.offset + p.bytes);
        bool complete = false;
        const std::vector<ParsedGroup> groups = ParseGroups(lines, static_cast<int>(p.width), pixelSize, &complete);
        Bytes expected;
        for (const ParsedGroup& g : groups) {
            const Bytes line = DecodeLine(g.line, pixelSize);
            for (int i = 0; i <= g.repeat && expected.size() < page.raster.size(); ++i) {
                expected.insert(expected.end(), line.begin(), line.end());
            }
        }
        const size_t sent = static_cast<size_t>(p.linesSent) * p.bytesPerLine;
        FUZZ_CHECK(expected.size() >= sent, "the reference finds every line sent");
        FUZZ_CHECK(sent == 0 || std::memcmp(expected.data(), page.raster.data(), sent) == 0,
                   "page " + std::to_string(p.number) + " decodes as the reference parses it");
    }
    FUZZ_CHECK(accounted == size, "every byte of a whole job is accounted for");
}

void CheckRoundTrip(const uint8_t* data, size_t size) {
    if (size < 5) return;
    const int width = 1 + data[1] % 64;
    const int height = 1 + data[2] % 64;
    const bool gray = data[3] & 1;
    const bool longEdge = data[3] & 2;
    const uint8_t* pixels = data + 4;
    const size_t count = size - 4;
    std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = pixels[i % count];
    const std::vector<unsigned char> white(rgb.size(), 0xff);

    std::string job = kUel + "@PJL \n@PJL SET DUPLEX=ON\n@PJL ENTER LANGUAGE=PWGRASTER\nRaS2";
    for (int page = 0; page < 2; ++page) {
        const Bytes encoded = ReferenceEncodePage(page == 0 ? white.data() : rgb.data(), width,
                                                  height, gray, page == 1 && longEdge);
        job += ReferencePageHeader(width, height, gray);
        job.append(reinterpret_cast<const char*>(encoded.data()), encoded.size());
    }
    job += kUel + kUel;

    jobview::JobInfo info;
    std::vector<ReadPage> pages;
    std::string error;
    FUZZ_CHECK(ReadWholeJob(job, longEdge, &info, &pages, &error) == jobview::kWholeJob, error);
    FUZZ_CHECK(pages.size() == 2, "two pages");
    FUZZ_CHECK(pages[1].info.turned == longEdge && pages[1].info.back, "the back side");
    std::vector<uint8_t> expected;
    for (size_t i = 0; i < rgb.size(); i += 3) {
        if (gray) {
            expected.push_back(ReferenceGray(rgb[i], rgb[i + 1], rgb[i + 2]));
        } else {
            expected.insert(expected.end(), &rgb[i], &rgb[i] + 3);
        }
    }
    FUZZ_CHECK(pages[1].paper == expected, "the back side on paper is the page given");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    if (data[0] & 1) {
        CheckRoundTrip(data, size);
    } else {
        CheckAsIs(data + 1, size - 1);
    }
    return 0;
}
