// The usage listing: the two default paths of the printer, then every switch of the table
// with its values (or the note for a numerical row), then the "-rcfile" switch. A listing
// that does not reach its reader whole is a failure, not a silent success.
#include "printconf.h"

int PrintUsage(FILE* fp, const char* pszProgram, const RcInfo* pRcInfo)
{
    char szFunctionList[kPathBufferSize];
    char szSettings[kPathBufferSize];
    // A path that does not fit prints as an empty text (FormPrinterPath empties the buffer).
    FormPrinterPath(szFunctionList, sizeof(szFunctionList), pRcInfo->szPrinterName,
                    kFunctionListName);
    FormPrinterPath(szSettings, sizeof(szSettings), pRcInfo->szPrinterName, kSettingsFileName);

    std::fprintf(fp, "function list : %s\n", szFunctionList);
    std::fprintf(fp, "resource file : %s\n", szSettings);
    std::fputs("\n", fp);
    std::fprintf(fp, "Usage on %s:\n", pRcInfo->szPrinterName);
    std::fprintf(fp, "%s <[option command] [setting]>...\n", pszProgram);

    for (int i = 0; i < pRcInfo->nParamCount; ++i) {
        const ParamItem& item = pRcInfo->pItems[i];
        if (item.pszOption == nullptr) {
            continue;
        }
        std::fprintf(fp, " %-6s : %s\n", item.pszOption, item.pszName);
        if (item.nValueCount <= 0 || item.ppszValues == nullptr ||
            item.ppszDescriptions == nullptr) {
            std::fputs("   numerical value\n", fp);
            continue;
        }
        for (int j = 0; j < item.nValueCount; ++j) {
            std::fprintf(fp, "   %-9s : %s\n", item.ppszValues[j], item.ppszDescriptions[j]);
        }
    }
    std::fprintf(fp, " %-6s \n", kRcFileSwitch);
    std::fprintf(fp, " %-9s\n", "The rc file full path");
    if (std::fflush(fp) != 0 || std::ferror(fp) != 0) {
        std::fputs("Error: the usage listing could not be written !!\n", stderr);
        return ERR_OPEN_FILE;
    }
    return 0;
}
