#include "job/packet.h"

#include <libdeflate.h>

// libdeflate's crc32 has zlib's contract: it complements the value passed in, runs the
// reflected IEEE 802.3 register over the bytes and complements the result. That is the
// packet CRC for any seed, PACKET_CRC_SEED included.
uint32_t crc32(uint32_t seed, const uint8_t *data, uint32_t length) {
    return libdeflate_crc32(seed, data, length);
}
