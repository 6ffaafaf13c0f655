// A printer stream kept in memory: the sink a print_job of a fuzzer writes to.
#pragma once

#include <string>

#include "util/printer_stream.h"

namespace fuzz {

struct string_sink {
    std::string bytes;
    output_sink sink{this, [](void *context, const void *data, size_t size) {
                         static_cast<string_sink *>(context)->bytes.append(static_cast<const char *>(data), size);
                         return true;
                     }};
};

} // namespace fuzz
