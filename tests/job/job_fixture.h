// What the tests of the job path share: a sink that keeps a job's stream in a string, and
// the settings of a receipt model.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "devmode/devmode.h"
#include "util/printer_stream.h"

namespace tarn_job_test {

struct string_sink {
    std::string bytes;
    output_sink sink{this, [](void *context, const void *data, size_t size) {
                         auto *self = static_cast<string_sink *>(context);
                         self->bytes.append(static_cast<const char *>(data), size);
                         return true;
                     }};
};

// The settings of a 576-dot receipt model with the built-in defaults.
inline dev_options receipt_settings() {
    dev_options o{};
    init_dev_mode(&o);
    EXPECT_EQ(get_model_info(&o, "TR-80 II"), 0);
    return o;
}

} // namespace tarn_job_test
