// A private CUPS scheduler for tests: its own configuration, spool, state, cache and logs in a
// temporary directory, listening on 127.0.0.1 on a free port, filters run as user lp when the
// test runs as root, stopped by its process id when the object goes.
//
//   PrivateCupsd cupsd("zqcupsfilter", ZQCUPSFILTER_BIN);
//   cupsd.AddQueue("Q", ppdPath, {"PageSize=A5"});
//   const int job = cupsd.Submit("Q", "doc.pdf", {"media=a5"});
//   CupsdJob state = cupsd.WaitForJob(job);
#ifndef ZQ_TEST_PRIVATE_CUPSD_H
#define ZQ_TEST_PRIVATE_CUPSD_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace cupsdtest {

struct CupsdJob {
    // job-state: 5 processing, 6 stopped (what a filter failure leaves), 7 canceled,
    // 8 aborted, 9 completed
    int state = 0;
    std::string stateMessage;   // job-printer-state-message
    int impressions = 0;        // job-impressions-completed
};

// A process that belongs to the jobs of one scheduler (found by its TMPDIR).
struct JobProcess {
    pid_t pid;
    uid_t uid;
    std::string name;  // /proc/<pid>/comm
};

class PrivateCupsd {
public:
    // The filter directory holds links to every filter of CUPS's own and one to `program`
    // under the name `filter`.
    PrivateCupsd(const std::string& filter, const std::string& program);
    ~PrivateCupsd();
    PrivateCupsd(const PrivateCupsd&) = delete;
    PrivateCupsd& operator=(const PrivateCupsd&) = delete;

    bool Running() const { return m_pid > 0; }
    std::string Host() const { return "127.0.0.1:" + std::to_string(m_port); }
    const std::string& Dir() const { return m_dir; }
    std::string TempDir() const { return m_dir + "/spool/tmp"; }  // TMPDIR of the filters
    std::string OutputFile(const std::string& queue) const { return m_dir + "/out/" + queue; }
    std::string ErrorLog() const;

    // lpadmin -p queue -E -v file:<OutputFile(queue)> -P ppd -o <option>... ; true on success.
    bool AddQueue(const std::string& queue, const std::string& ppd,
                  const std::vector<std::string>& options);
    // lp -d queue -o <option>... file; the job id, or 0 with the failure added to the test.
    int Submit(const std::string& queue, const std::string& file,
               const std::vector<std::string>& options);
    CupsdJob GetJob(int job) const;
    // Polls until the job has ended (stopped, canceled, aborted or completed) or the time
    // is up.
    CupsdJob WaitForJob(int job, int seconds = 60) const;
    // Processes running for this scheduler's jobs (filters and what they started).
    std::vector<JobProcess> JobProcesses() const;

private:
    void Start();
    void Stop();
    std::string m_dir;
    int m_port = 0;
    pid_t m_pid = -1;
};

// Whether user lp, as which cupsd runs filters, can run a program (and so reach the build
// tree it lies in); as another user than root, whether that user can.
bool FilterUserCanRun(const char* program);

}  // namespace cupsdtest

#endif  // ZQ_TEST_PRIVATE_CUPSD_H
