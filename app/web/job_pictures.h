// Pictures of what the printers printed: the web page "/pictures" shows administrators a
// small contact sheet of the first pages of each recent finished job, drawn from the very
// bytes the printer's device received.
//
// While a job's output goes to the device, a JobPictureTap keeps a copy of its first bytes;
// when the output ends, the copy is decoded and drawn on a thread of its own, so neither the
// device nor the job waits for it, and a job that cannot be drawn is only shown without a
// picture. The pictures of the last kKeptPictures jobs are kept in memory.
//
// "-o job-pictures=off" on the server's command line turns it off: no copy, no decoding.
#ifndef NORVANE_APP_JOB_PICTURES_H
#define NORVANE_APP_JOB_PICTURES_H

#include <pappl/pappl.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Pictures kept (older ones are dropped), pages drawn per job and the bytes of a job's
// output copied for them.
constexpr size_t kKeptPictures = 20;
constexpr size_t kPicturePages = 4;
constexpr size_t kPictureBytes = 32u << 20;

// Reads the server option job-pictures (on, the default, or off). 0, or -1 with *error set.
int ReadJobPictureSetting(int num_options, cups_option_t* options, bool* enabled,
                          std::string* error);

// Adds the web page and its link to the system's navigation, and starts drawing when enabled.
// The page and the pictures are for administrators only (the web interface's own check).
void StartJobPictures(pappl_system_t* system, bool enabled);
// Ends the drawing thread (a picture being drawn is finished first). Called when the server's
// loop has returned, before the process's static objects, which a drawing uses, are gone.
void StopJobPictures();

// Copies the first bytes of one job's output; its end hands them on to be drawn. Made and
// fed on the thread that writes the job to the device. Does nothing when pictures are off.
class JobPictureTap {
public:
    explicit JobPictureTap(pappl_job_t* job);
    ~JobPictureTap();
    JobPictureTap(const JobPictureTap&) = delete;
    JobPictureTap& operator=(const JobPictureTap&) = delete;

    void Add(const void* data, size_t size);

private:
    pappl_job_t* job_;
    bool on_;
    bool shortEdge_ = false;  // two-sided, bound on the short edge
    std::vector<uint8_t> bytes_;
    bool cut_ = false;  // the output was longer than kPictureBytes
};

#endif  // NORVANE_APP_JOB_PICTURES_H
