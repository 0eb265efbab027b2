// The job's frame: the PJL job header line by line up to "RaS2", the PJL end of job found
// from the job's end (UEL, an optional "@PJL EOJ NAME=" line, UEL), the 5768 zero bytes a
// cancelled job carries before it, and the pages in between.
#include "job_reader.h"

#include <cstdio>
#include <cstring>

#include "message_text.h"
#include "raster_page.h"

namespace jobview {

namespace {

constexpr char kUel[] = "\x1b%-12345X";
// The escape character and the 8 characters after it, without the terminating zero of the array.
constexpr size_t kUelBytes = 9;
constexpr char kEnterPwg[] = "@PJL ENTER LANGUAGE=PWGRASTER";
constexpr size_t kCancelZeros = 5768;
// The paper sizes whose pages the filter always sends turned.
constexpr const char* kTurnedPapers[] = {"JENVCHOU3", "CHOU4"};

// The first characters of a line, control characters shown as "?".
std::string Shown(const uint8_t* text, size_t length) {
    // Used in error messages: at most 40 characters are kept, and "..." marks a longer line.
    std::string shown;
    for (size_t i = 0; i < length && i < 40; ++i) {
        shown += (text[i] >= 0x20 && text[i] < 0x7f) ? static_cast<char>(text[i]) : '?';
    }
    if (length > 40) shown += "...";
    return shown;
}

// Takes off one pair of quotes. The size test leaves a single quote character as it is, where one
// character would otherwise count as both ends.
std::string Unquoted(const std::string& value) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

void AddLine(const std::string& line, PjlHeader* pjl) {
    static const std::string kSet = "@PJL SET ";
    static const std::string kJobName = "@PJL JOB NAME=";
    // The first '=' ends the key, so a value may itself contain '='. "@PJL SET PAPER=A4" becomes
    // the key PAPER with the value A4. The prefix holds no '=', so the key length cannot wrap
    // below zero.
    const size_t equals = line.find('=');
    if (line.compare(0, kSet.size(), kSet) == 0 && equals != std::string::npos) {
        pjl->settings.push_back({line.substr(kSet.size(), equals - kSet.size()),
                                 Unquoted(line.substr(equals + 1))});
    } else if (line.compare(0, kJobName.size(), kJobName) == 0) {
        pjl->settings.push_back({"JOB NAME", Unquoted(line.substr(kJobName.size()))});
    } else if (line != "@PJL " && line != "@PJL") {
        pjl->others.push_back(line);
    }
}

// The job header from the UEL to "RaS2"; *pos ends after the sync word.
int ReadPjlHeader(const uint8_t* data, size_t size, PjlHeader* pjl, size_t* pos,
                  std::string* error) {
    if (size == 0) {
        *error = "the job is empty";
        return 1;
    }
    if (size < kUelBytes || std::memcmp(data, kUel, kUelBytes) != 0) {
        *error = "byte 0: the job does not start with the PJL UEL (ESC %-12345X)";
        return 1;
    }
    // p is the start of the current line and never passes size, so size - p cannot wrap. When
    // nothing is left, memchr searches 0 bytes, finds nothing and the job is reported as ending in
    // the header.
    size_t p = kUelBytes;
    for (;;) {
        const void* found = std::memchr(data + p, '\n', size - p);
        if (found == nullptr) {
            *error = Format("byte %zu: the job ends inside the PJL job header", size);
            return 1;
        }
        const size_t end = static_cast<const uint8_t*>(found) - data;
        const std::string line(reinterpret_cast<const char*>(data + p), end - p);
        if (line.compare(0, 4, "@PJL") != 0) {
            *error = Format("byte %zu: a \"@PJL\" line expected in the PJL job header, found "
                            "\"%s\"",
                            p, Shown(data + p, end - p).c_str());
            return 1;
        }
        if (line.compare(0, 20, "@PJL ENTER LANGUAGE=") == 0) {
            // The whole line has to match, so extra characters after PWGRASTER are refused as
            // well.
            if (line != kEnterPwg) {
                *error = Format("byte %zu: the job enters the language \"%s\", not PWGRASTER",
                                p, Shown(data + p + 20, end - p - 20).c_str());
                return 1;
            }
            p = end + 1;
            if (size - p < 4) {
                *error = Format("byte %zu: the job ends before the sync word \"RaS2\"", size);
                return 1;
            }
            if (std::memcmp(data + p, "RaS2", 4) != 0) {
                *error = Format("byte %zu: the sync word \"RaS2\" expected after \"%s\"", p,
                                kEnterPwg);
                return 1;
            }
            *pos = p + 4;
            // Set only once the sync word is found; ReviewJob takes a value above 0 to mean that
            // the header was read whole.
            pjl->bytes = *pos;
            return 0;
        }
        AddLine(line, pjl);
        p = end + 1;
    }
}

// Where the PJL end of job starts, or 0 when the job does not end with one.
size_t FindEndOfJob(const uint8_t* data, size_t size, size_t start, std::string* name) {
    // Room for two UELs after the header is needed, which also keeps the subtractions below from
    // wrapping. A real position lies behind the header, so 0 is free to mean "none".
    if (size < start + 2 * kUelBytes ||
        std::memcmp(data + size - kUelBytes, kUel, kUelBytes) != 0) {
        return 0;
    }
    const size_t second = size - kUelBytes;
    // Two UELs back to back are an end of job without the EOJ line, 18 bytes in all.
    if (std::memcmp(data + second - kUelBytes, kUel, kUelBytes) == 0) return second - kUelBytes;
    // The EOJ line holds no control character but its "\r\n": the nearest escape character
    // before the last UEL starts the first one.
    static const std::string kEoj = "@PJL EOJ NAME=";
    // Runs from second - 1 down to start at the lowest; at-- compares before it decrements, so at
    // cannot wrap. The search gives up after 4095 bytes.
    for (size_t at = second; at-- > start && second - at < 4096;) {
        if (data[at] != 0x1b) continue;
        // The shortest match is 9 + 14 + 2 = 25 bytes: the UEL, the EOJ prefix and "\r\n" around
        // an empty name. This test must precede the line.size() - 2 below. An escape character
        // that starts anything else ends the search.
        if (second - at < kUelBytes + kEoj.size() + 2 ||
            std::memcmp(data + at, kUel, kUelBytes) != 0) {
            return 0;
        }
        const std::string line(reinterpret_cast<const char*>(data + at + kUelBytes),
                               second - at - kUelBytes);
        if (line.compare(0, kEoj.size(), kEoj) != 0 || line.compare(line.size() - 2, 2, "\r\n") != 0) {
            return 0;
        }
        *name = Unquoted(line.substr(kEoj.size(), line.size() - kEoj.size() - 2));
        return at;
    }
    return 0;
}

// Compares the bytes as the job carries them, page header included, not the decoded lines. Lengths
// are compared first, so memcmp stays within both pages.
bool SameRaster(const uint8_t* data, const PageInfo& a, const PageInfo& b) {
    return a.bytes == b.bytes && std::memcmp(data + a.offset, data + b.offset, a.bytes) == 0;
}

}  // namespace

// With a repeated key the first line wins. The pointer refers into settings and is valid only
// while that vector is unchanged.
const std::string* PjlHeader::Find(const std::string& key) const {
    for (const PjlSetting& s : settings) {
        if (s.key == key) return &s.value;
    }
    return nullptr;
}

// Needs page->number and the job's duplex, binding and PJL settings filled in first. On a duplex
// job page 3 gets sheet (3 + 1) / 2 = 2 as its front and page 4 gets sheet 5 / 2 = 2 as its back.
void PlacePage(const JobInfo& job, PageInfo* page) {
    const int n = page->number;
    page->sheet = job.duplex ? (n + 1) / 2 : n;
    page->twoSided = job.duplex;
    page->back = job.duplex && n % 2 == 0;
    page->turned = page->back && job.binding == Binding::Long;
    if (const std::string* paper = job.pjl.Find("PAPER")) {
        for (const char* turnedPaper : kTurnedPapers) {
            // Applies to fronts and one-sided pages too. A long-edge back side on such paper stays
            // turned; the two reasons do not cancel out.
            if (*paper == turnedPaper) page->turned = true;
        }
    }
}

// Works from both ends: the header gives the start of the pages, the end of job gives their limit,
// and the loop decodes what lies between. The settings must be read before the first page, since
// PlacePage depends on them.
int ReadJob(const uint8_t* data, size_t size, const ReadOptions& options, JobInfo* job,
            const PageHandler& handler, std::string* error) {
    *job = JobInfo{};
    job->size = size;
    job->binding = options.binding;
    size_t pos = 0;
    if (ReadPjlHeader(data, size, &job->pjl, &pos, error) != 0) return kMalformed;
    const std::string* duplex = job->pjl.Find("DUPLEX");
    job->duplex = duplex != nullptr && *duplex == "ON";

    LineLimit limit;
    limit.limit = size;
    const size_t endOfJob = FindEndOfJob(data, size, pos, &job->endOfJobName);
    if (endOfJob != 0) {
        job->endOfJobBytes = size - endOfJob;
        limit.limit = endOfJob;
        limit.endOfData = false;
        if (endOfJob - pos >= kCancelZeros) {
            const uint8_t* zeros = data + endOfJob - kCancelZeros;
            // If the first byte is zero and each byte equals the one after it, the whole run is
            // zero; this needs no second buffer of zeros.
            job->cancelled = zeros[0] == 0 && std::memcmp(zeros, zeros + 1, kCancelZeros - 1) == 0;
        }
        if (job->cancelled) {
            // The pages stop before the zero bytes, which would otherwise be read as page data,
            // and from here a page may be incomplete.
            limit.limit = endOfJob - kCancelZeros;
            limit.mayCut = true;
        }
    }

    // One buffer serves every page, so a handler that wants to keep the lines must copy them.
    std::vector<uint8_t> raster;
    while (pos < limit.limit) {
        PageInfo page;
        page.number = static_cast<int>(job->pages.size()) + 1;
        page.offset = pos;
        if (limit.limit - pos < kPageHeaderBytes) {
            if (limit.mayCut) {  // cancelled before the page header was whole
                // No page record is made for such a header; only its length is kept, and the job
                // still counts as whole.
                job->cutHeaderBytes = limit.limit - pos;
                break;
            }
            *error = Format("page %d, byte %zu: %s (%zu of %zu bytes)", page.number, pos,
                            limit.endOfData ? "the job ends inside the page header"
                                            : "the page header runs into the PJL end of job",
                            limit.limit - pos, kPageHeaderBytes);
            return kMalformed;
        }
        if (ReadPageHeader(data, options.maxPageBytes, &page, error) != 0) return kMalformed;
        PlacePage(*job, &page);
        pos += kPageHeaderBytes;
        if (DecodePageLines(data, limit, &pos, &page, &raster, error) != 0) return kMalformed;
        // Has to be set before the search for copies, which compares this length.
        page.bytes = pos - page.offset;
        // Scans from the first page, so when pages 1, 2 and 3 are alike, page 3 is a copy of 1,
        // not of 2.
        for (const PageInfo& earlier : job->pages) {
            if (SameRaster(data, earlier, page)) {
                page.copyOf = earlier.number;
                break;
            }
        }
        // Stored before the handler runs, so the record is kept when the handler stops the
        // reading.
        job->pages.push_back(page);
        if (handler && !handler(job->pages.back(), raster)) return kStopped;
    }
    // Checked last, so a fault in a page is reported first and the pages that were decoded stay in
    // *job. A reading stopped by the handler does not get here.
    if (endOfJob == 0) {
        *error = job->pages.empty()
                     ? Format("byte %zu: the job ends after the PJL job header without the PJL "
                              "end of job",
                              size)
                     : Format("byte %zu: the job ends after page %zu without the PJL end of job",
                              size, job->pages.size());
        return kMalformed;
    }
    return kWholeJob;
}

}  // namespace jobview
