// What a printer job asks of the printer, in plain words: the settings of the PJL job
// header, one line per page and the end of job.
#ifndef ZQ_JOBVIEW_JOB_WORDS_H
#define ZQ_JOBVIEW_JOB_WORDS_H

#include <cstdint>
#include <string>

#include "job_reader.h"

namespace jobview {

// "1,234,567"
std::string Grouped(uint64_t n);

// The first line ("Printer job <name>: ... bytes, ... pages on ... sheets") and the
// settings, one per line. bindingGiven: the user named the duplex binding (else the
// summary says it was assumed).
std::string DescribeSettings(const JobInfo& job, const std::string& name, bool bindingGiven);

// "page 2: 2479 x 3508 pixels, 595 x 842 points, ..." (no line end).
std::string DescribePage(const PageInfo& page);

// The end of job and, for a cancelled job, what was cut (one or two lines).
std::string DescribeEnd(const JobInfo& job);

// The whole summary of a job read whole: settings, pages, end of job.
std::string DescribeJob(const JobInfo& job, const std::string& name, bool bindingGiven);

}  // namespace jobview

#endif  // ZQ_JOBVIEW_JOB_WORDS_H
