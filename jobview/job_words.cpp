// The PJL wording of the filter read back into words: every value the filter writes has its
// words here; a value it does not write is shown as it is, marked unknown.
#include "job_words.h"

#include <cstdio>

namespace jobview {

namespace {

// One entry of the tables below: the value as the PJL line has it, compared exactly and with case,
// and the words shown for it.
struct Word {
    const char* value;
    const char* words;
};

constexpr Word kPapers[] = {
    {"LETTER", "Letter"},           {"LEGAL", "Legal"},
    {"EXECUTIVE", "Executive"},     {"A4", "A4"},
    {"A5", "A5"},                   {"A6", "A6"},
    {"B5", "ISO B5"},               {"FOLIO", "German legal fanfold"},
    {"COM10", "envelope #10"},      {"DL", "envelope DL"},
    {"C5", "envelope C5"},          {"JISB5", "JIS B5"},
    {"JISB6", "JIS B6"},            {"MONARCH", "envelope Monarch"},
    {"POSTCARD", "postcard"},       {"JENVCHOU3", "envelope Chou 3"},
    {"A4LONG", "210 x 270 mm"},     {"ROC16K", "ROC 16K"},
    {"SIXTEENK184X260", "16K 184 x 260 mm"}, {"SIXTEENK195X270", "16K 195 x 270 mm"},
    {"MEXICANLEGAL", "Mexican legal"}, {"INDIALEGAL", "India legal"},
    {"CHOU4", "envelope Chou 4"},   {"WPOSTCARD", "double postcard"},
    {"ENVCHOU4", "envelope You 4"}, {"P4X6", "4 x 6 in card"},
    {"P5X8", "5 x 8 in index card"}, {"LBAN", "photo L"},
    {"2LBAN", "photo 2L"},          {"P3X5", "3 x 5 in card"},
    {"YOU2", "envelope You 2"},
};
constexpr Word kMedia[] = {
    {"REGULAR", "plain paper"},      {"THIN", "thin paper"},
    {"THICK", "thick paper"},        {"THICK2", "thicker paper"},
    {"RECYCLED", "recycled paper"},  {"BOND", "bond paper"},
    {"ENVELOPES", "envelopes"},      {"ENVTHIN", "thin envelopes"},
    {"ENVTHICK", "thick envelopes"}, {"POSTCARD", "postcards"},
    {"LABEL", "labels"},             {"GLOSSY", "glossy paper"},
    {"INKJET", "inkjet paper"},
};
constexpr Word kTrays[] = {
    {"AUTO", "chosen by the printer"}, {"TRAY1", "tray 1"},  {"TRAY2", "tray 2"},
    {"MPTRAY", "multi-purpose tray"},  {"MANUAL", "manual feed"},
};
constexpr Word kRenderModes[] = {{"COLOR", "colour"}, {"GRAYSCALE", "gray"}};
constexpr Word kQualities[] = {{"DRAFT", "draft"}, {"NORMAL", "normal"}, {"HIGH", "high"}};

// "<words> (KEY=VALUE)", "not set (no KEY line)" or "VALUE (KEY=VALUE, unknown)".
template <size_t N>
std::string Setting(const JobInfo& job, const char* key, const Word (&words)[N]) {
    // The three outcomes are no such line, a value found in the table and a value missing from it.
    // Taking the table by reference lets N follow its length, so a new entry needs no count
    // changed.
    const std::string* value = job.pjl.Find(key);
    if (value == nullptr) return std::string("not set (no ") + key + " line)";
    // The raw pair is shown beside the words: PRINTQUALITY=DRAFT reads "draft
    // (PRINTQUALITY=DRAFT)".
    const std::string raw = std::string(key) + "=" + *value;
    for (const Word& w : words) {
        if (*value == w.value) return std::string(w.words) + " (" + raw + ")";
    }
    // PAPER=A3, which is not in kPapers, reads "A3 (PAPER=A3, a value the driver does not write)".
    return *value + " (" + raw + ", a value the driver does not write)";
}

// A missing line gives "?", so Margins can name all four sides whatever the header holds.
std::string Value(const JobInfo& job, const char* key) {
    const std::string* value = job.pjl.Find(key);
    return value != nullptr ? *value : "?";
}

// The values are shown as the header has them, without a unit or conversion.
std::string Margins(const JobInfo& job) {
    return "top " + Value(job, "JTTOPMARGIN") + ", bottom " + Value(job, "JTBOTMARGIN") +
           ", left " + Value(job, "JTLEFTMARGIN") + ", right " + Value(job, "JTRIGHTMARGIN");
}

// Only the exact value "ON" gets as far as the binding, the same test ReadJob uses for job.duplex,
// so the words agree with the way the pages were placed.
std::string Sides(const JobInfo& job, bool bindingGiven) {
    const std::string* duplex = job.pjl.Find("DUPLEX");
    if (duplex == nullptr) return "not set (no DUPLEX line): one-sided";
    if (*duplex == "OFF") return "one-sided (DUPLEX=OFF)";
    if (*duplex != "ON") return *duplex + " (DUPLEX=" + *duplex + ", a value the driver does not write)";
    // The edge comes from the reader's options, not from the job, which is why the text says so
    // unless the user named it.
    const bool longEdge = job.binding == Binding::Long;
    std::string text = longEdge ? "two-sided, long edge: back sides are sent turned"
                                : "two-sided, short edge: back sides are sent as they are";
    text += " (DUPLEX=ON";
    if (!bindingGiven) {
        // Long edge is the default binding, so only here is the option that changes it worth
        // naming.
        text += longEdge ? "; the job does not name the edge, --binding short for short edge"
                         : "; the job does not name the edge";
    }
    return text + ")";
}

// Sheet numbers rise with the page numbers, so the last page has the highest: 5 two-sided pages
// are on (5 + 1) / 2 = 3 sheets. The empty test is needed because back() requires an element.
int Sheets(const JobInfo& job) {
    if (job.pages.empty()) return 0;
    return job.pages.back().sheet;
}

}  // namespace

std::string Grouped(uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever a multiple of three digits is left: 1234567 gets one before the
        // 2 (6 left) and one before the 5 (3 left). Without i > 0, 123456 would start with a
        // comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// The page and sheet counts come from the records in job, so for a malformed job they cover just
// the pages read before the fault.
std::string DescribeSettings(const JobInfo& job, const std::string& name, bool bindingGiven) {
    const size_t pages = job.pages.size();
    std::string text = "Printer job " + name + ": " + Grouped(job.size) + " bytes, " +
                       std::to_string(pages) + (pages == 1 ? " page" : " pages") + " on " +
                       std::to_string(Sheets(job)) + (Sheets(job) == 1 ? " sheet" : " sheets") +
                       "\n";
    text += "  PJL job header: " + Grouped(job.pjl.bytes) + " bytes\n";
    text += "  Paper:      " + Setting(job, "PAPER", kPapers) + "\n";
    const std::string* borderless = job.pjl.Find("BORDERLESS");
    // A missing BORDERLESS line, or any value but "ON", counts as no.
    if (borderless != nullptr && *borderless == "ON") {
        text += "  Borderless: yes, margins " + Margins(job) + "\n";
    } else {
        text += "  Borderless: no, margins " + Margins(job) + "\n";
    }
    text += "  Colour:     " + Setting(job, "RENDERMODE", kRenderModes) + "\n";
    text += "  Quality:    " + Setting(job, "PRINTQUALITY", kQualities) + "\n";
    text += "  Sides:      " + Sides(job, bindingGiven) + "\n";
    text += "  Media type: " + Setting(job, "MEDIATYPE", kMedia) + "\n";
    text += "  Tray:       " + Setting(job, "SOURCETRAY", kTrays) + "\n";
    const std::string* user = job.pjl.Find("USERNAME");
    const std::string* title = job.pjl.Find("JOBNAME");
    text += "  User:       " + (user != nullptr ? "\"" + *user + "\"" : std::string("not given")) + "\n";
    text += "  Job name:   " + (title != nullptr ? "\"" + *title + "\"" : std::string("not given")) + "\n";
    // Header lines that are not settings are passed on as written, so nothing AddLine kept in
    // others is lost from the summary.
    for (const std::string& other : job.pjl.others) text += "  Also:       " + other + "\n";
    return text;
}

// Returns one line without indent or line feed; the callers add both.
std::string DescribePage(const PageInfo& page) {
    char text[512];
    // Seven integers and short fixed words fit well within 512 bytes; the parts that follow are
    // appended to the string instead.
    std::snprintf(text, sizeof text,
                  "page %d: %u x %u pixels, %u x %u points, %u x %u dpi, %s, ", page.number,
                  page.width, page.height, page.widthPt, page.heightPt, page.xDpi, page.yDpi,
                  page.bitsPerPixel == 8 ? "gray" : "colour");
    std::string line = text;
    line += "sheet " + std::to_string(page.sheet);
    if (page.twoSided) line += page.back ? " back" : " front";
    line += page.turned ? ", turned" : ", as it is";
    line += ", " + Grouped(page.bytes) + " bytes";
    if (page.copyOf != 0) line += ", copy of page " + std::to_string(page.copyOf);
    if (page.linesSent < page.height) {
        line += ", cut after line " + std::to_string(page.linesSent) + " of " +
                std::to_string(page.height);
    }
    return line;
}

// Meant for a job that was read whole: without an end of job, endOfJobBytes is 0 and the last line
// would report 0 bytes.
std::string DescribeEnd(const JobInfo& job) {
    std::string text;
    if (job.cancelled) {
        text += "  Cancelled: the job carries the 5768 zero bytes of a cancelled job";
        // The cases exclude one another, and each ends the line begun above. A cut header comes
        // first, because the last recorded page is then whole and would match the next case.
        if (job.cutHeaderBytes > 0) {
            // The page with the cut header has no record, so its number is one more than the
            // count: after 2 recorded pages it is page 3.
            text += ", the header of page " + std::to_string(job.pages.size() + 1) +
                    " is cut after " + std::to_string(job.cutHeaderBytes) + " bytes\n";
        } else if (job.pages.empty() || job.pages.back().linesSent == job.pages.back().height) {
            text += " after its last whole page\n";
        } else {
            text += ", page " + std::to_string(job.pages.back().number) + " is cut\n";
        }
    }
    text += "  PJL end of job: " + Grouped(job.endOfJobBytes) + " bytes";
    // An end of job without the EOJ line and one with an empty name look the same here: no name is
    // shown.
    if (!job.endOfJobName.empty()) text += ", job name \"" + job.endOfJobName + "\"";
    return text + "\n";
}

// Gives the same text that ReviewJob puts together for a whole job. The end is added without
// looking at a status, so the caller has to know that the job was read to its end.
std::string DescribeJob(const JobInfo& job, const std::string& name, bool bindingGiven) {
    std::string text = DescribeSettings(job, name, bindingGiven);
    for (const PageInfo& page : job.pages) text += "  " + DescribePage(page) + "\n";
    return text + DescribeEnd(job);
}

}  // namespace jobview
