// Asking a printer for its state: tarn-printer-sim as the printer, its sensors set from its
// web side, and printers that say nothing or nonsense on a socket pair.
#include "print/printer_status.h"

#include "tcp_link.h"
#include "virtual_printer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>

#include <tarn/tarn_printer_model.h>

namespace {

using steady = std::chrono::steady_clock;
using tarn_test::TcpLink;
using tarn_test::VirtualPrinter;

uint32_t class_of(const char *model) {
    int bits = 0, width = 0;
    EXPECT_EQ(tarn_printer_model_get_info_by_name(model, &bits, &width), 0) << model;
    const model_brief *row = tarn_printer_model_brief_find_by_name(model);
    return row ? (uint32_t(row->model) << 16) | uint32_t(bits) : 0;
}

TEST(AskingThePrinter, AnEscPosPrinterSaysItsPaperAndCover) {
    VirtualPrinter printer("TR-80 II");
    ASSERT_TRUE(printer.running());
    const uint32_t tr80 = class_of("TR-80 II");
    const struct {
        const char *state;
        bool offline, cover_open, paper_low, paper_out;
    } cases[] = {
        {"paper=ok&cover=closed", false, false, false, false},
        {"paper=near-end", false, false, true, false},
        {"paper=out", true, false, true, true},
        {"paper=ok&cover=open", true, true, false, false},
        {"paper=out&cover=open&drawer=open", true, true, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state);
        ASSERT_EQ(printer.set(c.state), 200);
        TcpLink link(printer.port());
        ASSERT_TRUE(link.connected());
        const printer_state s = ask_printer_state(tr80, link, 2000);
        EXPECT_TRUE(s.answered);
        EXPECT_TRUE(s.sensors);
        EXPECT_EQ(s.offline, c.offline);
        EXPECT_EQ(s.cover_open, c.cover_open);
        EXPECT_EQ(s.paper_low, c.paper_low);
        EXPECT_EQ(s.paper_out, c.paper_out);
        // The paper alone: one question, whose answer says nothing of the cover.
        const long asked = printer.status_requests();
        const printer_state paper = ask_printer_state(tr80, link, 2000, status_scope::paper);
        EXPECT_EQ(printer.status_requests(), asked + 1);
        EXPECT_TRUE(paper.answered && paper.sensors);
        EXPECT_FALSE(paper.offline || paper.cover_open);
        EXPECT_EQ(paper.paper_low, c.paper_low);
        EXPECT_EQ(paper.paper_out, c.paper_out);
    }
}

// What came before the question (here automatic status back, turned on and not read) is
// not taken for its answer; the printer is asked again on the same connection.
TEST(AskingThePrinter, WhatCameUnaskedIsNotTheAnswer) {
    VirtualPrinter printer("TR-80 II", {"--paper", "out"});
    ASSERT_TRUE(printer.running());
    TcpLink link(printer.port());
    const uint8_t asb_on[] = {0x1d, 0x61, 0x0f};
    ASSERT_TRUE(link.send(asb_on, sizeof asb_on));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    printer_state s = ask_printer_state(class_of("TR-80 II"), link, 2000);
    EXPECT_TRUE(s.answered && s.paper_out && !s.cover_open);
    ASSERT_EQ(printer.set("paper=ok&cover=open"), 200); // sends automatic status back
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    s = ask_printer_state(class_of("TR-80 II"), link, 2000);
    EXPECT_TRUE(s.answered && !s.paper_out && s.cover_open);
}

// The models of the packets alone: those with the version query answer it, which tells
// nothing of paper or cover; the others are not asked at all.
TEST(AskingThePrinter, APacketPrinterIsAskedWhatItsProtocolOffers) {
    VirtualPrinter label("VL-300");
    ASSERT_TRUE(label.running());
    TcpLink link(label.port());
    const printer_state s = ask_printer_state(class_of("VL-300"), link, 2000);
    EXPECT_TRUE(s.answered);
    EXPECT_FALSE(s.sensors);
    EXPECT_EQ(s.version[0], 1);
    EXPECT_EQ(s.version[1], 0);
    EXPECT_EQ(s.version[2], 0);
    EXPECT_TRUE(can_ask_printer(class_of("VL-300")));
    EXPECT_FALSE(printer_reports_sensors(class_of("VL-300")));
    // Its answer tells nothing of the paper: for that it is not asked.
    const long asked = label.status_requests();
    EXPECT_FALSE(ask_printer_state(class_of("VL-300"), link, 2000, status_scope::paper).answered);
    EXPECT_EQ(label.status_requests(), asked);

    EXPECT_FALSE(can_ask_printer(class_of("CY-320")));
    VirtualPrinter other("CY-320");
    ASSERT_TRUE(other.running());
    TcpLink not_asked(other.port());
    EXPECT_FALSE(ask_printer_state(class_of("CY-320"), not_asked, 2000).answered);
    not_asked.finish();
    EXPECT_TRUE(tarn_test::http_request(other.http_port(), "GET", "/jobs.json").body.find("number") == std::string::npos)
        << "nothing was sent";
    EXPECT_EQ(other.status_requests(), 0);
}

// A printer on a socket pair that sends `replies[i]` (one write) for its i-th request of
// three bytes, and nothing for the requests after them; what `ask` makes of it.
template <typename Ask>
void with_scripted_printer(const std::vector<std::string> &replies, Ask ask) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    std::thread printer([&, fd = pair[1]] {
        char request[3];
        for (size_t answered = 0; read(fd, request, 3) == 3; ++answered)
            if (answered < replies.size())
                [[maybe_unused]] auto n = send(fd, replies[answered].data(), replies[answered].size(), MSG_NOSIGNAL);
    });
    TcpLink link = TcpLink::over(pair[0]);
    ask(link);
    shutdown(pair[0], SHUT_RDWR);
    printer.join();
    close(pair[0]);
    close(pair[1]);
}

// A printer that says nothing, or nonsense, has not answered; each answer is waited for
// at most the time given.
TEST(AskingThePrinter, SilenceAndNoiseAreNoAnswer) {
    const uint32_t tr80 = class_of("TR-80 II");
    const struct {
        const char *what;
        std::vector<std::string> replies;
    } cases[] = {
        {"silence", {}},
        {"a byte of the wrong form", {"\xff"}},
        {"the first answer, then silence", {"\x12"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        with_scripted_printer(c.replies, [&](TcpLink &link) {
            const auto start = steady::now();
            EXPECT_FALSE(ask_printer_state(tr80, link, 300).answered);
            EXPECT_LT(steady::now() - start, std::chrono::milliseconds(2000));
        });
    }
}

// Bytes that come with an answer, after it (the status byte sent twice, noise), are not
// the answer to the next request: each request is asked afresh.
TEST(AskingThePrinter, WhatCameAfterAnAnswerIsNotTheNextAnswer) {
    // Offline (status 1), the cover open (2), the paper out (4), each followed by `after`.
    const std::string answers[] = {"\x1a", "\x16", "\x72"};
    const std::string afters[] = {"\x12", std::string("\xff\x00\x7e\x10\x04", 5)};
    for (const std::string &after : afters) {
        SCOPED_TRACE(testing::PrintToString(after));
        with_scripted_printer({answers[0] + after, answers[1] + after, answers[2] + after}, [&](TcpLink &link) {
            const printer_state s = ask_printer_state(class_of("TR-80 II"), link, 2000);
            EXPECT_TRUE(s.answered);
            EXPECT_TRUE(s.offline && s.cover_open && s.paper_out);
        });
    }
}

} // namespace
