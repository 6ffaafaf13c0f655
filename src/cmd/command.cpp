/*
 * Checks a command against the printer class and the room left, then expands its template into the
 * caller's buffer. A constructor settles class and room, require adds parameter tests, put writes
 * bytes, and finish moves the caller's offset. The first failure stays in the writer's status and
 * turns the later steps into no-ops.
 */
#include "cmd/command.h"

#include <cstring>

#include <tarn/tarn_error.h>

namespace tarn_cmd {

writer::writer(uint32_t printer_class, const command_template &first, uint8_t *buffer,
               uint32_t size, uint32_t *offset, int64_t data_length) noexcept
    : status_(TARN_OK), offset_(offset) {
    at_ = buffer;
    if (data_length < 0) {
        // The class test is repeated here because this path returns before reserve, and a wrong
        // class must still outrank a bad length.
        status_ = (printer_class & first.class_bits) != first.class_bits ? TARN_ERR_MODEL_TYPE
                                                                         : TARN_ERR_PARAM;
        return;
    }
    // Caller data lengths are ints: the sum stays far below 2^63.
    reserve(printer_class, first, int64_t(first.fixed_size()) + data_length, size);
}

// One reservation covers several puts, which use it up in turn. A negative total gives
// TARN_ERR_BUFFER here, not TARN_ERR_PARAM.
writer::writer(uint32_t printer_class, const command_template &first, total_bytes length,
               uint8_t *buffer, uint32_t size, uint32_t *offset) noexcept
    : status_(TARN_OK), offset_(offset) {
    at_ = buffer;
    reserve(printer_class, first, length.value, size);
}

void writer::reserve(uint32_t printer_class, const command_template &first, int64_t length,
                     uint32_t size) noexcept {
    if ((printer_class & first.class_bits) != first.class_bits) {
        status_ = TARN_ERR_MODEL_TYPE;
        return;
    }
    // An offset beyond the size leaves no room at all; size - offset would wrap around.
    if (at_ == nullptr || offset_ == nullptr || *offset_ > size || length < 0 ||
        uint64_t(length) > uint64_t(size - *offset_)) {
        status_ = TARN_ERR_BUFFER;
        return;
    }
    // Moved only after the tests, so a null buffer or an offset past the size never enters pointer
    // arithmetic.
    at_ += *offset_;
    reserved_ = uint64_t(length);
}

writer &writer::require(bool ok) noexcept {
    if (status_ == TARN_OK && !ok) status_ = TARN_ERR_PARAM;
    return *this;
}

void writer::put(const command_template &t, std::initializer_list<int32_t> fields,
                 const uint8_t *bytes, uint32_t byte_count) noexcept {
    if (status_ != TARN_OK) return;
    if (byte_count > 0 && bytes == nullptr) {
        status_ = TARN_ERR_PARAM;
        return;
    }
    const uint64_t n = uint64_t(t.fixed_size()) + byte_count;
    // The subtraction cannot wrap, since written_ grows only by amounts that passed this test.
    // With 12 reserved and 8 written, a 5-byte instance is refused.
    if (n > reserved_ - written_) {
        // A builder that writes more than it reserved is a builder bug; refuse rather
        // than write past the room that was checked.
        status_ = TARN_ERR_BUFFER;
        return;
    }
    uint8_t *p = at_ + written_;
    for (uint8_t i = 0; i < t.count; ++i) {
        const cell c = t.cells[i];
        uint32_t v = c.value; // a literal byte, or the one value of a fixed field
        // For these slots the cell's value is an index into fields; an index past the list writes
        // 0.
        if (c.kind != slot::literal && c.kind != slot::fixed)
            v = c.value < fields.size() ? uint32_t(fields.begin()[c.value]) : 0;
        switch (c.kind) {
        case slot::literal:
        case slot::fixed:
        case slot::u8: *p++ = uint8_t(v); break;
        // 300 is 0x012C and goes out as 2C 01.
        case slot::u16le:
            *p++ = uint8_t(v);
            *p++ = uint8_t(v >> 8);
            break;
        case slot::u32le:
            for (int shift = 0; shift < 32; shift += 8) *p++ = uint8_t(v >> shift);
            break;
        case slot::data:
            // bytes may be null when the count is 0, and memcpy must not get a null pointer even
            // then.
            if (byte_count) std::memcpy(p, bytes, byte_count);
            p += byte_count;
            break;
        }
    }
    written_ += n;
}

bool writer::ok() const noexcept { return status_ == TARN_OK; }

// Call it once: written_ is not cleared, so a second call would advance the offset again.
int writer::finish() noexcept {
    if (status_ != TARN_OK) return status_;
    *offset_ += uint32_t(written_);
    return TARN_OK;
}

int write_one(uint32_t printer_class, const command_template &t,
              std::initializer_list<int32_t> fields, bool params_ok, uint8_t *buffer,
              uint32_t size, uint32_t *offset) noexcept {
    writer w(printer_class, t, buffer, size, offset);
    w.require(params_ok);
    w.put(t, fields);
    return w.finish();
}

int write_one(uint32_t printer_class, const command_template &t,
              std::initializer_list<int32_t> fields, const uint8_t *data, int length,
              bool params_ok, uint8_t *buffer, uint32_t size, uint32_t *offset) noexcept {
    writer w(printer_class, t, buffer, size, offset, length);
    w.require(params_ok);
    // The clamp keeps a negative length from turning into a huge count; the constructor has
    // already failed that call, so put returns at once.
    w.put(t, fields, data, uint32_t(length < 0 ? 0 : length));
    return w.finish();
}

} // namespace tarn_cmd
