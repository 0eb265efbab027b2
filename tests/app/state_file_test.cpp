// The printer application after a crash: the state file is never empty or cut, however the
// server is killed while it saves; at the next start no job stays "processing", held jobs
// are kept with their documents and nothing else of the last run is left in the spool.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>

#include "app_server.h"
#include "documents.h"
#include "file_text.h"
#include "temp_dir.h"

namespace {

using apptest::AppServer;
using apptest::SendRequest;
using apptest::UserLine;

const char kStateFile[] = "/norvane-printer-app.state";

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Ends the server and the programs it runs with SIGKILL, as a crash would. The server is
// held still first, so that it starts no program after they are listed.
void Crash(AppServer& server)
{
    kill(server.Pid(), SIGSTOP);
    const std::vector<pid_t> children = server.Children();
    kill(server.Pid(), SIGKILL);
    for (pid_t child : children)
        kill(child, SIGKILL);
    ASSERT_TRUE(apptest::WaitUntil([&] { return !server.Alive(); }, 10));
}

// The start of the names PAPPL gives the spooled files of job `id` of printer `printer`.
std::string SpooledFiles(int printer, int id)
{
    char prefix[32];
    snprintf(prefix, sizeof(prefix), "p%05dj%09d-", printer, id);
    return prefix;
}

std::vector<std::string> Leftovers(const std::string& dir, const std::string& prefix)
{
    std::vector<std::string> found;
    for (const auto& name : ListDirectory(dir))
        if (name.rfind(prefix, 0) == 0)
            found.push_back(name);
    return found;
}

// A crash, and the printer's device emptied of what the crashed run wrote.
void CrashAndClearDevice(AppServer& server, const std::string& printer)
{
    ASSERT_NO_FATAL_FAILURE(Crash(server));
    const std::string device = server.DeviceDir(printer);
    for (const auto& name : ListDirectory(device))
        unlink((device + "/" + name).c_str());
}

std::string JobAttribute(const AppServer& server, const std::string& dir,
                         const std::string& printer, int id, const std::string& name)
{
    const apptest::IppReply reply =
        SendRequest(dir, server.Uri(printer), "Get-Job-Attributes",
                    {"ATTR integer job-id " + std::to_string(id), "DISPLAY " + name});
    return apptest::DisplayedValue(reply.output, name);
}

// Print-Job of a PDF document under a job name.
apptest::IppReply PrintPdf(const AppServer& server, const std::string& dir,
                           const std::string& printer, const std::string& jobName,
                           const std::string& pdf)
{
    return SendRequest(dir, server.Uri(printer), "Print-Job",
                       {UserLine("tester"), "ATTR name job-name " + jobName,
                        "ATTR mimeMediaType document-format application/pdf", "FILE $filename"},
                       pdf);
}

// A held job of the printer, released, prints.
void ExpectReleasedJobPrints(const AppServer& server, const std::string& dir,
                             const std::string& printer, int held, const std::string& jobName)
{
    const apptest::IppReply released =
        SendRequest(dir, server.Uri(printer), "Release-Job",
                    {"ATTR integer job-id " + std::to_string(held), UserLine("tester")});
    EXPECT_EQ(released.status, "successful-ok") << released.output;
    EXPECT_TRUE(server.WaitForIdle(printer));
    EXPECT_EQ(JobAttribute(server, dir, printer, held, "job-state"), "completed");
    EXPECT_NE(server.DeviceFile(printer, jobName), "");
}

TEST(StateFileTest, StaysWholeWhenTheServerIsKilledWhileSaving)
{
    AppServer server;
    ASSERT_TRUE(server.Running());
    const int kPrinters = 8;
    for (int i = 0; i < kPrinters; ++i)
        ASSERT_TRUE(server.AddPrinter("p" + std::to_string(i)));
    TempDir dir;
    // Every change of a default makes PAPPL save the state.
    std::string changes;
    for (int i = 0; i < 200; ++i)
        changes += std::string("{\n OPERATION Set-Printer-Attributes\n"
                               " GROUP operation-attributes-tag\n"
                               " ATTR charset attributes-charset utf-8\n"
                               " ATTR naturalLanguage attributes-natural-language en\n"
                               " ATTR uri printer-uri $uri\n GROUP printer-attributes-tag\n"
                               " ATTR keyword print-color-mode-default ") +
                   (i % 2 ? "monochrome" : "color") + "\n}\n";
    const std::string test = dir.Write("changes.test", changes);

    std::mt19937 random(20261214);
    const std::string stateFile = server.Dir() + kStateFile;
    ASSERT_TRUE(apptest::WaitUntil([&] {
        return Count(ReadFileText(stateFile), "</Printer>") == static_cast<size_t>(kPrinters);
    }, 10));
    const auto inode = [&stateFile] {
        struct stat st {};
        return stat(stateFile.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const ino_t before = inode();
        const pid_t client = apptest::StartProgram(
            {"ipptool", "-t", "-T", "5", server.Uri("p" + std::to_string(round % kPrinters)), test},
            dir.File("client.out"));
        // Whoever reads the state file while it is saved finds it whole, so a kill at any of
        // those moments would leave it whole. The kill comes at a random moment once a first
        // change has been saved (a new file put in place).
        const auto readWhole = [&] {
            const std::string state = ReadFileText(stateFile);
            EXPECT_EQ(Count(state, "</Printer>"), static_cast<size_t>(kPrinters)) << state;
            return Count(state, "</Printer>") == static_cast<size_t>(kPrinters);
        };
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             inode() == before && std::chrono::steady_clock::now() < end;) {
            ASSERT_TRUE(readWhole());
        }
        ASSERT_NE(inode(), before) << "no change was saved";
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::milliseconds(random() % 500);
        while (std::chrono::steady_clock::now() < until) {
            ASSERT_TRUE(readWhole());
        }
        ASSERT_NO_FATAL_FAILURE(Crash(server));
        apptest::WaitProgram(client);
        // Changes were made (and saves begun) before the kill.
        EXPECT_GT(Count(ReadFileText(dir.File("client.out")), "[PASS]"), 0u);

        const std::string state = ReadFileText(stateFile);
        ASSERT_EQ(Count(state, "<Printer "), static_cast<size_t>(kPrinters)) << state;
        ASSERT_EQ(Count(state, "</Printer>"), static_cast<size_t>(kPrinters)) << state;

        ASSERT_TRUE(server.Start());
        const std::string printers = server.Client({"printers"}).output;
        for (int i = 0; i < kPrinters; ++i)
            EXPECT_NE(printers.find("p" + std::to_string(i) + "\n"), std::string::npos);
        EXPECT_EQ(Leftovers(server.Dir(), "norvane-printer-app.state."),
                  std::vector<std::string>{});
    }
}

TEST(StateFileTest, RestartAfterACrashLeavesNoStuckJobAndNoLeftover)
{
    AppServer server;
    ASSERT_TRUE(server.Running());
    ASSERT_TRUE(server.AddPrinter("p"));
    ASSERT_TRUE(server.AddPrinter("h"));  // a printer takes one job at a time
    TempDir docs;
    const std::string small =
        apptest::MakeDocument(docs.Path(), {"small.pdf", "pdfwrite", {"-sPAPERSIZE=a4"}, 1});
    const std::string large =
        apptest::MakeDocument(docs.Path(), {"large.pdf", "pdfwrite", {"-sPAPERSIZE=a4"}, 60});
    ASSERT_NE(small, "");
    ASSERT_NE(large, "");

    const int held = apptest::SubmitHeld(docs.Path(), server.Uri("h"), small, "tester");
    ASSERT_GT(held, 0);
    const apptest::IppReply printing = PrintPdf(server, docs.Path(), "p", "large-job", large);
    ASSERT_EQ(printing.status, "successful-ok") << printing.output;

    // Crash while the large job prints: its temporary directory and document are there. The
    // programs that make the printer job are stopped, so that the job stays printing (it
    // would end within a second) until the crash.
    std::vector<pid_t> children;
    ASSERT_TRUE(apptest::WaitUntil([&] { return !(children = server.Children()).empty(); }));
    for (pid_t child : children)
        kill(child, SIGSTOP);
    // A change of the printer's defaults saves the state with the job processing.
    const apptest::IppReply changed = SendRequest(
        docs.Path(), server.Uri("p"), "Set-Printer-Attributes",
        {"GROUP printer-attributes-tag", "ATTR keyword print-color-mode-default monochrome"});
    ASSERT_EQ(changed.status, "successful-ok") << changed.output;
    ASSERT_TRUE(apptest::WaitUntil([&] {
        const std::string state = ReadFileText(server.Dir() + kStateFile);
        const size_t line = state.find("name=\"large-job\"");
        return line != std::string::npos &&
               state.substr(line, state.find('\n', line) - line).find("state=\"5\"") !=
                   std::string::npos;
    }, 10));
    const std::string spool = server.Dir() + "/spool";
    const std::string heldFiles = SpooledFiles(2, held);
    ASSERT_FALSE(Leftovers(spool, "job-").empty());
    ASSERT_FALSE(Leftovers(spool, heldFiles).empty());
    ASSERT_FALSE(Leftovers(spool, SpooledFiles(1, printing.jobId)).empty());
    ASSERT_NO_FATAL_FAILURE(CrashAndClearDevice(server, "p"));

    ASSERT_TRUE(server.Start());
    const auto attributeOf = [&](int id, const std::string& printer, const std::string& name) {
        return JobAttribute(server, docs.Path(), printer, id, name);
    };
    EXPECT_EQ(attributeOf(printing.jobId, "p", "job-state"), "aborted");
    EXPECT_EQ(attributeOf(printing.jobId, "p", "job-state-reasons"), "aborted-by-system");
    EXPECT_EQ(attributeOf(held, "h", "job-state"), "pending-held");
    EXPECT_EQ(Leftovers(spool, "job-"), std::vector<std::string>{});
    // The held job's document and attributes stay, the rest of the spool goes.
    EXPECT_EQ(Leftovers(spool, ""), Leftovers(spool, heldFiles));
    EXPECT_EQ(Leftovers(spool, heldFiles).size(), 2u);
    EXPECT_NE(server.Log().find("now aborted"), std::string::npos);

    // The held job prints when released, and so does a new one on the printer whose job was
    // aborted.
    ExpectReleasedJobPrints(server, docs.Path(), "h", held, "held");
    const apptest::PrintedJob next =
        apptest::PrintJob(server, "p", small, "application/pdf", "after-crash", {});
    EXPECT_EQ(next.state, "completed") << next.ipptool.output;
    EXPECT_NE(next.device, "");
    EXPECT_EQ(Leftovers(spool, "job-"), std::vector<std::string>{});
}

// A job is in the state file from the moment its client is told it was accepted: after a
// crash right then, a held job is kept with its document and prints when released, a job
// that was printing is shown as aborted, and no job id is given out twice.
TEST(StateFileTest, JobsAcceptedRightBeforeACrashAreKnownAfterIt)
{
    AppServer server;
    ASSERT_TRUE(server.Running());
    ASSERT_TRUE(server.AddPrinter("p"));
    ASSERT_TRUE(server.AddPrinter("h"));  // a printer takes one job at a time
    ASSERT_TRUE(server.AddPrinter("s"));
    TempDir docs;
    const std::string small =
        apptest::MakeDocument(docs.Path(), {"small.pdf", "pdfwrite", {"-sPAPERSIZE=a4"}, 1});
    ASSERT_NE(small, "");
    // The state is saved now (a new printer), so the jobs below are all that is new.
    const std::string stateFile = server.Dir() + kStateFile;
    ASSERT_TRUE(apptest::WaitUntil(
        [&] { return Count(ReadFileText(stateFile), "</Printer>") == 3; }, 10));

    const int held = apptest::SubmitHeld(docs.Path(), server.Uri("h"), small, "tester");
    ASSERT_GT(held, 0);
    const apptest::IppReply printing = PrintPdf(server, docs.Path(), "p", "printing", small);
    ASSERT_EQ(printing.status, "successful-ok") << printing.output;
    // A held job whose document came with Send-Document.
    const apptest::IppReply created =
        SendRequest(docs.Path(), server.Uri("s"), "Create-Job",
                    {UserLine("tester"), "ATTR name job-name two-step", "GROUP job-attributes-tag",
                     "ATTR keyword job-hold-until indefinite"});
    ASSERT_EQ(created.status, "successful-ok") << created.output;
    const apptest::IppReply sent = SendRequest(
        docs.Path(), server.Uri("s"), "Send-Document",
        {"ATTR integer job-id " + std::to_string(created.jobId), UserLine("tester"),
         "ATTR mimeMediaType document-format application/pdf", "ATTR boolean last-document true",
         "FILE $filename"},
        small);
    ASSERT_EQ(sent.status, "successful-ok") << sent.output;
    ASSERT_NO_FATAL_FAILURE(CrashAndClearDevice(server, "p"));

    ASSERT_TRUE(server.Start());
    const auto attributeOf = [&](int id, const std::string& printer, const std::string& name) {
        return JobAttribute(server, docs.Path(), printer, id, name);
    };
    EXPECT_EQ(attributeOf(held, "h", "job-state"), "pending-held");
    EXPECT_EQ(attributeOf(created.jobId, "s", "job-state"), "pending-held");
    ExpectReleasedJobPrints(server, docs.Path(), "s", created.jobId, "two-step");
    // Ended before the crash, or ended by it.
    const std::string state = attributeOf(printing.jobId, "p", "job-state");
    EXPECT_TRUE(state == "completed" || state == "aborted") << state;
    ExpectReleasedJobPrints(server, docs.Path(), "h", held, "held");
    const apptest::PrintedJob next =
        apptest::PrintJob(server, "p", small, "application/pdf", "after-crash", {});
    EXPECT_EQ(next.state, "completed") << next.ipptool.output;
    EXPECT_EQ(attributeOf(printing.jobId, "p", "job-name"), "printing");
}

// A job or printer the state file cannot take (the state directory full, or here the file's
// place taken) is not answered as safe: the client is told, the job does not print behind its
// back, and `add` fails.
TEST(StateFileTest, AJobOrPrinterThatCannotBeSavedIsRefused)
{
    AppServer server;
    ASSERT_TRUE(server.Running());
    ASSERT_TRUE(server.AddPrinter("p"));
    TempDir docs;
    const std::string small =
        apptest::MakeDocument(docs.Path(), {"small.pdf", "pdfwrite", {"-sPAPERSIZE=a4"}, 1});
    ASSERT_NE(small, "");
    const std::string stateFile = server.Dir() + kStateFile;
    ASSERT_TRUE(apptest::WaitUntil(
        [&] { return Count(ReadFileText(stateFile), "</Printer>") == 1; }, 10));
    ASSERT_EQ(unlink(stateFile.c_str()), 0);
    ASSERT_EQ(mkdir(stateFile.c_str(), 0755), 0);  // no file can be renamed onto it

    const apptest::IppReply reply = PrintPdf(server, docs.Path(), "p", "unsaved", small);
    EXPECT_EQ(reply.status, "server-error-internal-error") << reply.output;
    EXPECT_TRUE(apptest::WaitUntil(
        [&] { return JobAttribute(server, docs.Path(), "p", 1, "job-state") == "canceled"; },
        30))
        << JobAttribute(server, docs.Path(), "p", 1, "job-state");
    // Nor is a printer that cannot be saved reported as added.
    EXPECT_FALSE(server.AddPrinter("q"));
    const apptest::IppReply printers =
        SendRequest(docs.Path(), server.Uri("q"), "Get-Printer-Attributes", {UserLine("tester")});
    EXPECT_NE(printers.status, "successful-ok") << printers.output;
    rmdir(stateFile.c_str());
}

}  // namespace
