// One checker for the tables of builder cases: bytes written with exactly enough room,
// the room test before the parameter tests, and the class test before both.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <tarn/tarn_error.h>

#include "capture.h"

namespace tarn_test {

inline constexpr uint32_t escpos = 0x00010001;    // model code 1, class bit 0x1
inline constexpr uint32_t not_escpos = 0x19550006; // class bits without 0x1

using build_fn = std::function<int(uint32_t cls, uint8_t *buffer, uint32_t size, uint32_t *offset)>;

struct builder_case {
    const char *what;
    build_fn build;
    int result;          // with exactly enough room
    const char *bytes;   // written on success
    uint32_t room;       // N: bytes the command needs (also for rejected parameters)
    uint32_t asks = 0;   // room the room test asks for, where it is more than N
};

// 00 01 02 ... FF 00 01 ...: the caller's data of the data-carrying cases, 128 KiB.
inline const uint8_t *counting() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> v(1 << 17);
        for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(i);
        return v;
    }();
    return bytes.data();
}

// Each call appends after three bytes that are already in the buffer; the buffer's last
// byte is a guard that no call may touch.
inline void check(const builder_case &c) {
    SCOPED_TRACE(c.what);
    const std::string expected = unhex(c.bytes);
    constexpr uint32_t start = 3;
    constexpr uint8_t fill = 0xA5;
    const uint32_t asks = c.asks > c.room ? c.asks : c.room;

    // Exactly the room asked for.
    {
        std::vector<uint8_t> buf(start + asks + 1, fill);
        uint32_t offset = start;
        EXPECT_EQ(c.build(escpos, buf.data(), start + asks, &offset), c.result);
        std::string written(buf.begin() + start, buf.end() - 1);
        if (c.result == TARN_OK) {
            EXPECT_EQ(offset, start + c.room);
            EXPECT_EQ(hex(written.substr(0, expected.size())), hex(expected));
            EXPECT_EQ(expected.size(), c.room);
            EXPECT_EQ(written.substr(c.room), std::string(asks - c.room, char(fill)));
        } else {
            EXPECT_EQ(offset, start);
            EXPECT_EQ(written, std::string(asks, char(fill)));
        }
        EXPECT_EQ(buf.back(), fill);
        EXPECT_EQ(buf[0], fill);
    }
    if (asks == 0) return;
    // One byte too few: TARN_ERR_BUFFER even for a bad parameter, and nothing written.
    {
        std::vector<uint8_t> buf(start + asks, fill);
        uint32_t offset = start;
        EXPECT_EQ(c.build(escpos, buf.data(), start + asks - 1, &offset), TARN_ERR_BUFFER);
        EXPECT_EQ(offset, start);
        EXPECT_EQ(buf, std::vector<uint8_t>(start + asks, fill));
    }
    // Null buffer: TARN_ERR_BUFFER; without the class bit: TARN_ERR_MODEL_TYPE first.
    {
        uint32_t offset = 0;
        EXPECT_EQ(c.build(escpos, nullptr, 1000, &offset), TARN_ERR_BUFFER);
        EXPECT_EQ(c.build(not_escpos, nullptr, 1000, &offset), TARN_ERR_MODEL_TYPE);
        std::vector<uint8_t> buf(1000, fill);
        EXPECT_EQ(c.build(0, buf.data(), 1000, &offset), TARN_ERR_MODEL_TYPE);
        EXPECT_EQ(offset, 0u);
        EXPECT_EQ(buf, std::vector<uint8_t>(1000, fill));
    }
}

// A case's call: cls, b, s, o are the class and the buffer triple the checker passes.
#define B(call) [](uint32_t cls, uint8_t *b, uint32_t s, uint32_t *o) { return call; }

} // namespace tarn_test
