// The default tool paths: the install root and the programs fixed at build time.
#include "tool_paths.h"

#include "zqfiletool.h"

namespace zqdriver {

ToolPaths DefaultToolPaths()
{
    return ToolPaths{kInstallRoot, kPwgfilterPath, kGhostscriptPath};
}

}  // namespace zqdriver
