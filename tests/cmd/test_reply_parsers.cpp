// The reply parsers: the four status parsers over every form of their replies, and the
// QR size parser with its limits. A parser that fails must leave its outputs as they were.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <tarn/tarn_printer_helper_cmd.h>

#include "builder_check.h"
#include "capture.h"

namespace {

using tarn_test::escpos;
using tarn_test::hex;
using tarn_test::not_escpos;
using tarn_test::unhex;

// The record before every call: a value no parser writes, so the flags a parser wrote
// show as the ones that differ from EE.
constexpr uint8_t untouched = 0xEE;

using parse_fn = std::function<int(printer_status *status)>;

// One row of the status table. The parsers take different arguments, so a row holds a callable
// that already carries the class and the reply and takes just the record; one loop can then run
// the four of them.
struct status_case {
    const char *what;
    parse_fn parse;
    int result;
    // Hex text of eight bytes. EE marks a flag the parser has to leave alone, so a row checks what
    // is not written as well as what is.
    const char *flags; // flags 0 to 7 after the call
};

// The ASB reply is read from an exactly sized heap copy, so that a read past its four
// bytes is seen by AddressSanitizer.
int asb(uint32_t cls, const char *reply, printer_status *status) {
    // A std::string keeps a NUL after its last byte and may store short text inside itself, so
    // reading one byte too many from it could go unnoticed. The vector's storage ends with the
    // reply.
    const std::string bytes = unhex(reply);
    const std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    return tarn_cmd_parse_ASB_status(cls, copy.data(), status);
}

// The macro arguments are pasted into a lambda without captures, so they must be constants or
// names visible at namespace scope, not locals.
#define ASB(cls, reply) [](printer_status *st) { return asb(cls, reply, st); }
#define TRANSMIT(cls, kind, byte) \
    [](printer_status *st) { return tarn_cmd_parse_transmit_status(cls, kind, byte, st); }
#define REAL_TIME(cls, kind, byte) \
    [](printer_status *st) { return tarn_cmd_parse_real_time_status(cls, kind, byte, st); }
#define STATUS2(cls, byte) [](printer_status *st) { return tarn_cmd_parse_status2(cls, byte, st); }

// Eight untouched flags: what a failed call must leave behind, and also what real-time kind 3
// leaves when it succeeds.
constexpr const char *none = "EEEEEEEE EEEEEEEE";

// Two-bit paper conditions need both bits: ASB byte 3 as 0F sets flags 6 and 7, while 06, one bit
// of each pair, sets neither. Fixed bits decide the form: a real-time byte has bits 1 and 4 set
// and bits 0 and 7 clear, so 12 passes and 10 fails. A kind counts by its low byte, so 0x101 acts
// as 1, yet -1 is refused. In status2, byte 00 gives 01 in flags 0 and 1, so these report clear
// bits, while flags 2, 4 and 5 hold 04, 08 and 10 instead of 01.
const status_case status_cases[] = {
    {"ASB all clear", ASB(escpos, "10000000"), 0, "EEEEEEEE 00000000"},
    {"ASB offline, both paper sensors", ASB(escpos, "18000F00"), 0, "EEEEEEEE 01000101"},
    {"ASB cover open", ASB(escpos, "30000000"), 0, "EEEEEEEE 00010000"},
    {"ASB paper near end", ASB(escpos, "10000300"), 0, "EEEEEEEE 00000100"},
    {"ASB paper end", ASB(escpos, "10000C00"), 0, "EEEEEEEE 00000001"},
    {"ASB one near-end bit of two", ASB(escpos, "10000100"), 0, "EEEEEEEE 00000000"},
    {"ASB one end bit of two", ASB(escpos, "10000800"), 0, "EEEEEEEE 00000000"},
    {"ASB the other bit of each", ASB(escpos, "10000600"), 0, "EEEEEEEE 00000000"},
    {"ASB every free bit", ASB(escpos, "7C6F6F6F"), 0, "EEEEEEEE 01010101"},
    {"ASB byte 1 bit 0", ASB(escpos, "11000000"), -1, none},
    {"ASB byte 1 bit 1", ASB(escpos, "12000000"), -1, none},
    {"ASB byte 1 bit 4 clear", ASB(escpos, "08000000"), -1, none},
    {"ASB byte 1 bit 7", ASB(escpos, "90000000"), -1, none},
    {"ASB byte 2 bit 4", ASB(escpos, "10100000"), -1, none},
    {"ASB byte 2 bit 7", ASB(escpos, "10800000"), -1, none},
    {"ASB byte 3 bit 4", ASB(escpos, "10001F00"), -1, none},
    {"ASB byte 3 bit 7", ASB(escpos, "10008F00"), -1, none},
    {"ASB byte 4 bit 4", ASB(escpos, "10000010"), -1, none},
    {"ASB byte 4 bit 7", ASB(escpos, "10000080"), -1, none},
    {"ASB without the class bit", ASB(not_escpos, "18000F00"), -1, none},
    {"ASB null reply", [](printer_status *st) { return tarn_cmd_parse_ASB_status(escpos, nullptr, st); },
     -1, none},

    {"GS r 1 near end", TRANSMIT(escpos, 1, 0x03), 0, "EEEEEEEE EEEE0100"},
    {"GS r 1 end", TRANSMIT(escpos, 1, 0x0C), 0, "EEEEEEEE EEEE0001"},
    {"GS r 1 both", TRANSMIT(escpos, 1, 0x6F), 0, "EEEEEEEE EEEE0101"},
    {"GS r 1 one bit of each", TRANSMIT(escpos, 1, 0x05), 0, "EEEEEEEE EEEE0000"},
    {"GS r 1 the other bit of each", TRANSMIT(escpos, 1, 0x0A), 0, "EEEEEEEE EEEE0000"},
    {"GS r 1 kind 0x101", TRANSMIT(escpos, 0x101, 0x0F), 0, "EEEEEEEE EEEE0101"},
    {"GS r 2 bit 0", TRANSMIT(escpos, 2, 0x01), 0, "EEEEEEEE EE01EE01"},
    {"GS r 2 clear", TRANSMIT(escpos, 2, 0x6E), 0, "EEEEEEEE EE00EE00"},
    {"GS r 1 bit 4", TRANSMIT(escpos, 1, 0x13), -1, none},
    {"GS r 1 bit 7", TRANSMIT(escpos, 1, 0x83), -1, none},
    {"GS r 2 bit 4", TRANSMIT(escpos, 2, 0x10), -1, none},
    {"GS r kind 0", TRANSMIT(escpos, 0, 0x03), -1, none},
    {"GS r kind 3", TRANSMIT(escpos, 3, 0x01), -1, none},
    {"GS r kind -1", TRANSMIT(escpos, -1, 0x01), -1, none},
    {"GS r without the class bit", TRANSMIT(not_escpos, 2, 0x01), -1, none},

    {"DLE EOT 1 online", REAL_TIME(escpos, 1, 0x12), 0, "EEEEEEEE 00EEEEEE"},
    {"DLE EOT 1 offline", REAL_TIME(escpos, 1, 0x1A), 0, "EEEEEEEE 01EEEEEE"},
    {"DLE EOT 2 cover closed", REAL_TIME(escpos, 2, 0x7A), 0, "EEEEEEEE EE00EEEE"},
    {"DLE EOT 2 cover open", REAL_TIME(escpos, 2, 0x16), 0, "EEEEEEEE EE01EEEE"},
    {"DLE EOT 3 writes no flag", REAL_TIME(escpos, 3, 0x12), 0, none},
    {"DLE EOT 3 wrong form", REAL_TIME(escpos, 3, 0x10), -1, none},
    {"DLE EOT 4 clear", REAL_TIME(escpos, 4, 0x12), 0, "EEEEEEEE EEEE0000"},
    {"DLE EOT 4 both", REAL_TIME(escpos, 4, 0x7E), 0, "EEEEEEEE EEEE0101"},
    {"DLE EOT 4 near end", REAL_TIME(escpos, 4, 0x1E), 0, "EEEEEEEE EEEE0100"},
    {"DLE EOT 4 end", REAL_TIME(escpos, 4, 0x72), 0, "EEEEEEEE EEEE0001"},
    {"DLE EOT 4 one bit of each", REAL_TIME(escpos, 4, 0x36), 0, "EEEEEEEE EEEE0000"},
    {"DLE EOT 4 the other bit of each", REAL_TIME(escpos, 4, 0x5A), 0, "EEEEEEEE EEEE0000"},
    {"DLE EOT kind 0x104", REAL_TIME(escpos, 0x104, 0x7E), 0, "EEEEEEEE EEEE0101"},
    {"DLE EOT 1 bit 1 clear", REAL_TIME(escpos, 1, 0x18), -1, none},
    {"DLE EOT 2 bit 4 clear", REAL_TIME(escpos, 2, 0x06), -1, none},
    {"DLE EOT 4 bit 7", REAL_TIME(escpos, 4, 0x92), -1, none},
    {"DLE EOT kind 0", REAL_TIME(escpos, 0, 0x12), -1, none},
    {"DLE EOT kind 5", REAL_TIME(escpos, 5, 0x12), -1, none},
    {"DLE EOT without the class bit", REAL_TIME(not_escpos, 1, 0x1A), -1, none},

    {"status2 1F", STATUS2(escpos, 0x1F), 0, "01000401 0810EEEE"},
    {"status2 22 clears", STATUS2(escpos, 0x22), 0, "00000000 0000EEEE"},
    {"status2 00", STATUS2(escpos, 0x00), 0, "01010000 0000EEEE"},
    {"status2 FF", STATUS2(escpos, 0xFF), 0, "00000401 0810EEEE"},
    {"status2 without the class bit", STATUS2(not_escpos, 0x1F), -1, none},
};

// Every row starts from a freshly filled record, so rows do not depend on their order and may be
// added anywhere.
TEST(StatusParsers, FlagsWrittenAndForms) {
    for (const status_case &c : status_cases) {
        SCOPED_TRACE(c.what);
        printer_status status;
        // Filling with zeros would hide a parser that wrongly clears a flag, since 00 is a value
        // the parsers do write.
        for (uint8_t &f : status.flag) f = untouched;
        EXPECT_EQ(c.parse(&status), c.result);
        // The expected text goes through unhex and back through hex so that its spacing and letter
        // case match the actual side. Only flags 0 to 7 are compared.
        EXPECT_EQ(hex(std::string(status.flag, status.flag + 8)), hex(unhex(c.flags)));
    }
}

// A null record: only the form is checked where the parser allows it, else -1.
TEST(StatusParsers, NullStatus) {
    // The ASB and real-time parsers accept a missing record and still judge the reply: the
    // well-formed 18000F00 gives 0, and 11000000, with bit 0 of its first byte set, gives -1.
    EXPECT_EQ(asb(escpos, "18000F00", nullptr), 0);
    EXPECT_EQ(asb(escpos, "11000000", nullptr), -1);
    EXPECT_EQ(tarn_cmd_parse_real_time_status(escpos, 4, 0x7E, nullptr), 0);
    EXPECT_EQ(tarn_cmd_parse_real_time_status(escpos, 4, 0x13, nullptr), -1);
    // Both replies from here on succeed in the table above when a record is given, so the -1 comes
    // from the null record and not from the form.
    EXPECT_EQ(tarn_cmd_parse_transmit_status(escpos, 1, 0x03, nullptr), -1);
    EXPECT_EQ(tarn_cmd_parse_status2(escpos, 0x1F, nullptr), -1);
}

// 13 has bit 0 set, which no real-time status byte has.
TEST(StatusParsers, ByteThirteenIsNoRealTimeStatus) {
    // 0x13 is 0x12, an accepted byte, plus bit 0. The other fixed bits are right, so this one bit
    // has to be enough for a refusal under all four kinds.
    for (int kind = 1; kind <= 4; ++kind) {
        SCOPED_TRACE(kind);
        printer_status status{};
        EXPECT_EQ(tarn_cmd_parse_real_time_status(escpos, kind, 0x13, &status), -1);
    }
}

// One row of the QR size table: the reply to parse, the result, and what the outputs and the
// reply's own bytes hold afterwards.
struct qr_case {
    const char *what;
    uint32_t cls;
    const char *reply; // '|' stands for the separator 1F
    int result;
    // Failing rows give 0 here, but the loop does not read these values then; it checks that the
    // outputs kept their starting value.
    int width, height; // on success
    // The parser cuts the reply in place, so both separators show as 00 after a success, and text
    // behind the second one stays as it was.
    const char *after; // the reply's bytes after a success, its NUL included
};

// An accepted reply starts with the characters 76, then has two numbers, each ended by a
// separator, in at most 18 characters: 2 + 7 + 1 + 7 + 1 = 18 passes and one more digit is
// refused. A number skips leading blanks and stops at the first non-digit, so "  7 8" gives 7 and
// "+5" gives 0. 2147483647 still fits an int; 2147483648 is a format error.
const qr_case qr_cases[] = {
    {"21 by 21", escpos, "7621|21|", TARN_OK, 21, 21, "37 36 32 31 00 32 31 00 00"},
    {"text after the second separator", escpos, "763|45|xyz", TARN_OK, 3, 45,
     "37 36 33 00 34 35 00 78 79 7A 00"},
    {"leading blanks, trailing non-digits", escpos, "76 \t5x|  7 8|", TARN_OK, 5, 7,
     "37 36 20 09 35 78 00 20 20 37 20 38 00 00"},
    {"no digits give 0", escpos, "76||", TARN_OK, 0, 0, "37 36 00 00 00"},
    {"a sign is no digit", escpos, "76+5|-3|", TARN_OK, 0, 0, "37 36 2B 35 00 2D 33 00 00"},
    {"18 characters", escpos, "761234567|1234567|", TARN_OK, 1234567, 1234567,
     "37 36 31 32 33 34 35 36 37 00 31 32 33 34 35 36 37 00 00"},
    {"largest int", escpos, "762147483647|1|", TARN_OK, INT_MAX, 1,
     "37 36 32 31 34 37 34 38 33 36 34 37 00 31 00 00"},
    {"19 characters", escpos, "7612345678|1234567|", TARN_ERR_REPLY_FORMAT, 0, 0, ""},
    {"19 characters, separators early", escpos, "761|2|0123456789abc", TARN_ERR_REPLY_FORMAT, 0, 0, ""},
    {"beyond an int", escpos, "762147483648|1|", TARN_ERR_REPLY_FORMAT, 0, 0, ""},
    {"no second separator", escpos, "7621|21", TARN_ERR_REPLY_FORMAT, 0, 0, ""},
    {"no separator", escpos, "762121", TARN_ERR_REPLY_FORMAT, 0, 0, ""},
    {"header 67", escpos, "6721|21|", TARN_ERR_REPLY_FORMAT, 0, 0, ""},
    {"header 7 alone", escpos, "7", TARN_ERR_REPLY_FORMAT, 0, 0, ""},
    {"empty", escpos, "", TARN_ERR_REPLY_FORMAT, 0, 0, ""},
    {"separator in the header", escpos, "7|21|21|", TARN_ERR_REPLY_FORMAT, 0, 0, ""},
    {"without the class bit", not_escpos, "7621|21|", TARN_ERR_MODEL_TYPE, 0, 0, ""},
};

TEST(QrSizeParser, Replies) {
    for (const qr_case &c : qr_cases) {
        SCOPED_TRACE(c.what);
        std::string text = c.reply;
        // The rows use a visible character for the separator; it is exchanged before the parser
        // sees the reply, so a row cannot contain a real bar.
        for (char &ch : text)
            if (ch == '|') ch = 0x1F;
        // Exactly sized, NUL included, so that a read past the reply is seen.
        std::vector<char> reply(text.begin(), text.end());
        reply.push_back('\0');
        // The parser writes into the reply, so a copy taken before the call is needed to prove
        // that a refused reply is unchanged.
        const std::vector<char> before = reply;
        // No row expects -7, so a stray write of 0 on a failing path would be noticed.
        int width = -7, height = -7;
        EXPECT_EQ(tarn_cmd_parse_qr_code_size(c.cls, reply.data(), &width, &height), c.result);
        if (c.result == TARN_OK) {
            EXPECT_EQ(width, c.width);
            EXPECT_EQ(height, c.height);
            EXPECT_EQ(hex(std::string(reply.begin(), reply.end())), hex(unhex(c.after)));
        } else {
            // A refusal may come late, as for "7621|21", whose first separator is found before the
            // second turns out to be missing. Neither the outputs nor that first separator may
            // have been changed by then.
            EXPECT_EQ(width, -7);
            EXPECT_EQ(height, -7);
            EXPECT_EQ(reply, before);
        }
    }
}

TEST(QrSizeParser, NullArguments) {
    // The literal is split because a hex escape takes as many hex digits as follow: written in one
    // piece, the 21 would become part of the escape.
    char reply[] = "7621\x1F"
                   "21\x1F";
    int width = 0, height = 0;
    // A null reply counts as a malformed one, whereas a null output is a parameter error.
    EXPECT_EQ(tarn_cmd_parse_qr_code_size(escpos, nullptr, &width, &height), TARN_ERR_REPLY_FORMAT);
    EXPECT_EQ(tarn_cmd_parse_qr_code_size(escpos, reply, nullptr, &height), TARN_ERR_PARAM);
    EXPECT_EQ(tarn_cmd_parse_qr_code_size(escpos, reply, &width, nullptr), TARN_ERR_PARAM);
    // The class is tested before the pointers: with both outputs null, the wrong class still
    // decides the result.
    EXPECT_EQ(tarn_cmd_parse_qr_code_size(not_escpos, reply, nullptr, nullptr), TARN_ERR_MODEL_TYPE);
    // The same array served the three calls above, and its separators must still be in place.
    EXPECT_EQ(std::string(reply), "7621\x1F"
                                  "21\x1F");
}

// Longer replies are refused after reading at most 19 characters, whether or not a NUL
// follows: the parser never scans an unterminated reply to its end.
TEST(QrSizeParser, UnterminatedReply) {
    const std::string text = "761|2|0123456789abcdef";
    // The vector holds exactly 19 characters, so reading a twentieth would leave its storage,
    // which AddressSanitizer can report.
    std::vector<char> reply(text.begin(), text.begin() + 19); // no NUL
    int width = 0, height = 0;
    EXPECT_EQ(tarn_cmd_parse_qr_code_size(escpos, reply.data(), &width, &height), TARN_ERR_REPLY_FORMAT);
}

} // namespace
