// Damaged, mislabelled and empty documents: every such job ends (aborted with a reason
// visible over IPP, or printed where the reader makes a page of what there is) without
// holding up the printer, the server stays up and the next good job prints. A cancel ends a
// job at once, also one that has just been submitted; a job whose document never comes ends
// after the wait the printer advertises. Good PNG images print (the application reads PNG
// itself).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

#include "app_server.h"
#include "cups_readback.h"
#include "documents.h"
#include "file_text.h"
#include "temp_dir.h"

namespace {

using apptest::AppServer;

// A damaged document's job ends within this time (a good one takes about a second).
constexpr long kEndSeconds = 30;

// Deterministic bytes that no reader takes for its format.
std::string Garbage(size_t size)
{
    std::string out(size, '\0');
    uint32_t x = 2463534242u;
    for (char& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x & 0xff);
    }
    return out;
}

void PutBigEndian32(std::string* data, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        (*data)[at + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xff);
}

uint32_t Crc32(const std::string& data, size_t from, size_t size)
{
    uint32_t crc = 0xffffffffu;
    for (size_t i = from; i < from + size; ++i) {
        crc ^= static_cast<unsigned char>(data[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// The PNG with the image size in its header (IHDR, CRC mended) set to width x height.
std::string WithPngSize(std::string png, uint32_t width, uint32_t height)
{
    PutBigEndian32(&png, 16, width);   // 8 signature + 4 length + 4 "IHDR"
    PutBigEndian32(&png, 20, height);
    PutBigEndian32(&png, 29, Crc32(png, 12, 17));
    return png;
}

// The JPEG with the image size of its frame header (SOF0) set to width x height.
std::string WithJpegSize(std::string jpeg, uint16_t width, uint16_t height)
{
    const size_t sof = jpeg.find("\xff\xc0");
    if (sof == std::string::npos)
        return "";
    jpeg[sof + 5] = static_cast<char>(height >> 8);
    jpeg[sof + 6] = static_cast<char>(height & 0xff);
    jpeg[sof + 7] = static_cast<char>(width >> 8);
    jpeg[sof + 8] = static_cast<char>(width & 0xff);
    return jpeg;
}

// The PWG raster file with the first page's size set to width x height (8-bit RGB), its
// line length to match, and the lines that follow as they were.
std::string WithPwgSize(std::string pwg, uint32_t width, uint32_t height)
{
    PutBigEndian32(&pwg, 4 + 372, width);       // cupsWidth
    PutBigEndian32(&pwg, 4 + 376, height);      // cupsHeight
    PutBigEndian32(&pwg, 4 + 392, width * 3);   // cupsBytesPerLine
    return pwg;
}

// How a damaged document's job ends.
enum class End {
    kAborted,           // aborted, with job-state-reasons saying why
    kPrintedOrAborted,  // or printed as far as the reader could read it
    kRefused,           // the request is refused (PAPPL: "No file in request.")
};

struct BrokenCase {
    const char* name;
    std::string content;
    const char* format;
    End end;
};

class BrokenDocumentTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { docs_ = std::make_unique<TempDir>(); }
    static void TearDownTestSuite() { docs_.reset(); }

    // The document of that name, made on first use: each ctest case runs in a process of
    // its own and makes only the documents it uses.
    static std::string DocPath(const std::string& name)
    {
        static const std::vector<apptest::DocumentRecipe> recipes = {
            {"good.pdf", "pdfwrite", {"-sPAPERSIZE=a4"}, 2},
            {"good.png", "png16m", {"-r40", "-sPAPERSIZE=a4"}, 1},
            {"good.jpg", "jpeg", {"-r50", "-sPAPERSIZE=a4"}, 1},
            {"good.pwg", "pwgraster",
             {"-r300", "-sPAPERSIZE=a4", "-dcupsColorSpace=19", "-dcupsBitsPerColor=8"}, 1},
            {"large.pdf", "pdfwrite", {"-sPAPERSIZE=a4"}, 60},
            {"large.png", "png16m", {"-r300", "-sPAPERSIZE=a4"}, 1},
            {"gray.png", "pnggray", {"-r40", "-sPAPERSIZE=a4"}, 1},
            {"alpha.png", "pngalpha", {"-r40", "-sPAPERSIZE=a4"}, 1},
        };
        const std::string path = docs_->File(name);
        for (const auto& recipe : recipes) {
            if (recipe.name == name && access(path.c_str(), F_OK) != 0) {
                EXPECT_NE(apptest::MakeDocument(docs_->Path(), recipe), "") << name;
            }
        }
        return path;
    }
    static std::string Doc(const std::string& name) { return ReadFileText(DocPath(name)); }

    // The good PDF prints whole after whatever came before.
    static void ExpectGoodJobPrints(const AppServer& server, const std::string& jobName)
    {
        const apptest::PrintedJob good = apptest::PrintJob(
            server, "b", DocPath("good.pdf"), "application/pdf", jobName, {});
        ASSERT_EQ(good.state, "completed") << good.ipptool.output;
        pwgtest::CupsJob read;
        ASSERT_TRUE(pwgtest::ReadBackWithCups(good.device, &read));
        EXPECT_EQ(read.pages.size(), 2u);
    }

    static std::unique_ptr<TempDir> docs_;
};
std::unique_ptr<TempDir> BrokenDocumentTest::docs_;

// One server per group of damaged documents, the groups run as cases of their own.
class BrokenDocumentGroupTest : public BrokenDocumentTest,
                                public ::testing::WithParamInterface<const char*> {};

INSTANTIATE_TEST_SUITE_P(Groups, BrokenDocumentGroupTest,
                         ::testing::Values("png", "jpeg", "pdf", "pwg", "mislabelled", "empty"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

TEST_P(BrokenDocumentGroupTest, EachEndsWithAReasonAndTheNextJobPrints)
{
    const std::string group = GetParam();
    std::vector<BrokenCase> cases;
    if (group == "png") {
        const std::string png = Doc("good.png");
        cases = {
            {"png-cut", png.substr(0, png.size() / 2), "image/png", End::kAborted},
            {"png-garbage", png.substr(0, 8) + Garbage(20000), "image/png", End::kAborted},
            {"png-huge", WithPngSize(png, 200000, 200000), "image/png", End::kAborted},
        };
    } else if (group == "jpeg") {
        const std::string jpg = Doc("good.jpg");
        cases = {
            {"jpeg-cut", jpg.substr(0, jpg.size() / 2), "image/jpeg", End::kPrintedOrAborted},
            {"jpeg-garbage", jpg.substr(0, 4) + Garbage(20000), "image/jpeg", End::kAborted},
            {"jpeg-huge", WithJpegSize(jpg, 65000, 65000), "image/jpeg", End::kAborted},
        };
    } else if (group == "pdf") {
        const std::string pdf = Doc("good.pdf");
        cases = {
            {"pdf-cut", pdf.substr(0, pdf.size() * 6 / 10), "application/pdf",
             End::kPrintedOrAborted},
            {"pdf-garbage", "%PDF-1.4\n" + Garbage(20000), "application/pdf", End::kAborted},
        };
    } else if (group == "pwg") {
        const std::string pwg = Doc("good.pwg");
        cases = {
            {"pwg-cut", pwg.substr(0, 1800 + (pwg.size() - 1800) / 2), "image/pwg-raster",
             End::kPrintedOrAborted},
            {"pwg-garbage", "RaS2" + Garbage(20000), "image/pwg-raster", End::kAborted},
            {"pwg-huge", WithPwgSize(pwg, 3000, 4000000), "image/pwg-raster", End::kAborted},
        };
    } else if (group == "mislabelled") {
        const std::string pdf = Doc("good.pdf"), png = Doc("good.png"), jpg = Doc("good.jpg");
        cases = {
            {"pdf-as-jpeg", pdf, "image/jpeg", End::kAborted},
            {"jpeg-as-png", jpg, "image/png", End::kAborted},
            {"png-as-pdf", png, "application/pdf", End::kAborted},
            {"pdf-as-pwg", pdf, "image/pwg-raster", End::kAborted},
        };
    } else {
        cases = {
            {"empty-pdf", "", "application/pdf", End::kRefused},
            {"empty-png", "", "image/png", End::kRefused},
            {"empty-jpeg", "", "image/jpeg", End::kRefused},
            {"empty-pwg", "", "image/pwg-raster", End::kRefused},
        };
    }
    AppServer server;
    ASSERT_TRUE(server.Running());
    ASSERT_TRUE(server.AddPrinter("b"));
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.content.empty(), c.end == End::kRefused);
        const std::string path = docs_->File(c.name);
        std::ofstream(path, std::ios::binary) << c.content;
        // PrintJob waits at most a minute for the end of the job. The document goes with
        // its length, as CUPS sends a file (see the README's known limits for a raster
        // document cut off in a chunked request).
        const auto start = std::chrono::steady_clock::now();
        const apptest::PrintedJob job =
            apptest::PrintJob(server, "b", path, c.format, c.name, {}, {"-L"});
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::steady_clock::now() - start).count();
        ASSERT_TRUE(server.Alive()) << server.Log();
        EXPECT_LT(seconds, kEndSeconds);
        if (c.end == End::kRefused) {
            EXPECT_NE(job.ipptool.output.find("status-code = client-error-bad-request"),
                      std::string::npos) << job.ipptool.output;
            continue;
        }
        if (c.end == End::kPrintedOrAborted && job.state == "completed")
            continue;
        EXPECT_EQ(job.state, "aborted") << job.ipptool.output;
        EXPECT_NE(job.reasons, "") << job.ipptool.output;
        EXPECT_EQ(job.reasons.find("job-completed-successfully"), std::string::npos);
    }
    ExpectGoodJobPrints(server, "after-broken");
    // Nothing of the jobs is left running or in the spool directory.
    EXPECT_TRUE(apptest::WaitUntil([&] { return server.Children().empty(); }, 10));
    for (const auto& name : ListDirectory(server.Dir() + "/spool"))
        EXPECT_NE(name.rfind("job-", 0), 0u) << name;
}

// The application reads PNG itself: colour, gray and transparent images print as one page,
// the drawing in colour where it has colour, white where the image is transparent.
TEST_F(BrokenDocumentTest, GoodPngImagesPrint)
{
    const struct {
        const char* document;
        bool colour;
    } cases[] = {{"good.png", true}, {"gray.png", false}, {"alpha.png", true}};
    AppServer server;
    ASSERT_TRUE(server.Running());
    ASSERT_TRUE(server.AddPrinter("b"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        const apptest::PrintedJob job = apptest::PrintJob(
            server, "b", DocPath(c.document), "image/png", c.document, {}, {"-L"});
        ASSERT_EQ(job.state, "completed") << job.ipptool.output;
        pwgtest::CupsJob read;
        ASSERT_TRUE(pwgtest::ReadBackWithCups(job.device, &read));
        ASSERT_EQ(read.pages.size(), 1u);
        const pwgtest::CupsPage& page = read.pages[0];
        // A gray image prints as a gray page (print-color-mode auto).
        ASSERT_EQ(page.header.cupsBitsPerPixel, c.colour ? 24u : 8u);
        const size_t step = c.colour ? 3 : 1;
        // Count white, gray and coloured (red or green) pixels.
        size_t white = 0, colour = 0, gray = 0;
        for (size_t i = 0; i + step <= page.pixels.size(); i += step) {
            const int r = page.pixels[i], g = page.pixels[i + step / 2],
                      b = page.pixels[i + step - 1];
            if (r > 240 && g > 240 && b > 240)
                ++white;
            else if (std::abs(r - g) > 60 || std::abs(g - b) > 60)
                ++colour;
            else
                ++gray;
        }
        const size_t all = page.pixels.size() / step;
        EXPECT_GT(white, all / 2) << "the paper around the drawing is white";
        if (c.colour)
            EXPECT_GT(colour, all / 100);
        else
            EXPECT_EQ(colour, 0u);
        EXPECT_GT(colour + gray, all / 100) << "the drawing is there";
    }
}

TEST_F(BrokenDocumentTest, CancelRightAfterSubmissionEndsTheJob)
{
    const struct {
        const char* document;
        const char* format;
    } cases[] = {{"large.pdf", "application/pdf"}, {"large.png", "image/png"}};
    AppServer server;
    ASSERT_TRUE(server.Running());
    ASSERT_TRUE(server.AddPrinter("b"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        const std::string test = docs_->File("cancel.test");
        std::ofstream(test) << "{\n OPERATION Print-Job\n GROUP operation-attributes-tag\n"
                               " ATTR charset attributes-charset utf-8\n"
                               " ATTR naturalLanguage attributes-natural-language en\n"
                               " ATTR uri printer-uri $uri\n"
                               " ATTR name requesting-user-name tester\n"
                               " ATTR mimeMediaType document-format " << c.format << "\n"
                               " FILE $filename\n STATUS successful-ok\n}\n"
                               "{\n OPERATION Cancel-Job\n GROUP operation-attributes-tag\n"
                               " ATTR charset attributes-charset utf-8\n"
                               " ATTR naturalLanguage attributes-natural-language en\n"
                               " ATTR uri printer-uri $uri\n ATTR integer job-id $job-id\n"
                               " ATTR name requesting-user-name tester\n"
                               " STATUS successful-ok\n}\n"
                               "{\n OPERATION Get-Job-Attributes\n GROUP operation-attributes-tag\n"
                               " ATTR charset attributes-charset utf-8\n"
                               " ATTR naturalLanguage attributes-natural-language en\n"
                               " ATTR uri printer-uri $uri\n ATTR integer job-id $job-id\n"
                               " STATUS successful-ok\n DELAY \"0,0.2\"\n"
                               " EXPECT job-state WITH-VALUE >6 REPEAT-NO-MATCH REPEAT-LIMIT 150\n"
                               " DISPLAY job-state\n}\n";
        const apptest::Command r =
            apptest::Ipptool({"-tv", "-f", DocPath(c.document), server.Uri("b"), test});
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(apptest::DisplayedValue(r.output, "job-state"), "canceled") << r.output;
        EXPECT_TRUE(apptest::WaitUntil([&] { return server.Children().empty(); }, 10));
    }
    ExpectGoodJobPrints(server, "after-cancel");
}

// A client that makes a job with Create-Job and never sends its document (it crashed, or its
// connection broke) has it ended after the document time-out (the advertised
// multiple-operation-time-out, shortened here), and the printer prints other jobs meanwhile;
// a document that comes within it prints.
TEST_F(BrokenDocumentTest, JobWhoseDocumentNeverComesEndsAfterTheTimeOut)
{
    constexpr int kWait = 8;
    apptest::ServerSetup setup;
    setup.options = {"document-timeout=" + std::to_string(kWait)};
    AppServer server("", setup);
    ASSERT_TRUE(server.Running());
    ASSERT_TRUE(server.AddPrinter("b"));
    ASSERT_TRUE(server.AddPrinter("late"));
    const std::string dir = docs_->Path();
    const auto attribute = [&](const std::string& printer, int id, const std::string& name) {
        return apptest::DisplayedValue(
            apptest::SendRequest(dir, server.Uri(printer), "Get-Job-Attributes",
                                 {"ATTR integer job-id " + std::to_string(id), "DISPLAY " + name})
                .output,
            name);
    };
    const auto createJob = [&](const std::string& printer, const std::string& name) {
        return apptest::SendRequest(dir, server.Uri(printer), "Create-Job",
                                    {apptest::UserLine("tester"), "ATTR name job-name " + name});
    };
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    const apptest::IppReply never = createJob("b", "never-sent");
    ASSERT_EQ(never.status, "successful-ok") << never.output;
    const apptest::IppReply late = createJob("late", "sent-late");
    ASSERT_EQ(late.status, "successful-ok") << late.output;
    const auto lateCreated = std::chrono::steady_clock::now();

    // Meanwhile the printer prints other jobs: a job waiting for its document holds no turn.
    const apptest::IppReply other = apptest::SendRequest(
        dir, server.Uri("b"), "Print-Job",
        {apptest::UserLine("tester"), "ATTR mimeMediaType document-format application/pdf",
         "ATTR name job-name meanwhile", "FILE $filename"},
        DocPath("good.pdf"));
    ASSERT_EQ(other.status, "successful-ok") << other.output;

    // The other client's document comes late, but within the time: it prints.
    std::this_thread::sleep_until(lateCreated + std::chrono::milliseconds(kWait * 1000 / 2));
    const apptest::IppReply sent = apptest::SendRequest(
        dir, server.Uri("late"), "Send-Document",
        {"ATTR integer job-id " + std::to_string(late.jobId), apptest::UserLine("tester"),
         "ATTR mimeMediaType document-format application/pdf", "ATTR boolean last-document true",
         "FILE $filename"},
        DocPath("good.pdf"));
    EXPECT_EQ(sent.status, "successful-ok") << sent.output;

    EXPECT_TRUE(apptest::WaitUntil(
        [&] { return attribute("b", other.jobId, "job-state") == "completed"; }, 60));
    pwgtest::CupsJob meanwhile;
    EXPECT_TRUE(pwgtest::ReadBackWithCups(server.DeviceFile("b", "meanwhile"), &meanwhile));
    EXPECT_EQ(meanwhile.pages.size(), 2u);

    ASSERT_TRUE(apptest::WaitUntil(
        [&] { return attribute("b", never.jobId, "job-state") == "canceled"; }, 60));
    EXPECT_GE(elapsed(), kWait - 1);
    EXPECT_NE(attribute("b", never.jobId, "job-state-message")
                  .find("No document came within " + std::to_string(kWait) + " seconds"),
              std::string::npos);
    EXPECT_NE(attribute("b", never.jobId, "job-state-reasons").find("job-data-insufficient"),
              std::string::npos);
    EXPECT_EQ(attribute("late", late.jobId, "job-state"), "completed");
    pwgtest::CupsJob read;
    ASSERT_TRUE(pwgtest::ReadBackWithCups(server.DeviceFile("late", "sent-late"), &read));
    EXPECT_EQ(read.pages.size(), 2u);
    ExpectGoodJobPrints(server, "after-time-out");
    EXPECT_TRUE(server.Alive());
}

}  // namespace
