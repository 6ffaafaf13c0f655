// Command templates and the one checked writer behind every command builder.
//
// A command is described once, as data: a template of literal bytes and field slots, in
// the order the bytes go on the wire. A builder fills the slots with its parameter values
// (one-byte slots take the low 8 bits, two- and four-byte slots are written lowest byte
// first) and the writer appends the result to the caller's buffer. The same templates
// can be walked by a decoder to name the commands it finds in a stream.
//
// Every builder runs the same steps through `writer`:
//   1. class test   the printer class must have the template's class bits, else
//                   TARN_ERR_MODEL_TYPE (whatever the buffer);
//   2. room test    null buffer or offset, offset beyond the size, or fewer than N bytes
//                   left, gives TARN_ERR_BUFFER;
//   3. parameters   in the order of the command's fields; the first failed check gives
//                   TARN_ERR_PARAM;
//   4. write        only when all of the above passed; then the offset advances by N.
// On every failure nothing is written and the offset is left as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace tarn_cmd {

// Class bit of printers that speak the ESC/POS command set.
inline constexpr uint32_t class_escpos = 0x1;

enum class slot : uint8_t {
    literal, // the byte `value` itself
    u8,      // low 8 bits of field `value`
    u16le,   // low 16 bits of field `value`, low byte first (nL nH)
    u32le,   // field `value`, 4 bytes, lowest byte first
    data,    // the caller's data bytes
    fixed,   // field `field`, which this row writes with one value only: the byte `value`
             // (a command whose shape the field's value decides has a row per value)
};

struct cell {
    slot kind = slot::literal;
    uint8_t value = 0;
    uint8_t field = 0; // fixed cells: the field they stand for

    constexpr cell() = default;
    // A plain number in a template is a literal byte.
    constexpr cell(int literal_byte) : value(uint8_t(literal_byte)) {}
    constexpr cell(slot k, uint8_t v) : kind(k), value(v) {}
    constexpr cell(slot k, uint8_t v, uint8_t f) : kind(k), value(v), field(f) {}

    // True for the cells that are bytes of the row itself: a decoder matches them.
    constexpr bool is_literal() const { return kind == slot::literal || kind == slot::fixed; }
    // True for the cells that carry a field of the builder, fixed ones included.
    constexpr bool is_field() const { return kind != slot::literal && kind != slot::data; }
    // The field number of a field cell.
    constexpr uint8_t field_number() const { return kind == slot::fixed ? field : value; }

    // Bytes this cell takes on the wire; caller data counts 0 here.
    constexpr uint32_t width() const {
        switch (kind) {
        case slot::literal:
        case slot::fixed:
        case slot::u8: return 1;
        case slot::u16le: return 2;
        case slot::u32le: return 4;
        case slot::data: return 0;
        }
        return 0;
    }
};

// Field slots: the number is the index of the value the builder passes to writer::put.
constexpr cell u8(uint8_t field) { return {slot::u8, field}; }
constexpr cell u16le(uint8_t field) { return {slot::u16le, field}; }
constexpr cell u32le(uint8_t field) { return {slot::u32le, field}; }
constexpr cell data() { return {slot::data, 0}; }
// Field `field`, written as the one byte `value` that this row stands for.
constexpr cell fixed(uint8_t field, uint8_t value) { return {slot::fixed, value, field}; }

// How long the caller data of one instance is, told by the command's own fields, so that a
// decoder can step over it without knowing the builder. Field numbers are those of the
// u8/u16le/u32le slots (the i-th value the builder passes).
struct data_length {
    enum class rule : uint8_t {
        none,        // no caller data slot
        field,       // value of field a, times scale
        product,     // value of field a times value of field b, times scale
        after_field, // field a counts every byte after its own cells, data included
        terminated,  // the data runs up to the template's next literal byte (a NUL, say)
        special,     // the decoder reads it command by command (a run of blocks, say)
    };
    rule kind = rule::none;
    uint8_t a = 0;
    uint8_t b = 0;
    uint16_t scale = 1;

    static constexpr data_length none() { return {}; }
    static constexpr data_length field(uint8_t f, uint16_t times = 1) {
        return {rule::field, f, 0, times};
    }
    static constexpr data_length product(uint8_t f, uint8_t g, uint16_t times = 1) {
        return {rule::product, f, g, times};
    }
    static constexpr data_length after_field(uint8_t f) { return {rule::after_field, f, 0, 1}; }
    static constexpr data_length terminated() { return {rule::terminated, 0, 0, 1}; }
    static constexpr data_length special() { return {rule::special, 0, 0, 1}; }
};

struct command_template {
    static constexpr size_t max_cells = 24;

    const char *builder;  // the builder that writes it
    const char *mnemonic; // its ESC/POS name
    uint32_t class_bits;  // bits the printer class must all have
    data_length length;   // how the caller data's length is told, where there is a data slot
    uint8_t count = 0;    // cells used
    cell cells[max_cells] = {};

    constexpr command_template(const char *builder_name, const char *escpos_name,
                               std::initializer_list<cell> bytes,
                               uint32_t required_class = class_escpos,
                               data_length data_rule = data_length::none())
        : builder(builder_name), mnemonic(escpos_name), class_bits(required_class),
          length(data_rule) {
        // Templates are constants: a template longer than max_cells indexes past the
        // array, which does not compile.
        for (const cell &c : bytes) cells[count++] = c;
    }

    // Bytes of one instance, caller data not counted.
    constexpr uint32_t fixed_size() const {
        uint32_t n = 0;
        for (uint8_t i = 0; i < count; ++i) n += cells[i].width();
        return n;
    }
};

// The low byte of an int parameter, as the unsigned number that one-byte checks compare.
constexpr uint32_t low_byte(int value) { return uint32_t(value) & 0xFFu; }

// True when the whole int fits a one-byte or a two-byte field unchanged.
constexpr bool in_u8(int value) { return value >= 0 && value <= 0xFF; }
constexpr bool in_u16(int value) { return value >= 0 && value <= 0xFFFF; }

// True when the low byte of `code` is a printable ASCII code (20..7E): the key codes of
// stored graphics and the codes of user-defined characters.
constexpr bool printable_code(int code) { return low_byte(code) >= 0x20 && low_byte(code) <= 0x7E; }

constexpr bool one_of(uint32_t value, std::initializer_list<uint32_t> accepted) {
    for (uint32_t a : accepted)
        if (value == a) return true;
    return false;
}

// The row of `rows` whose fixed cell (the first) holds `value`: each row of a command whose
// shape one field's value decides stands for one value. The first row when none does: its
// class and room tests are those of every row, and the builder refuses the value.
template <size_t N>
constexpr const command_template &row_for(const command_template (&rows)[N], uint32_t value) {
    for (const command_template &t : rows)
        for (uint8_t i = 0; i < t.count; ++i)
            if (t.cells[i].kind == slot::fixed) {
                if (t.cells[i].value == value) return t;
                break;
            }
    return rows[0];
}

// Total length of a command run whose length is not one template plus data (several
// instances of a template, say). A negative length never fits.
struct total_bytes {
    int64_t value;
};

class writer {
public:
    // Class test against `first`, then room test for one instance of it plus
    // `data_length` bytes of caller data. A negative data length is a bad parameter
    // (TARN_ERR_PARAM, whatever the buffer): it has no room to test against.
    writer(uint32_t printer_class, const command_template &first, uint8_t *buffer,
           uint32_t size, uint32_t *offset, int64_t data_length = 0) noexcept;
    // Class test against `first`, then room test for `length` bytes in all.
    writer(uint32_t printer_class, const command_template &first, total_bytes length,
           uint8_t *buffer, uint32_t size, uint32_t *offset) noexcept;

    writer(const writer &) = delete;
    writer &operator=(const writer &) = delete;

    // One parameter test. Once a test has failed (or the class or room test did), later
    // tests are not counted.
    writer &require(bool ok) noexcept;

    // Appends one instance of `t`, its slots filled from `fields`, its data slot from
    // `bytes`. Does nothing after a failed test. Writes never pass the N bytes reserved.
    // Null `bytes` with a count above 0 is a bad parameter. put writes straight into the
    // caller's buffer, so a builder makes every test (require) before its first put: a
    // failure found after a put would leave bytes behind the unchanged offset.
    void put(const command_template &t, std::initializer_list<int32_t> fields,
             const uint8_t *bytes = nullptr, uint32_t byte_count = 0) noexcept;

    // True while no test has failed: builders that write a run of commands stop early.
    bool ok() const noexcept;

    // The result: TARN_OK with the offset advanced by N, or the first failure.
    int finish() noexcept;

private:
    void reserve(uint32_t printer_class, const command_template &first, int64_t length,
                 uint32_t size) noexcept;

    int status_;
    uint8_t *at_ = nullptr;    // buffer + offset
    uint32_t *offset_;
    uint64_t reserved_ = 0;    // N
    uint64_t written_ = 0;
};

// The whole of a builder that writes one instance of `t`: class and room tests, then the
// one parameter test `params_ok` (the builder's checks folded into one truth value; the
// writer counts it only after the room test), then the fields.
int write_one(uint32_t printer_class, const command_template &t,
              std::initializer_list<int32_t> fields, bool params_ok, uint8_t *buffer,
              uint32_t size, uint32_t *offset) noexcept;

// The same for a template with a data slot: the room test covers `length` bytes of caller
// data (a negative length is a bad parameter), which follow the fields into the data
// slot. `params_ok` must not read the data: it is worked out before the room test.
int write_one(uint32_t printer_class, const command_template &t,
              std::initializer_list<int32_t> fields, const uint8_t *data, int length,
              bool params_ok, uint8_t *buffer, uint32_t size, uint32_t *offset) noexcept;

// Bytes of `t` after the cells of field `f`, caller data not counted: the fixed part of a
// parameter count that covers everything after itself (the after_field rule).
constexpr uint32_t bytes_after_field(const command_template &t, uint8_t f) {
    uint32_t n = 0;
    bool after = false;
    for (uint8_t i = 0; i < t.count; ++i) {
        const cell c = t.cells[i];
        if (after) n += c.width();
        if (c.kind != slot::literal && c.kind != slot::fixed && c.kind != slot::data && c.value == f)
            after = true;
    }
    return n;
}

// The ESC (, FS ( and GS ( commands count their bytes after the count pL pH. Where a
// template writes that count as literal bytes, it must equal the bytes that follow (no
// caller data among them): a printer takes that many bytes as the command, so a count too
// small leaves the rest to be read as commands of their own, and one too large swallows
// the next command.
constexpr bool literal_count_matches(const command_template &t) {
    if (t.count < 5) return true;
    for (uint8_t i = 0; i < 5; ++i)
        if (t.cells[i].kind != slot::literal) return true;
    const uint8_t lead = t.cells[0].value;
    if ((lead != 0x1B && lead != 0x1C && lead != 0x1D) || t.cells[1].value != 0x28) return true;
    uint32_t after = 0;
    for (uint8_t i = 5; i < t.count; ++i) {
        if (t.cells[i].kind == slot::data) return false;
        after += t.cells[i].width();
    }
    return t.cells[3].value + 256u * t.cells[4].value == after;
}

// A command that comes in two forms told apart by the width of its parameter count P:
// the short form counts it in two bytes (pL pH), the long form in four, for P > 65535.
struct count_forms {
    const command_template &short_form;
    const command_template &long_form;

    constexpr const command_template &for_count(int64_t p) const {
        return p <= 0xFFFF ? short_form : long_form;
    }
};

} // namespace tarn_cmd
