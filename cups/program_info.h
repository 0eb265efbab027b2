// --help and --version of the driver's own programs (zqppdgen, zqcupsfilter).
#ifndef ZQCUPS_PROGRAM_INFO_H
#define ZQCUPS_PROGRAM_INFO_H

namespace zqcups {

// When the only argument is --help or --version, writes the usage or the version (to
// standard output) and returns true; the program then ends with status 0.
bool ShowProgramInfo(int argc, char** argv, const char* program, const char* usage);

}  // namespace zqcups

#endif  // ZQCUPS_PROGRAM_INFO_H
