// The printer application's settings from random IPP attributes: a device ID through
// driver_for_device, the printer's vendor defaults (as Set-Printer-Attributes may leave
// them, of any type and value) and the job's vendor options, print-darkness and media
// tracking through settings_for_job. The job then runs through print_job (its start, a
// page and its end) and its stream is decoded: every value it sends lies in the range the
// printer advertises (its "-supported" attributes and printer-darkness-supported):
//
//   ESC ( A   beeps: count, length and pause within beeper-repeat, -duration, -interval
//   ESC p     drawers (80 x 2 ms on and off), or the external beeper: length and pause in
//             steps of 50 within external-beeper-duration and -interval, at most
//             external-beeper-repeat pulses
//   GS ( L    the stored logo: its number within logo-index
//   ESC a     a justification 0 to 2
//   density   (packet or GS ( K) one of the printer-darkness-supported levels
//
// and the blank run the application keeps lies within whitespace-limit. A model without
// ESC/POS, which is offered no option that sends a command, is sent framed packets alone.
//
// Input (FuzzedDataProvider): the device ID, the printer's defaults, the job's options.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "app/drivers.h"
#include "app/settings.h"
#include "cmd/command.h"
#include "job/job.h"
#include "job/packet.h"
#include "model/model_traits.h"
#include "stream_decode.h"
#include "string_sink.h"

namespace {

struct range {
    int lower = 0, upper = -1;
    bool holds(int64_t v) const { return v >= lower && v <= upper; }
};

// The range the printer advertises in "<name>-supported"; an empty one when it has none.
range supported(ipp_t *attrs, const char *name) {
    const std::string key = std::string(name) + "-supported";
    ipp_attribute_t *attr = ippFindAttribute(attrs, key.c_str(), IPP_TAG_RANGE);
    range r;
    if (attr) r.lower = ippGetRange(attr, 0, &r.upper);
    return r;
}

// A value as a client or the web page may send it: numbers in and out of range, the
// option's keywords, other keywords, text.
std::string value_text(FuzzedDataProvider &in, ipp_t *attrs, const char *name) {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return std::to_string(in.ConsumeIntegralInRange<int64_t>(-20, 1100));
    case 1: return std::to_string(in.ConsumeIntegral<int64_t>());
    case 2: {
        const std::string key = std::string(name) + "-supported";
        ipp_attribute_t *attr = ippFindAttribute(attrs, key.c_str(), IPP_TAG_KEYWORD);
        if (attr && ippGetCount(attr) > 0) {
            const char *keyword = ippGetString(attr, in.ConsumeIntegralInRange<int>(0, ippGetCount(attr) - 1), nullptr);
            if (keyword) return keyword;
        }
        return "none";
    }
    default: return in.ConsumeRandomLengthString(24);
    }
}

// The device ID: made of a catalogue model's names and a command set, or any text.
std::string device_id(FuzzedDataProvider &in) {
    if (in.ConsumeBool()) return in.ConsumeRandomLengthString(120);
    const std::vector<catalogue_driver> &drivers = catalogue_drivers();
    const catalogue_driver &d = drivers[in.ConsumeIntegralInRange<size_t>(0, drivers.size() - 1)];
    std::string id = "MFG:" + std::string(in.ConsumeBool() ? d.row->manufacture : "Other") + ";";
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: id += std::string("MDL:") + d.row->name + ";"; break;
    case 1: id += std::string("MODEL:") + d.row->identity + ";"; break;
    case 2: id += "MDL:" + in.ConsumeRandomLengthString(20) + ";"; break;
    default: break;
    }
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: id += "CMD:ESC/POS;"; break;
    case 1: id += "COMMAND SET:ESCPOS,PDF;"; break;
    case 2: id += "CMD:" + in.ConsumeRandomLengthString(12) + ";"; break;
    default: break;
    }
    return id;
}

// A failed check aborts, which libFuzzer reports with the input.
void expect(bool condition) {
    if (!condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);

    const std::string id = device_id(in);
    const catalogue_driver *driver = driver_for_device(id.c_str());
    if (!driver) {
        // Only a device that names a command set other than ESC/POS gets none.
        expect(id.find("CMD:") != std::string::npos || id.find("COMMAND SET:") != std::string::npos);
        const std::vector<catalogue_driver> &drivers = catalogue_drivers();
        driver = &drivers[in.ConsumeIntegralInRange<size_t>(0, drivers.size() - 1)];
    }

    // The printer: its vendor options as the driver callback advertises them, then
    // defaults changed to anything.
    pappl_pr_driver_data_t driver_data;
    std::memset(&driver_data, 0, sizeof driver_data);
    ipp_t *attrs = nullptr;
    add_vendor_options(*driver, &driver_data, &attrs);
    const int vendors = driver_data.num_vendor;
    expect(vendors > 0);
    for (int n = in.ConsumeIntegralInRange<int>(0, 6); n > 0; --n) {
        const char *name = driver_data.vendor[in.ConsumeIntegralInRange<int>(0, vendors - 1)];
        const std::string key = std::string(name) + "-default";
        if (ipp_attribute_t *old = ippFindAttribute(attrs, key.c_str(), IPP_TAG_ZERO)) ippDeleteAttribute(attrs, old);
        const std::string text = value_text(in, attrs, name);
        switch (in.ConsumeIntegralInRange<int>(0, 2)) {
        case 0: ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, key.c_str(), in.ConsumeIntegral<int>()); break;
        case 1: ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, key.c_str(), nullptr, text.c_str()); break;
        default: ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_TEXT, key.c_str(), nullptr, text.c_str()); break;
        }
    }

    // The job.
    pappl_pr_options_t options;
    std::memset(&options, 0, sizeof options);
    cups_option_t *vendor = nullptr;
    int num_vendor = 0;
    for (int n = in.ConsumeIntegralInRange<int>(0, 8); n > 0; --n) {
        const char *name = in.ConsumeBool() ? driver_data.vendor[in.ConsumeIntegralInRange<int>(0, vendors - 1)]
                                            : "unknown-option";
        num_vendor = cupsAddOption(name, value_text(in, attrs, name).c_str(), num_vendor, &vendor);
    }
    options.num_vendor = num_vendor;
    options.vendor = vendor;
    // PAPPL holds printer-darkness-configured to 0..100 and print-darkness to -100..100;
    // a little beyond, for the arithmetic.
    options.darkness_configured = in.ConsumeIntegralInRange<int>(-1000, 1000);
    const bool job_darkness = in.ConsumeBool();
    options.print_darkness = in.ConsumeIntegralInRange<int>(-1000, 1000);
    const pappl_media_tracking_t trackings[] = {pappl_media_tracking_t(0), PAPPL_MEDIA_TRACKING_CONTINUOUS,
                                                PAPPL_MEDIA_TRACKING_GAP, PAPPL_MEDIA_TRACKING_MARK,
                                                PAPPL_MEDIA_TRACKING_WEB};
    options.media.tracking = trackings[in.ConsumeIntegralInRange<size_t>(0, std::size(trackings) - 1)];

    const job_settings s = settings_for_job(*driver, options, attrs, job_darkness);
    cupsFreeOptions(num_vendor, vendor);

    const range whitespace = supported(attrs, "whitespace-limit");
    expect(s.whitespace_limit_rows >= 0 && s.whitespace_limit_rows <= whitespace.upper * 8);
    expect(s.options.papertype >= 0 && s.options.papertype <= 2);
    expect(s.options.density == -1 || (s.options.density >= 0 && s.options.density < DARKNESS_LEVELS));

    // The job itself: its start, a small page and its end.
    fuzz::string_sink out;
    {
        print_job job(s.options, &out.sink);
        const uint8_t rows[2] = {0xFF, 0xFF};
        expect(job.start() && job.begin_page(1, 2, 1) && job.rows(rows, 2) && job.end_page() && job.finish());
    }

    const tarn_tools::decoded decoded = tarn_tools::decode_stream(out.bytes);
    expect(decoded.ok());
    const range repeat = supported(attrs, "beeper-repeat"), duration = supported(attrs, "beeper-duration"),
                interval = supported(attrs, "beeper-interval");
    const range external_repeat = supported(attrs, "external-beeper-repeat"),
                external_duration = supported(attrs, "external-beeper-duration"),
                external_interval = supported(attrs, "external-beeper-interval");
    const range logo = supported(attrs, "logo-index");
    int external_pulses = 0;
    for (const tarn_tools::record &r : decoded.records) {
        if (r.type == tarn_tools::record::kind::packet) {
            // The density packet: payload 02 00 01 CB 00 01 value.
            if (r.packet_class == 0 && r.payload_length == 7 && uint8_t(out.bytes[r.offset + 17]) == 0xCB)
                expect(uint8_t(out.bytes[r.offset + 20]) < DARKNESS_LEVELS);
            continue;
        }
        // A model without ESC/POS is offered no option that sends a command.
        expect(takes_escpos(driver->row->class_bits));
        if (!r.command) continue;
        const std::string builder = r.command->builder;
        const auto param = [&](size_t i) { return i < r.params.size() ? int64_t(r.params[i]) : -1; };
        if (builder == "tarn_cmd_beep_integrated_beeper") {
            expect(repeat.holds(param(0)) && duration.holds(param(1)) && interval.holds(param(2)));
        } else if (builder == "tarn_cmd_generate_pulse") {
            if (param(1) == 80 && param(2) == 80) {
                expect(param(0) == 0 || param(0) == 1); // a drawer
                continue;
            }
            // The external beeper, on the first output: the pause is raised to the length.
            ++external_pulses;
            expect(param(0) == 0 && param(1) % 50 == 0 && external_duration.holds(param(1) / 50));
            expect(param(2) == param(1) || (param(2) % 50 == 0 && external_interval.holds(param(2) / 50)));
        } else if (builder == "tarn_cmd_print_the_specified_NV_graphics_data_gmode") {
            expect(param(0) == 0x30 && logo.holds(param(1) - 47));
        } else if (builder == "tarn_cmd_select_justification") {
            expect(param(0) >= 0 && param(0) <= 2);
        } else if (builder == "tarn_cmd_select_the_print_density") {
            expect(param(0) >= 0 && param(0) < DARKNESS_LEVELS);
        }
    }
    expect(external_pulses <= (external_repeat.upper > 0 ? external_repeat.upper : 0));
    ippDelete(attrs);
    return 0;
}
