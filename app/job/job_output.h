// DeviceOutput: carries a printer job from a pipe to the printer's device, and the messages
// of the programs that make it into the job's log, on a thread of its own; notices a
// cancelled job while the programs run.
#ifndef NORVANE_APP_JOB_OUTPUT_H
#define NORVANE_APP_JOB_OUTPUT_H

#include <pappl/pappl.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

class DeviceOutput {
public:
    DeviceOutput() = default;
    DeviceOutput(const DeviceOutput&) = delete;
    DeviceOutput& operator=(const DeviceOutput&) = delete;
    ~DeviceOutput();

    // Makes the pipes and starts the thread. onCancel runs once, on that thread, when the
    // job is cancelled before the output ends. 0, or -1 with *error set.
    //
    // On a file: device the job writes through a device it opens itself (the same file
    // PAPPL opened for it): PAPPL 1.3.1 closes a file: device when a job ends, also when the
    // printer's next job, started in the meantime, was handed that same device.
    int Start(pappl_job_t* job, pappl_device_t* device, std::function<void()> onCancel,
              std::string* error);

    // The write ends: the printer job and the message lines. Whoever writes them closes
    // them with CloseJobFd / CloseMessageFd (or hands them to a child and then closes them).
    int JobFd() const { return jobWrite_; }
    int MessageFd() const { return messageWrite_; }
    void CloseJobFd();
    void CloseMessageFd();

    // Closes the write ends still open and waits until everything written reached the
    // device. True when the device took every byte.
    bool Finish();
    long long Bytes() const { return bytes_.load(); }

private:
    void Pump();
    void LogLines(std::string* pending, bool flush);

    pappl_job_t* job_ = nullptr;
    pappl_device_t* device_ = nullptr;
    pappl_device_t* ownDevice_ = nullptr;  // opened and closed by this object
    std::function<void()> onCancel_;
    int jobRead_ = -1, jobWrite_ = -1;
    int messageRead_ = -1, messageWrite_ = -1;
    std::thread thread_;
    std::atomic<long long> bytes_{0};
    std::atomic<bool> deviceFailed_{false};
};

// Ends a job with an error that IPP clients see: the message goes to the job's log and to
// job-state-message, and job-state-reasons gets errors-detected.
void ReportJobError(pappl_job_t* job, const std::string& message);

// Writes all bytes to fd (EINTR and partial writes handled); false on any other error.
bool WriteAll(int fd, const void* data, size_t size);

#endif  // NORVANE_APP_JOB_OUTPUT_H
