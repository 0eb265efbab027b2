// zqjobview on jobs made by pwgfilter: the words say what the job asked for (settings, sides,
// turning, copies), and the decoded pages are the pages given to the filter, on paper the
// right way up and, as sent, turned where the filter turned them.
#include <gtest/gtest.h>

#include "filter_harness.h"
#include "job_reader.h"
#include "jobview_util.h"
#include "page_picture.h"
#include "temp_dir.h"

namespace {

using jobviewtest::RunJobview;

// Both entries have the same size, so the borderless case differs from the others only in the
// paper name it selects. At 40 x 60 pixels the pages are far smaller than A4 at 300 dpi, which
// keeps the jobs small; the summary prints pixels and points side by side.
const std::vector<pwgtest::PaperEntry> kPapers = {{"A4", 40, 60, 595, 842},
                                                  {"ZqA4_B", 40, 60, 595, 842}};

// `args` and `binding` must name the same edge, since the program gets the one and the library the
// other. `turned` and `copyOf` are indexed by page number less one and so need inputPages * copies
// entries each. In `copyOf`, 0 means the page is no copy: {0, 1, 0, 3} says page 2 repeats page 1
// and page 4 repeats page 3.
struct Case {
    std::string name;
    std::string settings;
    std::vector<std::string> args;       // zqjobview's options
    jobview::Binding binding;
    int inputPages;
    bool gray;
    int copies;                          // pages per input page in the job
    std::vector<bool> turned;            // per page of the job
    std::vector<int> copyOf;
    std::vector<std::string> words;      // lines of the summary
};

class ReviewFilterJob : public ::testing::TestWithParam<Case> {};

// Checks one filter job twice: the program's summary by its text, then the decoded pages through
// jobview::ReadJob on the same bytes.
TEST_P(ReviewFilterJob, WordsAndPagesMatchWhatWasAsked) {
    const Case& c = GetParam();
    pwgtest::FilterJob filter(kPapers, c.settings);
    std::vector<pwgtest::Page> input;
    std::string ppm;
    for (int i = 0; i < c.inputPages; ++i) {
        // A seed of its own for each page makes the pages differ, so pages in the wrong order are
        // noticed.
        input.push_back(pwgtest::RandomPage(40, 60, 17u + i));
        ppm += pwgtest::Ppm(input.back());
    }
    ProcessSetup setup;
    setup.setEnv = {{"OWNER", "alice"}, {"TITLE", "report.pdf"}};
    const ProgramResult made = filter.Run(ppm, setup);
    ASSERT_EQ(made.status, 0) << made.err;

    // The words, from the program: whole lines, or the start of one.
    TempDir dir;
    const std::string path = dir.Write("job.prn", made.out);
    std::vector<std::string> args = c.args;
    args.push_back(path);
    const ProgramResult r = RunJobview(args);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string& line : c.words) {
        // The leading newline ties the text to the start of a line, while its end stays open, so a
        // case can leave out what follows, such as the byte count of a random page.
        EXPECT_NE(r.out.find("\n" + line), std::string::npos) << "no line: " << line << "\n" << r.out;
    }
    for (const int copyOf : c.copyOf) {
        if (copyOf == 0) continue;
        EXPECT_NE(r.out.find(", copy of page " + std::to_string(copyOf) + "\n"), std::string::npos)
            << r.out;
    }
    EXPECT_NE(r.out.find("  User:       \"alice\"\n  Job name:   \"report.pdf\"\n"), std::string::npos);
    // With the ten letters of the title from the environment, the end of job is 9 + 15 + 10 + 3 +
    // 9 = 46 bytes: UEL, the text up to the opening quote, the title, the closing quote with CR
    // LF, UEL.
    EXPECT_NE(r.out.find("PJL end of job: 46 bytes, job name \"report.pdf\"\n"), std::string::npos);

    // The pages, from the library.
    jobview::ReadOptions options;
    options.binding = c.binding;
    jobview::JobInfo job;
    std::string error;
    std::vector<uint8_t> turnedBack;
    int seen = 0;
    const int status = jobview::ReadJob(
        reinterpret_cast<const uint8_t*>(made.out.data()), made.out.size(), options, &job,
        [&](const jobview::PageInfo& page, const std::vector<uint8_t>& raster) {
            // Holds only for uncollated copies, which follow each other: with 2 copies, job pages
            // 1 and 2 map to input 0, pages 3 and 4 to input 1.
            const pwgtest::Page& original = input[static_cast<size_t>(seen++ / c.copies)];
            EXPECT_EQ(page.turned, c.turned[page.number - 1]) << "page " << page.number;
            EXPECT_EQ(page.copyOf, c.copyOf[page.number - 1]) << "page " << page.number;
            EXPECT_EQ(raster, pwgtest::ExpectedPixels(original, c.gray, page.turned))
                << "page " << page.number << " as sent";
            // The raster above is compared as sent; this view of the same page must be upright,
            // whether or not the page was turned.
            const jobview::ImageView paper = jobview::PaperView(page, raster, false, &turnedBack);
            EXPECT_EQ(std::vector<uint8_t>(paper.pixels, paper.pixels + raster.size()),
                      pwgtest::ExpectedPixels(original, c.gray, false))
                << "page " << page.number << " on paper";
            return true;
        },
        &error);
    EXPECT_EQ(status, jobview::kWholeJob) << error;
    // The page checks run inside the callback, so without this count a job that delivered too few
    // pages would pass them.
    EXPECT_EQ(seen, c.inputPages * c.copies);
}

// With long-edge binding only page 2 is turned: it is the back of sheet 1, and page 3 is the front
// of sheet 2. With short-edge binding the same three pages all stay as they are.
const Case kCases[] = {
    {"Colour", "ZQMonoColor=FullColor\n", {}, jobview::Binding::Long, 2, false, 1,
     {false, false}, {0, 0},
     {"  Paper:      A4 (PAPER=A4)",
      "  Borderless: no, margins top 300, bottom 300, left 300, right 300",
      "  Colour:     colour (RENDERMODE=COLOR)", "  Sides:      one-sided (DUPLEX=OFF)",
      "  page 1: 40 x 60 pixels, 595 x 842 points, 300 x 300 dpi, colour, sheet 1, as it is, ",
      "  page 2: 40 x 60 pixels, 595 x 842 points, 300 x 300 dpi, colour, sheet 2, as it is, "}},
    {"GrayThickTray2Fine",
     "ZQMonoColor=Mono\nZQResolution=Fine\nMediaType=Thick\nInputSlot=Tray2\n", {},
     jobview::Binding::Long, 1, true, 1, {false}, {0},
     {"  Colour:     gray (RENDERMODE=GRAYSCALE)", "  Quality:    high (PRINTQUALITY=HIGH)",
      "  Media type: thick paper (MEDIATYPE=THICK)", "  Tray:       tray 2 (SOURCETRAY=TRAY2)"}},
    {"DuplexLongEdge", "ZQMonoColor=FullColor\nZQDuplex=DuplexNoTumble\n", {"--binding", "long"},
     jobview::Binding::Long, 3, false, 1, {false, true, false}, {0, 0, 0},
     {"  Sides:      two-sided, long edge: back sides are sent turned (DUPLEX=ON)"}},
    {"DuplexShortEdge", "ZQMonoColor=Mono\nZQDuplex=DuplexTumble\n", {"--binding", "short"},
     jobview::Binding::Short, 3, true, 1, {false, false, false}, {0, 0, 0},
     {"  Sides:      two-sided, short edge: back sides are sent as they are (DUPLEX=ON)"}},
    {"Borderless", "PageSize=ZqA4_B\nZQMonoColor=FullColor\n", {}, jobview::Binding::Long, 1,
     false, 1, {false}, {0},
     {"  Paper:      A4 (PAPER=A4)", "  Borderless: yes, margins top 0, bottom 0, left 0, right 0"}},
    // Uncollated copies: each page twice in a row.
    {"UncollatedCopies", "ZQMonoColor=FullColor\nCopies=2\nCollate=OFF\n", {},
     jobview::Binding::Long, 2, false, 2, {false, false, false, false}, {0, 1, 0, 3},
     {"  page 2: 40 x 60 pixels, 595 x 842 points, 300 x 300 dpi, colour, sheet 2, as it is, "}},
};

INSTANTIATE_TEST_SUITE_P(Jobs, ReviewFilterJob, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

// Long-edge duplex without --binding: the summary says the edge is assumed, and the sides
// of each page are named.
TEST(ReviewSides, DuplexPagesNameTheirSheetAndSide) {
    // Three pages leave the back of the second sheet empty, so the summary must count 2 sheets and
    // name no back for sheet 2.
    pwgtest::FilterJob filter(kPapers, "ZQMonoColor=Mono\nZQDuplex=DuplexNoTumble\n");
    std::string ppm;
    for (int i = 0; i < 3; ++i) ppm += pwgtest::Ppm(pwgtest::RandomPage(40, 60, 5u + i));
    const ProgramResult made = filter.Run(ppm);
    ASSERT_EQ(made.status, 0) << made.err;
    const ProgramResult r = RunJobview({}, made.out);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* line :
         {"3 pages on 2 sheets\n",
          "(DUPLEX=ON; the job does not name the edge, --binding short for short edge)\n",
          "gray, sheet 1 front, as it is, ", "gray, sheet 1 back, turned, ",
          "gray, sheet 2 front, as it is, "}) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    }
}

}  // namespace
