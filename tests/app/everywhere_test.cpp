// The IPP checks that CUPS ships, run by ipptool against a printer of the application:
// get-printer-attributes.test, and ipp-everywhere.test (with the IPP/1.1 and IPP/2.0 suites
// it includes) once each with a PWG raster, a JPEG and a PDF document made by Ghostscript.
//
// The suites name sample documents that Debian does not ship (document-a4.pdf, color.jpg,
// pwg-raster-samples-*/...); ipptool stops reading a suite at the first such file it cannot
// read, even in a test that would be skipped. ipptool looks for them in its working
// directory first, so the test runs it in a directory that holds them: made by Ghostscript
// for the 300 dpi sgray-8 and srgb-8 samples this printer takes, empty for the others,
// whose tests the suite skips.
//
// One check may fail with PAPPL 1.3.1: "Print-Job with job-hold-until" expects
// job-state-reasons for the held job, and PAPPL holds the job without any reason (it sets
// none, and the only hook the driver has at that moment, the event callback, runs under
// the job's lock, so the reason cannot be added there). Every other check must pass: the
// Create-Job checks too, sent while a job prints or is still ending.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <sys/stat.h>

#include "app_server.h"
#include "documents.h"
#include "file_text.h"
#include "filter_harness.h"
#include "temp_dir.h"

namespace {

using apptest::AppServer;
using apptest::DocumentRecipe;

const std::string kSuites = "/usr/share/cups/ipptool/";

// Every sample file a suite names, relative to ipptool's directory.
std::set<std::string> SampleFiles()
{
    std::set<std::string> names;
    const std::regex sample(R"((FILE|SKIP-IF-MISSING)\s+([^\s$][^\s]*))");
    for (const char* suite : {"ipp-1.1.test", "ipp-2.0.test", "ipp-everywhere.test"}) {
        const std::string text = ReadFileText(kSuites + suite);
        for (std::sregex_iterator it(text.begin(), text.end(), sample), end; it != end; ++it)
            names.insert((*it)[2]);
    }
    return names;
}

// Ghostscript options for a sample file this printer takes, or none for the others.
std::vector<std::string> SampleOptions(const std::string& name)
{
    const std::smatch none;
    std::smatch m;
    static const std::regex raster(
        R"(pwg-raster-samples-300dpi/(sgray|srgb)-8/(document|onepage|color\.jpg|gray\.jpg)-?(a4|letter|4x6).*\.pwg)");
    if (!std::regex_match(name, m, raster))
        return {};
    std::vector<std::string> options{"-r300", "-dcupsBitsPerColor=8",
                                     m[1] == "sgray" ? "-dcupsColorSpace=18"
                                                     : "-dcupsColorSpace=19"};
    if (m[3] == "4x6")
        options.insert(options.end(), {"-dDEVICEWIDTHPOINTS=288", "-dDEVICEHEIGHTPOINTS=432",
                                       "-dFIXEDMEDIA"});
    else
        options.push_back("-sPAPERSIZE=" + m[3].str());
    return options;
}

class EverywhereTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server_ = std::make_unique<AppServer>();
        ASSERT_TRUE(server_->Running()) << server_->Log();
        ASSERT_TRUE(server_->AddPrinter("ev"));
        dir_ = std::make_unique<TempDir>();
        const std::string d = dir_->Path();
        for (const std::string& name : SampleFiles()) {
            const size_t slash = name.rfind('/');
            if (slash != std::string::npos) {
                mkdir((d + "/" + name.substr(0, name.find('/'))).c_str(), 0700);
                mkdir((d + "/" + name.substr(0, slash)).c_str(), 0700);
            }
            const std::vector<std::string> options = SampleOptions(name);
            if (!options.empty()) {
                ASSERT_NE(apptest::MakeDocument(d, {name, "pwgraster", options, 1}), "");
            } else {
                std::ofstream(d + "/" + name);
            }
        }
        const std::vector<DocumentRecipe> recipes = {
            {"document-a4.pdf", "pdfwrite", {"-sPAPERSIZE=a4"}},
            {"document-letter.pdf", "pdfwrite", {"-sPAPERSIZE=letter"}},
            {"color.jpg", "jpeg", {"-r50", "-sPAPERSIZE=a4"}, 1},
            {"gray.jpg", "jpeggray", {"-r50", "-sPAPERSIZE=a4"}, 1},
            {"doc.pwg", "pwgraster",
             {"-r300", "-sPAPERSIZE=a4", "-dcupsColorSpace=19", "-dcupsBitsPerColor=8"}},
            {"doc.jpg", "jpeg", {"-r75", "-sPAPERSIZE=a4"}, 1},
            {"doc.pdf", "pdfwrite", {"-sPAPERSIZE=a4"}},
        };
        for (const auto& recipe : recipes)
            ASSERT_NE(apptest::MakeDocument(d, recipe), "") << recipe.name;
        apptest::SleepMs(1100);  // printer-up-time must be above 0
    }
    static void TearDownTestSuite()
    {
        if (server_)
            server_->WaitForIdle("ev");
        server_.reset();
        dir_.reset();
    }

    static void ExpectAllPass(const apptest::Command& r)
    {
        // Lines of a failed check follow its name; the next check's name ends with "]".
        enum class Failed { kNone, kHeldJobReasons } failed = Failed::kNone;
        bool allowedFailure = false;
        std::istringstream lines(r.output);
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.back() == ']') {
                failed = Failed::kNone;
                if (line.find("[FAIL]") == std::string::npos)
                    continue;
                allowedFailure = true;
                if (line.find("Print-Job with job-hold-until ") != std::string::npos)
                    failed = Failed::kHeldJobReasons;
                else
                    ADD_FAILURE() << line << "\n" << r.output;
            } else if (failed == Failed::kHeldJobReasons &&
                       line.find("EXPECTED:") != std::string::npos) {
                EXPECT_NE(line.find("EXPECTED: job-state-reasons"), std::string::npos) << line;
            }
        }
        if (!allowedFailure) {
            EXPECT_EQ(r.status, 0);
        }
        EXPECT_EQ(r.output.find("cannot be read"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("[PASS]"), std::string::npos) << r.output;
    }

    static std::unique_ptr<AppServer> server_;
    static std::unique_ptr<TempDir> dir_;
};
std::unique_ptr<AppServer> EverywhereTest::server_;
std::unique_ptr<TempDir> EverywhereTest::dir_;

TEST_F(EverywhereTest, GetPrinterAttributesPasses)
{
    ExpectAllPass(apptest::Ipptool({"-t", server_->Uri("ev"), kSuites + "get-printer-attributes.test"}));
}

// One case per document format, each on a server of its own.
class EverywhereFormatTest : public EverywhereTest,
                             public ::testing::WithParamInterface<const char*> {};

TEST_P(EverywhereFormatTest, IppEverywherePasses)
{
    AppServer server;
    ASSERT_TRUE(server.Running());
    ASSERT_TRUE(server.AddPrinter("ev"));
    apptest::SleepMs(1100);  // printer-up-time must be above 0
    const apptest::Command r =
        apptest::Ipptool({"-V", "2.0", "-tf", dir_->File(GetParam()), server.Uri("ev"),
                          kSuites + "ipp-everywhere.test"},
                         dir_->Path());
    ASSERT_TRUE(server.Alive()) << "the server ended during the suites";
    ExpectAllPass(r);
    server.WaitForIdle("ev");
}

INSTANTIATE_TEST_SUITE_P(Formats, EverywhereFormatTest,
                         ::testing::Values("doc.pwg", "doc.jpg", "doc.pdf"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).substr(4);  // "pwg"
                         });

}  // namespace
