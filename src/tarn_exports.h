// Included first into every source of libtarn (see src/CMakeLists.txt). libtarn is built
// with hidden visibility; the public headers are read here once, between these pragmas,
// so that exactly what they declare is exported from libtarn.so and nothing else: a
// function added to a public header is exported without further ado, an internal one
// never is. The include guards make the sources' own includes of them no-ops.
#ifndef TARN_EXPORTS_H
#define TARN_EXPORTS_H

#pragma GCC visibility push(default)
#include <tarn/tarn.h>
#pragma GCC visibility pop

#endif
