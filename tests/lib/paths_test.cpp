// Printer paths under the install root and the check on directory names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zqfiletool.h"

namespace {

TEST(InstallRootTest, TestProgramsUseTheTestRoot)
{
    EXPECT_STREQ(kInstallRoot, ZQ_TEST_ROOT);
    EXPECT_EQ(kInstallRoot[std::strlen(kInstallRoot) - 1], '/');
}

TEST(FormPrinterPathTest, FormsRootNameInfAndFile)
{
    const std::string root = kInstallRoot;
    const struct {
        const char* pszName;
        const char* pszFile;
        std::string expected;
    } kCases[] = {
        {"office", "zq%src", root + "office/inf/zqofficerc"},
        {"office", "zq%sfunc", root + "office/inf/zqofficefunc"},
        {"office", "ImagingArea", root + "office/inf/ImagingArea"},
        {"office", "PaperDimension", root + "office/inf/PaperDimension"},
        {"a%d%s", "zq%src", root + "a%d%s/inf/zqa%d%src"},  // the name is never a format
        {"m", "%s%s", root + "m/inf/m%s"},                 // only the first "%s" is the name
        {"m", "", root + "m/inf/"},
    };
    for (const auto& c : kCases) {
        char szPath[kMaxPathLength + 1];
        EXPECT_EQ(FormPrinterPath(szPath, sizeof szPath, c.pszName, c.pszFile), 0) << c.expected;
        EXPECT_EQ(std::string(szPath), c.expected);
    }
}

TEST(FormPrinterPathTest, RefusesWhatDoesNotFit)
{
    const std::string expected = std::string(kInstallRoot) + "office/inf/zqofficerc";
    // Exactly enough room, then one byte less; the byte after the buffer is never touched.
    std::vector<char> buffer(expected.size() + 2, '#');
    EXPECT_EQ(FormPrinterPath(buffer.data(), expected.size() + 1, "office", "zq%src"), 0);
    EXPECT_EQ(std::string(buffer.data()), expected);
    std::fill(buffer.begin(), buffer.end(), '#');
    EXPECT_EQ(FormPrinterPath(buffer.data(), expected.size(), "office", "zq%src"), -1);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[expected.size()], '#');

    // Longer than any path the programs form, whatever the buffer.
    std::string longName(kMaxPathLength, 'n');
    std::vector<char> large(4 * kMaxPathLength, '#');
    EXPECT_EQ(FormPrinterPath(large.data(), large.size(), longName.c_str(), "zq%src"), -1);
    EXPECT_EQ(large[0], '\0');

    // At the limit: a formed path of 1024 characters is taken, one of 1025 is not.
    const size_t nFixed = std::strlen(kInstallRoot) + std::strlen("m/inf/");
    for (size_t nLength : {size_t{1024}, size_t{1025}}) {
        SCOPED_TRACE(nLength);
        std::string file(nLength - nFixed, 'f');
        EXPECT_EQ(FormPrinterPath(large.data(), large.size(), "m", file.c_str()),
                  nLength <= static_cast<size_t>(kMaxPathLength) ? 0 : -1);
        EXPECT_EQ(std::strlen(large.data()), nLength <= 1024 ? nLength : 0);
    }

    char szPath[16] = "x";
    EXPECT_EQ(FormPrinterPath(szPath, sizeof szPath, nullptr, "zq%src"), -1);
    EXPECT_EQ(FormPrinterPath(szPath, sizeof szPath, "office", nullptr), -1);
    EXPECT_EQ(FormPrinterPath(nullptr, 16, "office", "zq%src"), -1);
    EXPECT_EQ(FormPrinterPath(szPath, 0, "office", "zq%src"), -1);
}

TEST(IsSafeDirectoryNameTest, Cases)
{
    const struct {
        const char* pszName;
        bool bSafe;
    } kCases[] = {
        {"office", true}, {"...", true},  {".x", true},   {"a b", true},   {"a\\b", true},
        {"", false},      {".", false},   {"..", false},  {"/", false},    {"a/b", false},
        {"../x", false},  {"x/", false},  {"/x", false},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(IsSafeDirectoryName(c.pszName), c.bSafe) << "\"" << c.pszName << "\"";
    }
    EXPECT_FALSE(IsSafeDirectoryName(nullptr));
}

}  // namespace
