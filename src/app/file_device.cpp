#include "app/file_device.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

#include <cups/cups.h>

namespace {

// The directory file devices write below, resolved.
std::string allowed_directory;

// True when the resolved path `real` is the allowed directory or lies below it.
bool below_allowed(const std::string &real) {
    if (allowed_directory.empty() || real.empty()) return false;
    if (allowed_directory == "/") return true;
    return real.compare(0, allowed_directory.size(), allowed_directory) == 0 &&
           (real.size() == allowed_directory.size() || real[allowed_directory.size()] == '/');
}

std::string resolved(const std::string &path) {
    char real[PATH_MAX];
    return realpath(path.c_str(), real) ? real : "";
}

// The URI's parts as httpSeparateURI gives them into buffers of the given sizes.
struct uri_parts {
    std::string scheme, userpass, host, resource;
    int port = 0;
    http_uri_status_t status = HTTP_URI_STATUS_BAD_URI;
};

template <std::size_t User, std::size_t Host, std::size_t Resource> uri_parts separate(const char *uri) {
    char scheme[32] = "", userpass[User] = "", host[Host] = "", resource[Resource] = "";
    uri_parts parts;
    parts.status = httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, userpass, sizeof userpass, host,
                                   sizeof host, &parts.port, resource, sizeof resource);
    parts.scheme = scheme;
    parts.userpass = userpass;
    parts.host = host;
    parts.resource = resource;
    return parts;
}

// What is wrong with the path of a file URI as written, or empty: every segment but a
// last empty one (a folder's trailing slash) names a file or folder as it stands.
std::string bad_segment(const std::string &resource) {
    size_t from = 1;
    for (;;) {
        const size_t slash = resource.find('/', from);
        const std::string segment = resource.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
        if (slash == std::string::npos) return segment == "." || segment == ".." ? "a \"" + segment + "\" segment" : "";
        if (segment.empty()) return "an empty segment (\"//\")";
        if (segment == "." || segment == "..") return "a \"" + segment + "\" segment";
        from = slash + 1;
    }
}

} // namespace

void set_file_device_directory(const std::string &directory) { allowed_directory = resolved(directory); }

const std::string &file_device_directory() { return allowed_directory; }

bool file_device_allowed(const char *device_uri, std::string &why) {
    if (!device_uri) return true;
    // PAPPL picks the device by the scheme httpSeparateURI reads, exactly "file".
    const uri_parts pappl = separate<32, 256, PAPPL_DEVICE_RESOURCE_SIZE>(device_uri);
    if (std::strncmp(device_uri, "file:", 5) != 0 && pappl.scheme != "file") return true;

    const std::string uri = device_uri;
    const std::string folder = allowed_directory.empty() ? "(none is set)" : allowed_directory;
    const auto refuse = [&](const std::string &reason) {
        why = "the device \"" + uri + "\" is outside the file-device folder " + folder + ": " + reason;
        return false;
    };
    if (allowed_directory.empty()) return refuse("file devices are off");
    // The same parse with room for any URI an IPP client can send (1023 bytes): where the
    // two differ, PAPPL would open a path cut short.
    if (uri.size() >= 1024) return refuse("the URI is longer than 1023 characters");
    const uri_parts whole = separate<1024, 1024, 1024>(device_uri);
    if (pappl.status < HTTP_URI_STATUS_OK || whole.status < HTTP_URI_STATUS_OK) return refuse("it is not a valid URI");
    if (pappl.resource != whole.resource || pappl.userpass != whole.userpass || pappl.host != whole.host)
        return refuse("its path is longer than the " + std::to_string(PAPPL_DEVICE_RESOURCE_SIZE - 1) +
                      " characters PAPPL's file device reads");
    // Escapes are decoded into the path ("%2F" a slash, "%3F" a query, "%00" its end).
    if (uri.find('%') != std::string::npos) return refuse("it has a percent escape");
    const std::string &resource = pappl.resource;
    if (resource.find('?') != std::string::npos) return refuse("it has a query (\"?\"), which PAPPL's file device drops");
    if (!pappl.userpass.empty() || pappl.port || (!pappl.host.empty() && strcasecmp(pappl.host.c_str(), "localhost") != 0))
        return refuse("it names a user, a host or a port");
    if (resource.empty() || resource[0] != '/') return refuse("its path is not absolute");
    if (const std::string bad = bad_segment(resource); !bad.empty()) return refuse("its path has " + bad);

    // A folder gets a file per job; anything else is opened (and created) as a file, and
    // PAPPL's stat and open follow links: a folder is checked as it resolves, a file by
    // its folder, and a link is never the device.
    const bool as_folder = resource.size() > 1 && resource.back() == '/';
    const std::string path = as_folder ? resource.substr(0, resource.size() - 1) : resource;
    const std::string name = path.substr(path.rfind('/') + 1);
    const std::string parent = path.substr(0, std::max<size_t>(path.rfind('/'), 1));
    struct stat info;
    std::string real;
    if (lstat(path.c_str(), &info) == 0) {
        if (S_ISLNK(info.st_mode)) return refuse("a file device is never a symbolic link");
        if (S_ISDIR(info.st_mode)) {
            real = resolved(path);
        } else if (S_ISREG(info.st_mode) || S_ISCHR(info.st_mode)) {
            if (as_folder) return refuse("it names a file as a folder");
            const std::string real_parent = resolved(parent);
            if (!real_parent.empty()) real = real_parent + (real_parent == "/" ? "" : "/") + name;
        } else {
            return refuse("it is neither a file nor a folder");
        }
    } else if (errno == ENOENT && !as_folder) {
        const std::string real_parent = resolved(parent);
        if (real_parent.empty()) return refuse("its folder does not exist");
        real = real_parent + (real_parent == "/" ? "" : "/") + name;
    } else {
        return refuse(std::string(std::strerror(errno)));
    }
    if (!below_allowed(real)) return refuse("it resolves to " + (real.empty() ? path : real));
    return true;
}
