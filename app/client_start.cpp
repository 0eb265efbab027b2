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

// Only whole names match, and drivers, devices, server and shutdown are not in the table: PAPPL
// starts no server for them.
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
    // The path and its closing zero must fit sun_path, 108 bytes on Linux: a path of 107
    // characters still fits. A longer one counts as no answer.
    if (path.size() >= sizeof(addr.sun_path))
        return false;
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // A socket file left behind by a server that has ended refuses the connection, so the file
    // alone does not count as a running server.
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    close(fd);
    return ok;
}

}  // namespace

void UseAbsoluteProgramPath(char* argv[])
{
    // Static because argv[0] points to it after the return.
    static char path[PATH_MAX];
    // readlink writes no closing zero, so one byte is held back for it.
    const ssize_t len = readlink("/proc/self/exe", path, sizeof(path) - 1);
    // Without a result argv[0] stays as the caller passed it.
    if (len <= 0)
        return;
    path[len] = '\0';
    argv[0] = path;
}

// Only tells the user; PAPPL starts the server itself. Call it after ChooseStateDirectory, which
// takes the state-directory option out of argv, and after UseAbsoluteProgramPath, which settles
// the name that the socket path is built from.
void NoteServerStart(int argc, char* argv[], const std::string& stateDir)
{
    // Only argv[1] is looked at, so a sub-command placed after an option gives no note.
    if (argc < 2 || !StartsServer(argv[1]))
        return;
    const char* slash = strrchr(argv[0], '/');
    // The socket is named after the program: /usr/bin/norvane-printer-app and the directory
    // /srv/state give /srv/state/norvane-printer-app.sock. An argv[0] without a slash is used
    // whole.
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
    // Just the exact text "true" counts; an absent option and any other value mean an ordinary
    // server.
    return value && strcmp(value, "true") == 0;
}

const char* ListenHostName(int num_options, cups_option_t* options)
{
    const char* hostname = cupsGetOption("server-hostname", num_options, options);
    // A name given as an option wins over the private default, so private-server=true with
    // server-hostname listens where server-hostname says.
    if (hostname)
        return hostname;
    // Null is a meaningful result: CreateAppSystem passes it to papplSystemAddListeners, which
    // then listens on every interface, and sets no host name.
    return PrivateServer(num_options, options) ? "localhost" : nullptr;
}

void PrintUsage(void*)
{
    // The defaults in this text are copies: lpadmin repeats kDefaultAdminGroup, the path below ~
    // repeats DefaultStateDirectory, and the log levels repeat ParseLogLevel, so a change there
    // has to be made here as well. fputs writes the text as it stands; a percent sign needs no
    // doubling.
    fputs("Usage: norvane-printer-app SUB-COMMAND [OPTIONS] [FILENAME]\n"
          "       norvane-printer-app [OPTIONS] [FILENAME]\n"
          "       norvane-printer-app --help | --version\n"
          "\n"
          "Norvane page printers as driverless IPP Everywhere printers.\n"
          "\n"
          "Sub-commands:\n"
          "  add PRINTER      Add a printer (-d, -v, -m).\n"
          "  autoadd          Add the USB and network printers of a bundled model.\n"
          "  cancel           Cancel one or more jobs.\n"
          "  default          Set the default printer.\n"
          "  delete           Delete a printer.\n"
          "  devices          List devices (network printers need avahi-daemon).\n"
          "  drivers          List the models (drivers).\n"
          "  jobs             List jobs.\n"
          "  modify           Modify a printer.\n"
          "  options          List printer options.\n"
          "  pause            Pause printing for a printer.\n"
          "  printers         List printers.\n"
          "  resume           Resume printing for a printer.\n"
          "  server           Run a server.\n"
          "  shutdown         Shut down a running server.\n"
          "  status           Show server/printer/job status.\n"
          "  submit           Submit a file for printing.\n"
          "A client sub-command with no server running for its state directory starts one,\n"
          "listening on loopback only.\n"
          "\n"
          "Options:\n"
          "  -a               Cancel all jobs (cancel).\n"
          "  -d PRINTER       Specify printer.\n"
          "  -j JOB-ID        Specify job ID (cancel).\n"
          "  -m DRIVER-NAME   Specify the model (add/modify).\n"
          "  -n COPIES        Specify number of copies (submit).\n"
          "  -o NAME=VALUE    Specify option (add,modify,server,submit).\n"
          "  -u URI           Specify ipp: or ipps: printer/server.\n"
          "  -v DEVICE-URI    Specify socket:, usb: or file: device (add/modify).\n"
          "\n"
          "Options of every sub-command (-o):\n"
          "  state-directory=DIR   State of the instance (root: /var/lib/norvane-printer-app,\n"
          "                        others: ~/.local/state/norvane-printer-app).\n"
          "Server options (-o):\n"
          "  server-hostname=NAME  Listen on this address only (default: every interface).\n"
          "  server-port=PORT      Port (default: 8000, or the next free one).\n"
          "  server-name=NAME      Name shown by the web interface and DNS-SD.\n"
          "  log-file=FILE         Log file (\"-\" for standard error).\n"
          "  log-level=LEVEL       debug, info, warn, error or fatal.\n"
          "  admin-group=GROUP     Group whose members administer (default: lpadmin).\n"
          "  admin-access=WHERE    local (default): administration from this host only;\n"
          "                        any: from every client (trusted networks only).\n"
          "  file-device-directory=DIR\n"
          "                        Where file: devices may write (default: the state\n"
          "                        directory).\n"
          "  job-pictures=on|off   Pictures of the printed jobs for administrators\n"
          "                        (default: on).\n"
          "  max-active-jobs=N     Jobs a printer keeps before it answers busy (default 1000).\n"
          "  document-timeout=S    Seconds a job waits for its document, and an upload for\n"
          "                        its next bytes, before the job ends (default 60).\n"
          "\n"
          "See norvane-printer-app(8).\n",
          stdout);
}
