// Framed packets of the printer stream: job settings, page headers and page bitmaps.
//
// Wire format, all multi-byte fields little-endian, a payload of N bytes:
//
//   offset  width  field
//        0      2  magic 1B 1A
//        2      1  protocol, always 01
//        3      1  packet class (PACKET_CLASS_*)
//        4      3  per-class header bytes
//        7      3  reserved, 00 00 00
//       10      4  N, payload length
//       14      N  payload
//   14 + N      4  CRC of bytes 2 .. 13 + N (everything but the magic and the CRC)
//
// The CRC is crc32(0xFFFFFFFF, ...): the reflected IEEE 802.3 CRC whose register starts
// at ~seed = 0 rather than at the usual all-ones, with the result complemented. In zlib's
// terms it is crc32(0xFFFFFFFF, data, length), not crc32(0, data, length).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// ---- CRC ----

// The packet CRC of `length` bytes at `data`, continuing from `seed` the way zlib's
// crc32() does. Computed by libdeflate, which folds 16 bytes at a time with the
// processor's carry-less multiply where there is one (about 25 times the speed of a
// byte-at-a-time table on a receipt page).
uint32_t crc32(uint32_t seed, const uint8_t *data, uint32_t length);

// Every packet is sealed with this seed.
inline constexpr uint32_t PACKET_CRC_SEED = 0xFFFFFFFFu;

// ---- Layout ----

inline constexpr uint32_t PACKET_HEADER_SIZE = 14;
inline constexpr uint32_t PACKET_CRC_SIZE = 4;
// The CRC starts after the two magic bytes.
inline constexpr uint32_t PACKET_CRC_START = 2;

enum : uint8_t {
    PACKET_CLASS_SETTING = 0x00,     // density setting, setting CE
    PACKET_CLASS_POST_PRINT = 0x01,
    PACKET_CLASS_2 = 0x02,           // sent once at the start of every document
    PACKET_CLASS_PAGE_HEADER = 0x03,
    PACKET_CLASS_BITMAP = 0x04,
};

constexpr void put_u16(uint8_t *at, uint32_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

constexpr void put_u32(uint8_t *at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(value >> (8 * i));
}

// The 14 header bytes of a packet with `payload_length` payload bytes.
constexpr void put_packet_header(uint8_t *at, uint8_t packet_class, uint8_t b4, uint8_t b5, uint8_t b6,
                                 uint32_t payload_length) {
    const uint8_t head[10] = {0x1B, 0x1A, 0x01, packet_class, b4, b5, b6, 0x00, 0x00, 0x00};
    for (int i = 0; i < 10; ++i) at[i] = head[i];
    put_u32(at + 10, payload_length);
}

// CRC of a packet whose header and payload (payload_length bytes) start at `packet`.
inline uint32_t packet_crc(const uint8_t *packet, uint32_t payload_length) {
    return crc32(PACKET_CRC_SEED, packet + PACKET_CRC_START, PACKET_HEADER_SIZE - PACKET_CRC_START + payload_length);
}

// A whole small packet (header, payload, CRC) in one array, ready for one write.
template <size_t N>
inline std::array<uint8_t, PACKET_HEADER_SIZE + N + PACKET_CRC_SIZE>
make_packet(uint8_t packet_class, uint8_t b4, uint8_t b5, uint8_t b6, const std::array<uint8_t, N> &payload) {
    std::array<uint8_t, PACKET_HEADER_SIZE + N + PACKET_CRC_SIZE> packet{};
    put_packet_header(packet.data(), packet_class, b4, b5, b6, uint32_t(N));
    for (size_t i = 0; i < N; ++i) packet[PACKET_HEADER_SIZE + i] = payload[i];
    put_u32(packet.data() + PACKET_HEADER_SIZE + N, packet_crc(packet.data(), uint32_t(N)));
    return packet;
}

// ---- The document packets (sent by start_doc) ----

// Print density; `value` is the low byte of the density setting.
inline std::array<uint8_t, 25> density_packet(uint8_t value) {
    return make_packet(PACKET_CLASS_SETTING, 0x01, 0x00, 0x00,
                       std::array<uint8_t, 7>{0x02, 0x00, 0x01, 0xCB, 0x00, 0x01, value});
}

inline std::array<uint8_t, 25> setting_ce_packet() {
    return make_packet(PACKET_CLASS_SETTING, 0x01, 0x01, 0x01,
                       std::array<uint8_t, 7>{0x02, 0x00, 0x01, 0xCE, 0x00, 0x01, 0x00});
}

inline std::array<uint8_t, 20> post_print_packet() {
    return make_packet(PACKET_CLASS_POST_PRINT, 0x01, 0x01, 0x01, std::array<uint8_t, 2>{0x0F, 0x00});
}

inline std::array<uint8_t, 22> class2_packet() {
    return make_packet(PACKET_CLASS_2, 0x01, 0x00, 0x00, std::array<uint8_t, 4>{0x0A, 0x00, 0x01, 0x00});
}

// ---- Page packets (sent by the packet path) ----

// Post-print flag of the page header.
inline constexpr uint8_t PAGE_POST_PRINT_FLAG = 0x04;

// Page header: 05 00 01 01, bytes per line and height (low 16 bits each), the post-print
// flag, 01, the sequence byte, 00 00 00.
inline std::array<uint8_t, 32> page_header_packet(uint32_t bytes_per_line, uint32_t height, bool post_print,
                                                     uint8_t seq) {
    std::array<uint8_t, 14> payload{0x05, 0x00, 0x01, 0x01};
    put_u16(payload.data() + 4, bytes_per_line);
    put_u16(payload.data() + 6, height);
    payload[8] = post_print ? PAGE_POST_PRINT_FLAG : 0x00;
    payload[9] = 0x01;
    payload[10] = seq;
    return make_packet(PACKET_CLASS_PAGE_HEADER, 0x01, 0x00, 0x00, payload);
}

// Bitmap packet: header, a 12-byte payload head (05 00, the sequence byte, five 00, L),
// then the L bitmap bytes; the CRC follows separately.
inline constexpr uint32_t BITMAP_HEAD_SIZE = 12;
inline constexpr uint32_t BITMAP_PREFIX_SIZE = PACKET_HEADER_SIZE + BITMAP_HEAD_SIZE; // 26

// Fills the first BITMAP_PREFIX_SIZE bytes of `packet`, in front of its `length` bitmap
// bytes, and returns the CRC of the whole packet. The caller guarantees that
// BITMAP_HEAD_SIZE + length fits in 32 bits.
inline uint32_t seal_bitmap_packet(uint8_t *packet, uint32_t length, uint8_t seq) {
    put_packet_header(packet, PACKET_CLASS_BITMAP, 0x02, 0x00, 0x00, BITMAP_HEAD_SIZE + length);
    uint8_t *head = packet + PACKET_HEADER_SIZE;
    const uint8_t fixed[8] = {0x05, 0x00, seq, 0x00, 0x00, 0x00, 0x00, 0x00};
    for (int i = 0; i < 8; ++i) head[i] = fixed[i];
    put_u32(head + 8, length);
    return packet_crc(packet, BITMAP_HEAD_SIZE + length);
}
