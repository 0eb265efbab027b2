// Access rules of the printer application.
#include "access_policy.h"

#include <arpa/inet.h>
#include <grp.h>
#include <limits.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// Used only when admin-group is absent. An empty name is kept as given, and InGroup then answers
// false for everyone.
const char kDefaultAdminGroup[] = "lpadmin";

bool UserName(uid_t uid, std::string* name, gid_t* gid)
{
    struct passwd pw;
    struct passwd* found = nullptr;
    std::vector<char> buf(16384);
    // A uid without an entry is no error for getpwuid_r: it returns 0 and leaves found null, so
    // both are tested.
    if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || !found)
        return false;
    *name = pw.pw_name;
    *gid = pw.pw_gid;
    return true;
}

bool InGroup(const std::string& user, gid_t primary, const std::string& group)
{
    struct group gr;
    struct group* found = nullptr;
    std::vector<char> buf(16384);
    if (group.empty() || getgrnam_r(group.c_str(), &gr, buf.data(), buf.size(), &found) != 0 ||
        !found)
        return false;
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    // With more than 64 groups the call returns -1 and stores the number needed in count: for 70
    // groups the vector grows to 70 and the second call fills it. The primary group is part of the
    // list.
    if (getgrouplist(user.c_str(), primary, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        if (getgrouplist(user.c_str(), primary, groups.data(), &count) < 0)
            return false;
    }
    // count now holds the number of groups found. The vector may be longer, and its unused entries
    // are 0, a real group ID that must not match.
    for (int i = 0; i < count; ++i)
        if (groups[static_cast<size_t>(i)] == found->gr_gid)
            return true;
    return false;
}

// An IPv4 address that an IPv6 socket shows mapped (::ffff:a.b.c.d) as itself.
sockaddr_storage Unmapped(const sockaddr_storage& addr)
{
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(addr);
    if (addr.ss_family != AF_INET6 || !IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr))
        return addr;
    sockaddr_storage out{};
    auto& in = reinterpret_cast<sockaddr_in&>(out);
    in.sin_family = AF_INET;
    in.sin_port = in6.sin6_port;
    memcpy(&in.sin_addr, in6.sin6_addr.s6_addr + 12, 4);
    return out;
}

bool IsLoopbackAddress(const sockaddr_storage& addr)
{
    if (addr.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(addr);
        return (ntohl(in.sin_addr.s_addr) >> 24) == 127;
    }
    if (addr.ss_family == AF_INET6)
        return IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6&>(addr).sin6_addr);
    return false;
}

// The address and port as the kernel shows them in /proc/net/tcp and tcp6.
std::string KernelAddress(const sockaddr_storage& addr)
{
    char text[64] = "";
    if (addr.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(addr);
        snprintf(text, sizeof(text), "%08X:%04X", in.sin_addr.s_addr, ntohs(in.sin_port));
    } else if (addr.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(addr);
        uint32_t words[4];
        memcpy(words, in6.sin6_addr.s6_addr, sizeof(words));
        snprintf(text, sizeof(text), "%08X%08X%08X%08X:%04X", words[0], words[1], words[2],
                 words[3], ntohs(in6.sin6_port));
    }
    return text;
}

// The owner of the other end of a TCP connection within this host: the socket whose local
// address is our peer and whose remote address is our own end.
bool LoopbackPeerUid(const sockaddr_storage& peer, const sockaddr_storage& self, uid_t* uid)
{
    const std::string local = KernelAddress(peer), remote = KernelAddress(self);
    if (local.empty() || remote.empty())
        return false;
    // An IPv4 client has its row in tcp even when the server's socket is IPv6, which is why the
    // caller unmaps both addresses first.
    std::ifstream table(peer.ss_family == AF_INET6 ? "/proc/net/tcp6" : "/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the column titles
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, from, to, state, queues, timer, retransmits;
        long owner = -1;
        // The owner's uid is the eighth word of a row; a shorter row fails the extraction and is
        // passed over.
        fields >> slot >> from >> to >> state >> queues >> timer >> retransmits >> owner;
        // Only an established connection counts (a closed one shows no owner).
        if (fields && from == local && to == remote && state == "01" && owner >= 0) {
            *uid = static_cast<uid_t>(owner);
            return true;
        }
    }
    return false;
}

std::string RealPath(const std::string& path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? resolved : "";
}

}  // namespace

int ReadAccessSettings(int num_options, cups_option_t* options, const std::string& stateDir,
                       AccessSettings* out, std::string* error)
{
    AccessSettings settings;
    const char* access = cupsGetOption("admin-access", num_options, options);
    if (access && strcmp(access, "any") == 0) {
        settings.adminFromAnywhere = true;
    } else if (access && strcmp(access, "local") != 0) {
        *error = std::string("admin-access must be local or any, not \"") + access + "\"";
        return -1;
    }
    const char* group = cupsGetOption("admin-group", num_options, options);
    settings.adminGroup = group ? group : kDefaultAdminGroup;
    const char* dir = cupsGetOption("file-device-directory", num_options, options);
    const std::string wanted = dir ? dir : stateDir;
    // Kept resolved because IsAllowedDevice compares resolved paths with it. realpath needs an
    // existing directory, so CreateAppSystem creates the state directory before it calls this.
    settings.fileDeviceDir = RealPath(wanted);
    if (settings.fileDeviceDir.empty()) {
        *error = "file-device-directory " + wanted + ": " + strerror(errno);
        return -1;
    }
    *out = settings;
    return 0;
}

// Starts from the least: a failed getpeername returns kNetwork with no known user, which
// IsAdministrator refuses unless administration is open to all.
Peer PeerOfSocket(int fd)
{
    Peer peer;
    sockaddr_storage addr{}, self{};
    socklen_t len = sizeof(addr), selfLen = sizeof(self);
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return peer;
    if (addr.ss_family == AF_UNIX) {
        peer.kind = Peer::kLocalSocket;
        struct ucred cred{};
        socklen_t credLen = sizeof(cred);
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &credLen) == 0) {
            peer.userKnown = true;
            peer.uid = cred.uid;
        }
    } else if (IsLoopbackAddress(Unmapped(addr))) {
        // A client on this host that connects through a non-loopback address is not looked up and
        // stays kNetwork.
        peer.kind = Peer::kLoopback;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&self), &selfLen) == 0)
            peer.userKnown = LoopbackPeerUid(Unmapped(addr), Unmapped(self), &peer.uid);
    }
    gid_t gid = 0;
    if (peer.userKnown && !UserName(peer.uid, &peer.user, &gid))
        peer.user = std::to_string(peer.uid);
    return peer;
}

bool IsLocalSpooler(const Peer& peer)
{
    return peer.userKnown && peer.kind != Peer::kNetwork && peer.user == kSpoolerUser;
}

bool IsAdministrator(const Peer& peer, const AccessSettings& settings)
{
    if (settings.adminFromAnywhere)
        return true;
    // userKnown must be tested before uid is read: the uid of an unknown user is 0, the same as
    // root's.
    if (peer.kind == Peer::kNetwork || !peer.userKnown)
        return false;
    if (peer.uid == 0 || peer.uid == geteuid())
        return true;
    std::string name;
    gid_t gid = 0;
    return UserName(peer.uid, &name, &gid) && InGroup(name, gid, settings.adminGroup);
}

bool IsAllowedDevice(const char* uri, const AccessSettings& settings, std::string* why)
{
    if (!uri || strncmp(uri, "file:", 5) != 0)
        return true;
    std::string path = uri + 5;
    if (path.rfind("//", 0) == 0)
        path.erase(0, 2);
    path = path.substr(0, path.find('?'));
    *why = std::string("The file device ") + uri + " is not below " + settings.fileDeviceDir;
    // The text is checked undecoded, so a percent sign is refused: %2e%2e would not be seen as
    // "..". A ".." step must go too, because the part that does not exist yet is later appended as
    // plain text.
    if (path.empty() || path[0] != '/' || path.find("/../") != std::string::npos ||
        path.find('%') != std::string::npos ||
        (path.size() >= 3 && path.compare(path.size() - 3, 3, "/..") == 0))
        return false;
    // The deepest part that exists decides, with its symbolic links followed.
    std::string existing = path, rest;
    std::string resolved;
    // With only /srv/out existing, /srv/out/new/a.prn moves /a.prn and then /new to rest, until
    // /srv/out resolves. The leading slash checked above means rfind finds one in each round.
    while (!existing.empty() && (resolved = RealPath(existing)).empty()) {
        const size_t slash = existing.rfind('/');
        rest = existing.substr(slash) + rest;
        existing.erase(slash);
    }
    if (existing.empty())
        resolved = "";
    const std::string full = resolved + rest;
    const std::string& dir = settings.fileDeviceDir;
    if (dir == "/")
        return full.size() > 1;
    // The slash after the prefix keeps siblings out: for /srv/out, the path /srv/outer/a has an e
    // there. The size test refuses the directory itself and keeps the index in range.
    return full.size() > dir.size() + 1 && full.compare(0, dir.size(), dir) == 0 &&
           full[dir.size()] == '/';
}
