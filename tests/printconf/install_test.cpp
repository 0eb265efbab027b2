// The install step: one zqprintconf_<model> link per model of ZQ_MODELS, also under DESTDIR;
// a model name that is no directory name is refused by the configure step (the rule is
// checked on its own by its CMake script, without a configure).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "printconf_util.h"

namespace fs = std::filesystem;

namespace {

int Shell(const std::string& command)
{
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Configures a fresh tree with the given models; returns cmake's exit status.
int Configure(const std::string& build, const std::string& models, const std::string& log)
{
    return Shell("cmake -S '" ZQ_SOURCE_DIR "' -B '" + build +
                 "' -DZQ_BUILD_TESTS=OFF '-DZQ_MODELS=" + models + "' >'" + log + "' 2>&1");
}

TEST(Install, CreatesOneLinkPerModel)
{
    if (Shell("cmake --version >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "cmake is not available";
    }
    TempDir workDir;
    const std::string& work = workDir.Path();
    std::string build = work + "/build";
    ASSERT_EQ(Configure(build, "T1;Tw2", work + "/configure.log"), 0)
        << ReadFileText(work + "/configure.log");

    // The program itself: the one of this build when it is there, else built afresh.
    std::string built = std::string(ZQ_BINARY_DIR) + "/printconf/zqprintconf";
    if (FileExists(built)) {
        fs::copy_file(built, build + "/printconf/zqprintconf");
    } else {
        ASSERT_EQ(Shell("cmake --build '" + build + "' --target zqprintconf >'" + work +
                        "/build.log' 2>&1"),
                  0)
            << ReadFileText(work + "/build.log");
    }

    std::string dest = work + "/dest";
    ASSERT_EQ(Shell("DESTDIR='" + dest + "' cmake -DCMAKE_INSTALL_PREFIX=/usr/local -P '" + build +
                    "/printconf/cmake_install.cmake' >'" + work + "/install.log' 2>&1"),
              0)
        << ReadFileText(work + "/install.log");
    std::string bin = dest + "/usr/local/bin";
    EXPECT_TRUE(fs::is_regular_file(bin + "/zqprintconf"));
    for (const char* model : {"T1", "Tw2"}) {
        SCOPED_TRACE(model);
        std::string link = bin + "/zqprintconf_" + model;
        ASSERT_TRUE(fs::is_symlink(link));
        // Relative, so that the tree still works once moved out of DESTDIR.
        EXPECT_EQ(fs::read_symlink(link).string(), "zqprintconf");
        // Run through its link the program takes the model from its name.
        std::string log = work + "/run.log";
        EXPECT_EQ(Shell("'" + link + "' >'" + log + "' 2>&1"), 1);
        EXPECT_NE(ReadFileText(log).find(std::string("/") + model + "/inf/zq" + model + "func"),
                  std::string::npos)
            << ReadFileText(log);
    }

    // Installing again over the links works as well.
    EXPECT_EQ(Shell("DESTDIR='" + dest + "' cmake -DCMAKE_INSTALL_PREFIX=/usr/local -P '" + build +
                    "/printconf/cmake_install.cmake' >/dev/null 2>&1"),
              0);
    EXPECT_TRUE(fs::is_symlink(bin + "/zqprintconf_T1"));

    // The configure step applies the name rule: the same tree with a name that is no
    // directory name is refused.
    EXPECT_NE(Configure(build, "ok;a/b", work + "/reconfigure.log"), 0);
    EXPECT_NE(ReadFileText(work + "/reconfigure.log").find("\"a/b\" is not a usable model name"),
              std::string::npos)
        << ReadFileText(work + "/reconfigure.log");
}

TEST(Install, RefusesModelNamesThatAreNoDirectoryName)
{
    if (Shell("cmake --version >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "cmake is not available";
    }
    TempDir workDir;
    const std::string log = workDir.File("check.log");
    const struct {
        std::string models;
        bool usable;
    } cases[] = {
        {"T1;Tw2", true},
        {std::string(31, 'm'), true},
        {"Model-2_x.y", true},
        {"ok;a/b", false},
        {"..", false},
        {".", false},
        {std::string(32, 'm'), false},
        {"a b", false},
        {"tab\there", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.models);
        const int status = Shell("cmake '-DZQ_MODELS=" + c.models + "' -P '" ZQ_SOURCE_DIR
                                 "/printconf/model_names.cmake' >'" + log + "' 2>&1");
        EXPECT_EQ(status == 0, c.usable) << ReadFileText(log);
        EXPECT_EQ(ReadFileText(log).find("is not a usable model name") == std::string::npos,
                  c.usable)
            << ReadFileText(log);
    }
}

}  // namespace
