/*
 * Runs a real scheduler for a test and talks to it through the CUPS command line tools and IPP.
 * The constructor builds the directory tree, picks a port and writes both configuration files, and
 * only then does Start() spawn the daemon and wait for the port to accept. A failed start is added
 * to the test and leaves m_pid at -1. AddQueue() and Submit() run lpadmin and lp against Host(),
 * and WaitForJob() polls GetJob(), which opens a new connection each time. Configuration, output
 * files and the TMPDIR by which JobProcesses() finds filters derive from m_dir.
 */
#include "private_cupsd.h"

#include "cups_fixture.h"

#include <arpa/inet.h>
#include <cups/cups.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

// Handed to posix_spawn in Start(), so the scheduler gets the test's environment. JobProcesses()
// has a local stream of the same name that hides it.
extern char** environ;

namespace cupsdtest {

namespace fs = std::filesystem;

namespace {

constexpr char kCupsServerBin[] = "/usr/lib/cups";
constexpr char kCupsd[] = "/usr/sbin/cupsd";

// The temporary stream is closed at the end of the statement, so the text is in the file before
// the function returns.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

// A port on 127.0.0.1 that nothing listens on right now.
int FreePort() {
    // Binding to port 0 lets the kernel choose, and getsockname() reads the choice back. The
    // socket is closed again because cupsd has to bind the port itself. If either call fails the
    // result is 0.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

// A connection that succeeds proves that something listens; it is closed at once without a
// request.
bool Accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(port);
    const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// Lets unique_ptr close the connection on each early return of GetJob().
struct HttpCloser {
    void operator()(http_t* http) const { httpClose(http); }
};
struct IppDeleter {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};

}  // namespace

PrivateCupsd::PrivateCupsd(const std::string& filter, const std::string& program) {
    // Must be a writable array, as mkdtemp() replaces the X characters in place.
    char pattern[] = "/tmp/zq_cupsd_XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed";
        // m_dir is still empty and m_pid is -1, so the destructor has nothing to stop or remove.
        return;
    }
    m_dir = pattern;
    // The scheduler checks and fixes the modes of its own directories; user lp has to get
    // through this one to reach the spool.
    fs::permissions(m_dir, fs::perms(0755));
    // bin/filter is a real directory, unlike its neighbours linked below, so that a single filter
    // in it can be exchanged. Creating it also creates bin, which those links need.
    for (const char* sub : {"etc", "bin/filter", "spool/tmp", "cache", "state", "log", "out"}) {
        fs::create_directories(m_dir + "/" + sub);
    }
    for (const char* sub : {"backend", "cgi-bin", "daemon", "driver", "monitor", "notifier"}) {
        fs::create_directory_symlink(std::string(kCupsServerBin) + "/" + sub,
                                     m_dir + "/bin/" + sub);
    }
    // CUPS's own filters; one installed under the test's filter name (the package's
    // zqcupsfilter) is replaced by the program under test.
    std::error_code error;
    // With the error_code overload a missing filter directory gives an empty loop instead of an
    // exception.
    for (const auto& entry :
         fs::directory_iterator(std::string(kCupsServerBin) + "/filter", error)) {
        // A filter of the same name installed on the machine (the package) gives way.
        if (entry.path().filename() == filter) continue;
        fs::create_symlink(entry.path(), m_dir + "/bin/filter/" + entry.path().filename().string());
    }
    // The name is still free because the loop skipped it; create_symlink() would throw if it were
    // taken.
    fs::create_symlink(program, m_dir + "/bin/filter/" + filter);
    m_port = FreePort();
    // The port has to be known by now. MaxLogSize 0 keeps the log in one file, so ErrorLog() holds
    // the whole run, and PreserveJobHistory lets GetJob() still ask about a job that has ended.
    WriteText(m_dir + "/etc/cupsd.conf",
              "Listen 127.0.0.1:" + std::to_string(m_port) + "\n"
              "LogLevel debug\n"
              "MaxLogSize 0\n"
              "Browsing No\n"
              "WebInterface No\n"
              "DefaultAuthType None\n"
              "PreserveJobHistory Yes\n"
              "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
              "<Policy default>\n"
              "  JobPrivateAccess all\n  JobPrivateValues none\n"
              "  SubscriptionPrivateAccess all\n  SubscriptionPrivateValues none\n"
              "  <Limit All>\n    Order deny,allow\n  </Limit>\n"
              "</Policy>\n");
    // FileDevice Yes permits the file: devices that AddQueue() sets up. TempDir must stay equal to
    // TempDir(), since JobProcesses() searches for exactly that value, and User lp is the user
    // that FilterUserCanRun() tries.
    WriteText(m_dir + "/etc/cups-files.conf",
              "ServerRoot " + m_dir + "/etc\n"
              "ServerBin " + m_dir + "/bin\n"
              "DataDir /usr/share/cups\n"
              "DocumentRoot /usr/share/cups/doc-root\n"
              "CacheDir " + m_dir + "/cache\n"
              "StateDir " + m_dir + "/state\n"
              "RequestRoot " + m_dir + "/spool\n"
              "TempDir " + TempDir() + "\n"
              "ErrorLog " + ErrorLog() + "\n"
              "AccessLog " + m_dir + "/log/access_log\n"
              "PageLog " + m_dir + "/log/page_log\n"
              "Printcap " + m_dir + "/etc/printcap\n"
              "User lp\nGroup lp\nSystemGroup root\n"
              "FileDevice Yes\n");
    Start();
}

PrivateCupsd::~PrivateCupsd() {
    // The daemon has to be gone before the directory is removed, or it could still write into it.
    Stop();
    if (!m_dir.empty() && !::testing::Test::HasFailure()) {
        std::error_code error;
        fs::remove_all(m_dir, error);
    } else if (!m_dir.empty()) {
        std::cerr << "private cupsd left to be looked at in " << m_dir << "\n";
    }
}

std::string PrivateCupsd::ErrorLog() const { return m_dir + "/log/error_log"; }

void PrivateCupsd::Start() {
    // With -f cupsd stays in the foreground, so the spawned process is the scheduler itself and
    // m_pid is the right process to signal and wait for.
    std::vector<std::string> args = {kCupsd, "-f", "-c", m_dir + "/etc/cupsd.conf",
                                     "-s", m_dir + "/etc/cups-files.conf"};
    std::vector<char*> pointers;
    // The pointers refer to the strings in args, which must not change until the spawn is done.
    for (std::string& a : args) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (m_dir + "/log/stdout").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in the order they were added, so stderr joins stdout after stdout has been
    // opened on the log file.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const int spawned = posix_spawn(&m_pid, kCupsd, &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        m_pid = -1;
        ADD_FAILURE() << "cannot start " << kCupsd;
        return;
    }
    // Up to 200 rounds of 50 ms, about 10 seconds.
    for (int i = 0; i < 200; ++i) {
        int status = 0;
        // An early exit is looked for before the port is tried. The call also reaps the process,
        // so m_pid has to be reset: the system may reuse the number, and Stop() would signal a
        // stranger.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            std::ifstream log(m_dir + "/log/stdout");
            std::stringstream text;
            text << log.rdbuf();
            ADD_FAILURE() << "cupsd ended at its start: " << text.str();
            return;
        }
        if (Accepts(m_port)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "cupsd does not listen on port " << m_port;
    Stop();
}

// Asks with SIGTERM and gives the daemon about 10 seconds to end, then kills it. Each way out has
// reaped the process and set m_pid to -1, so a second call does nothing.
void PrivateCupsd::Stop() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

bool PrivateCupsd::AddQueue(const std::string& queue, const std::string& ppd,
                            const std::vector<std::string>& options) {
    // A failing job must not stop the queue for the jobs after it.
    std::vector<std::string> argv = {"lpadmin", "-h", Host(), "-p", queue, "-E",
                                     "-v", "file://" + OutputFile(queue), "-P", ppd,
                                     "-o", "printer-error-policy=abort-job"};
    // The position of -E in the list above matters: after -p it enables the queue and lets it
    // accept jobs, before -p it would ask for encryption.
    for (const std::string& o : options) argv.insert(argv.end(), {"-o", o});
    const zqcupstest::Outcome r = zqcupstest::Run(argv);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return r.status == 0;
}

int PrivateCupsd::Submit(const std::string& queue, const std::string& file,
                         const std::vector<std::string>& options) {
    std::vector<std::string> argv = {"lp", "-h", Host(), "-d", queue};
    for (const std::string& o : options) argv.insert(argv.end(), {"-o", o});
    argv.push_back(file);
    const zqcupstest::Outcome r = zqcupstest::Run(argv);
    // For queue Q, lp prints a line such as "request id is Q-12 (1 file(s))". The marker ends
    // after "Q-", and atoi() reads 12 and stops at the space.
    const std::string marker = "request id is " + queue + "-";
    const size_t at = r.out.find(marker);
    if (r.status != 0 || at == std::string::npos) {
        ADD_FAILURE() << "lp failed: " << r.out << r.err;
        return 0;
    }
    return std::atoi(r.out.c_str() + at + marker.size());
}

// Without a connection or a response the result keeps state 0, which lies below the ended states,
// so WaitForJob() simply tries again.
CupsdJob PrivateCupsd::GetJob(int job) const {
    CupsdJob result;
    std::unique_ptr<http_t, HttpCloser> http(httpConnect2(
        "127.0.0.1", m_port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 10000, nullptr));
    if (!http) return result;
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    const std::string uri = "ipp://localhost/jobs/" + std::to_string(job);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    // cupsDoRequest() frees the request, so only the response gets an owner here.
    std::unique_ptr<ipp_t, IppDeleter> response(cupsDoRequest(http.get(), request, "/"));
    if (!response) return result;
    if (ipp_attribute_t* a = ippFindAttribute(response.get(), "job-state", IPP_TAG_ENUM)) {
        result.state = ippGetInteger(a, 0);
    }
    if (ipp_attribute_t* a =
            ippFindAttribute(response.get(), "job-printer-state-message", IPP_TAG_TEXT)) {
        result.stateMessage = ippGetString(a, 0, nullptr);
    }
    if (ipp_attribute_t* a =
            ippFindAttribute(response.get(), "job-impressions-completed", IPP_TAG_INTEGER)) {
        result.impressions = ippGetInteger(a, 0);
    }
    return result;
}

CupsdJob PrivateCupsd::WaitForJob(int job, int seconds) const {
    // The steady clock keeps the limit independent of changes to the system time.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    CupsdJob state = GetJob(job);
    // States below 6 go on waiting, including the 0 of a failed query. The job is asked for once
    // even when seconds is 0.
    while (state.state < IPP_JSTATE_STOPPED && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        state = GetJob(job);
    }
    EXPECT_GE(state.state, IPP_JSTATE_STOPPED) << "job " << job << " has not ended";
    return state;
}

std::vector<JobProcess> PrivateCupsd::JobProcesses() const {
    const std::string marker = "TMPDIR=" + TempDir();
    std::vector<JobProcess> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // Entries are separated by NUL bytes and compared whole, so a longer path that starts the
        // same does not match. A process that has ended or cannot be read yields no entries and is
        // skipped.
        std::ifstream environ(entry.path() / "environ", std::ios::binary);
        std::string variable;
        bool ours = false;
        while (!ours && std::getline(environ, variable, '\0')) ours = variable == marker;
        if (!ours) continue;
        std::ifstream status(entry.path() / "status");
        std::string line;
        JobProcess process{static_cast<pid_t>(std::stol(name)), static_cast<uid_t>(-1), ""};
        while (std::getline(status, line)) {
            if (line.rfind("Name:\t", 0) == 0) process.name = line.substr(6);
            // The line lists several user ids separated by tabs; stoul() stops after the first,
            // which is the real one.
            if (line.rfind("Uid:\t", 0) == 0) process.uid = static_cast<uid_t>(std::stoul(line.substr(5)));
        }
        found.push_back(process);
    }
    return found;
}

bool FilterUserCanRun(const char* program) {
    if (geteuid() != 0) return access(program, X_OK) == 0;
    const passwd* lp = getpwnam("lp");
    if (lp == nullptr) return false;
    // Privileges are dropped in a child so that the test itself stays root. The groups go first
    // and the user last, because after setuid() the process may no longer change its groups.
    // access() checks the real user id, which setuid() called by root changes too.
    const pid_t pid = fork();
    if (pid == 0) {
        const bool ok = setgroups(0, nullptr) == 0 && setgid(lp->pw_gid) == 0 &&
                        setuid(lp->pw_uid) == 0 && access(program, X_OK) == 0;
        // _exit() skips the exit handlers and stream buffers copied from the test process.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

}  // namespace cupsdtest
