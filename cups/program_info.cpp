// --help and --version of the driver's own programs.
#include "program_info.h"

#include <cstdio>
#include <cstring>

namespace zqcups {

bool ShowProgramInfo(int argc, char** argv, const char* program, const char* usage)
{
    if (argc != 2)
        return false;
    if (std::strcmp(argv[1], "--help") == 0) {
        std::printf("%s", usage);
        return true;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s %s\n", program, ZQ_VERSION);
        return true;
    }
    return false;
}

}  // namespace zqcups
