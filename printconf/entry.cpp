// Entry of the settings tool: the model name from the program name, the model's function
// list, the choice of the settings file, then the usage listing or the checked rewrite.
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "printconf.h"

namespace {

struct FileCloser {
    void operator()(FILE* fp) const { std::fclose(fp); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Copies a text that is known to fit into a fixed field, always terminated.
void CopyField(char* pszField, size_t nSize, const std::string& text)
{
    std::snprintf(pszField, nSize, "%s", text.c_str());
}

// Refuses a model name that does not fit the name fields or cannot be one directory name
// below the install root. An empty name is let through: its paths stay below the root and
// simply name no model.
int CheckModelName(const std::string& model)
{
    if (model.size() > static_cast<size_t>(kNameSize - 1)) {
        std::fprintf(stderr, "Error: %s :model name is longer than %d characters !!\n",
                     model.c_str(), kNameSize - 1);
        return ERR_INVALID_OPTION;
    }
    if (!model.empty() && !IsSafeDirectoryName(model.c_str())) {
        std::fprintf(stderr, "Error: %s :model name is not a single directory name !!\n",
                     model.c_str());
        return ERR_INVALID_OPTION;
    }
    return 0;
}

// Chooses the settings path: the last "-rcfile" pair in a switch position wins.
int ChooseSettingsPath(int argc, char** argv, char* pszPath, size_t nSize)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], kRcFileSwitch) != 0) {
            continue;
        }
        if (std::strlen(argv[i + 1]) > static_cast<size_t>(kMaxPathLength)) {
            std::fprintf(stderr, "Error: %s :path is longer than %d characters !!\n",
                         kRcFileSwitch, kMaxPathLength);
            return ERR_INVALID_OPTION;
        }
        std::snprintf(pszPath, nSize, "%s", argv[i + 1]);
    }
    return 0;
}

}  // namespace

int ModelNameFromProgram(const char* pszProgram, std::string& model)
{
    const char* pszMarker = std::strstr(pszProgram, kProgramMarker);
    if (pszMarker == nullptr) {
        return -1;
    }
    model = pszMarker + std::strlen(kProgramMarker);
    return 0;
}

int PrintconfMain(int argc, char** argv)
{
    if (argc < 1 || argv == nullptr || argv[0] == nullptr) {
        return ReportError(ERR_INVALID_OPTION, nullptr);
    }
    std::string model;
    if (ModelNameFromProgram(argv[0], model) != 0) {
        std::fputs("No printer!\n", stdout);
        return 1;
    }
    if (int nRet = CheckModelName(model); nRet != 0) {
        return nRet;
    }
    RcInfo* pRcInfo = &g_RcInfo;
    CopyField(pRcInfo->szPrinterName, sizeof(pRcInfo->szPrinterName), model);
    CopyField(pRcInfo->szModelName, sizeof(pRcInfo->szModelName), model);

    // The function list is required in every mode.
    char szFunctionList[kPathBufferSize];
    if (FormPrinterPath(szFunctionList, sizeof(szFunctionList), pRcInfo->szPrinterName,
                        kFunctionListName) != 0) {
        return ReportError(ERR_OPEN_FILE, nullptr);
    }
    {
        FilePtr functionList(std::fopen(szFunctionList, "r"));
        if (!functionList) {
            return ReportError(ERR_OPEN_FILE, szFunctionList);
        }
        ReadFunctionList(functionList.get(), pRcInfo);
    }

    char szSettingsPath[kPathBufferSize];
    if (FormPrinterPath(szSettingsPath, sizeof(szSettingsPath), pRcInfo->szPrinterName,
                        kSettingsFileName) != 0) {
        return ReportError(ERR_OPEN_FILE, nullptr);
    }
    int nPairs = argc - 1;
    if (nPairs >= 2) {
        if (int nRet = ChooseSettingsPath(argc, argv, szSettingsPath, sizeof(szSettingsPath));
            nRet != 0) {
            return nRet;
        }
    }

    // A run that will rewrite the file holds the lock from before it reads the file until
    // it ends, so no other run's change can slip in between.
    UniqueFd lock;
    if (nPairs >= 2 && nPairs % 2 == 0) {
        lock = LockSettingsDirectory(szSettingsPath);
        if (!lock.Valid() && errno != ENOENT && errno != ENOTDIR) {
            return ReportError(ERR_OPEN_FILE, DirectoryOf(szSettingsPath).c_str());
        }
        // A missing directory leaves nothing to lock; the reader reports the missing file.
    }

    if (int nRet = ReadSettingsFile(szSettingsPath, pRcInfo); nRet != 0) {
        return nRet;
    }
    if (nPairs == 0) {
        PrintUsage(stdout, argv[0], pRcInfo);
        return 0;
    }
    if (nPairs % 2 != 0) {
        return ReportError(ERR_INVALID_OPTION, nullptr);
    }
    if (int nRet = ApplyCommandParameters(argc, argv, pRcInfo); nRet != 0) {
        return nRet;
    }
    return RewriteSettingsFile(szSettingsPath, pRcInfo);
}
