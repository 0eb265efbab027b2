// The job pictures of the printer application: a printed job's first pages appear on the web
// page "/pictures" as a PNG drawn from what the device received, each page's content where
// the document has it; with "-o job-pictures=off" no picture is made.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include <cups/cups.h>

#include "app_server.h"
#include "file_text.h"
#include "jobview_util.h"
#include "temp_dir.h"

namespace {

using apptest::AppServer;
using apptest::ServerSetup;

// Two A4 pages, each with one black square: page 1 a 2-inch square 1 inch from the left and
// 2 inches from the top, page 2 a 1-inch square 4 inches from the left and 6 from the top.
const char kSquares[] =
    "%!PS\n"
    "0 setgray 72 554 144 144 rectfill showpage\n"
    "0 setgray 288 338 72 72 rectfill showpage\n";

std::string MakeSquaresPdf(const TempDir& dir)
{
    const std::string ps = dir.Write("squares.ps", kSquares);
    const std::string pdf = dir.File("squares.pdf");
    const apptest::Command gs = apptest::Run({"gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH",
                                              "-sDEVICE=pdfwrite", "-sPAPERSIZE=a4",
                                              "-sOutputFile=" + pdf, ps});
    return gs.status == 0 ? pdf : "";
}

struct Response {
    int status = -1;
    std::string type;  // Content-Type
    std::string body;
};

// One HTTP/1.1 GET through libcups (which reads chunked and sized bodies alike, so the test
// does not wait for the server to close the connection).
Response Get(const AppServer& server, const std::string& path)
{
    Response response;
    http_t* http = httpConnect2(server.Address().c_str(), server.Port(), nullptr, AF_UNSPEC,
                                HTTP_ENCRYPTION_NEVER, 1, 30000, nullptr);
    if (!http)
        return response;
    httpClearFields(http);
    http_status_t status = HTTP_STATUS_ERROR;
    if (httpGet(http, path.c_str()) == 0)
        while ((status = httpUpdate(http)) == HTTP_STATUS_CONTINUE) {
        }
    response.status = status;
    response.type = httpGetField(http, HTTP_FIELD_CONTENT_TYPE);
    char buf[65536];
    for (ssize_t n; (n = httpRead2(http, buf, sizeof(buf))) > 0;)
        response.body.append(buf, static_cast<size_t>(n));
    httpClose(http);
    return response;
}

// The address of the first picture on the page ("&amp;" read as "&"), or "".
std::string FirstPictureUrl(const std::string& page)
{
    const std::string marker = "<img src=\"/pictures.png";
    const size_t at = page.find(marker);
    if (at == std::string::npos)
        return "";
    const size_t start = at + 10;  // after <img src="
    std::string url = page.substr(start, page.find('"', start) - start);
    for (size_t amp; (amp = url.find("&amp;")) != std::string::npos;)
        url.replace(amp, 5, "&");
    return url;
}

struct Box {
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;  // right, bottom inclusive
};

// The dark pixels of an RGB picture inside the rectangle, bounded.
Box DarkPixels(const jobviewtest::Png& png, int x0, int y0, int w, int h)
{
    Box box;
    for (int y = y0; y < y0 + h && y < static_cast<int>(png.height); ++y)
        for (int x = x0; x < x0 + w && x < static_cast<int>(png.width); ++x) {
            const uint8_t* p = &png.pixels[(static_cast<size_t>(y) * png.width + x) * 3];
            if (p[0] < 128 && p[1] < 128 && p[2] < 128) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x);
                box.bottom = std::max(box.bottom, y);
            }
        }
    return box;
}

// The address of the picture in the job's row of the page, or "".
std::string PictureUrlOf(const std::string& page, const std::string& jobName)
{
    const size_t row = page.find("<td>" + jobName + "</td>");
    if (row == std::string::npos)
        return "";
    const size_t end = page.find("</tr>", row);
    return FirstPictureUrl(page.substr(row, end == std::string::npos ? end : end - row));
}

TEST(JobPicturesTest, FinishedJobsShowTheirFirstPagesToTheAdministrator)
{
    TempDir docs;
    const std::string pdf = MakeSquaresPdf(docs);
    ASSERT_NE(pdf, "");
    AppServer server;
    ASSERT_TRUE(server.Running()) << server.Log();
    ASSERT_TRUE(server.AddPrinter("p"));
    EXPECT_NE(Get(server, "/").body.find("href=\"/pictures\""), std::string::npos)
        << "the page is linked from the web interface";

    // A contact sheet at 20 dpi: A4 pages of 166 x 234 pixels, the first one's picture at
    // (23, 23); a one-sided job's next page 200 pixels to its right, a two-sided job's back
    // side 176 pixels to its right in the same box, the right way up whatever the binding.
    // Each square lands where the document has it (1 inch = 20 pixels), give or take a pixel
    // of the shrinking.
    const struct {
        const char* sides;
        int backX;  // where the second page's picture starts
    } cases[] = {
        {"one-sided", 223},
        {"two-sided-long-edge", 199},
        {"two-sided-short-edge", 199},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sides);
        const apptest::PrintedJob job = apptest::PrintJob(
            server, "p", pdf, "application/pdf", c.sides,
            {std::string("ATTR keyword sides ") + c.sides});
        ASSERT_EQ(job.state, "completed") << job.ipptool.output;

        // The picture is drawn after the job has ended.
        Response page;
        ASSERT_TRUE(apptest::WaitUntil([&] {
            page = Get(server, "/pictures");
            return !PictureUrlOf(page.body, c.sides).empty();
        })) << page.body;
        EXPECT_EQ(page.status, 200);
        const Response picture = Get(server, PictureUrlOf(page.body, c.sides));
        ASSERT_EQ(picture.status, 200);
        EXPECT_EQ(picture.type, "image/png");
        jobviewtest::Png png;
        ASSERT_TRUE(jobviewtest::ReadPng(docs.Write("picture.png", picture.body), &png));
        ASSERT_EQ(png.channels, 3);

        const int kPageW = 166, kPageH = 234;
        ASSERT_GE(png.width, static_cast<uint32_t>(c.backX + kPageW));
        const struct {
            int x, y;                      // where the page's picture starts
            int left, top, right, bottom;  // the square on the page, in pixels
        } pages[] = {{23, 23, 20, 40, 59, 79}, {c.backX, 23, 80, 120, 99, 139}};
        for (const auto& p : pages) {
            SCOPED_TRACE("page at x " + std::to_string(p.x));
            const Box dark = DarkPixels(png, p.x, p.y, kPageW, kPageH);
            EXPECT_NEAR(dark.left - p.x, p.left, 1);
            EXPECT_NEAR(dark.top - p.y, p.top, 1);
            EXPECT_NEAR(dark.right - p.x, p.right, 1);
            EXPECT_NEAR(dark.bottom - p.y, p.bottom, 1);
        }
    }
    EXPECT_EQ(Get(server, "/pictures.png?printer=1&job=999").status, 404);

    // The drawing thread ends with the server (the sanitizer build checks it ends cleanly).
    ASSERT_TRUE(server.Shutdown());
    const std::string output = ReadFileText(server.Dir() + "/server.out");
    EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
}

TEST(JobPicturesTest, OffMakesNoPicture)
{
    TempDir docs;
    const std::string pdf = MakeSquaresPdf(docs);
    ASSERT_NE(pdf, "");
    ServerSetup setup;
    setup.options = {"job-pictures=off"};
    AppServer server("", setup);
    ASSERT_TRUE(server.Running()) << server.Log();
    ASSERT_TRUE(server.AddPrinter("p"));
    const apptest::PrintedJob job =
        apptest::PrintJob(server, "p", pdf, "application/pdf", "unpictured", {});
    ASSERT_EQ(job.state, "completed") << job.ipptool.output;
    apptest::SleepMs(500);
    const Response page = Get(server, "/pictures");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("Job pictures are off"), std::string::npos) << page.body;
    EXPECT_NE(page.body.find("<td>unpictured</td>"), std::string::npos) << "the job is listed";
    EXPECT_EQ(FirstPictureUrl(page.body), "");
    EXPECT_EQ(Get(server, "/pictures.png?printer=1&job=1").status, 404);
}

TEST(JobPicturesTest, ServerRefusesAnUnknownSetting)
{
    TempDir state;
    const apptest::Command r = apptest::Run(
        {"timeout", "20", ZQ_APP_BIN, "server", "-o", "server-hostname=127.0.0.1", "-o",
         "server-port=" + std::to_string(apptest::FreePort()), "-o",
         "state-directory=" + state.Path(), "-o", "log-file=-", "-o", "job-pictures=maybe"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find("job-pictures must be on or off, not \"maybe\""), std::string::npos)
        << r.output;
}

}  // namespace
