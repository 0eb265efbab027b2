// The printer application's access rules and format recognition on their own: which device
// URIs are allowed (prefixes, "..", links, escapes), who administers, which documents print.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "access_policy.h"
#include "job/document_format.h"
#include "temp_dir.h"
#include "web/add_printer_page.h"

namespace {

// A temporary directory may itself sit behind a link, so expected paths are resolved before they
// are compared with what the checked code reports. A path that cannot be resolved gives an empty
// string.
std::string RealPath(const std::string& path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? resolved : "";
}

TEST(AccessPolicyTest, FileDevicesMustLieBelowTheAllowedDirectory)
{
    TempDir root;
    const std::string top = RealPath(root.Path());
    const std::string dir = top + "/devices";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0700), 0);
    // This sibling starts with the same characters as the allowed directory, so a comparison of
    // bare text prefixes would let "devices-other/x" through.
    ASSERT_EQ(mkdir((top + "/devices-other").c_str(), 0700), 0);
    // The two links point opposite ways: "up" leads to the parent, so "devices/up/x" is really "x"
    // outside the directory, while "inner" leads to "sub", so "devices/inner/x" is really
    // "devices/sub/x". Refusing links altogether would fail the second case.
    ASSERT_EQ(symlink(top.c_str(), (dir + "/up").c_str()), 0);
    ASSERT_EQ(symlink((dir + "/sub").c_str(), (dir + "/inner").c_str()), 0);
    AccessSettings settings;
    settings.fileDeviceDir = dir;

    const struct {
        std::string uri;
        bool allowed;
    } cases[] = {
        {"socket://192.0.2.7:9100", true},
        {"usb://Norvane/Printer?serial=1", true},
        {"file://" + dir + "/sub", true},
        {"file://" + dir + "/sub/new.prn", true},     // a file yet to be made
        {"file:" + dir + "/job.prn", true},           // file:/path
        {"file://" + dir + "/job.prn?ext=prn", true},
        {"file://" + dir + "/inner/x", true},         // a link that stays inside
        {"file://" + dir, false},                     // the directory itself
        {"file://" + dir + "/", false},
        {"file://" + top + "/devices-other/x", false},  // a name that only starts alike
        {"file://" + top + "/x", false},
        {"file://" + dir + "/../x", false},
        {"file://" + dir + "/sub/..", false},
        // ".." after a directory that does not exist yet: no realpath() sees through it.
        {"file://" + dir + "/new/../../x", false},
        {"file://" + dir + "/new/../sub/x", false},
        {"file:" + dir + "/new/..", false},
        {"file://" + dir + "/%2e%2e/x", false},
        {"file://" + dir + "/up/x", false},           // a link that leads out
        {"file://host" + dir + "/x", false},
        {"file:///etc/passwd", false},
        {"file://", false},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(IsAllowedDevice(c.uri.c_str(), settings, &why), c.allowed) << c.uri;
        if (!c.allowed) {
            // The refused rows are all file URIs, and the reason for each must contain the path of
            // the allowed directory; an empty message fails here.
            EXPECT_NE(why.find(dir), std::string::npos) << why;
        }
    }
}

TEST(AccessPolicyTest, SettingsFromTheServerOptions)
{
    TempDir state;
    // An option left out keeps its default: local administration and the group "lpadmin". An
    // unknown word or a directory that does not exist is an error, not a return to the default,
    // and for those rows the last two columns are not compared.
    const struct {
        std::vector<std::pair<const char*, const char*>> options;
        int status;
        bool anywhere;
        const char* group;
    } cases[] = {
        {{}, 0, false, "lpadmin"},
        {{{"admin-access", "local"}, {"admin-group", "printadm"}}, 0, false, "printadm"},
        {{{"admin-access", "any"}}, 0, true, "lpadmin"},
        {{{"admin-access", "everyone"}}, -1, false, ""},
        {{{"file-device-directory", "/nonexistent/zq"}}, -1, false, ""},
    };
    for (const auto& c : cases) {
        // cupsAddOption may move the list and returns its new length, so both variables start
        // empty for each row and go back in with each added option.
        cups_option_t* options = nullptr;
        int count = 0;
        for (const auto& [name, value] : c.options)
            count = cupsAddOption(name, value, count, &options);
        AccessSettings settings;
        std::string error;
        EXPECT_EQ(ReadAccessSettings(count, options, state.Path(), &settings, &error), c.status)
            << error;
        if (c.status == 0) {
            EXPECT_EQ(settings.adminFromAnywhere, c.anywhere);
            EXPECT_EQ(settings.adminGroup, c.group);
            // None of the successful rows sets "file-device-directory", so the state directory
            // must be used, with its links resolved.
            EXPECT_EQ(settings.fileDeviceDir, RealPath(state.Path()));
        } else {
            EXPECT_NE(error, "");
        }
        cupsFreeOptions(count, options);
    }
}

TEST(AccessPolicyTest, AdministratorsAreLocal)
{
    const auto peer = [](Peer::Kind kind, bool known, uid_t uid) {
        Peer p;
        p.kind = kind;
        p.userKnown = known;
        p.uid = uid;
        return p;
    };
    AccessSettings local;
    // A group that should not exist keeps membership out of the result, leaving the peer's kind,
    // its user and adminFromAnywhere to decide each row.
    local.adminGroup = "zq-no-such-group";
    AccessSettings open = local;
    open.adminFromAnywhere = true;
    // The unknown loopback peer carries uid 0, which shows that a uid counts only when userKnown
    // is set. User 65534 is refused unless the tests run as that user, who is then the server's
    // own.
    const struct {
        const char* name;
        Peer who;
        const AccessSettings& settings;
        bool admin;
    } cases[] = {
        {"root on the socket", peer(Peer::kLocalSocket, true, 0), local, true},
        {"root on loopback", peer(Peer::kLoopback, true, 0), local, true},
        {"the server's user", peer(Peer::kLoopback, true, geteuid()), local, true},
        {"another user", peer(Peer::kLoopback, true, 65534), local, geteuid() == 65534},
        {"an unknown loopback peer", peer(Peer::kLoopback, false, 0), local, false},
        {"another host", peer(Peer::kNetwork, false, 0), local, false},
        {"another host, opened", peer(Peer::kNetwork, false, 0), open, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsAdministrator(c.who, c.settings), c.admin) << c.name;
}

TEST(AccessPolicyTest, PrintableFormatsAndTheirSignatures)
{
    // A std::string made from a bare literal ends at the first zero, so the "RaS2" row is four
    // bytes long. The UNIRAST row needs its explicit length of 8 to keep the zero and has nine
    // bytes in all; the cut row has seven and must not be recognized.
    const struct {
        std::string data;
        const char* format;
    } cases[] = {
        {"%PDF-1.7\n", "application/pdf"},
        {"RaS2\0\0\0\0", "image/pwg-raster"},
        {std::string("UNIRAST\0", 8) + "\x01", "image/urf"},
        {"UNIRAST", ""},  // cut before its zero byte
        {"\xff\xd8\xff\xe0", "image/jpeg"},
        {"\x89PNG\r\n\x1a\n", "image/png"},
        {"%!PS-Adobe-3.0\n", ""},
        {"Hello\n", ""},
        {"%PD", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        const std::string found = RecognizeFormat(
            reinterpret_cast<const unsigned char*>(c.data.data()), c.data.size());
        EXPECT_EQ(found, c.format) << c.data;
        // This ties the two functions together: a format that is recognized from its data must
        // also be accepted by name.
        if (*c.format) {
            EXPECT_TRUE(IsPrintableFormat(c.format));
        }
    }
    // Names must match in full, so a parameter such as ";q=1" or a wildcard is refused even though
    // "image/pwg-raster" itself is printable.
    for (const char* other : {"text/plain", "application/postscript", "application/octet-stream",
                              "image/pwg-raster;q=1", "image/gif", "image/tiff", "image/*",
                              "image/", ""})
        EXPECT_FALSE(IsPrintableFormat(other)) << other;
}

// The "Add Printer" page's fields as the device URI they name, or the reason they name none.
TEST(AddPrinterFormTest, FieldsNameTheDevice)
{
    struct Case {
        const char *device, *host, *port, *path;
        std::string uri;    // "" when refused
        const char* why;    // part of the reason
    };
    const Case cases[] = {
        {"socket", "192.0.2.7", "", "", "socket://192.0.2.7:9100", ""},
        {"socket", "printer.example", "9101", "", "socket://printer.example:9101", ""},
        {"socket", "192.0.2.7:9102", "", "", "socket://192.0.2.7:9102", ""},
        {"socket", "2001:db8::7", "", "", "socket://[2001:db8::7]:9100", ""},
        {"socket", "[2001:db8::7]", "9102", "", "socket://[2001:db8::7]:9102", ""},
        {"socket", "", "9100", "", "", "host name or IP address"},
        {"socket", "a/b", "", "", "", "host name or IP address"},
        {"socket", "192.0.2.7", "0", "", "", "from 1 to 65535"},
        {"socket", "192.0.2.7", "65536", "", "", "from 1 to 65535"},
        {"socket", "192.0.2.7", "91x", "", "", "from 1 to 65535"},
        {"file", "", "", "/var/lib/x/out", "file:///var/lib/x/out", ""},
        {"file", "", "", "out", "", "full path"},
        {"file", "", "", "", "", "full path"},
        {"usb://Norvane/D?serial=1|MFG:Norvane;", "", "", "", "usb://Norvane/D?serial=1|MFG:Norvane;", ""},
        {"", "", "", "", "", "select a device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.device) + " " + c.host + " " + c.port + " " + c.path);
        std::string why;
        EXPECT_EQ(DeviceUriOfForm(c.device, c.host, c.port, c.path, &why), c.uri);
        // An empty text is found in any string, so accepted rows pass whatever why holds; only the
        // refused rows test the reason.
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

}  // namespace
