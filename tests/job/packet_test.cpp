// The packet CRC against zlib and the byte-at-a-time table, and the framed packets against
// their wire bytes.
#include "job/packet.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "capture.h"
#include "crc32_reference.h"

using tarn_test::hex;
using tarn_test::unhex;

namespace {

// Checks the packet CRC and the framed packets byte by byte. The library's crc32 is compared with
// two independent calculations: zlib's, through zlib_crc, and a bytewise table, which a
// static_assert first pins to a known value. The packet tests then compare each builder's output
// with literal wire bytes, and recompute the trailer of the document packets with zlib_crc over
// the bytes between magic and trailer. Bitmap packets differ: they are sealed in the caller's
// buffer and their CRC comes back as the return value.
uint32_t zlib_crc(const std::string &data) {
    return uint32_t(::crc32(0xFFFFFFFFul, reinterpret_cast<const Bytef *>(data.data()), uInt(data.size())));
}

// Starts from PACKET_CRC_SEED, so the result is comparable with zlib_crc, which passes 0xFFFFFFFF
// as its starting value.
uint32_t our_crc(const std::string &data) {
    return crc32(PACKET_CRC_SEED, reinterpret_cast<const uint8_t *>(data.data()), uint32_t(data.size()));
}

// The length N is passed explicitly, so zero bytes inside the packet do not end the string.
template <size_t N>
std::string bytes(const std::array<uint8_t, N> &packet) {
    return std::string(reinterpret_cast<const char *>(packet.data()), N);
}

constexpr uint8_t CHECK_DIGITS[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
// Evaluated at compile time: a wrong reference table stops the build before any test can compare
// the library with it.
static_assert(tarn_test::crc32_bytewise(0xFFFFFFFFu, CHECK_DIGITS, 9) == 0xD202D277u);

TEST(Crc32, KnownVectors) {
    struct Case {
        const char *input_hex;
        uint32_t expected;
    } cases[] = {
        {"", 0xFFFFFFFFu},
        {"313233343536373839", 0xD202D277u}, // "123456789"; the usual CRC-32 gives CBF43926
        {"0000", 0xFFFFFFFFu}, // the register starts at 0: zero bytes leave it there
    };
    for (const auto &c : cases) {
        const std::string input = unhex(c.input_hex);
        EXPECT_EQ(our_crc(input), c.expected) << c.input_hex;
        EXPECT_EQ(zlib_crc(input), c.expected) << c.input_hex;
    }
}

TEST(Crc32, MatchesZlibFromAllOnesOnRandomData) {
    std::mt19937 random(20261218);
    for (size_t length : {1u, 2u, 3u, 7u, 8u, 255u, 256u, 1000u, 65537u}) {
        // The generator has a fixed seed, so a failing length fails again with the same data.
        std::string data(length, '\0');
        for (char &c : data) c = char(random());
        EXPECT_EQ(our_crc(data), zlib_crc(data)) << "length " << length;
    }
    // A seed other than all ones feeds the register its complement, as zlib's does.
    const std::string data = "tarn";
    EXPECT_EQ(crc32(0x12345678u, reinterpret_cast<const uint8_t *>(data.data()), 4),
              uint32_t(::crc32(0x12345678ul, reinterpret_cast<const Bytef *>(data.data()), 4)));
}

// The library folds the input in wide blocks after an unaligned head: every split of
// head, blocks and tail must give the byte-at-a-time value, from any seed.
TEST(Crc32, MatchesTheByteAtATimeTableAtEveryAlignmentAndLength) {
    std::mt19937 random(7);
    // The largest offset is 60, so the longest read ends at 60 + 70000 = 70060, inside the 70064
    // bytes allocated.
    std::vector<uint8_t> data(70000 + 64);
    for (uint8_t &b : data) b = uint8_t(random());
    const uint32_t seeds[] = {0xFFFFFFFFu, 0u, 0x12345678u};
    // Steps of 5 give 13 offsets, 0 to 60, which between them reach all eight remainders modulo 8.
    for (uint32_t seed : seeds)
        for (size_t offset = 0; offset < 64; offset += 5)
            for (uint32_t length : {0u, 1u, 15u, 16u, 17u, 63u, 64u, 65u, 255u, 256u, 4095u, 4097u, 7226u, 70000u}) {
                const uint8_t *at = data.data() + offset;
                ASSERT_EQ(crc32(seed, at, length), tarn_test::crc32_bytewise(seed, at, length))
                    << "seed " << seed << " offset " << offset << " length " << length;
            }
}

TEST(Packet, DocumentPacketsWhole) {
    struct Case {
        const char *name;
        std::string packet;
        const char *expected_hex;
    } cases[] = {
        {"post-print", bytes(post_print_packet()),
         "1B 1A 01 01 01 01 01 00 00 00 02 00 00 00 0F 00 59 82 DF C0"},
        {"setting CE", bytes(setting_ce_packet()),
         "1B 1A 01 00 01 01 01 00 00 00 07 00 00 00 02 00 01 CE 00 01 00 F3 7B 65 B4"},
        {"class 2", bytes(class2_packet()),
         "1B 1A 01 02 01 00 00 00 00 00 04 00 00 00 0A 00 01 00 56 E1 F2 96"},
        {"density 3", bytes(density_packet(3)),
         "1B 1A 01 00 01 00 00 00 00 00 07 00 00 00 02 00 01 CB 00 01 03 02 90 21 0D"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(hex(c.packet), hex(unhex(c.expected_hex))) << c.name;
        // The trailer is zlib's CRC of everything between the magic and the trailer.
        const std::string covered = c.packet.substr(2, c.packet.size() - 6);
        const uint32_t crc = zlib_crc(covered);
        // The CRC is sent low byte first: the post-print trailer 59 82 DF C0 is the value
        // 0xC0DF8259. The covered part leaves out 6 bytes, 2 of magic and 4 of trailer, so 14 of
        // that packet's 20 bytes count.
        EXPECT_EQ(c.packet.substr(c.packet.size() - 4),
                  std::string({char(crc), char(crc >> 8), char(crc >> 16), char(crc >> 24)}))
            << c.name;
    }
}

TEST(Packet, PageHeader) {
    struct Case {
        uint32_t bytes_per_line, height;
        bool post_print;
        uint8_t seq;
        const char *expected_hex;
    } cases[] = {
        {72, 100, false, 0,
         "1B 1A 01 03 01 00 00 00 00 00 0E 00 00 00 05 00 01 01 48 00 64 00 00 01 00 00 00 00 F2 A5 23 8F"},
        {72, 100, false, 1,
         "1B 1A 01 03 01 00 00 00 00 00 0E 00 00 00 05 00 01 01 48 00 64 00 00 01 01 00 00 00 97 C2 9F 37"},
        {72, 100, true, 1,
         "1B 1A 01 03 01 00 00 00 00 00 0E 00 00 00 05 00 01 01 48 00 64 00 04 01 01 00 00 00 81 80 0E AC"},
    };
    // Between the first two cases only byte 24, the sequence number, and the CRC change. The third
    // also sets byte 22 to 04 for post_print.
    for (const auto &c : cases)
        EXPECT_EQ(hex(bytes(page_header_packet(c.bytes_per_line, c.height, c.post_print, c.seq))),
                  hex(unhex(c.expected_hex)))
            << c.bytes_per_line << "x" << c.height << " seq " << int(c.seq);
}

TEST(Packet, PageHeaderCarriesLow16BitsOfItsSizes) {
    // 0x12345 keeps 0x2345 and is sent as 45 23; 0x10002 keeps 0x0002 and is sent as 02 00. The
    // excess bits do not spill into the neighbouring bytes.
    const std::string packet = bytes(page_header_packet(0x12345, 0x10002, false, 0xFF));
    EXPECT_EQ(hex(packet.substr(18, 7)), "45 23 02 00 00 01 ff");
}

TEST(Packet, BitmapSealedInPlace) {
    // 26 free bytes, then 2 rows of 2 bytes.
    std::vector<uint8_t> packet(BITMAP_PREFIX_SIZE + 4, 0xAA);
    const uint8_t pixels[] = {0x00, 0xFF, 0xFF, 0x00};
    std::memcpy(packet.data() + BITMAP_PREFIX_SIZE, pixels, 4);

    // The prefix still holds 0xAA here, so a head byte that sealing failed to write would show in
    // the comparison. The length at byte 10 is 0x10: 12 head bytes from byte 14 on plus 4 pixel
    // bytes.
    const uint32_t crc = seal_bitmap_packet(packet.data(), 4, 0);
    EXPECT_EQ(hex(std::string(packet.begin(), packet.end())),
              hex(unhex("1B 1A 01 04 02 00 00 00 00 00 10 00 00 00 05 00 00 00 00 00 00 00 04 00 00 00 00 FF FF 00")));
    EXPECT_EQ(crc, 0xB928939Eu); // sent as 9E 93 28 B9

    // Sealing again with the next sequence number patches the seq byte and the CRC only.
    const uint32_t crc1 = seal_bitmap_packet(packet.data(), 4, 1);
    EXPECT_EQ(packet[16], 0x01);
    // The CRC skips the two magic bytes and runs to the end of the pixels. It is not stored in the
    // buffer, so the sender has to append it.
    EXPECT_EQ(crc1, zlib_crc(std::string(packet.begin() + 2, packet.end())));
}

TEST(Packet, EmptyBitmapHasTheHeadOnly) {
    std::vector<uint8_t> packet(BITMAP_PREFIX_SIZE);
    // With no pixels the length field is 0x0C, the 12 head bytes alone, and the pixel count at
    // byte 22 is zero.
    const uint32_t crc = seal_bitmap_packet(packet.data(), 0, 7);
    EXPECT_EQ(hex(std::string(packet.begin(), packet.end())),
              hex(unhex("1B 1A 01 04 02 00 00 00 00 00 0C 00 00 00 05 00 07 00 00 00 00 00 00 00 00 00")));
    EXPECT_EQ(crc, zlib_crc(std::string(packet.begin() + 2, packet.end())));
}

} // namespace
