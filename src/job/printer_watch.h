// The printer's state where a job's front end can hear the printer, told to CUPS as its
// drivers tell it, and a job held back while the printer cannot print it.
//
// Before the job's first byte the printer is asked for its state (printer_status.h). Its
// answer goes to CUPS as STATE: lines, each reason added while it holds and removed once
// it clears:
//
//   paper out        +media-empty-error, +media-needed
//   paper near end   +media-low-report (while the paper is not out)
//   cover open       +cover-open-report
//   offline          +offline-report
//
// and an INFO: line in the user's words. While the paper is out or the cover open, the job
// waits, asking again every few seconds, and goes on as soon as both are right; after the
// time limit it ends (the ERROR line, exit status 1, and CUPS stops the queue with the
// reason shown); a cancel ends the wait at once, and the job sends nothing. A printer that
// does not answer within a short time gives no status: the job prints as it would
// without, with one DEBUG line, and it is not asked again. After the job's last byte the
// printer is asked once more, and what it says is told the same way, without a wait.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "devmode/devmode.h"
#include "job/job.h"
#include "print/printer_status.h"

struct watch_times {
    int answer_ms = 2000;     // the most an answer is waited for
    int ask_every_ms = 3000;  // between two questions while the job waits
    int wait_limit_s = 300;   // the most the job waits
};

class printer_watch final : public status_wait {
public:
    // The way to the printer of the job of a device object; null when it cannot be asked.
    using link_for = std::function<printer_link *(tarn_printer_dev &dev)>;

    printer_watch(uint32_t printer_class, watch_times times, link_for link);
    void before_job(tarn_printer_dev &dev) override;
    void after_job(tarn_printer_dev &dev) override;

private:
    // Asks; false (with its DEBUG line) when the printer gave no status.
    bool ask(tarn_printer_dev &dev, printer_state &state);
    // The STATE: lines for what changed since the last answer.
    void report(const printer_state &state);

    const uint32_t printer_class_;
    const watch_times times_;
    const link_for link_;
    bool silent_ = false;    // gave no status: not asked again
    bool reported_ = false;  // a state was told (else every reason is cleared first)
    unsigned reasons_ = 0;   // the reasons told as holding
};

// The filter's watch: where the job's settings ask for status queries (StatusQueries),
// the model can be asked and the queue's backend has a back channel; null otherwise, and
// then the job's stream is what it is without one. The job waits at most the settings'
// StatusWait minutes.
std::unique_ptr<printer_watch> make_queue_watch(const dev_options &settings);
