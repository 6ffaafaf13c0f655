// The virtual printer of tarn-printer-sim: a receipt or label printer of the catalogue,
// with a paper roll, a cover and a cash drawer whose sensors can be set, that takes a job's
// bytes and answers the status requests among them as the model does.
//
// Replies, bit by bit as libtarn's parsers read them (bits not named are 0):
//
//   DLE EOT 1      12 | 08 offline (cover open or paper out) | 04 drawer open
//   DLE EOT 2      12 | 04 cover open | 20 printing stopped by the paper end
//   DLE EOT 3      12 (no mechanical, cutter or other error)
//   DLE EOT 4      12 | 0C paper near its end | 60 paper out
//   GS r 1, ESC v  03 paper near its end | 0C paper out
//   GS r 2, ESC u  01 drawer open
//   DLE DC4 7 1    the 4 bytes of automatic status back, below
//   GS a n         n != 0: automatic status back now, and again whenever a sensor that n
//                  enables changes (bit 0 drawer, bit 1 offline and cover, bit 3 paper)
//                  for as long as the connection lasts: 10 | 04 drawer open | 08 offline |
//                  20 cover open, then 00, then 03 near end | 0C out, then 00
//   GS I 65/66/67  "_" firmware version "1.0.0 " / maker / model name, then NUL
//   ZZZGETVERSION  the packet protocol's version query: 01 00 00 (version 1.0.0)
//
// A paper roll that is out is past its near-end sensor too, so "out" sets both. ESC/POS
// replies come only from models that take ESC/POS (class bit 0x1); the others answer the
// packet protocol's version query where their class has it (0x2), and nothing else.
// A drawer pulse (ESC p, DLE DC4 1) opens the drawer sensor for a moment.
#pragma once

#include <chrono>
#include <memory>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "stream_decode.h"

namespace tarn_sim {

using clock = std::chrono::steady_clock;

enum class paper_state { ok, near_end, out };

struct sensors {
    paper_state paper = paper_state::ok;
    bool cover_open = false;
    bool drawer_open = false;
    bool operator==(const sensors &) const = default;
};

// "ok", "near-end", "out"; "closed", "open".
const char *paper_name(paper_state paper);
std::optional<paper_state> paper_from(std::string_view name);
std::optional<bool> open_from(std::string_view name);

// A model of the catalogue by its name ("TR-80 II", any case), or one of the generic
// printers ("Generic ESC/POS 80 mm").
struct model_info {
    std::string name;
    std::string maker;
    uint32_t printer_class = 0;
    uint32_t width = 0; // dots across its head
};
std::optional<model_info> find_model(std::string_view name);

// The bytes the printer sends for one decoded request; empty when it sends none (a
// record that is no request, or one the model does not answer).
std::string answer(const model_info &model, const sensors &state, const tarn_tools::record &request);
// Automatic status back, 4 bytes.
std::string automatic_status(const sensors &state);

// The printer's sensors, shared by the printer port and the web page. A drawer pulse
// opens the drawer for `pulse_open`; a drawer set open stays open.
class virtual_printer {
public:
    virtual_printer(model_info model, sensors initial, clock::duration pulse_open);

    const model_info &model() const { return model_; }
    sensors now(clock::time_point at = clock::now()) const;
    // The sensors as set, without the drawer of a pulse.
    sensors settings() const;
    // `drawer`: the drawer was set too, and a pulse that holds it open ends.
    void set(const sensors &state, bool drawer = true);
    void drawer_pulse(clock::time_point at = clock::now());
    // When the drawer of a pulse closes again; nullopt when no pulse holds it open.
    std::optional<clock::time_point> pulse_ends(clock::time_point at = clock::now()) const;
    // Status requests taken, on every connection so far.
    uint64_t requests() const;
    void count_request();

private:
    const model_info model_;
    const clock::duration pulse_open_;
    mutable std::mutex mutex_;
    sensors set_;
    clock::time_point pulse_until_{};
    uint64_t requests_ = 0;
};

// What one connection sent, as it arrives. Its bytes are decoded as they come in, by the
// stream decoder that hands on each record as soon as no later byte can change it, so
// that each status request is answered once, in the order it came, and the same bytes
// inside other data (the rows of an image, say) are not taken for one. A connection that
// has sent nothing but status requests is no job: it becomes one with its first other
// record.
class connection {
public:
    // `window`: the most bytes held for one record still undecided (below).
    explicit connection(virtual_printer &printer, size_t window = default_window);
    ~connection();
    connection(const connection &) = delete;
    connection &operator=(const connection &) = delete;

    // Takes the next bytes; what the printer sends back for them.
    std::string take(std::string_view bytes, clock::time_point at = clock::now());
    // The host closed its side: the last records; what the printer sends back for them.
    std::string end(clock::time_point at = clock::now());
    // The host sent nothing more for a moment: a request the decoder still holds back
    // (ESC u and ESC v, which it decides by the byte after them) is answered now, when the
    // bytes it holds are that request and nothing else, as a host waiting for the answer
    // needs; the record is not answered again once decided.
    std::string idle(clock::time_point at = clock::now());
    // Whether idle() has a request to answer (the loop then waits a moment for more bytes).
    bool idle_due() const;
    // What the printer sends unasked now: automatic status back after a sensor changed,
    // where GS a asked for it.
    std::string unasked(clock::time_point at = clock::now());

    bool is_job() const { return job_; }
    uint64_t bytes() const { return taken_; }
    // The bytes of a connection that was not a job until now (its status requests), to go
    // into the job's file once it is one; the caller writes what comes after them.
    std::string take_head();
    // The listing of the records decided since the last call, as tarn-decode --json writes
    // it (its start first; its end is not written here, it needs the page checks).
    std::string take_records();
    // Bytes of records longer than the window: the decoding started again after them, so
    // the records listed here are not those of the whole stream.
    uint64_t skipped() const { return skipped_; }

    // A record of more bytes than this (a bitmap claiming gigabytes, say) is not waited
    // for: its bytes go to the job's file, and decoding starts again after them.
    static constexpr size_t default_window = size_t(256) << 20;
    // A connection that sent this much in status requests is a job all the same.
    static constexpr size_t head_limit = size_t(64) << 10;

private:
    void act(const tarn_tools::record &r, size_t index);
    void answer_request(const tarn_tools::record &r);
    void restart();

    virtual_printer &printer_;
    const size_t window_;
    std::unique_ptr<tarn_tools::stream_decoder> decoder_;
    clock::time_point now_{};
    std::string out_;            // replies of the bytes being taken
    std::string records_;        // the listing not yet taken
    uint64_t base_ = 0;          // offset in the connection of the decoder's first byte
    size_t index_base_ = 0;      // records listed before the decoder's first
    size_t records_seen_ = 0;
    uint64_t decided_ = 0;       // end of the last record decided, in the connection
    std::string recent_;         // the last bytes taken, at most recent_size
    static constexpr size_t recent_size = 16;
    uint64_t answered_early_ = UINT64_MAX; // offset of a request idle() answered
    uint64_t taken_ = 0;
    uint64_t skipped_ = 0;
    std::string head_;
    bool job_ = false;
    uint8_t asb_mask_ = 0;       // GS a n: the sensors whose change is sent unasked
    sensors asb_sent_;
};

} // namespace tarn_sim
