// The status reply parsers. Each checks the fixed bits of its reply first and only then
// writes its own flags of printer_status, so that a reply of the wrong form (a byte of
// another reply, line noise) changes nothing. They keep no state.

#include <tarn/tarn_printer_helper_cmd.h>

#include "cmd/command.h"

namespace {

constexpr int parsed = 0, not_parsed = -1;

// Flags of printer_status that more than one reply sets.
constexpr int offline = 4, cover_open = 5, paper_near_end = 6, paper_end = 7;

bool escpos(uint32_t printer_class) { return (printer_class & tarn_cmd::class_escpos) != 0; }

uint8_t bit(uint8_t byte, int n) { return uint8_t((byte >> n) & 1u); }

// 1 when every bit of `mask` is set: a sensor reported by two bits.
uint8_t all_set(uint8_t byte, uint8_t mask) { return (byte & mask) == mask ? 1 : 0; }

} // namespace

// Byte 1: bits 0, 1 and 7 clear, bit 4 set; bytes 2 to 4: bits 4 and 7 clear.
int tarn_cmd_parse_ASB_status(uint32_t printer_class, const uint8_t *reply,
                              printer_status *status) {
    if (!escpos(printer_class) || reply == nullptr || (reply[0] & 0x93) != 0x10) return not_parsed;
    for (int i = 1; i < 4; ++i)
        if ((reply[i] & 0x90) != 0) return not_parsed;
    if (status != nullptr) {
        status->flag[offline] = bit(reply[0], 3);
        status->flag[cover_open] = bit(reply[0], 5);
        status->flag[paper_near_end] = all_set(reply[2], 0x03);
        status->flag[paper_end] = all_set(reply[2], 0x0C);
    }
    return parsed;
}

// Bits 4 and 7 clear. Kind 1 is the paper sensor byte, kind 2 the drawer connector byte,
// whose bit 0 sets both flags it writes.
int tarn_cmd_parse_transmit_status(uint32_t printer_class, int kind, uint8_t reply,
                                   printer_status *status) {
    const uint32_t k = tarn_cmd::low_byte(kind);
    if (!escpos(printer_class) || (k != 1 && k != 2) || (reply & 0x90) != 0 || status == nullptr)
        return not_parsed;
    if (k == 1) {
        status->flag[paper_near_end] = all_set(reply, 0x03);
        status->flag[paper_end] = all_set(reply, 0x0C);
    } else {
        status->flag[cover_open] = bit(reply, 0);
        status->flag[paper_end] = bit(reply, 0);
    }
    return parsed;
}

// Bits 1 and 4 set, bits 0 and 7 clear, for every kind. Kind 3 (error status) has no flag.
int tarn_cmd_parse_real_time_status(uint32_t printer_class, int kind, uint8_t reply,
                                    printer_status *status) {
    const uint32_t k = tarn_cmd::low_byte(kind);
    if (!escpos(printer_class) || k < 1 || k > 4 || (reply & 0x93) != 0x12) return not_parsed;
    if (status == nullptr) return parsed;
    switch (k) {
    case 1: status->flag[offline] = bit(reply, 3); break;
    case 2: status->flag[cover_open] = bit(reply, 2); break;
    case 4:
        status->flag[paper_near_end] = all_set(reply, 0x0C);
        status->flag[paper_end] = all_set(reply, 0x60);
        break;
    default: break;
    }
    return parsed;
}

// Every byte is of the right form. Flags 0 and 1 are set by a clear bit; flags 2 to 5 hold
// the masked bit itself (04, 01, 08, 10 when set).
int tarn_cmd_parse_status2(uint32_t printer_class, uint8_t reply, printer_status *status) {
    if (!escpos(printer_class) || status == nullptr) return not_parsed;
    status->flag[0] = bit(reply, 5) ^ 1u;
    status->flag[1] = bit(reply, 1) ^ 1u;
    status->flag[2] = reply & 0x04;
    status->flag[3] = reply & 0x01;
    status->flag[offline] = reply & 0x08;
    status->flag[cover_open] = reply & 0x10;
    return parsed;
}
