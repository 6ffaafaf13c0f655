// tarn-printer-app: a driverless IPP Everywhere printer application for every model of the
// catalogue.
//
//   tarn-printer-app server [-o NAME=VALUE ...]     serve (loopback only unless told)
//   tarn-printer-app add -d NAME -m DRIVER -v URI   add a printer; also delete, printers,
//                                                   submit, status, options, shutdown
//
// Server options beside PAPPL's own (server-name, server-port, log-file, log-level,
// spool-directory, auth-service): auth-checker=SOCKET (where the password checker
// listens, /run/tarn-printer-app-auth.sock), max-document-size=BYTES (64M; K, M and G
// suffixes), max-clients=N (200), max-clients-per-address=N (20), state-file=PATH,
// status-interval=SECONDS,
// device-timeout=SECONDS (how long a network printer may take no data before its job
// fails; 60), admin-group=GROUP (lpadmin). A sub-command that finds no server starts one,
// which ends after a minute without jobs.
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <pappl/pappl.h>

#include "tarn_version.h"

#include "app/drivers.h"
#include "model/model_traits.h"
#include "app/file_device.h"
#include "app/password_check.h"
#include "app/printer_pages.h"
#include "app/test_page.h"
#include "app/settings.h"
#include "app/socket_device.h"
#include "app/status.h"
#include "app/texts.h"

namespace {

constexpr char APP_NAME[] = "tarn-printer-app";
constexpr int DEFAULT_PORT = 8631;

// What a document sent as application/octet-stream is, when PAPPL does not know it by its
// first bytes: a printer-ready stream starts with a framed packet or an ESC/POS command
// (ESC or GS), and is sent as it is; anything else is refused.
const char *mime_callback(const unsigned char *header, size_t length, void *) {
    return length > 0 && (header[0] == 0x1B || header[0] == 0x1D) ? "application/vnd.tarn-stream" : nullptr;
}

// PAPPL asks before it makes a printer (added, or read back from the state) and before
// anything opens its device; the reason goes to the client that asked.
bool device_check(const char *device_uri, char *message, size_t size, void *) {
    std::string why;
    if (file_device_allowed(device_uri, why)) return true;
    if (!why.empty()) why[0] = char(std::toupper(static_cast<unsigned char>(why[0])));
    std::snprintf(message, size, "%s.", why.c_str());
    return false;
}

const char *autoadd_callback(const char *, const char *, const char *device_id, void *) {
    const catalogue_driver *driver = driver_for_device(device_id);
    return driver ? driver->name.c_str() : nullptr;
}

// The first of the directories systemd names in `variable` (StateDirectory=,
// RuntimeDirectory=), or empty when it names none.
std::string systemd_directory(const char *variable) {
    const char *value = std::getenv(variable);
    if (!value || value[0] != '/') return "";
    const std::string dirs = value;
    return dirs.substr(0, dirs.find(':'));
}

// The state directory when none is given: the service's own (systemd's StateDirectory=),
// the system's for root, the user's otherwise.
std::string default_state_directory() {
    if (const std::string dir = systemd_directory("STATE_DIRECTORY"); !dir.empty()) return dir;
    if (getuid() == 0) return std::string("/var/lib/") + APP_NAME;
    if (const char *state = std::getenv("XDG_STATE_HOME"); state && *state) return std::string(state) + "/" + APP_NAME;
    if (const char *home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/state/" + APP_NAME;
    return std::string("/tmp/") + APP_NAME + "-" + std::to_string(getuid());
}

// The folder that holds `path` ("." for a bare name).
std::string folder_of(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Creates `path` and its parents (mode 0700 for what is made here).
bool make_directories(const std::string &path) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

void system_event(pappl_system_t *, pappl_printer_t *, pappl_job_t *, pappl_event_t event, void *) {
    if (event & PAPPL_EVENT_SYSTEM_STOPPED) tarn_status_stop();
}

bool save_state(pappl_system_t *system, void *data) {
    return papplSystemSaveState(system, static_cast<const char *>(data));
}

pappl_loglevel_t log_level(const char *text) {
    if (!text) return PAPPL_LOGLEVEL_INFO;
    const struct { const char *name; pappl_loglevel_t level; } levels[] = {
        {"debug", PAPPL_LOGLEVEL_DEBUG}, {"info", PAPPL_LOGLEVEL_INFO}, {"warn", PAPPL_LOGLEVEL_WARN},
        {"error", PAPPL_LOGLEVEL_ERROR}, {"fatal", PAPPL_LOGLEVEL_FATAL}};
    for (const auto &l : levels)
        if (std::strcmp(l.name, text) == 0) return l.level;
    return PAPPL_LOGLEVEL_INFO;
}

// A server that a sub-command started because none was running ("-o private-server=true")
// ends once it has had no job for a minute; a server started by hand runs until told.
constexpr int PRIVATE_SERVER_IDLE_SECONDS = 60;

void count_active_jobs(pappl_printer_t *printer, void *data) {
    *static_cast<int *>(data) += papplPrinterGetNumberOfActiveJobs(printer);
}

bool end_when_idle(pappl_system_t *system, void *) {
    static time_t idle_since = time(nullptr);
    int active = 0;
    papplSystemIteratePrinters(system, count_active_jobs, &active);
    const time_t now = time(nullptr);
    if (active > 0) idle_since = now;
    else if (now - idle_since >= PRIVATE_SERVER_IDLE_SECONDS) papplSystemShutdown(system);
    return true;
}

// A listen name that reaches this machine only.
bool is_loopback_name(const char *name) {
    for (const char *loopback : {"localhost", "127.0.0.1", "::1", "[::1]"})
        if (strcasecmp(name, loopback) == 0) return true;
    return false;
}

// With an auth-service, passwords go to the checker (app/password_check.h): the server
// reads no password hash. The PAM service and the checker's socket stay for the process.
struct password_checker {
    std::string service, socket;
};

bool check_password(pappl_client_t *client, const char *username, const char *password, void *data) {
    const auto *checker = static_cast<const password_checker *>(data);
    char address[256] = "";
    httpGetHostname(papplClientGetHTTP(client), address, sizeof address);
    std::string why;
    const bool ok = ask_password_checker(checker->socket, {checker->service, username, password, address}, 20, why);
    if (!why.empty()) papplLogClient(client, PAPPL_LOGLEVEL_ERROR, "Password not checked: %s.", why.c_str());
    return ok;
}

// What one client may hold: the largest document spooled, connections in all and from
// one address. The unit's LimitNOFILE= and TasksMax= are sized for these defaults (a
// descriptor and a thread per connection, and the jobs' own).
constexpr char DEFAULT_MAX_DOCUMENT_SIZE[] = "64M";
constexpr char DEFAULT_MAX_CLIENTS[] = "200";
constexpr char DEFAULT_MAX_CLIENTS_PER_ADDRESS[] = "20";

// A size in bytes with an optional K, M or G (powers of 1024), from 1 up to 1 TiB; 0 when
// the text is none.
unsigned long long parse_size(const char *text) {
    char *end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno || end == text || text[0] == '-') return 0;
    unsigned long long unit = 1;
    if (*end == 'K' || *end == 'k') unit = 1ULL << 10;
    else if (*end == 'M' || *end == 'm') unit = 1ULL << 20;
    else if (*end == 'G' || *end == 'g') unit = 1ULL << 30;
    if (unit != 1) ++end;
    if (*end || value == 0 || value > (1ULL << 40) / unit) return 0;
    return value * unit;
}

// A count from 1 to `most`; 0 when the text is none.
int parse_count(const char *text, int most) {
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return end != text && !*end && value >= 1 && value <= most ? int(value) : 0;
}

bool has_access_password(pappl_system_t *system) {
    char hash[256] = "";
    papplSystemGetPassword(system, hash, sizeof hash);
    return hash[0] != '\0';
}

pappl_system_t *system_callback(int num_options, cups_option_t *options, void *) {
    const char *spool_option = cupsGetOption("spool-directory", num_options, options);
    const char *state_option = cupsGetOption("state-file", num_options, options);
    const bool private_state = spool_option || state_option;
    const std::string state_dir = default_state_directory();
    const std::string spool = spool_option ? spool_option : state_dir + "/spool";
    const std::string state_file = state_option ? state_option : state_dir + "/" + APP_NAME + ".state";
    if (!private_state && !make_directories(state_dir)) {
        std::fprintf(stderr, "%s: cannot create the state directory %s: %s\n", APP_NAME, state_dir.c_str(),
                     std::strerror(errno));
        return nullptr;
    }
    if (!make_directories(spool)) {
        std::fprintf(stderr, "%s: cannot create the spool directory %s: %s\n", APP_NAME, spool.c_str(),
                     std::strerror(errno));
        return nullptr;
    }

    int port = DEFAULT_PORT;
    if (const char *text = cupsGetOption("server-port", num_options, options)) {
        char *end = nullptr;
        const long value = std::strtol(text, &end, 10);
        if (end == text || *end || value < 1 || value > 65535) {
            std::fprintf(stderr, "%s: bad server-port \"%s\"\n", APP_NAME, text);
            return nullptr;
        }
        port = int(value);
    }
    if (const char *text = cupsGetOption("status-interval", num_options, options)) {
        set_status_interval(std::atoi(text));
    }
    if (const char *text = cupsGetOption("device-timeout", num_options, options)) {
        set_device_timeout(std::atoi(text));
    }
    const auto option_or = [&](const char *name, const char *fallback) {
        const char *value = cupsGetOption(name, num_options, options);
        return value ? value : fallback;
    };
    const char *document_text = option_or("max-document-size", DEFAULT_MAX_DOCUMENT_SIZE);
    const unsigned long long max_document_size = parse_size(document_text);
    const char *clients_text = option_or("max-clients", DEFAULT_MAX_CLIENTS);
    const int max_clients = parse_count(clients_text, 32768);
    const char *per_address_text = option_or("max-clients-per-address", DEFAULT_MAX_CLIENTS_PER_ADDRESS);
    const int max_per_address = parse_count(per_address_text, 32768);
    if (!max_document_size || !max_clients || !max_per_address) {
        std::fprintf(stderr, "%s: bad %s \"%s\"\n", APP_NAME,
                     !max_document_size ? "max-document-size" : !max_clients ? "max-clients" : "max-clients-per-address",
                     !max_document_size ? document_text : !max_clients ? clients_text : per_address_text);
        return nullptr;
    }
    const char *server_name = cupsGetOption("server-name", num_options, options);
    const char *private_server = cupsGetOption("private-server", num_options, options);
    const bool started_by_command = private_server && std::strcmp(private_server, "true") == 0;
    // A server started by a sub-command must not write over that command's output.
    const char *log_file = cupsGetOption("log-file", num_options, options);
    if (!log_file) log_file = started_by_command ? "syslog" : "-";

    pappl_system_t *system = papplSystemCreate(
        pappl_soptions_t(PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_LOG |
                         PAPPL_SOPTIONS_WEB_SECURITY),
        "Tarn Printer App", port, "_print,_universal", spool.c_str(), log_file,
        log_level(cupsGetOption("log-level", num_options, options)), cupsGetOption("auth-service", num_options, options),
        false);
    if (!system) return nullptr;
    papplSystemSetMaxDocumentSize(system, size_t(max_document_size));
    papplSystemSetMaxClients(system, max_clients);
    papplSystemSetMaxClientsPerAddress(system, max_per_address);
    add_socket_device();
    // Administration (adding, changing, deleting and stopping printers, the web pages'
    // settings, other users' jobs) is for root, the server's own user and the members of
    // this group: on the sub-command socket by the client's peer credentials, over IPP and
    // the web pages, when an auth-service (PAM) is set, by the user a client authenticates
    // as. Printing stays open to everyone.
    const char *admin_group = cupsGetOption("admin-group", num_options, options);
    papplSystemSetAdminGroup(system, admin_group ? admin_group : "lpadmin");
    const char *auth_service = cupsGetOption("auth-service", num_options, options);
    const bool authenticated = auth_service != nullptr;
    if (authenticated) {
        const char *checker_socket = cupsGetOption("auth-checker", num_options, options);
        static password_checker checker;
        checker = {auth_service, checker_socket ? checker_socket : PASSWORD_CHECKER_SOCKET};
        papplSystemSetPasswordCallback(system, check_password, &checker);
    }

    // file:// devices write below the "output" folder beside the state, or below
    // `file-directory`.
    const char *file_directory_option = cupsGetOption("file-directory", num_options, options);
    const std::string file_directory =
        file_directory_option ? file_directory_option
                              : (state_option ? folder_of(state_file) : state_dir) + "/output";
    if (!file_directory_option && !make_directories(file_directory)) {
        std::fprintf(stderr, "%s: cannot create the file device directory %s: %s\n", APP_NAME,
                     file_directory.c_str(), std::strerror(errno));
        papplSystemDelete(system);
        return nullptr;
    }
    set_file_device_directory(file_directory);
    // Every job opens its device's folders from there without following a link, so that
    // a folder swapped for a link after the printer was added is not written through.
    papplDeviceSetFileDirectory(file_device_directory().c_str());
    set_test_page_directory(spool);
    papplSystemSetDeviceCheckCallback(system, device_check, nullptr);
    static std::vector<pappl_pr_driver_t> drivers = pappl_drivers();
    papplSystemSetPrinterDrivers(system, int(drivers.size()), drivers.data(), autoadd_callback, tarn_printer_created,
                                 tarn_driver_callback, nullptr);
    papplSystemSetMIMECallback(system, mime_callback, nullptr);
    add_texts(system);
    papplSystemSetFooterHTML(system, "tarn-printer-app: receipt and label printers");
    static pappl_version_t version = {};
    std::snprintf(version.name, sizeof version.name, "%s", APP_NAME);
    std::snprintf(version.sversion, sizeof version.sversion, "%s", TARN_VERSION);
    version.version[0] = TARN_VERSION_MAJOR;
    version.version[1] = TARN_VERSION_MINOR;
    version.version[2] = TARN_VERSION_PATCH;
    papplSystemSetVersions(system, 1, &version);

    static std::string saved_state;
    saved_state = state_file;
    if (server_name && std::strcmp(server_name, "*") != 0) papplSystemSetHostName(system, server_name);
    papplSystemLoadState(system, saved_state.c_str());

    // Loopback unless a server name says otherwise ("*" for every interface). Without an
    // auth-service and until an access password is set, PAPPL's web pages let whoever
    // reaches them add and delete printers and set the password: such a server stays on
    // loopback.
    const char *listen = server_name ? server_name : "localhost";
    if (!is_loopback_name(listen) && !authenticated && !has_access_password(system)) {
        std::fprintf(stderr,
                     "%s: serving \"%s\" needs an access password first: start the server without "
                     "server-name and set one on http://localhost:%d/security\n",
                     APP_NAME, listen, port);
        papplSystemDelete(system);
        return nullptr;
    }
    if (!papplSystemAddListeners(system, std::strcmp(listen, "*") == 0 ? nullptr : listen)) {
        papplSystemDelete(system);
        return nullptr;
    }
    // The service runs as a user of its own, whose sub-command socket PAPPL would put in
    // its private /tmp: it also listens in its runtime directory, which the package links
    // as /run/tarn-printer-app.sock, where every user's sub-commands look for the system's
    // server.
    if (const std::string runtime = systemd_directory("RUNTIME_DIRECTORY"); !runtime.empty() && getuid() != 0) {
        const std::string socket = runtime + "/" + APP_NAME + ".sock";
        if (!papplSystemAddListeners(system, socket.c_str())) {
            std::fprintf(stderr, "%s: cannot listen on %s\n", APP_NAME, socket.c_str());
            papplSystemDelete(system);
            return nullptr;
        }
    }
    papplSystemSetSaveCallback(system, save_state, saved_state.data());
    papplSystemAddTimerCallback(system, 0, status_interval(), tarn_status_timer, nullptr);
    papplSystemSetEventCallback(system, system_event, nullptr);
    if (started_by_command) papplSystemAddTimerCallback(system, 0, 10, end_when_idle, nullptr);
    return system;
}

// `drivers [-o device-id=ID]`: the drivers, one a line as PAPPL lists them ("name
// "description" "device ID""), or only the one a device of that ID gets. PAPPL's own
// sub-command would first make the whole system (state directory, listeners on the
// port, a log on the terminal) only to read the driver table.
// One "-o" argument of `drivers`: "device-id=ID" takes the rest of the argument as the ID,
// spaces and all (a device ID is "KEY:VALUE;" pairs, and model names hold spaces:
// "MDL:TR-80 II;"), with one pair of quotes around it taken off; anything else is parsed as
// CUPS options are.
int add_driver_option(const char *text, int num_options, cups_option_t **options) {
    constexpr char key[] = "device-id=";
    if (std::strncmp(text, key, sizeof key - 1) != 0) return cupsParseOptions(text, num_options, options);
    std::string id = text + sizeof key - 1;
    if (id.size() >= 2 && (id.front() == '\'' || id.front() == '"') && id.back() == id.front())
        id = id.substr(1, id.size() - 2);
    return cupsAddOption("device-id", id.c_str(), num_options, options);
}

int list_drivers(int argc, char *argv[]) {
    int num_options = 0;
    cups_option_t *options = nullptr;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
            num_options = add_driver_option(argv[++i], num_options, &options);
        } else if (std::strncmp(argv[i], "-o", 2) == 0 && argv[i][2]) {
            num_options = add_driver_option(argv[i] + 2, num_options, &options);
        } else {
            // In the language of the locale, as the main loop's own messages.
            char line[1024];
            papplLocFormatString(papplLocGetDefault(), line, sizeof line,
                                 "%s: drivers takes no argument \"%s\" (usage: %s drivers [-o device-id=ID])",
                                 APP_NAME, argv[i], APP_NAME);
            std::fprintf(stderr, "%s\n", line);
            cupsFreeOptions(num_options, options);
            return 1;
        }
    }
    const char *device_id = cupsGetOption("device-id", num_options, options);
    const catalogue_driver *only = device_id ? driver_for_device(device_id) : nullptr;
    if (!device_id || only) {
        for (const catalogue_driver &d : catalogue_drivers())
            if (!only || &d == only)
                std::printf("%s \"%s\" \"%s\"\n", d.name.c_str(), d.description.c_str(), d.device_id.c_str());
    }
    cupsFreeOptions(num_options, options);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[]) {
    add_command_texts();
    if (argc >= 2 && std::strcmp(argv[1], "drivers") == 0) return list_drivers(argc, argv);
    static std::vector<pappl_pr_driver_t> drivers = pappl_drivers();
    return papplMainloop(argc, argv, TARN_VERSION, nullptr, int(drivers.size()), drivers.data(), autoadd_callback,
                         tarn_driver_callback, nullptr, nullptr, system_callback, nullptr, nullptr);
}
