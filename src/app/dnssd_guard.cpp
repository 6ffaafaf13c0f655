// PAPPL's papplDeviceList and papplDeviceOpen, defined in the program ahead of the
// library's own, to keep DNS-SD devices away from avahi while its daemon does not answer
// (app/dnssd.h says why). Built into the executable only: the dynamic linker then binds
// PAPPL's own calls of these two to the definitions here.
#include "app/dnssd.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>

#include <pappl/pappl.h>

namespace {

constexpr char NO_DAEMON[] = "avahi-daemon is not running";

void report(pappl_deverror_cb_t err_cb, void *err_data, const char *message) {
    if (err_cb) err_cb(message, err_data);
    else std::fprintf(stderr, "%s\n", message);
}

// PAPPL's own definition of `name`: the next one after this program's.
template <typename Function> Function pappl_function(const char *name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

bool papplDeviceList(pappl_devtype_t types, pappl_device_cb_t cb, void *data, pappl_deverror_cb_t err_cb,
                     void *err_data) {
    using list_function = bool (*)(pappl_devtype_t, pappl_device_cb_t, void *, pappl_deverror_cb_t, void *);
    static const list_function pappl_list = pappl_function<list_function>("papplDeviceList");
    if (!pappl_list) {
        report(err_cb, err_data, "Unable to list devices: PAPPL's papplDeviceList is not found.");
        return false;
    }
    if ((types & PAPPL_DEVTYPE_DNS_SD) && !avahi_daemon_answers()) {
        char message[256];
        std::snprintf(message, sizeof message,
                      "Network printers are not discovered by DNS-SD: %s. Add them by their address "
                      "(socket://HOST:9100).",
                      NO_DAEMON);
        report(err_cb, err_data, message);
        types &= ~pappl_devtype_t(PAPPL_DEVTYPE_DNS_SD);
        if (!types) return false;
    }
    return pappl_list(types, cb, data, err_cb, err_data);
}

pappl_device_t *papplDeviceOpen(const char *device_uri, const char *name, pappl_deverror_cb_t err_cb,
                                void *err_data) {
    using open_function = pappl_device_t *(*)(const char *, const char *, pappl_deverror_cb_t, void *);
    static const open_function pappl_open = pappl_function<open_function>("papplDeviceOpen");
    if (!pappl_open) {
        report(err_cb, err_data, "Unable to open the device: PAPPL's papplDeviceOpen is not found.");
        return nullptr;
    }
    if (device_uri && std::strncmp(device_uri, "dnssd://", 8) == 0 && !avahi_daemon_answers()) {
        char message[1280];
        std::snprintf(message, sizeof message, "Unable to find the printer %s by DNS-SD: %s.", device_uri, NO_DAEMON);
        report(err_cb, err_data, message);
        return nullptr;
    }
    return pappl_open(device_uri, name, err_cb, err_data);
}

} // extern "C"
