// Captures what the filter's stages write through WriteOutput.
//
//   OutputCapture capture;                // output now goes to a file in a temporary directory
//   StartPjlJob(job, state);
//   std::string text = capture.Text();    // flushes, returns everything written so far
//
// The destructor flushes and points the output back at standard output (fd 1).
#ifndef PWGFILTER_TEST_OUTPUT_CAPTURE_UTIL_H
#define PWGFILTER_TEST_OUTPUT_CAPTURE_UTIL_H

#include <string>
#include <vector>

#include "temp_dir.h"

struct OutputCapture {
    OutputCapture();
    ~OutputCapture();
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    // Flushes the output and returns all bytes written since the capture started.
    std::vector<unsigned char> Bytes();
    std::string Text();
    // Flushes the output and forgets what was captured so far.
    void Clear();

    TempDir dir;
    std::string path = dir.File("output");
    int fd = -1;
};

// Makes every later write fail (the output goes to /dev/full) until the object is gone;
// the destructor points the output back at standard output and clears the failure.
struct FailingOutput {
    FailingOutput();
    ~FailingOutput();
    FailingOutput(const FailingOutput&) = delete;
    FailingOutput& operator=(const FailingOutput&) = delete;

    int fd = -1;
};

#endif  // PWGFILTER_TEST_OUTPUT_CAPTURE_UTIL_H
