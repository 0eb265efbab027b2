// Client sub-commands and the server they may start.
#include "client_start.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// The sub-commands after which PAPPL 1.3.1 starts a server when none is running.
const char* const kStartingSubcommands[] = {
    "add",    "autoadd", "cancel", "default", "delete", "jobs", "modify",
    "options", "pause",  "printers", "resume", "status", "submit",
};

bool StartsServer(const char* subcommand)
{
    for (const char* name : kStartingSubcommands)
        if (strcmp(subcommand, name) == 0)
            return true;
    return false;
}

// True when something accepts connections on the Unix socket `path`.
bool SocketAnswers(const std::string& path)
{
    sockaddr_un addr{};
    if (path.size() >= sizeof(addr.sun_path))
        return false;
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    close(fd);
    return ok;
}

}  // namespace

void UseAbsoluteProgramPath(char* argv[])
{
    static char path[PATH_MAX];
    const ssize_t len = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (len <= 0)
        return;
    path[len] = '\0';
    argv[0] = path;
}

void NoteServerStart(int argc, char* argv[], const std::string& stateDir)
{
    if (argc < 2 || !StartsServer(argv[1]))
        return;
    const char* slash = strrchr(argv[0], '/');
    const std::string socket = stateDir + "/" + (slash ? slash + 1 : argv[0]) + ".sock";
    if (SocketAnswers(socket))
        return;
    fprintf(stderr,
            "No server is running for %s: starting one for this user, listening on "
            "loopback only (localhost). Stop it with \"shutdown\".\n",
            stateDir.c_str());
}

bool PrivateServer(int num_options, cups_option_t* options)
{
    const char* value = cupsGetOption("private-server", num_options, options);
    return value && strcmp(value, "true") == 0;
}

const char* ListenHostName(int num_options, cups_option_t* options)
{
    const char* hostname = cupsGetOption("server-hostname", num_options, options);
    if (hostname)
        return hostname;
    return PrivateServer(num_options, options) ? "localhost" : nullptr;
}
