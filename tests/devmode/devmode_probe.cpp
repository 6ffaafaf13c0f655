// Creates and destroys one device, as the filter does at its start and end, so that the
// tests can watch the fatal paths from outside: exit status, standard error, standard output.
//
//   devmode_probe [--trace <file>] [<job options>]
//
// Without job options the creator gets none (a null text); the PPD comes from $PPD.

#include <cstring>

#include "devmode/devmode.h"
#include "util/tarn_trace.h"

int main(int argc, char **argv) {
    int arg = 1;
    if (arg + 1 < argc && std::strcmp(argv[arg], "--trace") == 0) {
        tarn_trace_init(argv[arg + 1]);
        arg += 2;
    }
    const char *options = arg < argc ? argv[arg] : nullptr;
    tarn_printer_dev *dev = nullptr;
    tarn_printer_dev_creator(options, &dev);
    tarn_printer_dev_destroy(dev);
    tarn_trace_exit();
    return 0;
}
