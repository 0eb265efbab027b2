// The printer application as a private test server.
#include "app_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "file_text.h"
#include "run_program.h"

namespace apptest {

namespace {

// A TCP connection to address:port (IPv4), or -1.
int Connect(const std::string& address, int port)
{
    // Close-on-exec keeps this connection out of programs forked while it is open; an inherited
    // copy would hold it open after close().
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // inet_pton() takes dotted IPv4 text alone, so a host name such as "localhost" ends here with
    // -1, just as a refused connection does.
    if (inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1 ||
        connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A probe: the connection is dropped at once. It shows that some process accepts on the port,
// which is why Start() looks for the control socket as well.
bool CanConnect(const std::string& address, int port)
{
    const int fd = Connect(address, port);
    const bool ok = fd >= 0;
    if (ok)
        close(fd);
    return ok;
}

// Starts argv with standard output and error into `log` (or a pipe when log is ""),
// in directory cwd.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& cwd, int outFd)
{
    // The parent gets the child's id, or -1 when fork() failed, so callers test for pid > 0.
    // Everything below runs in the child.
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    // _exit() rather than exit(): the child holds copies of the test's stdio buffers and exit
    // handlers, which must not run a second time. 127 is the status a shell gives for a command it
    // cannot find.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0)
        _exit(127);
    // A program that reads standard input meets its end at once instead of waiting on the test's
    // terminal.
    const int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    // The copies made by dup2() lack the close-on-exec flag, so descriptors 1 and 2 survive
    // execvp() while outFd itself, opened with the flag by both callers, closes.
    dup2(outFd, 1);
    dup2(outFd, 2);
    // The pointers borrow the strings of argv, which stay alive until execvp() replaces the
    // process; the array must end with a null pointer.
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

// Death by a signal gives -1, which cannot be confused with an exit status of 0 to 255.
int ExitStatus(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

void SleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

Command Run(const std::vector<std::string>& argv, const std::string& cwd)
{
    // The status starts at -1 and stays so when the pipe, the fork or the wait fails.
    Command result;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return result;
    const pid_t pid = Spawn(argv, cwd, fds[1]);
    // The parent's write end has to go before the reading starts: while it is open, read() would
    // never report the end of the output.
    close(fds[1]);
    char buf[65536];
    // The output is drained before waitpid(): a child that fills the pipe would block in write()
    // and never exit. The end comes when the last holder of the write end closes it, so a
    // background process that inherits the output keeps this loop waiting; StartProgram() writes
    // to a file instead.
    for (ssize_t n; (n = read(fds[0], buf, sizeof(buf))) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        result.output.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    // Without the pid > 0 test a failed fork would call waitpid(-1), which reaps whichever child
    // ends next, perhaps a server that an AppServer still tracks.
    if (pid > 0 && waitpid(pid, &status, 0) == pid)
        result.status = ExitStatus(status);
    return result;
}

pid_t StartProgram(const std::vector<std::string>& argv, const std::string& log)
{
    // An earlier log of the same name is emptied. The child keeps its own copies of the
    // descriptor, so the parent can close this one at once; the caller reaps the process with
    // WaitProgram().
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t pid = Spawn(argv, "", out);
    close(out);
    return pid;
}

int WaitProgram(pid_t pid)
{
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid ? ExitStatus(status) : -1;
}

Command Ipptool(const std::vector<std::string>& args, const std::string& cwd)
{
    std::vector<std::string> argv{"ipptool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(argv, cwd);
}

// Binding to port 0 makes the kernel choose an unused port, which getsockname() then reads back.
// The socket never listens and is closed before returning, so the server can bind the port itself.
// 0 means that no port was found.
int FreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    close(fd);
    return port;
}

// A failed start throws nothing: the object exists with Running() false, which a test has to
// check.
AppServer::AppServer(const std::string& stateDir, ServerSetup setup)
    : m_dir(stateDir), m_setup(std::move(setup))
{
    if (m_dir.empty()) {
        // mkdtemp() writes the final name over the X's, so this must be a writable array. If it
        // fails, m_dir stays empty and Start() returns false.
        char tmpl[] = "/tmp/zqapp-XXXXXX";
        if (mkdtemp(tmpl))
            m_dir = tmpl;
        m_ownDir = true;
    }
    Start();
}

AppServer::~AppServer()
{
    // The server must be gone before its directory is removed, since it keeps its state and log
    // there.
    Stop();
    if (m_ownDir && !m_dir.empty()) {
        std::error_code removeError;
        // One failure anywhere in the test program so far, even in an earlier test, keeps the
        // directory. A directory given by the caller is not removed in either case.
        if (::testing::UnitTest::GetInstance()->failed_test_count() > 0 ||
            ::testing::Test::HasFailure())
            fprintf(stderr, "printer application state left to be looked at in %s\n",
                    m_dir.c_str());
        else
            std::filesystem::remove_all(m_dir, removeError);
    }
}

// Calling it on a running server changes nothing and returns true. After Stop(), Shutdown(),
// Terminate() or an Alive() that found the server ended, it starts a new one on the same directory
// but on a newly chosen port, so URIs built earlier no longer apply.
bool AppServer::Start()
{
    if (m_pid > 0 || m_dir.empty())
        return m_pid > 0;
    m_port = FreePort();
    // A server killed earlier leaves its control socket; the new one is awaited below.
    const std::string bin = ZQ_APP_BIN;
    // The socket is named after the program's base name: for a binary "/build/app" and the
    // directory "/tmp/s" it is "/tmp/s/app.sock".
    const std::string socket = m_dir + "/" + bin.substr(bin.rfind('/') + 1) + ".sock";
    unlink(socket.c_str());
    // Appending keeps what earlier runs on the same directory printed.
    const int out = open((m_dir + "/server.out").c_str(),
                         O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    std::vector<std::string> argv = {
        ZQ_APP_BIN, "server", "-o", "server-hostname=" + m_setup.address, "-o",
        "server-port=" + std::to_string(m_port), "-o", "state-directory=" + m_dir, "-o",
        "log-level=debug"};
    for (const std::string& option : m_setup.options) {
        argv.push_back("-o");
        argv.push_back(option);
    }
    m_pid = Spawn(argv, "", out);
    close(out);
    // The IPP port opens before PAPPL's control socket; a client that finds no socket
    // would start a server of its own.
    struct stat st;
    const auto ready = [&] {
        return CanConnect(m_setup.address, m_port) && stat(socket.c_str(), &st) == 0;
    };
    // Nothing here notices a failed fork or a server that exits early: both use up the 15 seconds.
    // Stop() then reaps or ends whatever process there is, so m_pid is -1 when this returns false.
    if (!WaitUntil(ready, 15)) {
        Stop();
        return false;
    }
    return true;
}

void AppServer::Stop()
{
    if (m_pid <= 0)
        return;
    // A server that has ended is only reaped: a client sub-command would start another.
    int status = 0;
    // With WNOHANG the call gives 0 while the server runs and its id once it has ended. After that
    // the id is free for reuse, so m_pid is cleared to keep later signals from reaching a
    // stranger.
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        fprintf(stderr, "the printer application had ended (status %d)\n", status);
        m_pid = -1;
        return;
    }
    // The names outlive a restart, so printers added during an earlier run on this directory have
    // their jobs cancelled too.
    for (const auto& printer : m_printers)
        Client({"cancel", "-d", printer, "-a"});
    kill(m_pid, SIGTERM);
    // The predicate itself reaps the server. kill(pid, 0) would not do as a test, because it
    // succeeds on an ended child that has not been waited for. SIGKILL cannot be caught, so the
    // waitpid() after it may block.
    if (!WaitUntil([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, 15)) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
    }
    m_pid = -1;
}

// The exit status is dropped here; a later Stop() finds m_pid at -1 and returns at once.
bool AppServer::Alive()
{
    int status = 0;
    if (m_pid > 0 && waitpid(m_pid, &status, WNOHANG) == m_pid)
        m_pid = -1;
    return m_pid > 0;
}

// Returns the raw wait status, to be read with WIFEXITED() and the like: exit status 0 gives 0,
// exit status 1 gives 256, and death by SIGTERM gives 15.
int AppServer::Terminate(double seconds)
{
    if (m_pid <= 0)
        return -1;
    int status = 0;
    kill(m_pid, SIGTERM);
    if (!WaitUntil([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, seconds)) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
        status = -1;
    }
    m_pid = -1;
    return status;
}

bool AppServer::Shutdown()
{
    // m_pid is tested first because a client sub-command without a server would start one.
    if (m_pid <= 0 || Client({"shutdown"}).status != 0)
        return false;
    int status = 0;
    // On a timeout m_pid is kept, so that Stop() in the destructor can still end the server.
    if (!WaitUntil([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, 10))
        return false;
    m_pid = -1;
    return true;
}

std::string AppServer::Uri(const std::string& printer) const
{
    return "ipp://" + m_setup.address + ":" + std::to_string(m_port) + "/ipp/print/" + printer;
}

std::string AppServer::DeviceDir(const std::string& printer) const
{
    return m_dir + "/device-" + printer;
}

// The client finds the server through the state directory, not through the port. Call it while the
// server runs, or the sub-command may start another one that no AppServer tracks.
Command AppServer::Client(const std::vector<std::string>& args) const
{
    std::vector<std::string> argv{ZQ_APP_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("-o");
    argv.push_back("state-directory=" + m_dir);
    return Run(argv);
}

bool AppServer::AddPrinter(const std::string& printer, const std::string& model)
{
    // The directory exists before the printer that points to it. The result is ignored, since on a
    // reused state directory it may be there already.
    mkdir(DeviceDir(printer).c_str(), 0700);
    const Command r =
        Client({"add", "-d", printer, "-v", "file://" + DeviceDir(printer), "-m", model});
    // Only printers that were really added are remembered for the cancelling in Stop().
    if (r.status == 0)
        m_printers.push_back(printer);
    return r.status == 0;
}

std::string AppServer::DeviceFile(const std::string& printer, const std::string& jobName,
                                  double seconds) const
{
    // The file: device names a job's file after the job.
    std::string found;
    // Each round scans the directory again and looks for the job name anywhere in a file name, so
    // "doc" also finds the file of a job "doc2"; tests need distinct names. With several matches
    // the last one read wins. Even with `seconds` at 0 one scan is made.
    WaitUntil([&] {
        if (DIR* dir = opendir(DeviceDir(printer).c_str())) {
            while (const dirent* e = readdir(dir))
                if (e->d_name[0] != '.' && strstr(e->d_name, jobName.c_str()))
                    found = DeviceDir(printer) + "/" + e->d_name;
            closedir(dir);
        }
        return !found.empty();
    }, seconds);
    return found.empty() ? "" : ReadFileText(found);
}

bool AppServer::WaitForIdle(const std::string& printer) const
{
    const std::string path = m_dir + "/jobs.test";
    // The temporary stream is destroyed at the end of this statement, so the file is complete
    // before ipptool opens it. ipptool puts the URI of its command line in place of $uri.
    std::ofstream(path) << "{\n NAME \"Jobs\"\n OPERATION Get-Jobs\n"
                           " GROUP operation-attributes-tag\n"
                           " ATTR charset attributes-charset utf-8\n"
                           " ATTR naturalLanguage attributes-natural-language en\n"
                           " ATTR uri printer-uri $uri\n"
                           " ATTR keyword which-jobs not-completed\n"
                           " ATTR keyword requested-attributes job-id,job-state\n"
                           " STATUS successful-ok\n}\n";
    // Held jobs stay; pending and processing ones must end.
    return WaitUntil([&] {
        // The newline makes the match exact: "= pending-held" does not count as pending, nor "=
        // processing-stopped" as processing. A failing ipptool counts as not idle, so a dead
        // server uses up the minute and gives false.
        const Command r = Ipptool({"-tv", Uri(printer), path});
        return r.status == 0 && r.output.find("= pending\n") == std::string::npos &&
               r.output.find("= processing\n") == std::string::npos;
    }, 60);
}

std::vector<pid_t> AppServer::Children() const
{
    std::vector<pid_t> children;
    if (DIR* proc = opendir("/proc")) {
        while (const dirent* e = readdir(proc)) {
            const pid_t pid = atoi(e->d_name);
            // atoi() gives 0 for entries such as "self" or "meminfo", which are not processes.
            if (pid <= 0)
                continue;
            const std::string stat = ReadFileText("/proc/" + std::string(e->d_name) + "/stat");
            // The line reads "id (name) state parent ...", and the name may itself hold spaces and
            // parentheses, so parsing starts after the last one: "812 (a) b) S 700" leaves "S
            // 700", state S and parent 700. State Z, a child that ended but was not reaped, is
            // left out.
            const size_t close = stat.rfind(')');
            if (close == std::string::npos)
                continue;
            std::istringstream rest(stat.substr(close + 2));
            std::string state;
            pid_t ppid = 0;
            rest >> state >> ppid;
            if (ppid == m_pid && state != "Z")
                children.push_back(pid);
        }
        closedir(proc);
    }
    return children;
}

// This is the application's own log; what the server prints on its standard streams goes to
// server.out in the same directory.
std::string AppServer::Log() const
{
    return ReadFileText(m_dir + "/norvane-printer-app.log");
}

PrintedJob PrintJob(const AppServer& server, const std::string& printer,
                    const std::string& document, const std::string& format,
                    const std::string& jobName, const std::vector<std::string>& attrs,
                    const std::vector<std::string>& ipptoolOptions)
{
    // Two requests in one file: ipptool remembers the job-id of the first answer and puts it in
    // place of $job-id in the second. jobName lands in a quoted string here and in a file name
    // below, so it must hold neither a double quote nor a slash.
    std::string test = "{\n NAME \"Print-Job\"\n OPERATION Print-Job\n"
                       " GROUP operation-attributes-tag\n"
                       " ATTR charset attributes-charset utf-8\n"
                       " ATTR naturalLanguage attributes-natural-language en\n"
                       " ATTR uri printer-uri $uri\n"
                       " ATTR name requesting-user-name tester\n"
                       " ATTR name job-name \"" + jobName + "\"\n"
                       " ATTR mimeMediaType document-format " + format + "\n";
    // The group line comes only when attributes follow it, and after the operation attributes, as
    // IPP orders the groups.
    if (!attrs.empty())
        test += " GROUP job-attributes-tag\n";
    for (const auto& line : attrs)
        test += " " + line + "\n";
    // Job states above 6 are final: 7 canceled, 8 aborted, 9 completed. The request repeats until
    // one is seen, at most 300 times 0.2 seconds apart, so for about a minute.
    test += " FILE $filename\n STATUS successful-ok\n}\n"
            "{\n NAME \"Wait for the end of the job\"\n OPERATION Get-Job-Attributes\n"
            " GROUP operation-attributes-tag\n"
            " ATTR charset attributes-charset utf-8\n"
            " ATTR naturalLanguage attributes-natural-language en\n"
            " ATTR uri printer-uri $uri\n"
            " ATTR integer job-id $job-id\n"
            " STATUS successful-ok\n"
            " DELAY \"0,0.2\"\n"
            " EXPECT job-state WITH-VALUE >6 REPEAT-NO-MATCH REPEAT-LIMIT 300\n"
            " DISPLAY job-state\n DISPLAY job-impressions-completed\n"
            " DISPLAY job-state-message\n DISPLAY job-state-reasons\n}\n";
    const std::string path = server.Dir() + "/" + jobName + ".test";
    std::ofstream(path) << test;

    PrintedJob job;
    std::vector<std::string> args = ipptoolOptions;
    args.insert(args.end(), {"-tv", "-f", document, server.Uri(printer), path});
    job.ipptool = Ipptool(args);
    // The output holds one answer per repetition; DisplayedValue() takes the last, which is the
    // final state.
    job.state = DisplayedValue(job.ipptool.output, "job-state");
    job.message = DisplayedValue(job.ipptool.output, "job-state-message");
    job.reasons = DisplayedValue(job.ipptool.output, "job-state-reasons");
    const std::string impressions = DisplayedValue(job.ipptool.output, "job-impressions-completed");
    // -1 tells a missing attribute from a job that completed 0 impressions.
    job.impressions = impressions.empty() ? -1 : atoi(impressions.c_str());
    // A job that ended otherwise had its device file, if any, before it ended; one refused
    // has none: neither is waited for.
    job.device = server.DeviceFile(printer, jobName, job.state == "completed" ? 10 : 0);
    return job;
}

IppReply SendRequest(const std::string& dir, const std::string& uri, const std::string& op,
                     const std::vector<std::string>& lines, const std::string& document,
                     bool asNobody)
{
    const bool system = uri.find("/ipp/system") != std::string::npos;
    // A printer's URI followed by a job number names the job.
    const size_t last = uri.rfind('/');
    // ".../ipp/print/p/12" names job 12, ".../ipp/print/p" a printer. The size test rules out a
    // trailing slash, after which there is no character to fail the digit search. A printer whose
    // name is all digits would be taken for a job.
    const bool job = last != std::string::npos && last + 1 < uri.size() &&
                     uri.find_first_not_of("0123456789", last + 1) == std::string::npos;
    std::string test = "{\n OPERATION " + op + "\n GROUP operation-attributes-tag\n"
                       " ATTR charset attributes-charset utf-8\n"
                       " ATTR naturalLanguage attributes-natural-language en\n"
                       " ATTR uri " +
                       std::string(system ? "system-uri" : job ? "job-uri" : "printer-uri") +
                       " $uri\n";
    // The lines keep their order, so a caller adds operation attributes first and opens further
    // groups with its own GROUP lines.
    for (const auto& line : lines)
        test += " " + line + "\n";
    test += " DISPLAY job-id\n}\n";
    // The file is named after the operation: a second request of the same kind in `dir` overwrites
    // the first.
    const std::string path = dir + "/" + op + ".test";
    std::ofstream(path) << test;
    // User 65534 must be able to read the file whatever the umask; `dir` itself must be open to
    // that user as well.
    chmod(path.c_str(), 0644);
    std::vector<std::string> argv = {"ipptool", "-tv"};
    if (!document.empty())
        argv.insert(argv.end(), {"-f", document});
    argv.insert(argv.end(), {uri, path});
    ProcessSetup setup;
    setup.bDropPrivileges = asNobody;
    const ProgramResult run = RunProgram("/usr/bin/ipptool", argv, setup);
    IppReply reply;
    reply.output = run.out + run.err;
    const std::string key = "status-code = ";
    const size_t at = reply.output.find(key);
    // The keyword ends at the first space or newline: "status-code = successful-ok
    // (successful-ok)" gives "successful-ok". The status stays empty when ipptool showed no
    // answer.
    if (at != std::string::npos)
        reply.status = reply.output.substr(
            at + key.size(), reply.output.find_first_of(" \n", at + key.size()) - at - key.size());
    // Without a job-id the text is empty and atoi() makes it 0, the value for "no job".
    reply.jobId = atoi(DisplayedValue(reply.output, "job-id").c_str());
    return reply;
}

// The name is not quoted, so it must be a single word.
std::string UserLine(const std::string& user)
{
    return "ATTR name requesting-user-name " + user;
}

int SubmitHeld(const std::string& dir, const std::string& uri, const std::string& pdf,
               const std::string& user, bool asNobody)
{
    // The order carries meaning: what precedes the GROUP line joins the operation attributes,
    // job-hold-until belongs to the job's group, and the document data come last. WaitForIdle()
    // does not wait for a job held this way.
    return SendRequest(dir, uri, "Print-Job",
                       {UserLine(user), "ATTR name job-name held",
                        "ATTR mimeMediaType document-format application/pdf",
                        "GROUP job-attributes-tag", "ATTR keyword job-hold-until indefinite",
                        "FILE $filename"},
                       pdf, asNobody)
        .jobId;
}

namespace {

// True when `response` holds a whole HTTP response: its headers and, by Content-Length or
// the last chunk, its body. PAPPL keeps a connection open for the next request (up to 30
// seconds) also for an HTTP/1.0 client, so the end of the stream cannot mark it.
bool WholeResponse(const std::string& response)
{
    const size_t end = response.find("\r\n\r\n");
    if (end == std::string::npos)
        return false;
    // The first CR LF of the blank line is kept, so the last header is ended like the others.
    // Header names ignore case, hence the lowering. Searching with a leading CR LF ties a name to
    // the start of a line, so "x-content-length:" is not mistaken for the length.
    std::string headers = response.substr(0, end + 2);
    for (char& c : headers)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    const size_t body = end + 4;
    const size_t length = headers.find("\r\ncontent-length:");
    // strtoul() skips the space after the colon and stops at the CR. With the body starting at 60
    // and a length of 5, the response is whole from 65 bytes on.
    if (length != std::string::npos)
        return response.size() - body >=
               strtoul(headers.c_str() + length + strlen("\r\ncontent-length:"), nullptr, 10);
    // The last chunk either follows the headers directly, for an empty body, or follows the CR LF
    // of the chunk before. Asking for that CR LF matters: a size line "10" whose data begin with
    // CR LF would otherwise look like the end.
    if (headers.find("\r\ntransfer-encoding: chunked") != std::string::npos)
        return response.compare(body, 5, "0\r\n\r\n") == 0 ||
               (response.size() >= body + 7 &&
                response.compare(response.size() - 7, 7, "\r\n0\r\n\r\n") == 0);
    return false;  // the body ends with the connection
}

}  // namespace

std::string HttpRequest(int port, const std::string& request, const std::string& address)
{
    std::string response;
    const int fd = Connect(address, port);
    if (fd < 0)
        return response;
    // The request goes out in one write(); a partial one counts as failure and gives "", as does a
    // refused connection.
    if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
        char buf[65536];
        // The test for a whole response comes before each read(), so no read waits on a connection
        // that the server merely keeps open.
        for (ssize_t n; !WholeResponse(response) && (n = read(fd, buf, sizeof(buf))) > 0;)
            response.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return response;
}

std::string HttpExchange(int port, const std::string& request, const std::string& address)
{
    std::string response;
    const int fd = Connect(address, port);
    if (fd < 0)
        return response;
    // The limit applies to each read(), not to the whole exchange. When it expires read() fails,
    // and what has arrived so far is returned.
    const timeval limit{60, 0};  // a bound for a server that never ends the connection
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    // Closing only the sending side tells the server that no further request comes, while its
    // answers can still be read. HttpRequest() would stop after the first whole answer.
    if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size()) &&
        shutdown(fd, SHUT_WR) == 0) {
        char buf[65536];
        for (ssize_t n; (n = read(fd, buf, sizeof(buf))) > 0;)
            response.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return response;
}

bool SetDefaultsOnWebPage(const AppServer& server, const std::string& printer,
                          const std::string& fields)
{
    const std::string path = "/" + printer + "/printing";
    const std::string host =
        "Host: " + server.Address() + ":" + std::to_string(server.Port()) + "\r\n";
    // Two requests are needed: the GET fetches the page for its token, the POST sends that token
    // back with the fields.
    const std::string page = HttpRequest(
        server.Port(), "GET " + path + " HTTP/1.0\r\n" + host + "\r\n", server.Address());
    // The form carries a token against cross-site requests.
    const std::string marker = "name=\"session\" value=\"";
    const size_t at = page.find(marker);
    if (at == std::string::npos)
        return false;
    const size_t start = at + marker.size();
    // The token runs up to the closing quote. `fields` is sent as it is, so the caller must
    // already have form-encoded it.
    const std::string body = "session=" + page.substr(start, page.find('"', start) - start) +
                             "&" + fields;
    const std::string answer = HttpRequest(
        server.Port(), "POST " + path + " HTTP/1.0\r\n" + host +
                           "Content-Type: application/x-www-form-urlencoded\r\n"
                           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
        server.Address());
    return answer.find("Changes saved") != std::string::npos;
}

std::string DisplayedValue(const std::string& output, const std::string& name)
{
    // The " (" keeps "job-state" from matching "job-state-message (". From "job-state (enum) =
    // completed" the result is "completed".
    const std::string key = name + " (";
    const size_t at = output.rfind(key);
    if (at == std::string::npos)
        return "";
    const size_t eq = output.find(" = ", at);
    const size_t end = output.find('\n', at);
    // A " = " beyond the end of the line belongs to another attribute. If the output ends without
    // a newline, `end` is npos and the value runs to the end of the text.
    if (eq == std::string::npos || eq > end)
        return "";
    return output.substr(eq + 3, end - eq - 3);
}

ipp_t* NewRequest(ipp_op_t op, const std::string& printer_uri)
{
    // ippNewRequest() already puts in the charset and the natural language, which IPP wants first.
    // The caller owns the request until it passes it to a CUPS call that frees it, or to
    // ippDelete().
    ipp_t* request = ippNewRequest(op);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 printer_uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 "tester");
    return request;
}

std::string AddDriverlessQueue(const std::string& dir, const std::string& cupsdHost,
                               const std::string& queue, const std::string& printerUri)
{
    // After -p, the option -E enables the queue and lets it accept jobs.
    const Command added =
        Run({"lpadmin", "-h", cupsdHost, "-p", queue, "-E", "-v", printerUri, "-m", "everywhere"});
    if (added.status != 0)
        return "lpadmin failed: " + added.output;
    const std::string queueUri = "ipp://" + cupsdHost + "/printers/" + queue;
    std::string formats;
    // `formats` keeps the latest answer, so that a timeout can report what the queue offered last.
    const bool ready = WaitUntil([&] {
        formats = SendRequest(dir, queueUri, "Get-Printer-Attributes",
                              {UserLine("tester"),
                               "ATTR keyword requested-attributes document-format-supported",
                               "DISPLAY document-format-supported"})
                      .output;
        return formats.find("application/pdf") != std::string::npos;
    }, 30);
    return ready ? "" : "the queue never took PDF: " + formats;
}

}  // namespace apptest
