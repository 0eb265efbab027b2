// What the printer application lets a client do: documents of a format it cannot print are
// refused at submission (and the server lives on); administration over IPP and on the web
// pages, and the log, are refused to other hosts and to other users of this host; jobs are
// cancelled or released by their owners; file: devices stay inside the allowed directory; a
// request that repeats a value thousands of times is answered at once.
#include <gtest/gtest.h>

#include <cups/cups.h>
#include <grp.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>

#include "app_server.h"
#include "documents.h"
#include "file_text.h"
#include "temp_dir.h"

namespace {

using apptest::AppServer;
using apptest::IppReply;
using apptest::SendRequest;
using apptest::ServerSetup;
using apptest::SubmitHeld;
using apptest::UserLine;

// An address of this host that is not a loopback address, in the test's own network.
const char kNetworkAddress[] = "198.51.100.7";

// The HTTP status code of a web request ("GET /logfile.txt"), from `address`.
int WebStatus(const AppServer& server, const std::string& requestLine,
              const std::string& body = "")
{
    // Content-Length is sent with every request, 0 for a GET without a body. Under HTTP/1.0 a
    // connection ends after one answer unless the client asks to keep it, and this request does
    // not ask.
    const std::string request =
        requestLine + " HTTP/1.0\r\nHost: " + server.Address() + ":" +
        std::to_string(server.Port()) +
        "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
    const std::string response = apptest::HttpRequest(server.Port(), request, server.Address());
    // In a status line such as "HTTP/1.1 403 Forbidden" the code starts at offset 9, after the
    // eight characters of the version and a space, and atoi stops at the next space. The length
    // check makes sure all three digits are there; a missing or shorter answer gives -1, which
    // equals no status the tests expect.
    return response.size() > 12 ? atoi(response.c_str() + 9) : -1;
}

// An IPP request as an HTTP/1.1 POST to `resource`, made by `user`.
std::string IppPost(const AppServer& server, const std::string& resource, ipp_op_t op,
                    const std::string& user)
{
    // The resource serves twice, as the path of the HTTP request and as the end of the URI inside
    // the IPP message, so both name the same target.
    const std::string target = "ipp://" + server.Address() + ":" +
                               std::to_string(server.Port()) + resource;
    ipp_t* request = ippNewRequest(op);
    // IPP operations on the system name their target in system-uri, those on a printer in
    // printer-uri. ippNewRequest has already put the charset and language in front, where the
    // protocol wants them.
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI,
                 resource == "/ipp/system" ? "system-uri" : "printer-uri", nullptr,
                 target.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 user.c_str());
    std::string body;
    // The message is encoded into memory first because its length has to stand in the HTTP header
    // before it. The callback appends each piece and reports all of it as taken; a smaller number
    // would make libcups treat the write as incomplete.
    ippWriteIO(&body,
               [](void* to, ipp_uchar_t* data, size_t size) -> ssize_t {
                   static_cast<std::string*>(to)->append(reinterpret_cast<char*>(data), size);
                   return static_cast<ssize_t>(size);
               },
               1, nullptr, request);
    ippDelete(request);
    return "POST " + resource + " HTTP/1.1\r\nHost: " + server.Address() + ":" +
           std::to_string(server.Port()) + "\r\nContent-Type: application/ipp\r\n" +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The HTTP status lines a server wrote on a connection, and the IPP status of the first
// answer's body (-1 without one).
struct Answers {
    // One entry for each answer found, from "HTTP/1." up to but not including the carriage return,
    // so a second answer to a single request becomes visible as a second entry.
    std::vector<std::string> statusLines;
    int ippStatus = -1;
};

Answers AnswersIn(const std::string& stream)
{
    Answers answers;
    // The step of 7 is the length of "HTTP/1.", which moves the search past the match just
    // handled. A match counts at the start of the stream or directly after a newline, so the same
    // text in the middle of a line of a page is not taken for an answer.
    for (size_t at = 0; (at = stream.find("HTTP/1.", at)) != std::string::npos; at += 7) {
        if (at == 0 || stream[at - 1] == '\n')  // PAPPL's 403 body ends with a bare newline
            answers.statusLines.push_back(stream.substr(at, stream.find('\r', at) - at));
    }
    // The first blank line ends the first answer's header. After its 4 bytes come two bytes of IPP
    // version and then the status, high byte first, at offsets 6 and 7: the bytes 04 01 give
    // 0x0401, client-error-forbidden. The size check covers both bytes, so a shorter body leaves
    // the status at -1.
    const size_t body = stream.find("\r\n\r\n");
    if (body != std::string::npos && stream.size() >= body + 8)
        answers.ippStatus = (static_cast<unsigned char>(stream[body + 6]) << 8) |
                            static_cast<unsigned char>(stream[body + 7]);
    return answers;
}

std::string SystemUri(const AppServer& server)
{
    return "ipp://" + server.Address() + ":" + std::to_string(server.Port()) + "/ipp/system";
}

// Moves this test process into a network of its own: the loopback interface, which also
// carries kNetworkAddress; "" or why it could not.
std::string EnterPrivateNetwork()
{
    // The move needs privileges and cannot be assumed to work, so a failure is reported as text
    // for the caller to skip on. Programs started afterwards inherit the new network, which is why
    // this has to run before the server starts.
    if (unshare(CLONE_NEWNET) != 0)
        return std::string("no network namespace: ") + strerror(errno);
    // The loopback interface of a new network namespace starts out down, so it is brought up
    // before it gets the second address. The prefix /32 adds that single address and no wider
    // network.
    const std::vector<std::vector<std::string>> commands = {
        {"ip", "link", "set", "lo", "up"},
        {"ip", "addr", "add", std::string(kNetworkAddress) + "/32", "dev", "lo"},
    };
    for (const auto& command : commands) {
        const apptest::Command r = apptest::Run(command);
        // The text names the step that failed, such as "addr add: " followed by what the command
        // printed.
        if (r.status != 0)
            return command[1] + " " + command[2] + ": " + r.output;
    }
    return "";
}

// Gives each test its own directory and a PDF made in it, the document that the printers accept.
// Documents of other kinds are written beside it by the test that needs them.
class RequestGuardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pdf_ = apptest::MakeDocument(docs_.Path(), {"doc.pdf", "pdfwrite", {"-sPAPERSIZE=a4"}, 1});
        ASSERT_NE(pdf_, "");
        // Readable by every user, because one test submits this document as user nobody.
        chmod(pdf_.c_str(), 0644);
    }
    // Owns the directory that pdf_ points into, so the path is of use only as long as this member
    // lives.
    TempDir docs_;
    std::string pdf_;
};

// Goes from single-request jobs to two-step jobs and ends with a normal print, all on one server.
// The running count of accepted jobs ties the parts together: the list of jobs at the end has to
// match it, which shows that a refused Print-Job left nothing behind.
TEST_F(RequestGuardTest, DocumentsOfOtherFormatsAreRefusedAtSubmission)
{
    AppServer server;
    ASSERT_TRUE(server.Running());
    ASSERT_TRUE(server.AddPrinter("p"));
    const std::string text = docs_.Write("doc.txt", "Hello\n");
    const std::string ps = docs_.Write("doc.ps", "%!PS-Adobe-3.0\n/Helvetica findfont 12 "
                                                 "scalefont setfont 72 72 moveto (Hi) show "
                                                 "showpage\n");
    // Images of formats the printers do not print: only the bytes they start with.
    const std::string gif = docs_.Write("doc.gif", "GIF89a");
    // The length is given because the bytes contain zeros; without it the string would end after
    // "II*".
    const std::string tiff = docs_.Write("doc.tif", std::string("II*\0\x08\0\0\0", 8));
    // The rows pair a stated format with the real content. A PDF announced as
    // application/vnd.hp-pcl is refused although its content could be printed, while under
    // application/octet-stream the content decides: text, PostScript and GIF are refused and the
    // PDF is accepted.
    const struct {
        const char* format;  // "" sends no document-format
        std::string document;
        const char* status;
    } cases[] = {
        {"text/plain", text, "client-error-document-format-not-supported"},
        {"application/postscript", ps, "client-error-document-format-not-supported"},
        {"application/octet-stream", text, "client-error-document-format-not-supported"},
        {"application/octet-stream", ps, "client-error-document-format-not-supported"},
        {"", ps, "client-error-document-format-not-supported"},
        {"application/vnd.hp-pcl", pdf_, "client-error-document-format-not-supported"},
        {"image/gif", gif, "client-error-document-format-not-supported"},
        {"image/tiff", tiff, "client-error-document-format-not-supported"},
        {"application/octet-stream", gif, "client-error-document-format-not-supported"},
        {"application/octet-stream", pdf_, "successful-ok"},  // recognised as PDF
    };
    // Counts the jobs the server has to list at the end: 1 from the table and 2 from the
    // Create-Job rounds, to which the last print adds one more.
    int accepted = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.document);
        std::vector<std::string> lines = {UserLine("tester"), "ATTR name job-name fmt"};
        // With an empty format the attribute is left out altogether, which is a different case
        // from sending an empty value.
        if (*c.format)
            lines.push_back(std::string("ATTR mimeMediaType document-format ") + c.format);
        // ipptool puts the path of the document in place of $filename.
        lines.push_back("FILE $filename");
        const IppReply reply =
            SendRequest(docs_.Path(), server.Uri("p"), "Print-Job", lines, c.document);
        EXPECT_EQ(reply.status, c.status) << reply.output;
        accepted += reply.status == "successful-ok";
        // Ends the test at the row that brought the server down, instead of letting each later row
        // fail for the same reason.
        ASSERT_TRUE(server.Alive());
    }

    // Create-Job takes no document; Send-Document is checked like Print-Job. A refused
    // document that is not the last leaves the job waiting for the next one; a refused last
    // document leaves the job with none, and the job ends rather than keep the printer busy.
    const auto jobAttribute = [&](int id, const std::string& name) {
        // Asks the server anew at each call, so the value is the job's state at that moment and
        // not one remembered from an earlier reply.
        return apptest::DisplayedValue(
            SendRequest(docs_.Path(), server.Uri("p"), "Get-Job-Attributes",
                        {"ATTR integer job-id " + std::to_string(id), "DISPLAY " + name})
                .output,
            name);
    };
    // The last flag becomes last-document, which tells the server whether more documents of this
    // job will follow; the two rounds below differ in nothing else.
    const auto sendDocument = [&](int id, const char* format, const std::string& document,
                                  bool last) {
        return SendRequest(docs_.Path(), server.Uri("p"), "Send-Document",
                           {"ATTR integer job-id " + std::to_string(id), UserLine("tester"),
                            std::string("ATTR mimeMediaType document-format ") + format,
                            std::string("ATTR boolean last-document ") + (last ? "true" : "false"),
                            "FILE $filename"},
                           document);
    };
    for (const bool last : {false, true}) {
        SCOPED_TRACE(last ? "refused last document" : "refused document, not the last");
        ASSERT_TRUE(server.WaitForIdle("p"));  // one job at a time on a printer
        const IppReply created = SendRequest(docs_.Path(), server.Uri("p"), "Create-Job",
                                             {UserLine("tester"), "ATTR name job-name two-step"});
        ASSERT_EQ(created.status, "successful-ok") << created.output;
        // Create-Job has already made a job, so it counts even when its document is refused
        // afterwards.
        ++accepted;
        const IppReply sent = sendDocument(created.jobId, "text/plain", text, last);
        EXPECT_EQ(sent.status, "client-error-document-format-not-supported") << sent.output;
        EXPECT_TRUE(server.Alive());
        if (last) {
            // There is no wait before this check: the job has to be ended by the time the client
            // has its refusal.
            EXPECT_EQ(jobAttribute(created.jobId, "job-state"), "canceled");
            EXPECT_NE(jobAttribute(created.jobId, "job-state-message")
                          .find("The document format text/plain is not supported"),
                      std::string::npos);
        } else {
            // Nobody asked for this job to be held; the state shows that it still waits for a
            // document. The PDF sent next under the same job id has to complete it, so the refusal
            // did not spoil the job.
            EXPECT_EQ(jobAttribute(created.jobId, "job-state"), "pending-held");
            const IppReply good = sendDocument(created.jobId, "application/pdf", pdf_, true);
            EXPECT_EQ(good.status, "successful-ok") << good.output;
            ASSERT_TRUE(server.WaitForIdle("p"));
            EXPECT_EQ(jobAttribute(created.jobId, "job-state"), "completed");
        }
    }
    EXPECT_NE(server.Log().find("Send-Document refused"), std::string::npos);

    // Refused documents made no job; the server goes on printing.
    const apptest::PrintedJob job =
        apptest::PrintJob(server, "p", pdf_, "application/pdf", "after-refusals", {});
    EXPECT_EQ(job.state, "completed") << job.ipptool.output;
    const apptest::Command jobs = server.Client({"jobs", "-d", "p"});
    size_t listed = 0;  // lines "<id> <state> tester <name>"
    // The spaces on both sides make the match the user column of a line. The count relies on no
    // job name containing the same text, which holds for the names used here.
    for (size_t at = jobs.output.find(" tester "); at != std::string::npos;
         at = jobs.output.find(" tester ", at + 1))
        ++listed;
    // With every expected answer given, this is 3 + 1 = 4 lines.
    EXPECT_EQ(listed, static_cast<size_t>(accepted + 1)) << jobs.output;
    EXPECT_TRUE(server.Alive());
}

// The server listens on an address that is not loopback, and a connection to a host's own address
// comes from that same address by default, so the server sees a client from the network although
// both run here. Refused requests come first, then checks that they changed nothing, and finally a
// second server with administration opened.
TEST_F(RequestGuardTest, OtherHostsMayPrintButNotAdminister)
{
    // Comes before the server is made, since a server started earlier would stay in the old
    // network, where the address does not exist.
    const std::string why = EnterPrivateNetwork();
    if (!why.empty())
        GTEST_SKIP() << why;
    ServerSetup setup;
    setup.address = kNetworkAddress;
    AppServer server("", setup);
    ASSERT_TRUE(server.Running()) << server.Log();
    ASSERT_TRUE(server.AddPrinter("p"));
    const std::string uri = server.Uri("p");

    // Printing and reading are open to every host.
    const int held = SubmitHeld(docs_.Path(), uri, pdf_, "tester");
    ASSERT_GT(held, 0);
    const std::string job = "ATTR integer job-id " + std::to_string(held);
    // The order of the rows matters. The refused cancel and release attempts need the job still
    // alive, so its owner's cancel comes last; its success also shows that none of the earlier
    // rows, Cancel-Jobs and the intruder's Cancel-My-Jobs among them, ended the job.
    const struct {
        const char* name;
        std::string uri, op;
        std::vector<std::string> lines;
        const char* status;
    } cases[] = {
        {"attributes", uri, "Get-Printer-Attributes", {}, "successful-ok"},
        {"defaults", uri, "Set-Printer-Attributes",
         {"GROUP printer-attributes-tag", "ATTR keyword print-color-mode-default monochrome"},
         "client-error-forbidden"},
        {"pause", uri, "Pause-Printer", {}, "client-error-forbidden"},
        {"cancel all", uri, "Cancel-Jobs", {}, "client-error-forbidden"},
        {"delete", SystemUri(server), "Delete-Printer", {"ATTR integer printer-id 1"},
         "client-error-forbidden"},
        {"create", SystemUri(server), "Create-Printer",
         {"ATTR keyword printer-service-type print", "ATTR keyword smi55357-driver DemoPrinter",
          "ATTR uri smi55357-device-uri file:///etc/cron.d/zq",
          "GROUP printer-attributes-tag", "ATTR name printer-name evil"},
         "client-error-forbidden"},
        {"shutdown", SystemUri(server), "Shutdown-All-Printers", {}, "client-error-forbidden"},
        {"cancel another's job", uri, "Cancel-Job", {job, UserLine("intruder")},
         "client-error-not-authorized"},
        {"release another's job", uri, "Release-Job", {job, UserLine("intruder")},
         "client-error-not-authorized"},
        {"cancel my jobs, none there", uri, "Cancel-My-Jobs", {UserLine("intruder")},
         "successful-ok"},
        {"cancel own job", uri, "Cancel-Job", {job, UserLine("tester")}, "successful-ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const IppReply reply = SendRequest(docs_.Path(), c.uri, c.op, c.lines);
        EXPECT_EQ(reply.status, c.status) << reply.output;
    }

    // Each request gets one answer on its connection, also the ones PAPPL itself keeps for
    // administrators (it wrote a 403, then a 200 after it).
    const struct {
        const char* name;
        const char* resource;
        ipp_op_t op;
        ipp_status_t status;
    } raw[] = {
        {"cancel my jobs", "/ipp/print/p", IPP_OP_CANCEL_MY_JOBS, IPP_STATUS_OK},
        {"system subscriptions", "/ipp/system", IPP_OP_GET_SUBSCRIPTIONS,
         IPP_STATUS_ERROR_FORBIDDEN},
        {"system notifications", "/ipp/system", IPP_OP_GET_NOTIFICATIONS,
         IPP_STATUS_ERROR_FORBIDDEN},
    };
    // These go out as raw HTTP because the number of answers on the connection is what matters
    // here, and the IPP status alone would not show it.
    for (const auto& r : raw) {
        SCOPED_TRACE(r.name);
        const Answers answers = AnswersIn(apptest::HttpExchange(
            server.Port(), IppPost(server, r.resource, r.op, "intruder"), server.Address()));
        // Stops here on a wrong count, because the next line reads the first entry and an empty
        // list has none.
        ASSERT_EQ(answers.statusLines.size(), 1u) << ::testing::PrintToString(answers.statusLines);
        // A refusal travels inside the IPP body, so the HTTP status is 200 for the forbidden
        // operations as well.
        EXPECT_EQ(answers.statusLines[0], "HTTP/1.1 200 OK");
        EXPECT_EQ(answers.ippStatus, r.status);
    }
    // Cancel-My-Jobs cancels the requester's own jobs, and only those.
    const int mine = SubmitHeld(docs_.Path(), uri, pdf_, "tester");
    const int theirs = SubmitHeld(docs_.Path(), uri, pdf_, "other");
    ASSERT_GT(mine, 0);
    ASSERT_GT(theirs, 0);
    EXPECT_EQ(SendRequest(docs_.Path(), uri, "Cancel-My-Jobs", {UserLine("tester")}).status,
              "successful-ok");
    for (const auto& [id, state] : {std::pair{mine, "canceled"}, std::pair{theirs, "pending-held"}}) {
        const IppReply reply = SendRequest(
            docs_.Path(), uri, "Get-Job-Attributes",
            {"ATTR integer job-id " + std::to_string(id), "DISPLAY job-state"});
        EXPECT_EQ(apptest::DisplayedValue(reply.output, "job-state"), state) << id;
    }
    // An administrator's (the command line's `cancel -a`) cancels every job of the printer.
    const apptest::Command cancelAll = server.Client({"cancel", "-d", "p", "-a"});
    EXPECT_EQ(cancelAll.status, 0) << cancelAll.output;
    // This job was still pending-held a moment ago, so its new state comes from the command just
    // run.
    EXPECT_EQ(apptest::DisplayedValue(
                  SendRequest(docs_.Path(), uri, "Get-Job-Attributes",
                              {"ATTR integer job-id " + std::to_string(theirs), "DISPLAY job-state"})
                      .output,
                  "job-state"),
              "canceled");

    // The web interface's pages that change something, and the log, are closed as well.
    const struct {
        // Both methods are listed for some pages, as showing a form and submitting it are separate
        // requests. The bodies carry plausible values, and the names they use are looked for
        // afterwards.
        std::string request, body;
    } pages[] = {
        {"GET /logfile.txt", ""},
        {"GET /logs", ""},
        {"GET /p/printing", ""},
        {"POST /p/printing", "print-color-mode=monochrome"},
        {"POST /p/delete", "session=x"},
        {"GET /addprinter", ""},
        {"POST /addprinter", "printer_name=evil&driver_name=DemoPrinter&device_uri=file:///x"},
        {"POST /p", "action=pause-printer"},
        {"GET /pictures", ""},
        {"GET /pictures.png?printer=1&job=1", ""},
    };
    for (const auto& page : pages)
        EXPECT_EQ(WebStatus(server, page.request, page.body), 403) << page.request;
    // The printer's own page still answers, so the refusals above are not those of a server that
    // turns everything away.
    EXPECT_EQ(WebStatus(server, "GET /p"), 200);

    ASSERT_TRUE(server.Alive());
    const apptest::Command printers = server.Client({"printers"});
    // rfind with position 0 can match at the very start alone, so this tests that the list begins
    // with the printer p, which the refused deletions have left in place.
    EXPECT_EQ(printers.output.rfind("p\n", 0), 0u) << printers.output;
    EXPECT_EQ(printers.output.find("evil"), std::string::npos);
    const IppReply attrs = SendRequest(docs_.Path(), uri, "Get-Printer-Attributes",
                             {"ATTR keyword requested-attributes print-color-mode-default,"
                              "printer-state",
                              "DISPLAY print-color-mode-default", "DISPLAY printer-state"});
    // The refused requests asked for monochrome and for a paused printer; auto and idle show that
    // neither took effect.
    EXPECT_EQ(apptest::DisplayedValue(attrs.output, "print-color-mode-default"), "auto");
    EXPECT_EQ(apptest::DisplayedValue(attrs.output, "printer-state"), "idle");
    server.Stop();

    // Opened on purpose, every host administers.
    setup.options = {"admin-access=any"};
    AppServer open("", setup);
    ASSERT_TRUE(open.Running()) << open.Log();
    ASSERT_TRUE(open.AddPrinter("p"));
    EXPECT_EQ(SendRequest(docs_.Path(), open.Uri("p"), "Set-Printer-Attributes",
                   {"GROUP printer-attributes-tag",
                    "ATTR keyword print-color-mode-default monochrome"})
                  .status,
              "successful-ok");
    // Dividing by 100 accepts any status from 200 to 299; a missing answer gives -1 / 100 = 0 and
    // fails.
    EXPECT_EQ(WebStatus(open, "GET /logfile.txt") / 100, 2);
}

// The HTTP status of a web request made by user nobody (65534).
int WebStatusAsNobody(const AppServer& server, const std::string& requestLine)
{
    // The status comes back through a pipe because an exit code keeps 8 bits: 403 would arrive as
    // 147.
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        int status = -1;
        // Groups are dropped before the user, since a process that has given up root may no longer
        // change them. If any step fails the request is not sent at all and the status stays -1,
        // so an answer given to root cannot pass for one given to nobody.
        if (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0)
            status = WebStatus(server, requestLine);
        // The child leaves through _exit, which runs no destructors or exit handlers. It holds
        // copies of the parent's objects, the running server's among them, and must not clean up
        // on the parent's behalf.
        if (write(fds[1], &status, sizeof(status)) != sizeof(status))
            _exit(1);
        _exit(0);
    }
    // With the parent's own writing end closed, a child that dies before writing makes the read
    // below return 0 instead of blocking forever.
    close(fds[1]);
    int status = -1;
    if (read(fds[0], &status, sizeof(status)) != sizeof(status))
        status = -1;
    close(fds[0]);
    // Collects the ended child, so that no zombie process is left for each page asked for.
    waitpid(pid, nullptr, 0);
    return status;
}

// The same kind of checks as for other hosts, but over a local connection, where the user of the
// client process decides and not the name in the request. Jobs are submitted by both users before
// the table runs, so each has one of its own and one of the other's to try.
TEST_F(RequestGuardTest, OtherUsersOfThisHostMayPrintButNotAdminister)
{
    // Changing to another user takes root, and without it the submission and requests as nobody
    // could not be made.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    AppServer server;
    ASSERT_TRUE(server.Running());
    ASSERT_TRUE(server.AddPrinter("p"));
    ASSERT_TRUE(server.AddPrinter("q"));
    // A printer takes one job at a time: each held job has a printer of its own (and PAPPL
    // numbers the jobs of each printer from 1, so both may have the same id).
    const std::string uri = server.Uri("p"), otherUri = server.Uri("q");
    const int rootsJob = SubmitHeld(docs_.Path(), uri, pdf_, "tester");
    const int nobodysJob = SubmitHeld(docs_.Path(), otherUri, pdf_, "tester", /*asNobody*/ true);
    ASSERT_GT(rootsJob, 0);
    ASSERT_GT(nobodysJob, 0);
    const std::string rootsJobId = "ATTR integer job-id " + std::to_string(rootsJob);
    const std::string nobodysJobId = "ATTR integer job-id " + std::to_string(nobodysJob);
    // A request may name a job by its own URI instead of by printer and job-id. This second form
    // gets a row of its own, so that the ownership check is tried on both.
    const std::string rootsJobUri = uri + "/" + std::to_string(rootsJob);

    // A local user is known by the system, whatever name the request gives.
    const struct {
        const char* name;
        std::string uri, op;
        std::vector<std::string> lines;
        bool asNobody;
        const char* status;
    } cases[] = {
        {"defaults", uri, "Set-Printer-Attributes",
         {"GROUP printer-attributes-tag", "ATTR keyword print-color-mode-default monochrome"},
         true, "client-error-forbidden"},
        {"cancel another's job under its owner's name", uri, "Cancel-Job",
         {rootsJobId, UserLine("tester")}, true, "client-error-not-authorized"},
        {"cancel another's job named by its job-uri", rootsJobUri, "Cancel-Job",
         {UserLine("tester")}, true, "client-error-not-authorized"},
        {"release another's job", uri, "Release-Job", {rootsJobId, UserLine("tester")}, true,
         "client-error-not-authorized"},
        {"hold another's job", uri, "Hold-Job", {rootsJobId, UserLine("tester")}, true,
         "client-error-not-authorized"},
        {"cancel own job", otherUri, "Cancel-Job", {nobodysJobId, UserLine("someone")}, true,
         "successful-ok"},
        {"an administrator cancels any job", uri, "Cancel-Job",
         {rootsJobId, UserLine("admin")}, false, "successful-ok"},
        {"add a printer writing to a file", SystemUri(server), "Create-Printer",
         {"ATTR keyword printer-service-type print", "ATTR keyword smi55357-driver DemoPrinter",
          "ATTR uri smi55357-device-uri file://" + server.Dir() + "/x",
          "GROUP printer-attributes-tag", "ATTR name printer-name mine"},
         true, "client-error-forbidden"},
        {"delete the printer", SystemUri(server), "Delete-Printer",
         {"ATTR integer printer-id 1"}, true, "client-error-forbidden"},
    };
    // Root's job has to outlive four refused attempts before the administrator's row cancels it.
    // The names are chosen to mislead: nobody claims to be tester, the name root's job was
    // submitted under, and cancels its own job as someone although it was submitted as tester.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const IppReply reply = SendRequest(docs_.Path(), c.uri, c.op, c.lines, "", c.asNobody);
        EXPECT_EQ(reply.status, c.status) << reply.output;
    }
    // The refused Delete-Printer named printer-id 1, and p, the first printer added, is still at
    // the head of the list.
    EXPECT_EQ(server.Client({"printers"}).output.rfind("p\n", 0), 0u);
    // The web pages: the administrative ones refused, those that show printers and jobs open.
    const std::pair<const char*, int> pages[] = {
        {"GET /logfile.txt", 403}, {"GET /p/printing", 403}, {"GET /pictures", 403},
        {"GET /p/media", 403},     {"GET /addprinter", 403}, {"POST /p/jobs", 403},
        {"GET /", 200},            {"GET /p", 200},          {"GET /p/jobs", 200},
        {"GET /p/supplies", 200},
    };
    // The job page appears twice with different results: reading it with GET gives 200, and
    // sending it a POST gives 403.
    for (const auto& [request, status] : pages)
        EXPECT_EQ(WebStatusAsNobody(server, request), status) << request;
    // The same page and the same kind of connection, but from the test's own user, root: the 403
    // that nobody got depends on who asks.
    EXPECT_EQ(WebStatus(server, "GET /logfile.txt") / 100, 2);
    EXPECT_TRUE(server.Alive());
}

// First tries device paths when printers are added, then puts a path outside into the state file
// by hand to reach the check made when a job is submitted, and finally moves the allowed directory
// by an option. The outside directory has to stay empty until the last part, which is the proof
// that nothing was written there.
TEST_F(RequestGuardTest, FileDevicesStayInsideTheAllowedDirectory)
{
    AppServer server;
    ASSERT_TRUE(server.Running());
    TempDir outside;
    const std::string dir = server.Dir();
    // The path dir/link/x starts with the allowed directory as text but leads into the outside
    // one, so comparing the beginnings of the strings would not be enough to refuse it.
    ASSERT_EQ(symlink(outside.Path().c_str(), (dir + "/link").c_str()), 0);
    mkdir((dir + "/out").c_str(), 0700);
    // Opening the stream creates an empty file, so one row of the table names a device that
    // already exists as a regular file.
    std::ofstream(dir + "/job.prn").flush();
    const struct {
        const char* name;
        std::string uri;
        bool allowed;
    } cases[] = {
        {"a directory inside", "file://" + dir + "/out", true},
        {"a file inside", "file://" + dir + "/job.prn", true},
        {"outside", "file://" + outside.Path() + "/x", false},
        {"a system file", "file:///etc/passwd", false},
        {"up and out", "file://" + dir + "/../elsewhere/x", false},
        {"through a link", "file://" + dir + "/link/x", false},
        {"the directory itself", "file://" + dir, false},
    };
    // Numbers the printers d0 to d6 in table order. The first, d0, has the device dir/out and is
    // used again after the table.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.uri);
        const std::string name = "d" + std::to_string(n++);
        const apptest::Command add =
            server.Client({"add", "-d", name, "-v", c.uri, "-m", "DemoPrinter"});
        // The command's exit status and the list of printers are checked separately, so a printer
        // that is added in spite of a reported error is noticed too.
        EXPECT_EQ(add.status == 0, c.allowed) << add.output;
        const apptest::Command printers = server.Client({"printers"});
        EXPECT_EQ(printers.output.find(name + "\n") != std::string::npos, c.allowed);
    }
    EXPECT_TRUE(ListDirectory(outside.Path()).empty());

    // A printer of an older state file whose device lies outside prints nothing.
    ASSERT_TRUE(server.Shutdown());
    // The file is edited while the server is down, since a running server saves its own state
    // there and reads the file when it starts.
    const std::string stateFile = dir + "/norvane-printer-app.state";
    std::string state = ReadFileText(stateFile);
    // The closing quote belongs to the search text, so the match is the whole device URI of d0 and
    // not the beginning of a longer one.
    const std::string inside = "uri=\"file://" + dir + "/out\"";
    // Without a match there would be no position to replace at, and std::string::replace would
    // throw.
    ASSERT_NE(state.find(inside), std::string::npos) << state;
    state.replace(state.find(inside), inside.size(), "uri=\"file://" + outside.Path() + "\"");
    // The unnamed stream is closed at the end of this statement, so the whole text is in the file
    // before the server starts and reads it.
    std::ofstream(stateFile) << state;
    ASSERT_TRUE(server.Start());
    // The changed printer is still loaded under its name; it answers that it takes no jobs, and
    // the document never reaches the outside directory.
    const IppReply refused = SendRequest(docs_.Path(), server.Uri("d0"), "Print-Job",
                               {UserLine("tester"), "ATTR mimeMediaType document-format "
                                                    "application/pdf", "FILE $filename"},
                               pdf_);
    EXPECT_EQ(refused.status, "server-error-not-accepting-jobs") << refused.output;
    EXPECT_TRUE(ListDirectory(outside.Path()).empty());
    server.Stop();

    // Another directory allowed on purpose.
    mkdir((outside.Path() + "/o").c_str(), 0700);
    ServerSetup setup;
    // The option points to the directory that was refused until now, and the new server has a
    // directory of its own, different from the first server's.
    setup.options = {"file-device-directory=" + outside.Path()};
    AppServer other("", setup);
    ASSERT_TRUE(other.Running());
    EXPECT_EQ(other.Client({"add", "-d", "o", "-v", "file://" + outside.Path() + "/o", "-m",
                            "DemoPrinter"}).status, 0);
    mkdir((other.Dir() + "/s").c_str(), 0700);
    // The server's own directory, inside which the first server accepted devices, is now refused:
    // the option replaces the default and does not add to it.
    EXPECT_NE(other.Client({"add", "-d", "s", "-v", "file://" + other.Dir() + "/s", "-m",
                            "DemoPrinter"}).status, 0);
}

}  // namespace

namespace {

// Get-Printer-Attributes with `values` as requested-attributes; the status and the time.
ipp_status_t AskAttributes(const AppServer& server, const std::vector<std::string>& values,
                           double* seconds, std::string* name)
{
    // The arguments ask for IPv4, no encryption, a blocking connection and at most 30000
    // milliseconds to connect.
    http_t* http = httpConnect2(server.Address().c_str(), server.Port(), nullptr, AF_INET,
                                HTTP_ENCRYPTION_NEVER, 1, 30000, nullptr);
    // Without a connection the time and the name are left as the caller set them, and the error
    // status makes the caller's comparison fail.
    if (!http)
        return IPP_STATUS_ERROR_INTERNAL;
    // These pointers lead into the strings of values, which stay unchanged until the request has
    // been built.
    std::vector<const char*> pointers;
    for (const std::string& value : values)
        pointers.push_back(value.c_str());
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 server.Uri("g").c_str());
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(pointers.size()), nullptr, pointers.data());
    // The clock starts once the request is built, so adding 20000 values on the client's side is
    // not counted, while sending them and waiting for the answer is.
    const auto start = std::chrono::steady_clock::now();
    // cupsDoRequest frees the request itself, so the response alone is deleted below.
    ipp_t* response = cupsDoRequest(http, request, "/ipp/print/g");
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Read at once, because the last error belongs to the most recent libcups request of this
    // thread.
    const ipp_status_t status = cupsLastError();
    // The string belongs to the response, so it is copied to the caller before the response is
    // deleted. With no response or no such attribute libcups gives a null pointer, and the name
    // becomes empty.
    const char* printerName =
        ippGetString(ippFindAttribute(response, "printer-name", IPP_TAG_NAME), 0, nullptr);
    *name = printerName ? printerName : "";
    ippDelete(response);
    httpClose(http);
    return status;
}

// PAPPL 1.3.1 took minutes of a core for a request that repeats "all" some thousand times.
TEST(RequestValuesTest, RepeatedRequestedAttributesAreAnsweredAtOnce)
{
    AppServer server;
    ASSERT_TRUE(server.Running());
    ASSERT_TRUE(server.AddPrinter("g"));
    double seconds = 0;
    std::string name;
    EXPECT_EQ(AskAttributes(server, std::vector<std::string>(20000, "all"), &seconds, &name),
              IPP_STATUS_OK);
    // The name comes from the answer itself, so a quick success without the printer's attributes
    // would not pass.
    EXPECT_EQ(name, "g");
    EXPECT_LT(seconds, 10.0) << "a request of 20000 times \"all\"";

    // The first request held 20000 copies of one value, this one holds 1001 different values, x-0
    // to x-1000. The much longer list is answered and the shorter one refused, so the limit is not
    // on the plain number of values.
    std::vector<std::string> many;
    for (int i = 0; i < 1001; ++i)
        many.push_back("x-" + std::to_string(i));
    EXPECT_EQ(AskAttributes(server, many, &seconds, &name), IPP_STATUS_ERROR_BAD_REQUEST);
    // The refusal has to be an answer from a server that goes on running.
    EXPECT_TRUE(server.Alive());
}

}  // namespace
