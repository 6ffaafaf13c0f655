// The virtual printer of tarn-printer-sim, in process: its replies read back by libtarn's
// own parsers, the requests it takes as they arrive, and its web side.
#include "printer_sim.h"
#include "sim_web.h"

#include "capture.h"

#include <gtest/gtest.h>

#include <tarn/tarn_printer_helper_cmd.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using tarn_sim::paper_state;
using tarn_sim::sensors;
using namespace std::chrono_literals;

using builder = std::function<int(uint32_t, uint8_t *, uint32_t, uint32_t *)>;

std::string built(uint32_t cls, const builder &b) {
    uint8_t buffer[64];
    uint32_t n = 0;
    EXPECT_EQ(b(cls, buffer, sizeof buffer, &n), TARN_OK);
    return std::string(reinterpret_cast<char *>(buffer), n);
}

std::string real_time(uint32_t cls, int n) {
    return built(cls, [n](uint32_t c, uint8_t *b, uint32_t s, uint32_t *o) { return tarn_cmd_transmit_real_time_status(c, n, b, s, o); });
}
std::string transmit(uint32_t cls, int n) {
    return built(cls, [n](uint32_t c, uint8_t *b, uint32_t s, uint32_t *o) { return tarn_cmd_transmit_status(c, n, b, s, o); });
}
std::string asb(uint32_t cls, int n) {
    return built(cls, [n](uint32_t c, uint8_t *b, uint32_t s, uint32_t *o) { return tarn_cmd_enable_disable_ASB(c, n, b, s, o); });
}

tarn_sim::model_info model(const char *name) {
    const auto m = tarn_sim::find_model(name);
    EXPECT_TRUE(m.has_value()) << name;
    return m.value_or(tarn_sim::model_info{});
}

// Sends `request` on a fresh connection of `printer` and returns the reply.
std::string ask(tarn_sim::virtual_printer &printer, const std::string &request) {
    tarn_sim::connection c(printer);
    std::string reply = c.take(request);
    return reply + c.end();
}

const sensors every_state[] = {
    {paper_state::ok, false, false},       {paper_state::near_end, false, false}, {paper_state::out, false, false},
    {paper_state::ok, true, false},        {paper_state::out, true, false},       {paper_state::ok, false, true},
    {paper_state::near_end, true, true},   {paper_state::out, true, true},
};

std::string describe(const sensors &s) {
    return std::string("paper ") + tarn_sim::paper_name(s.paper) + (s.cover_open ? ", cover open" : "") +
           (s.drawer_open ? ", drawer open" : "");
}

// What the parsers of libtarn read from every reply is the state the printer was set to:
// flag 4 offline, 5 cover open, 6 paper near its end, 7 paper out (GS r 2 and ESC u set 5
// and 7 from the drawer bit, as the parser reads that byte).
TEST(VirtualPrinter, EveryStatusReplyParsesBackToTheSensorsSet) {
    const tarn_sim::model_info tr80 = model("TR-80 II");
    const uint32_t cls = tr80.printer_class;
    for (const sensors &s : every_state) {
        SCOPED_TRACE(describe(s));
        tarn_sim::virtual_printer printer(tr80, s, 1s);
        const uint8_t offline = s.cover_open || s.paper == paper_state::out;
        const uint8_t low = s.paper != paper_state::ok, out = s.paper == paper_state::out;

        printer_status st{};
        std::string reply = ask(printer, real_time(cls, 1));
        ASSERT_EQ(reply.size(), 1u);
        ASSERT_EQ(tarn_cmd_parse_real_time_status(cls, 1, uint8_t(reply[0]), &st), 0);
        EXPECT_EQ(st.flag[4], offline);
        EXPECT_EQ((reply[0] & 0x04) != 0, s.drawer_open) << "drawer kick-out connector, bit 2";
        reply = ask(printer, real_time(cls, 2));
        ASSERT_EQ(tarn_cmd_parse_real_time_status(cls, 2, uint8_t(reply.at(0)), &st), 0);
        EXPECT_EQ(st.flag[5], s.cover_open);
        reply = ask(printer, real_time(cls, 3));
        EXPECT_EQ(tarn_cmd_parse_real_time_status(cls, 3, uint8_t(reply.at(0)), nullptr), 0);
        reply = ask(printer, real_time(cls, 4));
        ASSERT_EQ(tarn_cmd_parse_real_time_status(cls, 4, uint8_t(reply.at(0)), &st), 0);
        EXPECT_EQ(st.flag[6], low);
        EXPECT_EQ(st.flag[7], out);

        for (const int n : {1, 49}) {
            printer_status paper{};
            reply = ask(printer, transmit(cls, n));
            ASSERT_EQ(reply.size(), 1u);
            ASSERT_EQ(tarn_cmd_parse_transmit_status(cls, 1, uint8_t(reply[0]), &paper), 0);
            EXPECT_EQ(paper.flag[6], low);
            EXPECT_EQ(paper.flag[7], out);
        }
        for (const std::string &request : {transmit(cls, 2), transmit(cls, 50),
                                           built(cls, tarn_cmd_transmit_peripheral_device_status)}) {
            printer_status drawer{};
            reply = ask(printer, request);
            ASSERT_EQ(reply.size(), 1u);
            ASSERT_EQ(tarn_cmd_parse_transmit_status(cls, 2, uint8_t(reply[0]), &drawer), 0);
            EXPECT_EQ(drawer.flag[5], s.drawer_open);
            EXPECT_EQ(drawer.flag[7], s.drawer_open);
        }
        printer_status paper{};
        reply = ask(printer, built(cls, tarn_cmd_transmit_paper_sensor_status));
        ASSERT_EQ(tarn_cmd_parse_transmit_status(cls, 1, uint8_t(reply.at(0)), &paper), 0);
        EXPECT_EQ(paper.flag[7], out);

        const std::string specified = built(cls, [](uint32_t c, uint8_t *b, uint32_t z, uint32_t *o) {
            return tarn_cmd_transmit_specified_status_in_real_time(c, 1, b, z, o);
        });
        for (const std::string &request : {specified, asb(cls, 0x0f)}) {
            printer_status a{};
            reply = ask(printer, request);
            ASSERT_EQ(reply.size(), 4u);
            ASSERT_EQ(tarn_cmd_parse_ASB_status(cls, reinterpret_cast<const uint8_t *>(reply.data()), &a), 0);
            EXPECT_EQ(a.flag[4], offline);
            EXPECT_EQ(a.flag[5], s.cover_open);
            EXPECT_EQ(a.flag[6], low);
            EXPECT_EQ(a.flag[7], out);
            EXPECT_EQ((reply[0] & 0x04) != 0, s.drawer_open);
        }
    }
}

// Which requests a model answers: ESC/POS models every status request and their version
// (GS I 65, read by libtarn's parser), the packet models of class 0x2 the version query of
// their protocol and nothing else, and the models without a query nothing at all.
TEST(VirtualPrinter, EachModelAnswersTheRequestsOfItsOwnProtocol) {
    const struct {
        const char *model;
        bool escpos;
        bool version;
    } cases[] = {
        {"TR-80 II", true, true},
        {"Generic ESC/POS 58 mm", true, true},
        {"VL-300", false, true},
        {"CY-320", false, false},
        {"BL-420", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.model);
        const tarn_sim::model_info m = model(c.model);
        tarn_sim::virtual_printer printer(m, {}, 1s);
        EXPECT_EQ(ask(printer, std::string("\x10\x04\x01", 3)).size(), c.escpos ? 1u : 0u);
        EXPECT_EQ(ask(printer, std::string("\x1d\x72\x01", 3)).size(), c.escpos ? 1u : 0u);
        uint8_t query[16];
        uint32_t n = 0;
        if (tarn_cmd_transmit_printer_version(m.printer_class, query, sizeof query, &n) != TARN_OK) {
            EXPECT_FALSE(c.version);
            continue;
        }
        std::string reply = ask(printer, std::string(reinterpret_cast<char *>(query), n));
        ASSERT_EQ(!reply.empty(), c.version);
        int version[3] = {-1, -1, -1};
        ASSERT_EQ(tarn_cmd_parse_printer_version(m.printer_class, reply.data(), version, 2), 0);
        EXPECT_EQ(version[0], 1);
        EXPECT_EQ(version[1], 0);
        EXPECT_EQ(version[2], 0);
        if (c.escpos) {
            EXPECT_EQ(ask(printer, std::string("\x1d\x49\x43", 3)), std::string("_") + m.name + '\0');
            EXPECT_EQ(ask(printer, std::string("\x1d\x49\x42", 3)), std::string("_") + m.maker + '\0');
        }
    }
    EXPECT_FALSE(tarn_sim::find_model("TR-81").has_value());
    EXPECT_EQ(model("tr-80 ii").name, "TR-80 II");
}

// A job's bytes in pieces of any size: the request after the image is answered once, the
// same bytes inside the image's rows never, and a request cut in two is one request; the
// listing of the records is tarn-decode's.
TEST(VirtualPrinter, RequestsAreTakenAsTheDecoderReadsTheStreamWhateverItsPieces) {
    const tarn_sim::model_info tr80 = model("TR-80 II");
    const uint32_t cls = tr80.printer_class;
    // GS v 0, 3 bytes x 4 rows, every row holding the bytes of DLE EOT 1.
    std::string image = built(cls, [](uint32_t c, uint8_t *b, uint32_t s, uint32_t *o) {
        return tarn_cmd_print_raster_img_cmd_header(c, 0, 3, 4, b, s, o);
    });
    for (int row = 0; row < 4; ++row) image += std::string("\x10\x04\x01", 3);
    const std::string job = real_time(cls, 4) + image + real_time(cls, 1) + "\n";
    for (const size_t piece : {size_t(1), size_t(2), size_t(5), job.size()}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        tarn_sim::virtual_printer printer(tr80, {paper_state::near_end, false, false}, 1s);
        tarn_sim::connection c(printer);
        std::string replies;
        for (size_t at = 0; at < job.size(); at += piece) replies += c.take(std::string_view(job).substr(at, piece));
        replies += c.end();
        EXPECT_EQ(tarn_test::hex(replies), "1e 12");
        EXPECT_EQ(printer.requests(), 2u);
        EXPECT_TRUE(c.is_job());
        EXPECT_EQ(c.take_records() + tarn_tools::json_end(tarn_tools::decode_stream(job)),
                  tarn_tools::format_json(tarn_tools::decode_stream(job)));
    }
}

// A connection of status requests only is no job (the printer application asks on short
// connections); its first other byte makes it one, from its first byte on.
TEST(VirtualPrinter, AConnectionIsAJobOnceItSendsMoreThanRequests) {
    tarn_sim::virtual_printer printer(model("TR-80 II"), {}, 1s);
    tarn_sim::connection c(printer);
    const std::string requests("\x10\x04\x01\x10\x04\x04\x1d\x72\x01", 9);
    EXPECT_EQ(c.take(requests).size(), 3u);
    EXPECT_FALSE(c.is_job());
    EXPECT_EQ(c.take("\x10"), "");
    EXPECT_FALSE(c.is_job()) << "the start of a request";
    EXPECT_EQ(tarn_test::hex(c.take("\x04\x02hi\n")), "12");
    c.end();
    EXPECT_TRUE(c.is_job());
    EXPECT_EQ(c.take_head(), requests + "\x10\x04\x02hi\n");

    tarn_sim::connection ended(printer);
    ended.take(requests + "\x10\x04");
    ended.end();
    EXPECT_FALSE(ended.is_job()) << "a request cut short";
}

// ESC u and ESC v are decided by the byte after them: a host that waits for the answer
// gets it once it has paused, and only once.
TEST(VirtualPrinter, ARequestTheDecoderHoldsBackIsAnsweredWhenTheHostPauses) {
    const tarn_sim::model_info tr80 = model("TR-80 II");
    tarn_sim::virtual_printer printer(tr80, {paper_state::out, false, true}, 1s);
    tarn_sim::connection c(printer);
    EXPECT_FALSE(c.idle_due());
    EXPECT_EQ(c.take(std::string("\x1b\x76", 2)), "");
    EXPECT_TRUE(c.idle_due());
    EXPECT_EQ(tarn_test::hex(c.idle()), "0f");
    EXPECT_FALSE(c.idle_due());
    EXPECT_EQ(c.idle(), "");
    EXPECT_EQ(tarn_test::hex(c.take(std::string("\x1b\x75", 2))), "") << "ESC v again";
    EXPECT_EQ(tarn_test::hex(c.idle()), "01");
    EXPECT_EQ(tarn_test::hex(c.take(real_time(tr80.printer_class, 4))), "7e");
    EXPECT_EQ(c.end(), "");
    EXPECT_EQ(printer.requests(), 3u);
    EXPECT_FALSE(c.is_job());

    tarn_sim::connection text(printer);
    text.take("Hello");
    EXPECT_EQ(text.idle(), "") << "what the decoder holds is no request";
}

// GS a: automatic status back at once, then after each change of a sensor it enables, and
// not after others; the drawer of a pulse counts as a change, when it opens and closes.
TEST(VirtualPrinter, AutomaticStatusBackFollowsTheSensorsItEnables) {
    const tarn_sim::model_info tr80 = model("TR-80 II");
    tarn_sim::virtual_printer printer(tr80, {}, 500ms);
    const auto t0 = tarn_sim::clock::now();
    tarn_sim::connection c(printer);
    EXPECT_EQ(tarn_test::hex(c.take(asb(tr80.printer_class, 0x01), t0)), "10 00 00 00"); // the drawer only
    EXPECT_EQ(c.unasked(t0), "");
    printer.set({paper_state::out, true, false});
    EXPECT_EQ(c.unasked(t0), "") << "paper and cover are not enabled";
    EXPECT_EQ(c.take(std::string("\x1b\x70\x00\x19\x19", 5), t0), ""); // ESC p
    EXPECT_EQ(tarn_test::hex(c.unasked(t0)), "3c 00 0f 00");
    EXPECT_EQ(c.unasked(t0 + 100ms), "");
    EXPECT_EQ(tarn_test::hex(c.unasked(t0 + 600ms)), "38 00 0f 00") << "the drawer closes again";

    // Offline, cover and paper.
    EXPECT_EQ(tarn_test::hex(c.take(asb(tr80.printer_class, 0x0a), t0 + 600ms)), "38 00 0f 00");
    printer.set({paper_state::near_end, false, false});
    EXPECT_EQ(tarn_test::hex(c.unasked(t0 + 600ms)), "10 00 03 00");
    EXPECT_EQ(c.take(asb(tr80.printer_class, 0), t0 + 600ms), "");
    printer.set({});
    EXPECT_EQ(c.unasked(t0 + 600ms), "") << "turned off";
}

// A drawer pulse opens the drawer sensor for the moment set, not at all with 0; a drawer
// set open stays open, and setting it closed ends a pulse at once.
TEST(VirtualPrinter, ADrawerPulseOpensTheDrawerForAMoment) {
    const tarn_sim::model_info tr80 = model("TR-80 II");
    const std::string pulses[] = {std::string("\x1b\x70\x00\x19\x19", 5), std::string("\x10\x14\x01\x00\x02", 5)};
    for (const std::string &pulse : pulses) {
        SCOPED_TRACE(tarn_test::hex(pulse));
        tarn_sim::virtual_printer printer(tr80, {}, 2s);
        const auto t0 = tarn_sim::clock::now();
        tarn_sim::connection c(printer);
        EXPECT_EQ(tarn_test::hex(c.take(pulse + real_time(tr80.printer_class, 1), t0)), "16");
        EXPECT_TRUE(printer.now(t0 + 1900ms).drawer_open);
        EXPECT_FALSE(printer.now(t0 + 2100ms).drawer_open);
        EXPECT_FALSE(printer.settings().drawer_open);
        c.take(pulse, t0);
        printer.set({paper_state::out, false, false}, false);
        EXPECT_TRUE(printer.now(t0 + 1s).drawer_open) << "a change of the paper leaves the drawer";
        printer.set({}, true);
        EXPECT_FALSE(printer.now(t0 + 1s).drawer_open);
    }
    tarn_sim::virtual_printer never(tr80, {}, 0ms);
    EXPECT_EQ(tarn_test::hex(ask(never, std::string("\x1b\x70\x00\x19\x19\x10\x04\x01", 8))), "12");
    tarn_sim::virtual_printer open(tr80, {paper_state::ok, false, true}, 1s);
    ask(open, std::string("\x1b\x70\x00\x19\x19", 5));
    EXPECT_TRUE(open.now(tarn_sim::clock::now() + 1h).drawer_open);
}

// A record longer than the decode window is stepped over, and requests after it are
// answered again.
TEST(VirtualPrinter, ARecordLongerThanTheWindowIsSteppedOver) {
    const tarn_sim::model_info tr80 = model("TR-80 II");
    tarn_sim::virtual_printer printer(tr80, {paper_state::near_end, false, false}, 1s);
    tarn_sim::connection c(printer, 4096);
    // GS v 0 of 100 bytes x 100 rows: 10,000 bytes of rows full of DLE EOT 1.
    std::string image = built(tr80.printer_class, [](uint32_t k, uint8_t *b, uint32_t s, uint32_t *o) {
        return tarn_cmd_print_raster_img_cmd_header(k, 0, 100, 100, b, s, o);
    });
    for (int i = 0; i < 10000 / 4; ++i) image += std::string("\x10\x04\x01\x00", 4);
    std::string replies;
    for (size_t at = 0; at < image.size(); at += 1000) replies += c.take(std::string_view(image).substr(at, 1000));
    EXPECT_GT(c.skipped(), 0u);
    EXPECT_TRUE(c.is_job());
    replies += c.take(std::string(4096, '\0')); // what is left of the image, and more
    replies += c.take(real_time(tr80.printer_class, 4));
    EXPECT_EQ(replies.back(), '\x1e') << tarn_test::hex(replies);
}

// ---- the web side ----

class VirtualPrinterWeb : public ::testing::Test {
protected:
    VirtualPrinterWeb() {
        tarn_sim::job done;
        done.number = 7;
        done.state = tarn_sim::job::phase::done;
        done.picture = true;
        tarn_sim::job receiving;
        receiving.number = 8;
        jobs_.put(done);
        jobs_.put(receiving);
    }

    tarn_sim::virtual_printer printer_{model("TR-80 II"), {}, 1s};
    tarn_sim::job_list jobs_;
    int changes_ = 0;
    tarn_sim::site site_{printer_, jobs_, "/srv/jobs", [this] { ++changes_; }};
};

TEST_F(VirtualPrinterWeb, FilesAreNamedOnlyByTheNumberOfAJobOfThisRun) {
    const struct {
        const char *path;
        unsigned status;
        const char *file;
    } cases[] = {
        {"/jobs/0007.png", 200, "/srv/jobs/0007.png"},
        {"/jobs/7.json", 200, "/srv/jobs/0007.json"},
        {"/jobs/000000007.bin", 200, "/srv/jobs/0007.bin"},
        {"/jobs/0008.bin", 200, "/srv/jobs/0008.bin"},
        {"/jobs/0008.png", 404, ""},  // still receiving
        {"/jobs/0008.json", 404, ""},
        {"/jobs/0009.bin", 404, ""},  // no such job
        {"/jobs/0000000007.bin", 404, ""},
        {"/jobs/4294967303.bin", 404, ""}, // 2^32 + 7
        {"/jobs/0007.txt", 404, ""},
        {"/jobs/0007.png.png", 404, ""},
        {"/jobs/../0007.png", 404, ""},
        {"/jobs/-7.png", 404, ""},
        {"/jobs/.png", 404, ""},
        {"/jobs/0007", 404, ""},
        {"/jobs//etc/passwd", 404, ""},
        {"/0007.png", 404, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const tarn_sim::web_answer a = tarn_sim::route(site_, "GET", c.path, "");
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(a.file, c.file);
    }
    EXPECT_EQ(tarn_sim::route(site_, "POST", "/jobs/0007.png", "").status, 405u);
    const tarn_sim::web_answer list = tarn_sim::route(site_, "GET", "/jobs.json", "");
    EXPECT_LT(list.body.find("\"number\":8"), list.body.find("\"number\":7")) << "newest first";
    EXPECT_NE(list.body.find("\"picture\":\"/jobs/0007.png\""), std::string::npos) << list.body;
    EXPECT_EQ(tarn_sim::route(site_, "GET", "/", "").type, "text/html; charset=utf-8");
}

// POST /state changes what it names and nothing else, or nothing at all.
TEST_F(VirtualPrinterWeb, TheStateIsSetByAFormAllOrNothing) {
    const struct {
        const char *form;
        unsigned status;
        const char *state; // after it, from the state before each case: paper ok, all closed
    } cases[] = {
        {"paper=out", 200, "\"paper\":\"out\",\"cover\":\"closed\",\"drawer\":\"closed\""},
        {"cover=open&drawer=open", 200, "\"paper\":\"ok\",\"cover\":\"open\",\"drawer\":\"open\""},
        {"paper=near%2Dend&&", 200, "\"paper\":\"near-end\",\"cover\":\"closed\""},
        {"", 200, "\"paper\":\"ok\",\"cover\":\"closed\",\"drawer\":\"closed\""},
        {"paper=out&cover=ajar", 400, "\"paper\":\"ok\",\"cover\":\"closed\""},
        {"paper=out&colour=red", 400, "\"paper\":\"ok\""},
        {"paper=%4", 400, "\"paper\":\"ok\""},
        {"paper=%zz", 400, "\"paper\":\"ok\""},
        {"paper", 400, "\"paper\":\"ok\""},
        {"paper=Out", 400, "\"paper\":\"ok\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.form);
        printer_.set({});
        const int before = changes_;
        const tarn_sim::web_answer a = tarn_sim::route(site_, "POST", "/state", c.form);
        EXPECT_EQ(a.status, c.status) << a.body;
        EXPECT_EQ(changes_ - before, c.status == 200 ? 1 : 0);
        EXPECT_NE(tarn_sim::state_json(printer_).find(c.state), std::string::npos) << tarn_sim::state_json(printer_);
    }
    EXPECT_EQ(tarn_sim::route(site_, "POST", "/state", std::string(tarn_sim::max_body + 1, 'a')).status, 413u);
    EXPECT_EQ(tarn_sim::route(site_, "PUT", "/state", "paper=out").status, 405u);
    EXPECT_EQ(tarn_sim::route(site_, "GET", "/state", "").body, tarn_sim::state_json(printer_));
}

} // namespace
