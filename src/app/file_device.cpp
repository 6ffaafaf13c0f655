#include "app/file_device.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <cups/cups.h>
#include <pappl/pappl.h>

namespace {

struct file_device {
    int fd = -1;
};

// A name that is safe as a file name: letters, digits, '-' and '_', others become '_'.
std::string file_stem(const char *name) {
    std::string stem;
    for (const char *p = name ? name : ""; *p && stem.size() < 64; ++p) {
        const char c = *p;
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        stem += keep ? c : '_';
    }
    return stem.empty() ? "job" : stem;
}

bool open_file(pappl_device_t *device, const char *device_uri, const char *name) {
    char scheme[32], userpass[256], host[256], resource[1024];
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, device_uri, scheme, sizeof scheme, userpass, sizeof userpass, host,
                        sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK ||
        resource[0] != '/') {
        papplDeviceError(device, "Bad file URI \"%s\".", device_uri);
        return false;
    }
    int fd = -1;
    struct stat info;
    if (stat(resource, &info) == 0 && S_ISDIR(info.st_mode)) {
        const std::string stem = std::string(resource) + (resource[std::strlen(resource) - 1] == '/' ? "" : "/") +
                                 file_stem(name) + "-";
        for (int n = 1; fd < 0 && n < 100000; ++n) {
            const std::string path = stem + std::to_string(n) + ".prn";
            fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0 && errno != EEXIST) break;
        }
    } else {
        fd = open(resource, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    if (fd < 0) {
        papplDeviceError(device, "Unable to open \"%s\": %s", resource, std::strerror(errno));
        return false;
    }
    papplDeviceSetData(device, new file_device{fd});
    return true;
}

void close_file(pappl_device_t *device) {
    auto *file = static_cast<file_device *>(papplDeviceGetData(device));
    if (!file) return;
    close(file->fd);
    delete file;
    papplDeviceSetData(device, nullptr);
}

// A file never answers.
ssize_t read_file(pappl_device_t *, void *, size_t) { return 0; }

ssize_t write_file(pappl_device_t *device, const void *buffer, size_t bytes) {
    auto *file = static_cast<file_device *>(papplDeviceGetData(device));
    const auto *at = static_cast<const unsigned char *>(buffer);
    size_t left = bytes;
    while (left > 0) {
        const ssize_t n = write(file->fd, at, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        at += n;
        left -= size_t(n);
    }
    return ssize_t(bytes);
}

pappl_preason_t file_status(pappl_device_t *) { return PAPPL_PREASON_NONE; }

} // namespace

void add_file_device_scheme() {
    // PAPPL registers its own schemes (usb, socket, ...) on first use, and only while it
    // has none: ask about one first, so that adding ours does not hide them.
    papplDeviceIsSupported("socket://localhost:9100");
    papplDeviceAddScheme("file", PAPPL_DEVTYPE_FILE, nullptr, open_file, close_file, read_file, write_file, file_status,
                         nullptr);
}
