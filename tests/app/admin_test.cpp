// The printer application as an administrator meets it: a server that stays up without
// avahi-daemon, a server that a client sub-command starts (loopback only, from any working
// directory), the web pages (defaults form, supplies, job list, icon, vendor option) and
// the order in which queued jobs print.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app_server.h"
#include "cups_readback.h"
#include "documents.h"
#include "file_text.h"
#include "temp_dir.h"

namespace {

using apptest::AppServer;
using apptest::Command;

// True when `response` holds a whole HTTP response (by Content-Length, or the last chunk).
bool WholeResponse(const std::string& response)
{
    const size_t end = response.find("\r\n\r\n");
    if (end == std::string::npos)
        return false;
    const std::string head = response.substr(0, end);
    std::smatch length;
    if (std::regex_search(head, length, std::regex("Content-Length: ([0-9]+)")))
        return response.size() >= end + 4 + std::stoul(length[1]);
    if (head.find("Transfer-Encoding: chunked") != std::string::npos)
        return response.size() >= 5 && response.compare(response.size() - 5, 5, "0\r\n\r\n") == 0;
    return false;
}

// GET over HTTP/1.1; the response as it came (chunks not joined). PAPPL keeps the
// connection open after a resource callback's answer, so the reading stops at its end.
std::string Get(const AppServer& server, const std::string& path)
{
    std::string response;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(server.Port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const timeval timeout = {20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                std::to_string(server.Port()) + "\r\nConnection: close\r\n\r\n";
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
        char buf[65536];
        for (ssize_t n; !WholeResponse(response) && (n = read(fd, buf, sizeof(buf))) > 0;)
            response.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return response;
}

std::string StatusLine(const std::string& response)
{
    return response.substr(0, response.find("\r\n"));
}

// The body of a response, chunks joined.
std::string Body(const std::string& response)
{
    const size_t at = response.find("\r\n\r\n");
    if (at == std::string::npos)
        return "";
    if (response.substr(0, at).find("Transfer-Encoding: chunked") == std::string::npos)
        return response.substr(at + 4);
    std::string body;
    for (size_t pos = at + 4; pos < response.size();) {
        const size_t line = response.find("\r\n", pos);
        if (line == std::string::npos)
            break;
        const size_t size = std::stoul(response.substr(pos, line - pos), nullptr, 16);
        if (size == 0)
            break;
        body += response.substr(line + 2, size);
        pos = line + 2 + size + 2;
    }
    return body;
}

// ---- A server found by its state directory ----------------------------------------------

// Process ids of the servers ("... server ...") whose state directory is `dir`.
std::vector<pid_t> ServersOf(const std::string& dir)
{
    std::vector<pid_t> pids;
    const std::string wanted = std::string("NORVANE_PRINTER_APP_STATE_DIR=") + dir;
    DIR* proc = opendir("/proc");
    if (!proc)
        return pids;
    while (const dirent* e = readdir(proc)) {
        const pid_t pid = atoi(e->d_name);
        if (pid <= 0)
            continue;
        const std::string base = "/proc/" + std::string(e->d_name);
        std::string cmdline = ReadFileText(base + "/cmdline");
        std::string environ = ReadFileText(base + "/environ");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        std::replace(environ.begin(), environ.end(), '\0', '\n');
        if (cmdline.find(" server") != std::string::npos &&
            ("\n" + environ + "\n").find("\n" + wanted + "\n") != std::string::npos)
            pids.push_back(pid);
    }
    closedir(proc);
    return pids;
}

// Socket inodes of a process's descriptors.
std::set<std::string> SocketInodes(pid_t pid)
{
    std::set<std::string> inodes;
    const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = opendir(fdDir.c_str());
    if (!dir)
        return inodes;
    while (const dirent* e = readdir(dir)) {
        char target[256] = {};
        const std::string link = fdDir + "/" + e->d_name;
        if (readlink(link.c_str(), target, sizeof(target) - 1) > 0 &&
            strncmp(target, "socket:[", 8) == 0)
            inodes.insert(std::string(target + 8, strlen(target) - 9));
    }
    closedir(dir);
    return inodes;
}

// Local addresses (hex, as /proc/net/tcp{,6} show them) of the TCP sockets a process
// listens on.
std::vector<std::string> ListeningAddresses(pid_t pid)
{
    const std::set<std::string> inodes = SocketInodes(pid);
    std::vector<std::string> addresses;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::istringstream lines(ReadFileText(table));
        std::string line;
        std::getline(lines, line);  // header
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retr, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >>
                timeout >> inode;
            if (state == "0A" && inodes.count(inode))
                addresses.push_back(local.substr(0, local.find(':')));
        }
    }
    return addresses;
}

bool IsLoopback(const std::string& hexAddress)
{
    return hexAddress == "0100007F" ||                           // 127.0.0.1
           hexAddress == "00000000000000000000000001000000";     // ::1
}

// ---- Tests --------------------------------------------------------------------------------

// PAPPL 1.3.1 aborts when it browses DNS-SD without an avahi client; the application lists
// the other devices and says why network printers are missing, and the server stays up.
TEST(AdminTest, AddPrinterPageAndDevicesKeepTheServerAlive)
{
    AppServer server;
    ASSERT_TRUE(server.Running());
    for (int round = 0; round < 2; ++round) {
        const std::string response = Get(server, "/addprinter");
        const std::string page = Body(response);
        EXPECT_NE(StatusLine(response).find(" 200 "), std::string::npos) << StatusLine(response);
        EXPECT_NE(page.find("Add Printer"), std::string::npos);
        const Command devices = server.Client({"devices"});
        EXPECT_EQ(devices.status, 0) << devices.output;
        ASSERT_TRUE(server.Alive()) << server.Log();
        // Without a running avahi-daemon the page's footer and "devices" say so.
        if (page.find("avahi-daemon") != std::string::npos) {
            EXPECT_NE(devices.output.find("needs avahi-daemon"), std::string::npos)
                << devices.output;
        }
    }
    // The IPP operation that lists devices goes the same way.
    EXPECT_TRUE(server.AddPrinter("after"));
    EXPECT_TRUE(server.Alive());
}

// A client sub-command with no server to reach starts one for the user: from another
// working directory, the program found through PATH, listening on loopback only.
TEST(AdminTest, ServerStartedByAClientListensOnLoopbackOnly)
{
    TempDir state;
    const std::string bin = ZQ_APP_BIN;
    const std::string binDir = bin.substr(0, bin.rfind('/'));
    const std::string name = bin.substr(bin.rfind('/') + 1);
    const char* path = getenv("PATH");
    const std::string log = state.Path() + "/client.out";
    // Output to a file: the started server keeps the client's descriptors open.
    const pid_t client = apptest::StartProgram(
        {"env", "-C", "/", "PATH=" + binDir + ":" + (path ? path : "/usr/bin:/bin"), name,
         "printers", "-o", "state-directory=" + state.Path()},
        log);
    EXPECT_EQ(apptest::WaitProgram(client), 0) << ReadFileText(log);
    EXPECT_NE(ReadFileText(log).find("loopback only"), std::string::npos) << ReadFileText(log);

    std::vector<pid_t> servers;
    ASSERT_TRUE(apptest::WaitUntil([&] { return !(servers = ServersOf(state.Path())).empty(); }, 10))
        << ReadFileText(log);
    ASSERT_EQ(servers.size(), 1u);
    const pid_t pid = servers[0];
    std::vector<std::string> addresses;
    apptest::WaitUntil([&] { return !(addresses = ListeningAddresses(pid)).empty(); }, 10);
    EXPECT_FALSE(addresses.empty());
    for (const std::string& address : addresses)
        EXPECT_TRUE(IsLoopback(address)) << "listens on " << address;

    // Stopped by its own sub-command, else by its process id.
    apptest::Run({bin, "shutdown", "-o", "state-directory=" + state.Path()});
    if (!apptest::WaitUntil([&] { return kill(pid, 0) != 0; }, 15)) {
        kill(pid, SIGKILL);
        ADD_FAILURE() << "the started server did not shut down";
    }
}

// Saving "Printing Defaults" with the values the page shows changes nothing: the model's
// automatic tray stays the default source, and a job without options takes it.
TEST(AdminTest, UnchangedDefaultsFormKeepsTheAutoSource)
{
    AppServer server;
    ASSERT_TRUE(server.AddPrinter("d"));
    const std::string page = Body(Get(server, "/d/printing"));
    // The form as a browser sends it: every select with its selected option.
    std::string fields;
    const std::regex select("<select name=\"([^\"]+)\">(.*?)</select>");
    const std::regex selected("<option value=\"([^\"]*)\" selected>");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), select);
         it != std::sregex_iterator(); ++it) {
        const std::string options = (*it)[2];
        std::smatch value;
        ASSERT_TRUE(std::regex_search(options, value, selected)) << (*it)[1] << ": " << options;
        fields += (fields.empty() ? "" : "&") + (*it)[1].str() + "=" + value[1].str();
    }
    EXPECT_NE(fields.find("media-source=auto"), std::string::npos) << fields;
    ASSERT_TRUE(apptest::SetDefaultsOnWebPage(server, "d", fields)) << fields;

    TempDir docs;
    const std::string pdf =
        apptest::MakeDocument(docs.Path(), {"doc.pdf", "pdfwrite", {"-sPAPERSIZE=a4"}, 1});
    ASSERT_NE(pdf, "");
    const apptest::PrintedJob job =
        apptest::PrintJob(server, "d", pdf, "application/pdf", "after-save", {});
    ASSERT_EQ(job.state, "completed") << job.ipptool.output;
    pwgtest::CupsJob read;
    ASSERT_TRUE(pwgtest::ReadBackWithCups(job.device, &read));
    EXPECT_NE(read.pjlHeader.find("@PJL SET SOURCETRAY=AUTO\n"), std::string::npos)
        << read.pjlHeader;
}

// The web pages an administrator reads: the supplies page that printer-supply-info-uri
// names, the vendor option by its name, the printers' own icon, a failed job's reason.
TEST(AdminTest, WebPagesSaySuppliesOptionIconAndFailure)
{
    AppServer server;
    ASSERT_TRUE(server.AddPrinter("w"));
    const Command attrs = apptest::Ipptool({"-tv", server.Uri("w"), "get-printer-attributes.test"});
    const std::string supplyUri = apptest::DisplayedValue(attrs.output, "printer-supply-info-uri");
    ASSERT_NE(supplyUri, "") << attrs.output;
    const std::string supplies = Get(server, supplyUri.substr(supplyUri.find('/', 7)));
    EXPECT_NE(StatusLine(supplies).find(" 200 "), std::string::npos) << StatusLine(supplies);
    EXPECT_NE(Body(supplies).find("<td>Black Toner</td><td>unknown</td>"), std::string::npos);

    const std::string defaults = Body(Get(server, "/w/printing"));
    EXPECT_NE(defaults.find("<th>Skip blank pages:</th>"), std::string::npos);
    EXPECT_NE(defaults.find("Version " ZQ_VERSION), std::string::npos);  // in the footer

    const std::string icons = std::string(ZQ_SOURCE_DIR) + "/app/web/icons/";
    EXPECT_EQ(Body(Get(server, "/w/icon-md.png")), ReadFileText(icons + "printer-icon-128.png"));
    EXPECT_EQ(Body(Get(server, "/navicon.png")), ReadFileText(icons + "printer-icon-48.png"));
    const std::string home = Body(Get(server, "/"));
    const std::string header = home.substr(0, home.find("class=\"header2\""));
    EXPECT_NE(header.find("Norvane Printer Application"), std::string::npos) << header;

    TempDir docs;
    const std::string bad = docs.Path() + "/bad.pdf";
    std::ofstream(bad) << "%PDF-1.4\nnot a document\n";
    const Command submitted = server.Client({"submit", "-d", "w", "-t", "broken", bad});
    ASSERT_EQ(submitted.status, 0) << submitted.output;
    ASSERT_TRUE(server.WaitForIdle("w"));
    const std::string jobs = Body(Get(server, "/w/jobs"));
    EXPECT_NE(jobs.find("Reason: The document has no pages."), std::string::npos) << jobs;
}

// The one version: --version of the application is the build's.
TEST(AdminTest, VersionIsTheBuildsVersion)
{
    const Command r = apptest::Run({ZQ_APP_BIN, "--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output.substr(0, r.output.find('\n')), ZQ_VERSION);
}

// The sub-commands that name a printer work on one added since the server started: PAPPL
// gave such a printer printer-id 0 until the next start, and `default -d`/`delete -d` failed
// with "Unable to get information for printer".
TEST(AdminTest, PrintersAddedWhileTheServerRunsCanBeNamed)
{
    AppServer server;
    ASSERT_TRUE(server.Running());
    ASSERT_TRUE(server.AddPrinter("first"));
    ASSERT_TRUE(server.AddPrinter("second"));
    const Command madeDefault = server.Client({"default", "-d", "second"});
    EXPECT_EQ(madeDefault.status, 0) << madeDefault.output;
    const Command shown = server.Client({"default"});
    EXPECT_NE(shown.output.find("second"), std::string::npos) << shown.output;
    const Command deleted = server.Client({"delete", "-d", "first"});
    EXPECT_EQ(deleted.status, 0) << deleted.output;
    const Command listed = server.Client({"printers"});
    EXPECT_EQ(listed.output.find("first"), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find("second"), std::string::npos) << listed.output;
}

// Listing the drivers needs no state: it works while the server of the state directory runs
// (it failed with "another server uses the state directory"); a second server on the same
// directory is still refused.
TEST(AdminTest, DriversAreListedWhileTheServerRuns)
{
    AppServer server;
    ASSERT_TRUE(server.Running());
    const Command drivers = server.Client({"drivers"});
    EXPECT_EQ(drivers.status, 0) << drivers.output;
    EXPECT_NE(drivers.output.find("DemoPrinter \""), std::string::npos) << drivers.output;
    const Command second = server.Client({"server", "-o", "server-hostname=127.0.0.1"});
    EXPECT_NE(second.status, 0);
    EXPECT_NE(second.output.find("another server uses the state directory"), std::string::npos)
        << second.output;
    EXPECT_TRUE(server.Alive());
}

}  // namespace

// A second server on a port that another one holds says why on standard error (the reason
// was only in its log, behind PAPPL's "Failed to create a system.").
TEST(AdminTest, ServerOnABusyPortSaysWhy)
{
    AppServer first;
    ASSERT_TRUE(first.Running());
    TempDir state;
    const std::string port = std::to_string(first.Port());
    const Command second = apptest::Run(
        {ZQ_APP_BIN, "server", "-o", "server-hostname=127.0.0.1", "-o", "server-port=" + port,
         "-o", "state-directory=" + state.Path(), "-o", "log-file=" + state.Path() + "/log"});
    EXPECT_NE(second.status, 0);
    EXPECT_NE(second.output.find("cannot listen on 127.0.0.1 port " + port +
                                 ": the port is used by another program"),
              std::string::npos)
        << second.output;
    EXPECT_TRUE(first.Alive());
}
