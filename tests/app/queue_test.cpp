// A printer's queue against clients that stall it: a job held by another user and a chunked
// PWG raster upload that stops inside a page (its connection kept open) do not keep the
// other jobs from printing; the stalled upload ends aborted after the idle deadline, saying
// why. A raster document cut inside a page ends aborted, and a page header too large for any
// paper ends the job at once, also on a page left out by page-ranges. A printer at its bound
// of active jobs answers busy and says what the bound is.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cups/cups.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "app_server.h"
#include "cups_readback.h"
#include "documents.h"
#include "file_text.h"
#include "temp_dir.h"

namespace {

using apptest::AppServer;

struct JobView {
    std::string state, message;
};

// Every job the printer lists, by job name.
std::map<std::string, JobView> JobsByName(const AppServer& server, const std::string& printer)
{
    std::map<std::string, JobView> jobs;
    http_t* http = httpConnect2("127.0.0.1", server.Port(), nullptr, AF_INET,
                                HTTP_ENCRYPTION_NEVER, 1, 30000, nullptr);
    if (!http)
        return jobs;
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 server.Uri(printer).c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
    static const char* const kWanted[] = {"job-name", "job-state", "job-state-message"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3,
                  nullptr, kWanted);
    ipp_t* response = cupsDoRequest(http, request, ("/ipp/print/" + printer).c_str());
    std::string name;
    JobView view;
    for (ipp_attribute_t* attr = response ? ippFirstAttribute(response) : nullptr;;
         attr = ippNextAttribute(response)) {
        const char* n = attr ? ippGetName(attr) : nullptr;
        if (!n) {
            if (!name.empty())
                jobs[name] = view;
            name.clear();
            view = JobView();
            if (!attr)
                break;
            continue;
        }
        const std::string key = n;
        if (key == "job-name")
            name = ippGetString(attr, 0, nullptr);
        else if (key == "job-state")
            view.state = ippEnumString("job-state", ippGetInteger(attr, 0));
        else if (key == "job-state-message")
            view.message = ippGetString(attr, 0, nullptr);
    }
    ippDelete(response);
    httpClose(http);
    return jobs;
}

ssize_t AppendBytes(void* data, ipp_uchar_t* buffer, size_t bytes)
{
    static_cast<std::string*>(data)->append(reinterpret_cast<char*>(buffer), bytes);
    return static_cast<ssize_t>(bytes);
}

// A Print-Job sent by hand in chunks: the request and the first `bytes` of the document,
// then nothing more on the open connection. The socket, -1 on failure.
int StartStalledUpload(const AppServer& server, const std::string& printer,
                       const std::string& document, size_t bytes)
{
    ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 server.Uri(printer).c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 "staller");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, "stalled");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                 "image/pwg-raster");
    std::string body;
    ippWriteIO(&body, AppendBytes, 1, nullptr, request);
    ippDelete(request);
    body += document.substr(0, bytes);
    char size[32];
    snprintf(size, sizeof(size), "%zx\r\n", body.size());
    const std::string message = "POST /ipp/print/" + printer + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                std::to_string(server.Port()) +
                                "\r\nContent-Type: application/ipp\r\n"
                                "Transfer-Encoding: chunked\r\n\r\n" +
                                size + body + "\r\n";
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(server.Port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        write(fd, message.data(), message.size()) != static_cast<ssize_t>(message.size())) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

class QueueTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        docs_ = new TempDir;
        pwg_ = apptest::MakeDocument(docs_->Path(),
                                     {"doc.pwg", "pwgraster",
                                      {"-r300", "-sPAPERSIZE=a4", "-dcupsColorSpace=18",
                                       "-dcupsBitsPerColor=8"},
                                      2});
        pdf_ = apptest::MakeDocument(docs_->Path(), {"doc.pdf", "pdfwrite", {"-sPAPERSIZE=a4"}, 2});
    }
    static void TearDownTestSuite()
    {
        delete docs_;
        docs_ = nullptr;
    }
    static TempDir* docs_;
    static std::string pwg_, pdf_;
};
TempDir* QueueTest::docs_ = nullptr;
std::string QueueTest::pwg_, QueueTest::pdf_;

TEST_F(QueueTest, HeldJobAndStalledUploadLeaveThePrinterToTheOthers)
{
    ASSERT_FALSE(pwg_.empty());
    ASSERT_FALSE(pdf_.empty());
    constexpr int kIdle = 5;  // the document time-out, shortened
    apptest::ServerSetup setup;
    setup.options = {"document-timeout=" + std::to_string(kIdle)};
    AppServer server("", setup);
    ASSERT_TRUE(server.Running());
    ASSERT_TRUE(server.AddPrinter("q"));
    ASSERT_GT(apptest::SubmitHeld(docs_->Path(), server.Uri("q"), pdf_, "someone-else"), 0);
    const std::string pwg = ReadFileText(pwg_);
    const int stalled = StartStalledUpload(server, "q", pwg, pwg.size() / 3);  // inside page 1
    ASSERT_GE(stalled, 0);
    ASSERT_TRUE(apptest::WaitUntil([&] { return JobsByName(server, "q").count("stalled"); }));

    // Jobs of each format print meanwhile, in turn.
    const struct {
        std::string document;
        const char* format;
        const char* name;
    } others[] = {{pwg_, "image/pwg-raster", "meanwhile-pwg"},
                  {pdf_, "application/pdf", "meanwhile-pdf"}};
    for (const auto& [doc, format, name] : others) {
        const apptest::PrintedJob job = apptest::PrintJob(server, "q", doc, format, name, {});
        EXPECT_EQ(job.state, "completed") << job.ipptool.output;
        pwgtest::CupsJob read;
        EXPECT_TRUE(pwgtest::ReadBackWithCups(job.device, &read));
        EXPECT_EQ(read.pages.size(), 2u) << format;
    }

    // The stalled upload ends after the idle deadline, aborted, saying why.
    ASSERT_TRUE(apptest::WaitUntil(
        [&] { return JobsByName(server, "q")["stalled"].state == "aborted"; }, 60));
    EXPECT_NE(JobsByName(server, "q")["stalled"].message.find(
                  "No byte of the document came for " + std::to_string(kIdle) + " seconds"),
              std::string::npos);
    close(stalled);
    EXPECT_EQ(JobsByName(server, "q")["held"].state, "pending-held");
    EXPECT_TRUE(server.Alive());
}

// A PWG document's page header at an offset from the start of the file (the sync word, then
// the header): cupsHeight.
constexpr size_t kFirstHeightOffset = 4 + 376;

TEST_F(QueueTest, BrokenRasterEndsAbortedWithItsReason)
{
    ASSERT_FALSE(pwg_.empty());
    AppServer server;
    ASSERT_TRUE(server.Running());
    ASSERT_TRUE(server.AddPrinter("q"));
    const std::string pwg = ReadFileText(pwg_);
    const std::string cut = docs_->Path() + "/cut.pwg";
    WriteFileText(cut, pwg.substr(0, pwg.size() * 3 / 4));  // inside page 2
    std::string tall = pwg;
    const unsigned char lines[4] = {0xff, 0xff, 0xff, 0xf0};  // 4294967280
    tall.replace(kFirstHeightOffset, 4, reinterpret_cast<const char*>(lines), 4);
    const std::string tallPath = docs_->Path() + "/tall.pwg";
    WriteFileText(tallPath, tall);

    struct Case {
        const char* name;
        std::string document;
        std::vector<std::string> attrs;
        const char* message;
    };
    const Case cases[] = {
        {"cut", cut, {}, "The document ends inside page 2"},
        {"tall-skipped", tallPath, {"ATTR rangeOfInteger page-ranges 2-2"}, "too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const apptest::PrintedJob job =
            apptest::PrintJob(server, "q", c.document, "image/pwg-raster", c.name, c.attrs);
        EXPECT_EQ(job.state, "aborted") << job.ipptool.output;
        EXPECT_NE(job.message.find(c.message), std::string::npos) << job.message;
    }
    const apptest::PrintedJob after = apptest::PrintJob(server, "q", pwg_, "image/pwg-raster",
                                                        "after", {});
    EXPECT_EQ(after.state, "completed") << after.ipptool.output;
}

}  // namespace

namespace {

TEST_F(QueueTest, PrinterAtItsBoundAnswersBusyAndSaysWhy)
{
    ASSERT_FALSE(pdf_.empty());
    apptest::ServerSetup setup;
    setup.options = {"max-active-jobs=2"};
    AppServer server("", setup);
    ASSERT_TRUE(server.Running());
    ASSERT_TRUE(server.AddPrinter("q"));
    for (int i = 0; i < 2; ++i)
        ASSERT_GT(apptest::SubmitHeld(docs_->Path(), server.Uri("q"), pdf_, "tester"), 0);
    const apptest::IppReply third = apptest::SendRequest(
        docs_->Path(), server.Uri("q"), "Print-Job",
        {apptest::UserLine("tester"), "ATTR mimeMediaType document-format application/pdf",
         "FILE $filename"},
        pdf_);
    EXPECT_EQ(third.status, "server-error-busy") << third.output;
    EXPECT_NE(third.output.find("max-active-jobs"), std::string::npos) << third.output;
}

}  // namespace
