// The application's decision on a file:// device against where PAPPL 1.4.11 would put a
// job's bytes. A tree made once holds the file-device folder with a folder, a file and
// links out, a sibling folder and a file sharing the folder's prefix ("<dir>-x",
// "<dir>X") and a folder outside. Each input builds a URI: a scheme and host form, one of
// those places, a run of slashes and free text, or a plain name. Properties:
//   - an accepted URI never lands outside the folder, where it lands read as PAPPL's
//     device code reads it (papplDeviceOpen, then the file device's open: its buffers,
//     its cut at '?', its "?ext=", stat following links, a folder's file per job) and
//     resolved through the file system as open(2) would;
//   - a plain "file://" URI of a folder or a new file in the folder is accepted.
// Nothing is opened: the landing place is worked out, never written.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <cups/cups.h>
#include <fuzzer/FuzzedDataProvider.h>

#include "app/file_device.h"

namespace {

std::string root, allowed;

void remove_tree() {
    std::error_code ignored;
    if (!root.empty()) std::filesystem::remove_all(root, ignored);
}

void make_tree() {
    char name[] = "/tmp/tarn-fuzz-file-device-XXXXXX";
    if (!mkdtemp(name)) std::abort();
    root = name;
    std::atexit(remove_tree);
    allowed = root + "/out";
    for (const std::string &dir : {allowed, allowed + "/sub", allowed + "-x", root + "/outside"})
        if (mkdir(dir.c_str(), 0700) != 0) std::abort();
    for (const std::string &file : {allowed + "X", allowed + "/sub/file.prn", root + "/outside/conf"})
        if (FILE *f = std::fopen(file.c_str(), "w")) std::fclose(f);
    if (symlink((root + "/outside").c_str(), (allowed + "/link-out").c_str()) != 0 ||
        symlink((root + "/outside/conf").c_str(), (allowed + "/file-link").c_str()) != 0 ||
        symlink((root + "/outside/new").c_str(), (allowed + "/dangling").c_str()) != 0 ||
        symlink("sub", (allowed + "/link-in").c_str()) != 0)
        std::abort();
    set_file_device_directory(allowed);
}

// Where open(2) of `path` (with O_CREAT) puts the bytes: its folder resolved, then the
// last name followed while it is a link. Empty when the open would fail.
std::string lands(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        const size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        char real[PATH_MAX];
        if (!realpath(folder.c_str(), real)) return "";
        if (name.empty() || name == "." || name == "..") return name.empty() ? real : "";
        const std::string full = std::string(real) + (std::strcmp(real, "/") == 0 ? "" : "/") + name;
        char target[PATH_MAX];
        const ssize_t n = readlink(full.c_str(), target, sizeof target - 1);
        if (n < 0) return errno == EINVAL || errno == ENOENT ? full : "";
        target[n] = '\0';
        path = target[0] == '/' ? std::string(target) : std::string(real) + "/" + target;
    }
    return "";
}

// PAPPL 1.4.11's file device for a job named "job": the file its bytes go to, or empty.
std::string pappl_destination(const char *uri) {
    char scheme[32], userpass[32], host[256], resource[256];
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, userpass, sizeof userpass, host, sizeof host,
                        &port, resource, sizeof resource) < HTTP_URI_STATUS_OK)
        return "";
    if (std::strcmp(scheme, "file") != 0) return "";
    const char *ext = "prn";
    if (char *options = std::strchr(resource, '?')) {
        *options++ = '\0';
        if (!std::strncmp(options, "ext=", 4) && !std::strchr(options, '/')) ext = options + 4;
    }
    struct stat info;
    if (stat(resource, &info) != 0) info.st_mode = S_IFREG | 0644;
    if (S_ISDIR(info.st_mode)) {
        char filename[1024];
        std::snprintf(filename, sizeof filename, "%s/%s.%s", resource, "job", ext);
        for (char *p = filename + std::strlen(resource) + 1; *p; ++p)
            if (*p < ' ' || *p == 0x7f || (*p & 0x80) || *p == '/') *p = '_';
        return lands(filename);
    }
    if (S_ISCHR(info.st_mode) || S_ISREG(info.st_mode)) return lands(resource);
    return "";
}

bool inside(const std::string &real) {
    return real == allowed || real.compare(0, allowed.size() + 1, allowed + "/") == 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    make_tree();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (root.empty()) make_tree();
    FuzzedDataProvider input(data, size);
    static const char *const prefixes[] = {"file://", "file:", "file://localhost", "FILE://", "file://user@localhost",
                                           "file://localhost:9", "file:/", "socket://", ""};
    const std::string places[] = {allowed,          allowed + "/sub",      allowed + "-x",   allowed + "X",
                                  root + "/outside", allowed + "/link-out", allowed + "/file-link",
                                  allowed + "/dangling", allowed + "/link-in", allowed + "/sub/file.prn", "", "/"};
    const bool plain = input.ConsumeBool();
    const std::string prefix = prefixes[input.ConsumeIntegralInRange<size_t>(0, std::size(prefixes) - 1)];
    const std::string place = places[input.ConsumeIntegralInRange<size_t>(0, std::size(places) - 1)];
    std::string uri;
    if (plain) {
        // A folder of the file-device folder, or a new file in one, named plainly.
        const std::string folder = input.ConsumeBool() ? allowed : allowed + "/sub";
        std::string name;
        for (char c : input.ConsumeRandomLengthString(24))
            if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) name += c;
        uri = "file://" + folder + (name.empty() ? "/" : "/new-" + name);
        std::string why;
        if (!file_device_allowed(uri.c_str(), why)) {
            std::fprintf(stderr, "refused a plain URI %s: %s\n", uri.c_str(), why.c_str());
            std::abort();
        }
        return 0;
    }
    uri = prefix + place + std::string(input.ConsumeIntegralInRange<size_t>(0, 1100), '/') +
          input.ConsumeRemainingBytesAsString();
    std::string why;
    if (!file_device_allowed(uri.c_str(), why)) {
        if (why.find("outside the file-device folder") == std::string::npos) {
            std::fprintf(stderr, "refused %s without saying why: %s\n", uri.c_str(), why.c_str());
            std::abort();
        }
        return 0;
    }
    const std::string destination = pappl_destination(uri.c_str());
    if (!destination.empty() && !inside(destination)) {
        std::fprintf(stderr, "accepted %s, which PAPPL opens as %s, outside %s\n", uri.c_str(), destination.c_str(),
                     allowed.c_str());
        std::abort();
    }
    return 0;
}
