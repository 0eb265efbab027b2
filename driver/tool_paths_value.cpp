// The compile-time paths of the programs the driver starts, for the program that links this
// object.
#include "tool_paths.h"

namespace zqdriver {

extern const char kPwgfilterPath[] = ZQ_PWGFILTER_PATH;
extern const char kGhostscriptPath[] = ZQ_GHOSTSCRIPT_PATH;

}  // namespace zqdriver
