/*
 * Runs the C function once and checks that its three builders append to one buffer in turn and
 * that its version parser and raster search fill in their results.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <tarn/tarn_error.h>

#include "capture.h"

extern "C" int c_abi_control_card_version(uint8_t *buffer, uint32_t size, uint32_t *offset,
                                          int *version, int32_t *position);

TEST(ControlCardVersionFromC, OneOfEach) {
    uint8_t buf[32] = {};
    uint32_t offset = 0;
    int version[3] = {};
    int32_t position = -1;
    ASSERT_EQ(c_abi_control_card_version(buf, sizeof buf, &offset, version, &position), TARN_OK);
    EXPECT_EQ(tarn_test::hex(std::string(buf, buf + offset)),
              tarn_test::hex(tarn_test::unhex("1B40 1B4D530007 02531A0130 0379 5A5A5A474554564552"
                                              "53494F4E")));
    EXPECT_EQ(version[0], 2);
    EXPECT_EQ(version[1], 10);
    EXPECT_EQ(version[2], 7);
    // The searched stream has one zero byte before 1D 76 30, so the command starts at index 1; the
    // initial -1 can't pass for that.
    EXPECT_EQ(position, 1);
}
