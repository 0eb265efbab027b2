// The compile-time install root of the program that links this object.
#include "zqfiletool.h"

extern const char kInstallRoot[] = ZQ_INSTALL_ROOT;
