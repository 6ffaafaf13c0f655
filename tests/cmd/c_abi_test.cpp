/*
 * Checks that commands built from C add up in one buffer and that a refused one leaves the earlier
 * bytes and the offset alone.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <tarn/tarn_error.h>

#include "capture.h"

extern "C" int c_abi_build(uint8_t *buffer, uint32_t size, uint32_t *offset);

TEST(BuildersFromC, AppendUntilABadParameter) {
    uint8_t buf[32] = {};
    uint32_t offset = 0;
    EXPECT_EQ(c_abi_build(buf, sizeof buf, &offset), TARN_ERR_PARAM);
    // Feeding 256 takes two commands, 255 and 1, of 3 bytes each; the pulse adds 5, and
    // justification 3 is refused.
    EXPECT_EQ(offset, 11u);
    EXPECT_EQ(tarn_test::hex(std::string(buf, buf + offset)),
              "1b 4a ff 1b 4a 01 1b 70 00 50 50");
}
