// The filter's command line, through the real program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter_harness.h"

namespace {

using pwgtest::FilterJob;
using pwgtest::PaperEntry;

// The 4 by 2 pixels here match the page that OnePage builds; change both together.
const std::vector<PaperEntry> kPapers = {{"A4", 4, 2, 595, 842}};

// The fixed seed gives the same page on each call, so a page sent as input and one written to a
// file hold the same bytes.
std::string OnePage() { return pwgtest::Ppm(pwgtest::RandomPage(4, 2, 7)); }

struct BadCommandLine {
    const char* name;
    std::vector<std::string> args;  // "PI" and "RC" stand for the job's two files
    int status;
    std::string message;
};

class CommandLineTest : public ::testing::TestWithParam<BadCommandLine> {};

// Placeholders are swapped for real paths at run time, because the scratch files exist only once
// the job has been built.
TEST_P(CommandLineTest, IsRefusedBeforeAnyOutput) {
    FilterJob job(kPapers, "");
    const BadCommandLine& c = GetParam();
    std::vector<std::string> args;
    for (const std::string& a : c.args) {
        if (a == "PI") {
            args.push_back(job.Scratch().File("paper.inf"));
        } else if (a == "RC") {
            args.push_back(job.Scratch().File("settings.rc"));
        } else if (a == "FILE") {
            // This file is written only for cases that name it. It can be opened, so in
            // SecondInputFile the complaint is about the name after it.
            args.push_back(job.Scratch().Write("page.ppm", OnePage()));
        } else {
            // Switches, a lone "-" and made-up file names reach the program unchanged.
            args.push_back(a);
        }
    }
    ProcessSetup options;
    // A printable page is supplied even though the command line is bad, so the empty output
    // expected below is not due to a lack of input.
    options.input = OnePage();
    const ProgramResult r = pwgtest::RunFilter(args, options);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
}

// Status 2 goes with a missing switch, a missing value or a surplus name, and status 1 with an
// input file that cannot be opened. PiLastWithoutValue has already given both files, yet the
// trailing switch without a value is still refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(
        BadCommandLine{"NoArguments", {}, 2, "Error: invalid option !!\n"},
        BadCommandLine{"OnlyPi", {"-pi", "PI"}, 2, "Error: invalid option !!\n"},
        BadCommandLine{"OnlyRc", {"-rc", "RC"}, 2, "Error: invalid option !!\n"},
        BadCommandLine{"PiLastWithoutValue", {"-pi", "PI", "-rc", "RC", "-pi"}, 2,
                       "Error: invalid option !!\n"},
        BadCommandLine{"RcLastWithoutValue", {"-pi", "PI", "-rc"}, 2,
                       "Error: invalid option !!\n"},
        BadCommandLine{"SecondInputFile", {"-pi", "PI", "-rc", "RC", "FILE", "other.ppm"}, 2,
                       "Error: other.ppm :invalid option !!\n"},
        BadCommandLine{"DashIsAFileName", {"-pi", "PI", "-rc", "RC", "-"}, 1,
                       "Error: - :cannot open file !!\n"},
        BadCommandLine{"UnknownSwitchIsAFileName", {"-x", "-pi", "PI", "-rc", "RC"}, 1,
                       "Error: -x :cannot open file !!\n"},
        BadCommandLine{"MissingInputFile", {"-pi", "PI", "-rc", "RC", "/nonexistent/page.ppm"}, 1,
                       "Error: /nonexistent/page.ppm :cannot open file !!\n"}),
    pwgtest::CaseName());

// Every accepted form of the command line gives the same job as the usual one.
TEST(CommandLine, AcceptedFormsGiveTheSameJob) {
    FilterJob job(kPapers, "ZQMonoColor=Mono\n");
    const std::string input = OnePage();
    const std::string pi = job.Scratch().File("paper.inf");
    const std::string rc = job.Scratch().File("settings.rc");
    const std::string file = job.Scratch().Write("page.ppm", input);

    ProcessSetup withInput;
    withInput.input = input;
    const ProgramResult usual = pwgtest::RunFilter({"-pi", pi, "-rc", rc}, withInput);
    // These two checks stop the test early, since every form below is compared with this output
    // and an empty one would prove nothing.
    ASSERT_EQ(usual.status, 0) << usual.err;
    ASSERT_FALSE(usual.out.empty());

    // The second form reads as three pairs: -pi takes "-rc" as its value, -rc takes the settings
    // file, and the last -pi replaces the first value with the real paper file.
    const std::vector<std::vector<std::string>> forms = {
        {"-rc", rc, "-pi", pi},                       // switches in the other order
        {"-pi", "-rc", "-rc", rc, "-pi", pi},         // a value may start with "-"; last wins
        {"-pi", pi, "-rc", rc, file},                 // the pages from a named file
        {file, "-rc", rc, "-pi", pi},                 // the file name first
    };
    for (const auto& args : forms) {
        // Only the first and last arguments are looked at, so a new form with the file name in the
        // middle would also be given the page on standard input.
        const bool fromFile = args.back() == file || args.front() == file;
        ProcessSetup options;
        // Forms that name the file get no input here, so a matching job must have come from the
        // file.
        if (!fromFile) options.input = input;
        const ProgramResult r = pwgtest::RunFilter(args, options);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, usual.out);
        EXPECT_EQ(r.err, "INFO: The printer is ready to print.\n");
    }
}

}  // namespace
