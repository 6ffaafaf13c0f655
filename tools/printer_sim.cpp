/*
 * Simulates a printer's replies to the bytes sent to it. A connection feeds them to a stream
 * decoder, whose callback, act(), lists each record as JSON, marks the connection as a job when a
 * record is no status or identity request, and queues the replies that take() and end() hand back.
 * Replies are built from the model's class bits and the sensors of the virtual_printer, whose
 * state is under a mutex. The caller passes in the time; idle() and unasked() give output that no
 * new bytes prompt.
 */
#include "printer_sim.h"

#include "cmd/command_families.h"
#include "model/generic_printers.h"

#include <tarn/tarn_printer_model.h>

#include <algorithm>
#include <cctype>

namespace tarn_sim {
namespace {

namespace table = tarn_cmd::table;

// Class bit of the packet protocol's text version query.
constexpr uint32_t class_version_by_text = 0x2;

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool takes_escpos(const model_info &m) { return (m.printer_class & tarn_cmd::class_escpos) != 0; }

// Adds bits to a base of 0x12, which a kind other than 1, 2 and 4 gets alone. For kind 4, paper
// near its end gives 0x1E and paper out 0x7E, since out counts as low too.
uint8_t real_time_status(const sensors &s, uint32_t kind) {
    const bool out = s.paper == paper_state::out;
    const bool low = s.paper != paper_state::ok;
    uint8_t reply = 0x12;
    switch (kind) {
    case 1:
        if (s.cover_open || out) reply |= 0x08;
        if (s.drawer_open) reply |= 0x04;
        break;
    case 2:
        if (s.cover_open) reply |= 0x04;
        if (out) reply |= 0x20;
        break;
    case 4:
        if (low) reply |= 0x0C;
        if (out) reply |= 0x60;
        break;
    default: break;
    }
    return reply;
}

uint8_t paper_sensor_status(const sensors &s) {
    return uint8_t((s.paper != paper_state::ok ? 0x03 : 0) | (s.paper == paper_state::out ? 0x0C : 0));
}

// "_" TEXT NUL, as GS I answers with a text.
std::string block(const std::string &text) { return "_" + text + std::string(1, '\0'); }

// Compares addresses, so a record matches only the very template in the command table that it
// points to.
bool is(const tarn_tools::record &r, const tarn_cmd::command_template &t) { return r.command == &t; }

uint32_t param(const tarn_tools::record &r, size_t i) { return i < r.params.size() ? r.params[i] : 0; }

// The sensors automatic status back reports for each bit of GS a n.
bool asb_differs(uint8_t mask, const sensors &a, const sensors &b) {
    // Paper out counts as offline just as an open cover does, so running out under an already open
    // cover is no change for mask bit 0x02, only for 0x08.
    const bool offline_a = a.cover_open || a.paper == paper_state::out;
    const bool offline_b = b.cover_open || b.paper == paper_state::out;
    return ((mask & 0x01) && a.drawer_open != b.drawer_open) ||
           ((mask & 0x02) && (offline_a != offline_b || a.cover_open != b.cover_open)) ||
           ((mask & 0x08) && a.paper != b.paper);
}

// A request for status or the printer's identity: what a connection may send without
// being a job.
bool is_request(const tarn_tools::record &r) {
    return r.command != nullptr &&
           (is(r, table::transmit_real_time_status) || is(r, table::send_real_time_request_to_printer) ||
            is(r, table::transmit_specified_status_in_real_time) || is(r, table::transmit_peripheral_device_status) ||
            is(r, table::transmit_paper_sensor_status) || is(r, table::enable_disable_ASB) ||
            is(r, table::transmit_status) || is(r, table::transmit_printer_id) ||
            is(r, table::transmit_printer_version_escpos) || is(r, table::transmit_printer_version_escape) ||
            is(r, table::transmit_printer_version_text));
}

bool is_pulse(const tarn_tools::record &r) {
    return is(r, table::generate_pulse) || is(r, table::generate_pulse_in_real_time);
}

} // namespace

const char *paper_name(paper_state paper) {
    switch (paper) {
    case paper_state::ok: return "ok";
    case paper_state::near_end: return "near-end";
    case paper_state::out: return "out";
    }
    return "ok";
}

std::optional<paper_state> paper_from(std::string_view name) {
    if (name == "ok") return paper_state::ok;
    if (name == "near-end") return paper_state::near_end;
    if (name == "out") return paper_state::out;
    return std::nullopt;
}

std::optional<bool> open_from(std::string_view name) {
    if (name == "open") return true;
    if (name == "closed") return false;
    return std::nullopt;
}

// Generic printers are searched first, so their names win over equal ones in the model table. The
// model number goes into the upper 16 bits of printer_class and the class bits into the lower:
// model 5 with class bits 0x3 gives 0x00050003.
std::optional<model_info> find_model(std::string_view name) {
    for (const generic_printer &g : generic_printers)
        if (same_name(name, g.name)) {
            const model_brief *profile = generic_profile(g.width);
            if (!profile) return std::nullopt;
            return model_info{g.name, "", (uint32_t(profile->model) << 16) | CLASS_ESCPOS, uint32_t(g.width)};
        }
    for (int i = 0; i < TARN_MODEL_BRIEF_COUNT; ++i) {
        const model_brief &row = model_brief_table[i];
        if (row.model == -1 || !row.name || !same_name(name, row.name)) continue;
        return model_info{row.name, row.manufacture ? row.manufacture : "",
                          (uint32_t(row.model) << 16) | (uint32_t(row.class_bits) & 0xffff), uint32_t(row.width)};
    }
    return std::nullopt;
}

// Four bytes, of which the second and fourth stay 0. An open cover alone gives 38 00 00 00 in hex,
// paper out alone 18 00 0F 00.
std::string automatic_status(const sensors &s) {
    std::string reply(4, '\0');
    reply[0] = char(0x10 | (s.drawer_open ? 0x04 : 0) | (s.cover_open || s.paper == paper_state::out ? 0x08 : 0) |
                    (s.cover_open ? 0x20 : 0));
    reply[2] = char(paper_sensor_status(s));
    return reply;
}

std::string answer(const model_info &m, const sensors &s, const tarn_tools::record &r) {
    if (r.type != tarn_tools::record::kind::command || !r.error.empty() || !r.command) return "";
    if (!takes_escpos(m)) {
        // The length is given because the reply holds NULs, at which a plain C string would end.
        if (is(r, table::transmit_printer_version_text) && (m.printer_class & class_version_by_text))
            return std::string("\x01\x00\x00", 3);
        return "";
    }
    const uint32_t n = param(r, 0);
    if (is(r, table::transmit_real_time_status))
        return n >= 1 && n <= 4 ? std::string(1, char(real_time_status(s, n))) : "";
    if (is(r, table::transmit_status) || is(r, table::transmit_paper_sensor_status) ||
        is(r, table::transmit_peripheral_device_status)) {
        // GS r style numbers count as a value or as its ASCII digit: 49 is '1' and 50 is '2'. The
        // two dedicated commands ignore n.
        const bool paper = is(r, table::transmit_paper_sensor_status) || (is(r, table::transmit_status) && (n == 1 || n == 49));
        const bool drawer = is(r, table::transmit_peripheral_device_status) || (is(r, table::transmit_status) && (n == 2 || n == 50));
        if (paper) return std::string(1, char(paper_sensor_status(s)));
        if (drawer) return std::string(1, char(s.drawer_open ? 0x01 : 0x00));
        return "";
    }
    if (is(r, table::transmit_specified_status_in_real_time)) return n == 1 ? automatic_status(s) : "";
    if (is(r, table::transmit_printer_version_escpos)) return block("1.0.0 tarn-printer-sim");
    if (is(r, table::transmit_printer_id)) {
        if (n == 66) return block(m.maker);
        if (n == 67) return block(m.name);
    }
    return "";
}

// ---- printer ----

virtual_printer::virtual_printer(model_info model, sensors initial, clock::duration pulse_open)
    : model_(std::move(model)), pulse_open_(pulse_open), set_(initial) {}

// The drawer reads open while a pulse lasts, without set_ being touched, so settings() still gives
// what was set.
sensors virtual_printer::now(clock::time_point at) const {
    std::lock_guard<std::mutex> lock(mutex_);
    sensors s = set_;
    if (at < pulse_until_) s.drawer_open = true;
    return s;
}

sensors virtual_printer::settings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return set_;
}

void virtual_printer::set(const sensors &state, bool drawer) {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = state;
    // The drawer set closed is closed, whatever a pulse did a moment ago.
    if (drawer) pulse_until_ = {};
}

void virtual_printer::drawer_pulse(clock::time_point at) {
    std::lock_guard<std::mutex> lock(mutex_);
    // max keeps a pulse stamped earlier from cutting short one that ends later; with a pulse_open_
    // of zero, pulses leave the drawer alone.
    if (pulse_open_ > clock::duration::zero()) pulse_until_ = std::max(pulse_until_, at + pulse_open_);
}

std::optional<clock::time_point> virtual_printer::pulse_ends(clock::time_point at) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (at < pulse_until_) return pulse_until_;
    return std::nullopt;
}

uint64_t virtual_printer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void virtual_printer::count_request() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++requests_;
}

// ---- connection ----

connection::connection(virtual_printer &printer, size_t window)
    : printer_(printer), window_(window), records_(tarn_tools::json_start()) {
    restart();
}

connection::~connection() = default;

// The decoder's callback holds `this`, so the connection must stay at one address while the
// decoder lives. A new decoder counts from 0 again, which is why act() adds base_ and index_base_.
void connection::restart() {
    decoder_ = std::make_unique<tarn_tools::stream_decoder>(
        [this](const tarn_tools::record &r, size_t index) { act(r, index); });
}

std::string connection::take(std::string_view bytes, clock::time_point at) {
    now_ = at;
    // taken_ counts the bytes received and decided_ those up to the end of the last record, so
    // their difference is what is still undecided.
    taken_ += bytes.size();
    if (!job_) {
        // The head is collected before decoding, so it includes the whole piece in which the job
        // shows itself; it can pass head_limit by the rest of a piece.
        head_.append(bytes);
        if (head_.size() >= head_limit) job_ = true;
    }
    recent_.append(bytes.substr(bytes.size() > recent_size ? bytes.size() - recent_size : 0));
    if (recent_.size() > recent_size) recent_.erase(0, recent_.size() - recent_size);
    decoder_->feed(bytes);
    if (taken_ - decided_ > window_) {
        // One record longer than the window: its bytes are not held any longer, and
        // decoding starts again after them.
        skipped_ += taken_ - decided_;
        base_ = decided_ = taken_;
        // Numbering goes on across the gap: after 12 records, the new decoder's index 0 is listed
        // as 12.
        index_base_ = records_seen_;
        job_ = true;
        restart();
    }
    std::string out;
    out.swap(out_);
    return out;
}

std::string connection::end(clock::time_point at) {
    now_ = at;
    decoder_->finish();
    std::string out;
    out.swap(out_);
    return out;
}

bool connection::idle_due() const {
    const uint64_t held = taken_ - decided_;
    return held > 0 && held <= recent_size && answered_early_ != decided_;
}

// Answers a request still undecided, by decoding the held bytes on their own as if the stream
// ended there. They must form exactly one request without an error. The stream decoder is left as
// it was and may report the same record later, so its start is kept in answered_early_ for act()
// to skip a second reply.
std::string connection::idle(clock::time_point at) {
    if (!idle_due()) return "";
    now_ = at;
    // idle_due() has made sure that the held bytes fit in recent_, so this subtraction can't wrap.
    const std::string held = recent_.substr(recent_.size() - size_t(taken_ - decided_));
    const tarn_tools::decoded d = tarn_tools::decode_stream(held);
    if (d.records.size() != 1 || !is_request(d.records[0]) || !d.records[0].error.empty()) return "";
    answered_early_ = decided_;
    answer_request(d.records[0]);
    std::string out;
    out.swap(out_);
    return out;
}

std::string connection::take_head() {
    std::string head;
    head.swap(head_);
    return head;
}

std::string connection::take_records() {
    std::string records;
    records.swap(records_);
    return records;
}

void connection::act(const tarn_tools::record &r, size_t index) {
    tarn_tools::record listed = r;
    listed.offset += base_;
    if (listed.data_length) listed.data_offset += base_;
    records_ += tarn_tools::json_record(listed, index_base_ + index);
    records_seen_ = index_base_ + index + 1;
    // The end of this record in the whole stream: with base_ 1000, offset 20 and size 5 it is
    // 1025.
    decided_ = base_ + r.offset + r.size;

    const bool whole = r.error.empty() && r.type == tarn_tools::record::kind::command;
    const bool escpos = takes_escpos(printer_.model());
    if (!is_request(r)) {
        job_ = true;
        if (whole && escpos && is_pulse(r)) printer_.drawer_pulse(now_);
        return;
    }
    // A request with an error gets no reply, and one that idle() answered gets no second, yet both
    // are listed above.
    if (!whole || base_ + r.offset == answered_early_) return;
    answer_request(r);
}

void connection::answer_request(const tarn_tools::record &r) {
    const bool escpos = takes_escpos(printer_.model());
    printer_.count_request();
    const sensors s = printer_.now(now_);
    // answer() gives nothing for this command, so its reply is made here. A mask of 0 turns
    // automatic status off; otherwise the state just sent becomes what unasked() compares against.
    if (escpos && is(r, table::enable_disable_ASB)) {
        asb_mask_ = uint8_t(param(r, 0));
        if (asb_mask_ != 0) {
            out_ += automatic_status(s);
            asb_sent_ = s;
        }
    }
    out_ += answer(printer_.model(), s, r);
}

// Gives the automatic status when a sensor the mask covers differs from the state last sent;
// storing the new state keeps one change from being reported twice.
std::string connection::unasked(clock::time_point at) {
    if (asb_mask_ == 0) return "";
    const sensors s = printer_.now(at);
    if (!asb_differs(asb_mask_, s, asb_sent_)) return "";
    asb_sent_ = s;
    return automatic_status(s);
}

} // namespace tarn_sim
