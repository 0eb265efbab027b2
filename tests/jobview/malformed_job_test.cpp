// zqjobview on jobs that are cut or damaged: the exact message on standard error (page, line,
// byte offset, field) and exit status 1; and the jobs that are whole though unusual
// (cancelled, no page), exit status 0.
#include <gtest/gtest.h>

#include "jobview_util.h"
#include "temp_dir.h"

namespace {

using namespace jobviewtest;

// A gray page of 4 x 3 pixels: line 1 is a stretch of four pixels, lines 2 and 3 one line
// (repeat 1) holding a run of four.
const std::string kLine1("\x00\xfd\x01\x02\x03\x04", 6);
// The first byte of a line is its repeat count less one: 1 means two lines. Control byte 3 is a
// run of 3 + 1 = 4 pixels of value 0x80, while the 0xfd of kLine1 is a stretch of 257 - 253 = 4
// separate pixels. The explicit lengths are needed because kLine1 starts with a zero byte.
const std::string kLines23("\x01\x03\x80", 3);
const std::string kPjl = PjlHeader();
// Offsets of the parts of kGood, from which the expected messages are computed. They are
// initialised in the order they stand, so each must stay below the values it uses. 1796 is the
// size of a page header and 6 that of kLine1.
const size_t H = kPjl.size();     // page header
const size_t L1 = H + 1796;       // line 1
const size_t L2 = L1 + 6;         // lines 2 and 3

// Nothing checks that the parts fit together, so a case can pass too few lines, a partial second
// header, or an `end` with zero bytes before the end of job.
std::string Job(const std::string& header, const std::string& lines,
                const std::string& end = EndOfJob()) {
    return kPjl + header + lines + end;
}
// Changes one field of an otherwise valid header, so that the message can only be about that
// field. The offset counts from the start of the page header: HeaderWith(388, 16) is reported at
// byte H + 388.
std::string HeaderWith(size_t offset, uint32_t value) {
    std::string h = ReferencePageHeader(4, 3);
    SetHeaderField(&h, offset, value);
    return h;
}
// Replaces the first occurrence only. `from` must occur in s: otherwise replace throws
// std::out_of_range, and as kCases is filled before main, the whole test program would end there.
// A replacement of another length moves all offsets behind it.
std::string Replaced(std::string s, const std::string& from, const std::string& to) {
    return s.replace(s.find(from), from.size(), to);
}
std::string At(size_t n) { return std::to_string(n); }

// The whole job that most cases cut or alter. Its page takes 1796 + 6 + 3 = 1805 bytes, the number
// the "Whole" case expects, and its raster data ends at L2 + 3.
const std::string kGood = Job(ReferencePageHeader(4, 3), kLine1 + kLines23);

struct Case {
    std::string name;
    std::string job;
    int status;
    std::string message;  // standard error after "zqjobview: <file>: ", or a line of the summary
};

class MalformedJob : public ::testing::TestWithParam<Case> {};

// A malformed job must give exactly one message and nothing else on standard error, while a whole
// job must leave standard error empty and is only searched for a part of the summary. Any status
// other than 1 takes the second branch, so a case expecting status 2 with a message does not fit
// here.
TEST_P(MalformedJob, SaysWhereAndWhat) {
    const Case& c = GetParam();
    TempDir dir;
    const std::string path = dir.Write("job.prn", c.job);
    const ProgramResult r = RunJobview({path});
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    if (c.status == 1) {
        EXPECT_EQ(r.err, "zqjobview: " + path + ": " + c.message + "\n");
    } else {
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    }
}

const Case kCases[] = {
    {"Empty", "", 1, "the job is empty"},
    {"NoUel", kGood.substr(9), 1, "byte 0: the job does not start with the PJL UEL (ESC %-12345X)"},
    {"CutInPjl", kGood.substr(0, 40), 1, "byte 40: the job ends inside the PJL job header"},
    {"NotAPjlLine", Replaced(kGood, "@PJL SET PAPER=A4\n", "PAPER=A4\n"), 1,
     "byte 15: a \"@PJL\" line expected in the PJL job header, found \"PAPER=A4\""},
    {"OtherLanguage", Replaced(kGood, "PWGRASTER\n", "PCL\n"), 1,
     "byte " + At(kPjl.find("@PJL ENTER")) + ": the job enters the language \"PCL\", not PWGRASTER"},
    {"NoSyncWord", Replaced(kGood, "RaS2", "RaS3"), 1,
     "byte " + At(H - 4) + ": the sync word \"RaS2\" expected after \"@PJL ENTER LANGUAGE=PWGRASTER\""},
    {"CutInPageHeader", kGood.substr(0, H + 100), 1,
     "page 1, byte " + At(H) + ": the job ends inside the page header (100 of 1796 bytes)"},
    {"CutInFirstLine", kGood.substr(0, L1 + 3), 1,
     "page 1, line 1, byte " + At(L1) + ": the job ends inside the line"},
    {"CutInRepeatedLine", kGood.substr(0, L2 + 2), 1,
     "page 1, line 2, byte " + At(L2) + ": the job ends inside the line"},
    {"NoEndOfJob", kPjl + ReferencePageHeader(4, 3) + kLine1 + kLines23, 1,
     "byte " + At(L2 + 3) + ": the job ends after page 1 without the PJL end of job"},
    {"LinesRunIntoEndOfJob", Job(ReferencePageHeader(4, 3), kLine1), 1,
     "page 1, line 2, byte " + At(L2) + ": the line runs into the PJL end of job"},
    {"SecondHeaderRunsIntoEndOfJob",
     Job(ReferencePageHeader(4, 3), kLine1 + kLines23 + ReferencePageHeader(4, 3).substr(0, 100)), 1,
     "page 2, byte " + At(L2 + 3) + ": the page header runs into the PJL end of job (100 of 1796 bytes)"},
    {"NotAPageHeader", Job(Replaced(ReferencePageHeader(4, 3), "Pwg", "Xwg"), kLine1 + kLines23), 1,
     "page 1, byte " + At(H) + ": a page header (\"PwgRaster\") expected, found 58 77 67 52"},
    {"BitsPerPixel16", Job(HeaderWith(388, 16), kLine1 + kLines23), 1,
     "page 1, byte " + At(H + 388) + " (page header BitsPerPixel): 16, expected 8 or 24"},
    {"BitsPerColor16", Job(HeaderWith(384, 16), kLine1 + kLines23), 1,
     "page 1, byte " + At(H + 384) + " (page header BitsPerColor): 16, expected 8"},
    {"GrayInSrgb", Job(HeaderWith(400, 19), kLine1 + kLines23), 1,
     "page 1, byte " + At(H + 400) +
         " (page header ColorSpace): 19, expected 18 (sGray) for 8 bits per pixel"},
    {"BytesPerLine", Job(HeaderWith(392, 5), kLine1 + kLines23), 1,
     "page 1, byte " + At(H + 392) + " (page header BytesPerLine): 5, expected 4 for Width 4"},
    {"WidthZero", Job(HeaderWith(372, 0), kLine1 + kLines23), 1,
     "page 1, byte " + At(H + 372) + " (page header Width): 0, expected more than 0"},
    {"NoResolution", Job(HeaderWith(280, 0), kLine1 + kLines23), 1,
     "page 1, byte " + At(H + 280) + " (page header HWResolution): 0, expected more than 0"},
    {"NumColors", Job(HeaderWith(420, 3), kLine1 + kLines23), 1,
     "page 1, byte " + At(H + 420) + " (page header NumColors): 3, expected 1"},
    {"HugePage", Job(ReferencePageHeader(60000, 60000), kLine1), 1,
     "page 1, byte " + At(H + 372) +
         " (page header Width): 60000 x 60000 pixels is more than the 512 MiB a page this tool "
         "decodes"},
    {"RunPastLineEnd", Job(ReferencePageHeader(4, 3), std::string("\x00\x04\x05", 3) + kLines23), 1,
     "page 1, line 1, byte " + At(L1 + 1) +
         ": a run of 5 pixels goes past the line's end (pixel 1 of 4)"},
    {"StretchPastLineEnd",
     Job(ReferencePageHeader(4, 3), std::string("\x00\x01\x07\xfd\x01\x02\x03", 7) + kLines23), 1,
     "page 1, line 1, byte " + At(L1 + 3) +
         ": a stretch of 4 pixels goes past the line's end (pixel 3 of 4)"},
    {"ControlByte128", Job(ReferencePageHeader(4, 3), std::string("\x00\x80\x01", 3) + kLines23), 1,
     "page 1, line 1, byte " + At(L1 + 1) +
         ": control byte 128, which is not a run or a stretch of pixels"},
    {"RepeatPastPageEnd", Job(ReferencePageHeader(4, 3), kLine1 + std::string("\x02\x03\x80", 3)), 1,
     "page 1, line 2, byte " + At(L2) + ": a line repeat of 3 lines goes past the page's 3 lines"},
    // Whole jobs.
    {"Whole", kGood, 0, "  page 1: 4 x 3 pixels, 595 x 842 points, 300 x 300 dpi, gray, sheet 1, as it is, 1,805 bytes\n"},
    {"NoPage", kPjl + EndOfJob("t"), 0, "0 pages on 0 sheets"},
    // Cancelled during line 2: the zero bytes and the end of job follow what was sent.
    {"CancelledInAPage",
     Job(ReferencePageHeader(4, 3), kLine1 + "\x01", std::string(5768, '\0') + EndOfJob()), 0,
     "cut after line 1 of 3\n  Cancelled: the job carries the 5768 zero bytes of a cancelled "
     "job, page 1 is cut\n"},
    {"CancelledInAPageHeader",
     kPjl + ReferencePageHeader(4, 3).substr(0, 100) + std::string(5768, '\0') + EndOfJob(), 0,
     "0 pages on 0 sheets\n"},
    {"CancelledInTheSecondPageHeader",
     Job(ReferencePageHeader(4, 3), kLine1 + kLines23 + ReferencePageHeader(4, 3).substr(0, 100),
         std::string(5768, '\0') + EndOfJob()),
     0, "cancelled job, the header of page 2 is cut after 100 bytes\n"},
    {"CancelledBetweenPages",
     Job(ReferencePageHeader(4, 3), kLine1 + kLines23, std::string(5768, '\0') + EndOfJob()), 0,
     "after its last whole page"},
};

// The case name becomes part of the test name, so GoogleTest needs it unique and made of letters,
// digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Jobs, MalformedJob, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

// A job on standard input is read like a file; a job file that cannot be read is status 2.
TEST(JobviewInput, StandardInputAndMissingFile) {
    ProgramResult r = RunJobview({}, kGood.substr(0, L1 + 3));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zqjobview: (standard input): page 1, line 1, byte " + At(L1) +
                         ": the job ends inside the line\n");
    // The summary is begun on standard output even though the job turns out to be cut.
    EXPECT_NE(r.out.find("Printer job (standard input): "), std::string::npos) << r.out;
    // "-" names standard input explicitly, with the same result as no file argument.
    r = RunJobview({"-"}, kGood);
    EXPECT_EQ(r.status, 0) << r.err;
    r = RunJobview({"/nonexistent/job.prn"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zqjobview: /nonexistent/job.prn: No such file or directory\n");
    // A bad option value shares status 2 with an unreadable file, which keeps status 1 for jobs
    // that were read and found malformed.
    r = RunJobview({"--binding", "sideways"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(RunJobview({"--help"}).status, 0);
    r = RunJobview({"--version"});
    EXPECT_EQ(r.status, 0);
    // rfind with position 0 can only match at the very start, so this checks the prefix without
    // searching the rest of the output.
    EXPECT_EQ(r.out.rfind("zqjobview ", 0), 0u) << r.out;
}

}  // namespace
