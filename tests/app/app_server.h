// The printer application run as a private server for tests: its state directory in a
// temporary directory, listening on 127.0.0.1 on a free port, one printer per test with a
// file: device (a directory that receives one file per job), stopped by its process id.
//
//   apptest::AppServer server;            // started
//   server.AddPrinter("p");
//   apptest::Command r = apptest::Ipptool({"-tf", doc, server.Uri("p"), "print.test"});
#ifndef ZQ_TEST_APP_SERVER_H
#define ZQ_TEST_APP_SERVER_H

#include <cups/ipp.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace apptest {

struct Command {
    int status = -1;       // exit status; -1 when it did not end normally
    std::string output;    // standard output and standard error
};

// Runs a program (argv[0] searched in PATH) in directory `cwd` ("" = the current one).
Command Run(const std::vector<std::string>& argv, const std::string& cwd = "");
// Starts a program in the background with its output into the file `log`; its process id.
pid_t StartProgram(const std::vector<std::string>& argv, const std::string& log);
// Waits for a program started so; its exit status, -1 when it did not end normally.
int WaitProgram(pid_t pid);
// ipptool with the arguments, in directory `cwd`.
Command Ipptool(const std::vector<std::string>& args, const std::string& cwd = "");
// A TCP port on 127.0.0.1 that nobody listens on right now.
int FreePort();
void SleepMs(int ms);
// Polls `done` every 50 ms for at most `seconds`.
template <typename Predicate>
bool WaitUntil(Predicate done, double seconds = 30);

// How a server is started: the address it listens on and further "-o" options.
struct ServerSetup {
    std::string address = "127.0.0.1";
    std::vector<std::string> options;  // "name=value"
};

class AppServer {
public:
    // Starts a server on a new temporary state directory, or on `stateDir` (kept).
    explicit AppServer(const std::string& stateDir = "", ServerSetup setup = {});
    ~AppServer();
    AppServer(const AppServer&) = delete;
    AppServer& operator=(const AppServer&) = delete;

    bool Start();
    // Cancels the jobs of the printers it added (PAPPL 1.3.1 does not end while a job is
    // held), sends SIGTERM by process id, then waits for it.
    void Stop();
    // The "shutdown" sub-command; true when the server ends within 10 seconds.
    bool Shutdown();
    // SIGTERM alone (no job cancelled first); the server's wait status when it ends within
    // `seconds`, else -1 (it is then killed).
    int Terminate(double seconds);
    bool Running() const { return m_pid > 0; }
    // False when the server has ended (it is then reaped and can be started again).
    bool Alive();
    pid_t Pid() const { return m_pid; }
    const std::string& Dir() const { return m_dir; }
    int Port() const { return m_port; }
    const std::string& Address() const { return m_setup.address; }
    std::string Uri(const std::string& printer) const;
    // The device directory of a printer added by AddPrinter.
    std::string DeviceDir(const std::string& printer) const;

    // A client sub-command with -o state-directory=<Dir()>.
    Command Client(const std::vector<std::string>& args) const;
    // add -d printer -v file://<DeviceDir> -m <model>; true when the printer answers IPP.
    bool AddPrinter(const std::string& printer, const std::string& model = "DemoPrinter");
    // The printer job that the device received for the job name ("" takes any job),
    // waiting at most `seconds` for the job's file to appear; "" when none does.
    std::string DeviceFile(const std::string& printer, const std::string& jobName,
                           double seconds = 10) const;
    // Waits until the printer has no pending or processing job left (at most a minute).
    bool WaitForIdle(const std::string& printer) const;
    // Process ids of the running children of the server (pwgfilter, gs, ...).
    std::vector<pid_t> Children() const;
    std::string Log() const;

private:
    std::string m_dir;
    ServerSetup m_setup;
    bool m_ownDir = false;
    int m_port = 0;
    pid_t m_pid = -1;
    std::vector<std::string> m_printers;
};

// One job printed through ipptool (Print-Job, then Get-Job-Attributes until the job ends).
struct PrintedJob {
    Command ipptool;
    std::string state;       // job-state keyword at the end: "completed", "canceled", ...
    std::string message;     // job-state-message
    std::string reasons;     // job-state-reasons
    int impressions = -1;    // job-impressions-completed
    std::string device;      // what the printer's device received
};
// attrs: ipptool ATTR lines of the job-attributes group ("ATTR keyword sides one-sided");
// ipptoolOptions go before the others ("-L": the document with a Content-Length).
PrintedJob PrintJob(const AppServer& server, const std::string& printer,
                    const std::string& document, const std::string& format,
                    const std::string& jobName, const std::vector<std::string>& attrs,
                    const std::vector<std::string>& ipptoolOptions = {});
// The answer to one IPP request.
struct IppReply {
    std::string status;  // status-code keyword
    std::string output;  // ipptool's
    int jobId = 0;       // job-id, when the response has one
};
// One IPP request through an ipptool test file written to `dir`: `lines` (ipptool lines such
// as "ATTR integer job-id 3", "GROUP job-attributes-tag", "FILE $filename") follow the
// charset, natural language and target URI (printer-uri; system-uri for a system URI, job-uri
// for a printer's URI followed by "/<job-id>").
// `document` is the file for FILE; asNobody runs ipptool as user 65534 (needs root).
IppReply SendRequest(const std::string& dir, const std::string& uri, const std::string& op,
                     const std::vector<std::string>& lines, const std::string& document = "",
                     bool asNobody = false);
// lpadmin -m everywhere: a driverless queue `queue` of the cupsd at `cupsdHost` on the
// printer at `printerUri`, waited for until the queue takes PDF (cupsd makes the queue's PPD
// after lpadmin has returned: a job sent at once found no filter and was aborted). "" when
// ready, else what went wrong. `dir` holds the request files.
std::string AddDriverlessQueue(const std::string& dir, const std::string& cupsdHost,
                               const std::string& queue, const std::string& printerUri);
// "ATTR name requesting-user-name <user>".
std::string UserLine(const std::string& user);

// A new IPP request of the operation to the printer, from the user "tester".
ipp_t* NewRequest(ipp_op_t op, const std::string& printer_uri);
// Print-Job of a PDF document that stays held (job-hold-until indefinite); the job's id, 0
// when it was not accepted.
int SubmitHeld(const std::string& dir, const std::string& uri, const std::string& pdf,
               const std::string& user, bool asNobody = false);

// One HTTP/1.0 request to the server's web interface; the whole response (read up to its
// end, not until the server closes the connection).
std::string HttpRequest(int port, const std::string& request,
                        const std::string& address = "127.0.0.1");
// Sends `request` and closes the sending side, then reads until the server ends the
// connection: everything the server wrote for the request, every answer it gave.
std::string HttpExchange(int port, const std::string& request,
                         const std::string& address = "127.0.0.1");
// Submits the printer's "Printing Defaults" web page with the form fields
// ("sides=one-sided&..."); true when the page answers "Changes saved".
bool SetDefaultsOnWebPage(const AppServer& server, const std::string& printer,
                          const std::string& fields);

// The value ipptool -v shows for an attribute ("name (type) = value"), or "".
std::string DisplayedValue(const std::string& output, const std::string& name);

template <typename Predicate>
bool WaitUntil(Predicate done, double seconds)
{
    for (int i = 0; i < static_cast<int>(seconds * 20); ++i) {
        if (done())
            return true;
        SleepMs(50);
    }
    return done();
}

}  // namespace apptest

#endif  // ZQ_TEST_APP_SERVER_H
