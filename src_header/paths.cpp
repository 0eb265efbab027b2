// Printer paths under the install root, and the check on names that become directories.
#include <cstdio>
#include <cstring>

#include "zqfiletool.h"

int FormPrinterPath(char* pszBuf, size_t nSize, const char* pszName, const char* pszFileName)
{
    if (pszBuf == nullptr || nSize == 0) {
        return -1;
    }
    if (pszName == nullptr || pszFileName == nullptr) {
        pszBuf[0] = '\0';
        return -1;
    }
    // The file name may hold one "%s" for the name; split it there.
    const char* pszMark = std::strstr(pszFileName, "%s");
    int nHead = pszMark ? static_cast<int>(pszMark - pszFileName) : static_cast<int>(std::strlen(pszFileName));
    const char* pszTail = pszMark ? pszMark + 2 : "";
    const char* pszInner = pszMark ? pszName : "";
    int nLength = std::snprintf(pszBuf, nSize, "%s%s/inf/%.*s%s%s", kInstallRoot, pszName, nHead,
                                pszFileName, pszInner, pszTail);
    if (nLength < 0 || static_cast<size_t>(nLength) >= nSize || nLength > kMaxPathLength) {
        pszBuf[0] = '\0';
        return -1;
    }
    return 0;
}

bool IsSafeDirectoryName(const char* pszName)
{
    if (pszName == nullptr || pszName[0] == '\0') {
        return false;
    }
    if (std::strcmp(pszName, ".") == 0 || std::strcmp(pszName, "..") == 0) {
        return false;
    }
    return std::strchr(pszName, '/') == nullptr;
}
