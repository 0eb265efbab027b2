// The printer application's system: where its state lives and how it is created.
#include "app_system.h"

#include "access_policy.h"
#include "auto_add.h"
#include "client_start.h"
#include "pappl_fix/dnssd_check.h"
#include "pappl_fix/document_upload.h"
#include "pappl_fix/orderly_stop.h"
#include "pappl_fix/document_wait.h"
#include "job/image_job.h"
#include "web/job_pictures.h"
#include "model_drivers.h"
#include "job/pdf_job.h"
#include "job/raster_file.h"
#include "pappl_fix/printer_turn.h"
#include "pappl_fix/request_guard.h"
#include "state_file.h"
#include "web/web_pages.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const char kAppVersion[] = ZQ_VERSION;
// ZQ_VERSION is joined to the text around it by the compiler, so it must be a string literal;
// CreateAppSystem also reads its numbers with sscanf.
const char kAppFooterHtml[] =
    "Norvane page printers as driverless IPP Everywhere printers. Version " ZQ_VERSION ".";
const char kAppBaseName[] = "norvane-printer-app";

namespace {

// Passes the chosen directory on to servers that a client sub-command starts by itself.
const char kStateDirEnv[] = "NORVANE_PRINTER_APP_STATE_DIR";
// PAPPL 1.3.1 forms its control socket path itself; this is the only directory it takes.
const char kSocketDirEnv[] = "SNAP_COMMON";
// The equals sign is part of the match, so the value starts right after it and an option with a
// longer name does not match.
const char kStateOption[] = "state-directory=";

// Empty until PublishStateDirectory runs; CreateAppSystem builds the paths of the spool, state and
// log files from it, so publishing has to come first.
std::string g_state_dir;

std::string DefaultStateDirectory()
{
    if (geteuid() == 0)
        return ZQ_APP_STATE_DIR;
    // An empty HOME counts as unset; without one the state goes below /tmp.
    const char* home = getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.local/state/" + kAppBaseName;
}

// mkdir -p with mode 0700 for the directories it creates.
bool MakeDirectories(const std::string& path)
{
    // Starts at 1 to skip the leading slash and stops at each later slash and at the end: /a/b
    // makes /a, then /a/b. Directories that exist keep their mode. On failure errno is still
    // mkdir's, and the callers print it.
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/')
            continue;
        const std::string part = path.substr(0, pos);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

pappl_loglevel_t ParseLogLevel(const char* text)
{
    static const struct { const char* name; pappl_loglevel_t level; } kLevels[] = {
        {"debug", PAPPL_LOGLEVEL_DEBUG}, {"info", PAPPL_LOGLEVEL_INFO},
        {"warn", PAPPL_LOGLEVEL_WARN},   {"error", PAPPL_LOGLEVEL_ERROR},
        {"fatal", PAPPL_LOGLEVEL_FATAL},
    };
    for (const auto& level : kLevels)
        if (text && strcmp(text, level.name) == 0)
            return level.level;
    // A null text or a name not in the table, such as "INFO", gives info rather than an error.
    return PAPPL_LOGLEVEL_INFO;
}

// PAPPL 1.3.1 notices a shutdown request only when its main loop wakes up, which without
// activity takes about 30 seconds; a timer that fires every second keeps "shutdown" prompt,
// and watches for the stop (orderly_stop.h). One timer: PAPPL 1.3.1 can pass over a timer
// that is due at the same second as another. data is the state file's path.
bool WakeMainLoop(pappl_system_t* system, void* data)
{
    return WatchForStop(system, data);
}

// PAPPL's create callback, for new printers and those of the state file alike: the bound of
// active jobs, and the printer's own web pages.
void PrinterCreated(pappl_printer_t* printer, void* data)
{
    BoundActiveJobs(printer, data);
    AddPrinterWebPages(printer, data);
}

}  // namespace

// Compacts argv in place: out trails in, and only arguments that are not the state directory are
// written back. From "prog -o state-directory=/s add", argv becomes "prog add" and argc 2. A later
// option overrides an earlier one, and an empty value falls through to the environment or the
// default.
std::string ChooseStateDirectory(int& argc, char* argv[])
{
    std::string dir;
    int out = 1;
    for (int in = 1; in < argc; ++in) {
        const char* arg = argv[in];
        const char* value = nullptr;
        // The option as two arguments; the branch after it takes -ostate-directory=DIR as one. The
        // -o is consumed only when the next argument is this option, so other -o pairs stay whole.
        if (strcmp(arg, "-o") == 0 && in + 1 < argc &&
            strncmp(argv[in + 1], kStateOption, strlen(kStateOption)) == 0) {
            value = argv[++in] + strlen(kStateOption);
        } else if (strncmp(arg, "-o", 2) == 0 &&
                   strncmp(arg + 2, kStateOption, strlen(kStateOption)) == 0) {
            value = arg + 2 + strlen(kStateOption);
        }
        if (value) {
            dir = value;
            continue;
        }
        argv[out++] = argv[in];
    }
    argc = out;
    argv[argc] = nullptr;

    if (dir.empty()) {
        const char* inherited = getenv(kStateDirEnv);
        dir = inherited && *inherited ? inherited : DefaultStateDirectory();
    }
    // The directory is passed on through the environment, so it must not depend on the working
    // directory. If getcwd fails it stays relative.
    if (dir[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof(cwd)))
            dir = std::string(cwd) + "/" + dir;
    }
    // /srv/state/ and /srv/state become the same text; a lone / is kept.
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

// Must run before PAPPL forms its socket path and before CreateAppSystem. A directory that cannot
// be created is reported, but the variables are set all the same.
void PublishStateDirectory(const std::string& dir)
{
    g_state_dir = dir;
    if (!MakeDirectories(dir))
        fprintf(stderr, "%s: cannot create the state directory %s: %s\n", kAppBaseName,
                dir.c_str(), strerror(errno));
    setenv(kStateDirEnv, dir.c_str(), 1);
    setenv(kSocketDirEnv, dir.c_str(), 1);
}

const std::string& StateDirectory()
{
    return g_state_dir;
}

pappl_system_t* CreateAppSystem(int num_options, cups_option_t* options, void* data)
{
    // Static because its characters are handed to PAPPL as callback data and are read long after
    // this function has returned.
    static std::string state_file;
    std::string missing;
    if (!FindPapplEntryPoints(&missing)) {
        fprintf(stderr, "%s: not started: this PAPPL lacks %s, which the access checks need\n",
                kAppBaseName, missing.c_str());
        return nullptr;
    }
    const std::string& dir = StateDirectory();
    const std::string spool_dir = dir + "/spool";
    // Creates the state directory too, as the parent of the spool. ReadAccessSettings resolves it
    // by default and fails when it is missing.
    if (!MakeDirectories(spool_dir)) {
        fprintf(stderr, "%s: cannot create %s: %s\n", kAppBaseName, spool_dir.c_str(),
                strerror(errno));
        return nullptr;
    }
    state_file = dir + "/" + kAppBaseName + ".state";
    AccessSettings access;
    std::string access_error;
    if (ReadAccessSettings(num_options, options, dir, &access, &access_error) != 0) {
        fprintf(stderr, "%s: %s\n", kAppBaseName, access_error.c_str());
        return nullptr;
    }
    bool pictures = true;
    if (ReadJobPictureSetting(num_options, options, &pictures, &access_error) != 0) {
        fprintf(stderr, "%s: %s\n", kAppBaseName, access_error.c_str());
        return nullptr;
    }
    if (ReadActiveJobBound(num_options, options, &access_error) != 0 ||
        ReadDocumentTimeout(num_options, options, &access_error) != 0) {
        fprintf(stderr, "%s: %s\n", kAppBaseName, access_error.c_str());
        return nullptr;
    }
    // Claimed before papplSystemCreate and the recovery below, so a second server stops before it
    // touches the log or the saved state of the first.
    if (!ClaimStateDirectory(dir)) {
        fprintf(stderr, "%s: another server uses the state directory %s\n", kAppBaseName,
                dir.c_str());
        return nullptr;
    }

    const char* log_option = cupsGetOption("log-file", num_options, options);
    const std::string log_file = log_option ? log_option : dir + "/" + kAppBaseName + ".log";
    const char* hostname = ListenHostName(num_options, options);
    const char* port_text = cupsGetOption("server-port", num_options, options);
    const char* name = cupsGetOption("server-name", num_options, options);
    // Without server-port this is 0, and PAPPL looks for a free port itself. Text that is not a
    // number gives 0 as well.
    const int port = port_text ? atoi(port_text) : 0;

    pappl_system_t* system = papplSystemCreate(
        PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_LOG |
            PAPPL_SOPTIONS_NO_TLS,
        name ? name : "Norvane Printer Application", port, "_print,_universal",
        spool_dir.c_str(), log_file.c_str(),
        ParseLogLevel(cupsGetOption("log-level", num_options, options)),
        /*auth_service*/ nullptr, /*tls_only*/ false);
    if (!system)
        return nullptr;

    if (!papplSystemAddListeners(system, hostname)) {
        // PAPPL says why in the log only; the one who started the server reads it here.
        const int why = errno;
        fprintf(stderr, "%s: cannot listen on %s port %s: %s\n", kAppBaseName,
                hostname ? hostname : "every interface,", port_text ? port_text : "8000-9999",
                why == EADDRINUSE ? "the port is used by another program (another server?)"
                : why ? strerror(why) : cupsLastErrorString());
        papplSystemDelete(system);
        return nullptr;
    }
    if (hostname)
        papplSystemSetHostName(system, hostname);
    if (PrivateServer(num_options, options))
        papplLog(system, PAPPL_LOGLEVEL_INFO,
                 "Started by a client sub-command: listening on loopback only.");

    static pappl_version_t version = {"norvane-printer-app", "", ZQ_VERSION, {0, 0, 0, 0}};
    // "2.5.1" fills in 2, 5 and 1; with fewer numbers the rest stay 0.
    sscanf(ZQ_VERSION, "%hu.%hu.%hu", &version.version[0], &version.version[1],
           &version.version[2]);
    papplSystemSetVersions(system, 1, &version);
    if (AvahiDaemonRunning()) {
        papplSystemSetFooterHTML(system, FooterHtml(kAppFooterHtml).c_str());
    } else {
        const std::string footer = FooterHtml(std::string(kAppFooterHtml) + "<br>" + kNoDnssdMessage);
        papplSystemSetFooterHTML(system, footer.c_str());
        papplLog(system, PAPPL_LOGLEVEL_WARN, "%s", kNoDnssdMessage);
    }

    // data must be the ModelDrivers and has to outlive the system: PAPPL gets its table and the
    // object itself for later callbacks.
    auto* drivers = static_cast<ModelDrivers*>(data);
    for (const std::string& problem : drivers->problems)
        papplLog(system, PAPPL_LOGLEVEL_WARN, "Model left out: %s", problem.c_str());
    if (drivers->models.empty())
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "No printer model under %s.",
                 drivers->tools.installRoot.c_str());
    // Drivers and callbacks have to be set before papplSystemLoadState, which creates the saved
    // printers through them.
    papplSystemSetPrinterDrivers(system, static_cast<int>(drivers->table.size()),
                                 drivers->table.data(), AutoAddModel, PrinterCreated,
                                 ModelDriverCallback, drivers);
    AddSystemWebPages(system);
    papplSystemAddMIMEFilter(system, "application/pdf", "image/pwg-raster", PrintPdfJob,
                             drivers);
    papplSystemAddMIMEFilter(system, "image/pwg-raster", kDriverFormat, PrintRasterFile, nullptr);
    papplSystemAddMIMEFilter(system, "image/urf", kDriverFormat, PrintRasterFile, nullptr);
    papplSystemAddMIMEFilter(system, "image/png", kDriverFormat, PrintImageJob, nullptr);
    papplSystemAddMIMEFilter(system, "image/jpeg", kDriverFormat, PrintImageJob, nullptr);

    papplSystemAddTimerCallback(system, 0, 1, WakeMainLoop, const_cast<char*>(state_file.c_str()));
    RecoverAfterRestart(system, state_file, spool_dir);
    papplSystemLoadState(system, state_file.c_str());
    // Has to follow the load: before it the system has no saved printers to go through.
    BoundActiveJobsOnEveryPrinter(system);
    // Interval 0 makes this timer fire once. It runs from the main loop, thus after the rest of
    // this function has set up saving and the request guard.
    papplSystemAddTimerCallback(system, 0, 0, StartJobsKeptAcrossRestart, nullptr);
    papplSystemAddTimerCallback(system, 0, DocumentWaitCheckSeconds(), EndJobsWithoutDocument,
                                nullptr);
    // Set after the load, so that loading cannot write a half-read state back over the file.
    papplSystemSetSaveCallback(system, SaveStateFile, const_cast<char*>(state_file.c_str()));
    SaveAcceptedJobsIn(state_file.c_str());
    SetDocumentSpoolDirectory(spool_dir);
    StartRequestGuard(system, access);
    StartJobPictures(system, pictures);
    return system;
}
