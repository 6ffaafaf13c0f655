// Asking a printer for its state, over whatever link carries its answers back: the
// real-time status requests of the ESC/POS models (DLE EOT 1, 2 and 4), and of the models
// that take framed packets only, what their protocol offers, the version query of those
// whose class has it (0x2), whose answer says the printer is there and nothing of its
// paper or cover. The requests come from libtarn's builders and the answers are read by
// its parsers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// What a printer said of itself.
struct printer_state {
    bool answered = false;   // false: no answer in time (or a model that cannot be asked)
    bool sensors = false;    // the answer tells the paper and the cover (ESC/POS)
    bool offline = false;
    bool cover_open = false;
    bool paper_low = false;  // near its end
    bool paper_out = false;
    int version[3] = {-1, -1, -1}; // the packet printers' answer to the version query

    bool operator==(const printer_state &) const = default;
};

// The way to the printer and back.
class printer_link {
public:
    // Sends `size` bytes to the printer; false when they could not go out.
    virtual bool send(const uint8_t *bytes, size_t size) = 0;
    // Up to `size` bytes the printer sent, waiting at most `timeout_ms` for the first:
    // how many came, 0 when none came in time, -1 when the way back is gone.
    virtual long receive(uint8_t *buffer, size_t size, int timeout_ms) = 0;
    // Throws away what the printer sent and nobody read, without waiting: by default what
    // receive gives at once; a link whose device cannot be read without a wait drops in
    // its own way.
    virtual void drop_unasked();

protected:
    ~printer_link() = default;
};

// Whether a model of `printer_class` can be asked at all, and whether its answer tells
// the paper and the cover.
bool can_ask_printer(uint32_t printer_class);
bool printer_reports_sensors(uint32_t printer_class);

// What is asked: all the model tells, or the paper roll's sensors alone (DLE EOT 4 of a
// model whose answer tells them; none of a model without): one question, where a job only
// waits while the paper is out. The paper's state then comes with `sensors` set, and
// `offline` and `cover_open`, not asked, stay false.
enum class status_scope { all, paper };

// Asks the printer: each request goes out once what came unasked before it is dropped (a
// late answer, a status byte sent twice, noise), and its answer is awaited at most
// `answer_ms`. A printer that does not answer one of them (or answers with a byte of the
// wrong form) has not answered.
printer_state ask_printer_state(uint32_t printer_class, printer_link &link, int answer_ms,
                                status_scope scope = status_scope::all);

// The question of status_scope::paper as it goes to the printer (empty for a model that
// is not asked it): a link that sent it already, before it asks, lets its answer be the
// first answer read (printer_link::send of the same bytes then sends nothing).
std::vector<uint8_t> paper_question(uint32_t printer_class);
