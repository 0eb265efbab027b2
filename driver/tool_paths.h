// ToolPaths: where the driver finds the printer files and the programs it starts. The
// defaults are fixed at build time: kInstallRoot comes from the zq_root_* object a program
// links, kPwgfilterPath and kGhostscriptPath from the zq_tools_* object (driver/CMakeLists.txt).
#ifndef ZQDRIVER_TOOL_PATHS_H
#define ZQDRIVER_TOOL_PATHS_H

#include <string>

namespace zqdriver {

extern const char kPwgfilterPath[];
extern const char kGhostscriptPath[];

struct ToolPaths {
    std::string installRoot;   // ends in "/"
    std::string pwgfilter;
    std::string ghostscript;
};

// kInstallRoot, kPwgfilterPath, kGhostscriptPath.
ToolPaths DefaultToolPaths();

}  // namespace zqdriver

#endif  // ZQDRIVER_TOOL_PATHS_H
