// tarn-printer-sim's inputs: a connection's bytes in pieces of any size, with pauses,
// sensor changes and time passing between them, and requests to its web side.
//
// The connection: no crash, no read out of bounds, every byte counted; in pieces of any
// size its listing is the whole stream's, and (the sensors left as they are) its replies
// exactly those the whole stream's requests ask for, in order; what waits for a job's file
// is the stream from its start.
// The web side: a file is named only by the number of a job of the list, with one of
// three extensions, inside the folder; every answer has a status of its own set.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cmd/commands_status.h"
#include "printer_sim.h"
#include "sim_web.h"
#include "stream_decode.h"

namespace {

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "printer sim property failed: %s\n", what);
    std::abort();
}

const char *const models[] = {"TR-80 II", "Generic ESC/POS 58 mm", "VL-300", "CY-320"};

// The replies a printer in `state`, whose drawer no pulse opens, gives to `stream` read
// whole: request by request, automatic status back first where GS a turns it on.
std::string expected_replies(const tarn_sim::model_info &model, const tarn_sim::sensors &state,
                             const std::string &stream) {
    std::string expected;
    tarn_tools::decode_stream(stream, [&](const tarn_tools::record &r, size_t) {
        if (r.command == &tarn_cmd::table::enable_disable_ASB && r.error.empty() && (model.printer_class & 1) &&
            r.params.at(0) != 0)
            expected += tarn_sim::automatic_status(state);
        expected += tarn_sim::answer(model, state, r);
    });
    return expected;
}

void connection_case(FuzzedDataProvider &in) {
    const auto model = tarn_sim::find_model(models[in.ConsumeIntegralInRange<size_t>(0, 3)]);
    if (!model) fail("a model of the catalogue is not found");
    tarn_sim::sensors start;
    start.paper = tarn_sim::paper_state(in.ConsumeIntegralInRange<int>(0, 2));
    start.cover_open = in.ConsumeBool();
    start.drawer_open = in.ConsumeBool();
    // Plain: the sensors stay as they are and no pulse opens the drawer, so the replies
    // are exactly those of the whole stream's requests, whatever the pieces.
    const bool plain = in.ConsumeBool();
    const size_t window = in.ConsumeIntegralInRange<size_t>(16, 1 << 16);
    const auto pulse = std::chrono::milliseconds(plain ? 0 : in.ConsumeIntegralInRange<int>(0, 50));
    tarn_sim::virtual_printer printer(*model, start, pulse);
    tarn_sim::connection c(printer, window);
    auto t = tarn_sim::clock::now();

    std::string all, replies, head;
    bool filed = false;
    while (in.remaining_bytes() > 0) {
        const int op = in.ConsumeIntegralInRange<int>(0, 7);
        if (!plain && op == 0) {
            tarn_sim::sensors s;
            s.paper = tarn_sim::paper_state(in.ConsumeIntegralInRange<int>(0, 2));
            s.cover_open = in.ConsumeBool();
            s.drawer_open = in.ConsumeBool();
            printer.set(s, in.ConsumeBool());
            replies += c.unasked(t);
        } else if (!plain && op == 1) {
            t += std::chrono::milliseconds(in.ConsumeIntegralInRange<int>(0, 100));
            replies += c.unasked(t);
        } else if (!plain && op == 2) {
            replies += c.idle(t);
        } else {
            const std::string piece = in.ConsumeRandomLengthString(512);
            all += piece;
            replies += c.take(piece, t);
        }
        if (c.is_job() && !filed) {
            head = c.take_head();
            filed = true;
            if (all.compare(0, head.size(), head) != 0 || (c.skipped() == 0 && head.size() < tarn_sim::connection::head_limit && head != all))
                fail("a job's file would not start with the connection's first byte");
        }
        if (c.bytes() != all.size()) fail("bytes taken are not counted");
    }
    replies += c.end(t);
    if (c.skipped() == 0) {
        const tarn_tools::decoded whole = tarn_tools::decode_stream(all);
        if (c.take_records() + tarn_tools::json_end(whole) != tarn_tools::format_json(whole))
            fail("the listing of the pieces is not the whole stream's");
        if (plain && replies != expected_replies(*model, start, all))
            fail("the replies are not those of the whole stream's requests");
    }
}

void web_case(FuzzedDataProvider &in) {
    const auto model = tarn_sim::find_model("TR-80 II");
    tarn_sim::virtual_printer printer(*model, {}, std::chrono::milliseconds(10));
    tarn_sim::job_list jobs;
    for (unsigned n : {1u, 12u, 999999999u}) {
        tarn_sim::job j;
        j.number = n;
        j.state = n == 12 ? tarn_sim::job::phase::receiving : tarn_sim::job::phase::done;
        j.picture = n == 1;
        j.error = "a \"quoted\"\n error";
        jobs.put(j);
    }
    tarn_sim::site site{printer, jobs, "/dir", nullptr};
    const std::string method = in.ConsumeRandomLengthString(8);
    const std::string path = in.ConsumeRandomLengthString(64);
    const std::string body = in.ConsumeRemainingBytesAsString();
    const tarn_sim::web_answer a = tarn_sim::route(site, method, path, body);
    if (a.status != 200 && a.status != 400 && a.status != 404 && a.status != 405 && a.status != 413)
        fail("an answer without a status of its own");
    if (!a.file.empty()) {
        bool named = false;
        for (unsigned n : {1u, 12u, 999999999u})
            for (const char *ext : {"bin", "json", "png"})
                named = named || a.file == "/dir/" + tarn_sim::job_file(n, ext);
        if (!named || a.status != 200) fail("a file not named by a job of the list");
    }
    if (a.status == 200 && path == "/state" && method == "POST" && a.body != tarn_sim::state_json(printer))
        fail("the state answered is not the state set");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    if (in.ConsumeBool())
        web_case(in);
    else
        connection_case(in);
    return 0;
}
