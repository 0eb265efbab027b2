// Entry of the settings tool: the model name from the program name, the model's function
// list, the choice of the settings file, then the usage listing or the checked rewrite.
#include <cstring>
#include <string>

#include "printconf.h"

namespace {

// Copies a text that is known to fit into a fixed field, always terminated.
void CopyField(char* pszField, size_t nSize, const std::string& text)
{
    std::snprintf(pszField, nSize, "%s", text.c_str());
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

// True for a control character (tab included).
bool IsControl(unsigned char c)
{
    return c < 0x20 || c == 0x7f;
}

}  // namespace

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
    for (unsigned char c : model) {
        if (c == ' ' || IsControl(c)) {
            // Shown with "?" for every control character, so that the message shows where
            // they are and cannot steer a terminal.
            std::string shown = model;
            for (char& ch : shown) {
                ch = IsControl(static_cast<unsigned char>(ch)) ? '?' : ch;
            }
            std::fprintf(stderr, "Error: %s :model name holds a blank or a control character !!\n",
                         shown.c_str());
            return ERR_INVALID_OPTION;
        }
    }
    return 0;
}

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
        // A file that cannot be opened is not locked; the reader reports it.
        if (LockSettingsFile(szSettingsPath, lock) < 0) {
            return ReportError(ERR_OPEN_FILE, szSettingsPath);
        }
    }

    if (int nRet = ReadSettingsFile(szSettingsPath, pRcInfo); nRet != 0) {
        return nRet;
    }
    if (nPairs == 0) {
        return PrintUsage(stdout, argv[0], pRcInfo);
    }
    if (nPairs % 2 != 0) {
        return ReportError(ERR_INVALID_OPTION, nullptr);
    }
    if (int nRet = ApplyCommandParameters(argc, argv, pRcInfo); nRet != 0) {
        return nRet;
    }
    // The new file's lock replaces the old one's: a run waiting on the old file starts over
    // on the new one and waits there until this run ends.
    return RewriteSettingsFile(szSettingsPath, pRcInfo, &lock);
}
