#include "app/file_device.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include <cups/cups.h>

namespace {

// The directory file devices write below, resolved.
std::string allowed_directory;

// True when the resolved path `real` is the allowed directory or lies below it.
bool below_allowed(const std::string &real) {
    if (allowed_directory.empty()) return false;
    if (allowed_directory == "/") return true;
    return real.compare(0, allowed_directory.size(), allowed_directory) == 0 &&
           (real.size() == allowed_directory.size() || real[allowed_directory.size()] == '/');
}

std::string resolved(const std::string &path) {
    char real[PATH_MAX];
    return realpath(path.c_str(), real) ? real : "";
}

} // namespace

void set_file_device_directory(const std::string &directory) { allowed_directory = resolved(directory); }

bool file_device_allowed(const char *device_uri, std::string &why) {
    if (!device_uri || std::strncmp(device_uri, "file:", 5) != 0) return true;
    char scheme[32], userpass[256], host[256], resource[1024];
    int port = 0;
    // httpSeparateURI cuts a longer path short and still says it is fine: the check would
    // then be of another path than the one the device opens.
    if (std::strlen(device_uri) >= sizeof resource) {
        why = "file URI too long";
        return false;
    }
    if (httpSeparateURI(HTTP_URI_CODING_ALL, device_uri, scheme, sizeof scheme, userpass, sizeof userpass, host,
                        sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK ||
        resource[0] != '/') {
        why = "bad file URI";
        return false;
    }
    // A folder is checked as it resolves; a file by its folder, and it must not be a link.
    const std::string path = resource;
    struct stat info;
    const bool exists = lstat(path.c_str(), &info) == 0;
    std::string real;
    if (exists && S_ISDIR(info.st_mode)) {
        real = resolved(path);
    } else {
        const std::string name = path.substr(path.rfind('/') + 1);
        if (exists && S_ISLNK(info.st_mode)) {
            why = "a file device is never a symbolic link";
            return false;
        }
        if (name.empty() || name == "." || name == "..") {
            why = "bad file URI";
            return false;
        }
        const std::string folder = resolved(path.substr(0, std::max<size_t>(path.rfind('/'), 1)));
        if (!folder.empty()) real = folder + (folder == "/" ? "" : "/") + name;
    }
    if (!below_allowed(real)) {
        why = "file devices write only below \"" + allowed_directory + "\"";
        return false;
    }
    return true;
}
