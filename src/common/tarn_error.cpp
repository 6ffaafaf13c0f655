#include <tarn/tarn_error.h>

namespace {
int tarn_last_error = 0;
}

extern "C" int tarn_get_last_error(void) { return tarn_last_error; }
extern "C" void tarn_set_last_error(int code) { tarn_last_error = code; }
