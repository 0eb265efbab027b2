// Job parameters: the settings file, the paper info file and the paper geometry files.
#include "filter.h"

#include "zqfiletool.h"

const char* GetCurrentValue(const char* key)
{
    return GetParamValueByKey(key, &g_RcInfo);
}
