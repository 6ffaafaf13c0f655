/*
 * Sends what surrounds the print data of a job: settings and actions at its start, feeds, cuts and
 * actions at its end, and the step from page to page. start_doc sends its packets before it runs
 * start_doc_actions, and both ends of the job share job_actions. The blank rows still owed are
 * counted in lastStripBlanksHeight of the render state: start_doc and start_page zero it, and
 * finish_last_strip prints it after the last page.
 */
#include "job/boundaries.h"

#include <climits>
#include <cstdio>

#include "job/packet.h"
#include "model/model_traits.h"
#include "print/print.h"
#include "util/printer_stream.h"
#include "util/tarn_trace.h"

namespace {

// The five control settings share one encoding: when in the job the action runs.
enum : int32_t { AT_START = 1, AT_END = 2 };
// speed, linespacing and density: leave the printer's own setting.
constexpr int32_t UNSET = -1;

template <size_t N>
void send_packet(tarn_printer_dev *dev, const std::array<uint8_t, N> &packet) {
    dev->out->write_bytes(packet.data(), int32_t(N));
}

// The actions that run at one end of the job, in their fixed order.
void job_actions(tarn_printer_dev *dev, int32_t when) {
    const dev_options &o = *dev->options;
    // Each setting is compared with the end being run, so drawer1 = 2 is passed over at the start
    // and opens the drawer from end_doc; a value such as 0 matches neither end and the action
    // never runs.
    if (o.beepcontrol == when) print_beep(dev);
    if (o.externalbeepcontrol == when) print_external_beep(dev);
    if (o.drawer1 == when) print_open_drawer(dev, 0);
    if (o.drawer2 == when) print_open_drawer(dev, 1);
    if (o.printlogo == when) {
        printer_set_align(dev);
        print_logo(dev);
    }
}

} // namespace

void start_doc_actions(tarn_printer_dev *dev) {
    const dev_options &o = *dev->options;
    if (o.speed != UNSET) printer_set_speed(dev);
    if (o.linespacing != UNSET) printer_set_linespacing(dev);
    job_actions(dev, AT_START);
    dev->out->flush();
}

int start_doc(tarn_printer_dev *dev) {
    const dev_options &o = *dev->options;

    trace(dev->trace, "+start_doc start.\n");
    if (o.density != UNSET) send_packet(dev, density_packet(uint8_t(o.density)));
    if (o.postprintaction == 1) send_packet(dev, post_print_packet());
    send_packet(dev, setting_ce_packet());
    send_packet(dev, class2_packet());
    dev->render->lastStripBlanksHeight = 0;

    start_doc_actions(dev);
    trace(dev->trace, "-start_doc finished.\n");
    return 0;
}

int end_doc(tarn_printer_dev *dev) {
    const dev_options &o = *dev->options;

    trace(dev->trace, "+end_doc start.\n");
    // The feed goes out before the closing actions. 0 does nothing, -1 is traced but feeds
    // nothing, and another value, say 40, is handed to print_blank.
    if (o.fwdfeed != 0) {
        trace(dev->trace, "\tfwdfeed:%d.\n", o.fwdfeed);
        if (o.fwdfeed != UNSET) print_blank(dev, o.fwdfeed);
    }
    trace(dev->trace, "\tticketmode:%d.\n", o.ticketmode ? 1 : 0);
    if (!o.ticketmode) trace(dev->trace, "\tticketmode:False.\n");
    job_actions(dev, AT_END);
    dev->out->flush();
    trace(dev->trace, "-end_doc finished.\n");
    return 0;
}

void feed_and_cut(tarn_printer_dev *dev) {
    const dev_options &o = *dev->options;
    const int64_t rows = millimetres_to_rows(o.feeddistance, o.resolution);
    // FormfeedLength may be any int32, so the row count is kept in 64 bits and capped before it is
    // narrowed: 2000000000 mm at 203 dpi is about 16 billion rows, which an int cannot hold.
    print_feed(dev, rows > INT32_MAX ? INT32_MAX : int(rows));
    if (o.finalcut != 0) print_cut_page(dev);
}

void finish_last_strip(tarn_printer_dev *dev) {
    const int32_t blanks = dev->render->lastStripBlanksHeight;
    const bool pagemode = dev->options->pagemode;
    trace(dev->trace, "\tbefore end_doc,lastStripBlanksHeight:%d,pagemode:%s.\n", blanks, pagemode ? "YES" : "NO");
    if (blanks != 0 && pagemode) {
        trace(dev->trace, "print lastStripBlanksHeight:%d.\n", blanks);
        print_blank(dev, blanks);
    }
    trace(dev->trace, "end_docing.\n");
}

void start_page(tarn_printer_dev *dev) {
    trace(dev->trace, "+start_page start.\n");
    dev->render->lastStripBlanksHeight = 0;
    trace(dev->trace, "-start_page finished.\n");
}

void end_page(tarn_printer_dev *dev) {
    const dev_options &o = *dev->options;

    trace(dev->trace, "+end_page start.\n");
    // In page mode the count must outlive the page, because finish_last_strip reads it after the
    // last one.
    if (!o.pagemode && o.ticketmode) dev->render->lastStripBlanksHeight = 0;
    if (sends_next_ticket(o)) print_position_next_ticket(dev);
    trace(dev->trace, "-end_page finished.\n");
}

namespace {

bool ticket_paper(const dev_options &o) { return o.papertype == 1 || o.papertype == 2; }

} // namespace

bool sends_next_ticket(const dev_options &o) { return ticket_paper(o) && takes_escpos(o.type); }

std::string next_ticket_note(const dev_options &o) {
    if (!ticket_paper(o) || sends_next_ticket(o)) return {};
    // The name can be null, which std::string must not be given, so the word "model" stands in.
    return std::string("Paper type ") + std::to_string(o.papertype) + ": the " + (o.name ? o.name : "model") +
           " takes no form feed, so nothing is sent between pages; where the next page starts is the "
           "printer's own label or mark sensing";
}
