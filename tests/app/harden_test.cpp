// The printer application tried as an attacker would: names a terminal, a web page or a URI
// cannot carry as they are; clients that send half a request, documents larger than the
// limit, a spool that is nearly full.
#include "app_server.h"

#include "capture.h"
#include "stream_check.h"

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using tarn_app_test::AppServer;
using tarn_app_test::attribute;

std::string create_printer(const std::string &name, const std::string &device) {
    return "{\n  OPERATION Create-Printer\n  GROUP operation-attributes-tag\n"
           "  ATTR charset attributes-charset utf-8\n  ATTR naturalLanguage attributes-natural-language en\n"
           "  ATTR uri system-uri $uri\n  ATTR keyword printer-service-type print\n"
           "  ATTR keyword smi55357-driver tr-80-ii\n  ATTR uri smi55357-device-uri " + device + "\n"
           "  GROUP printer-attributes-tag\n  ATTR name printer-name \"" + name + "\"\n  STATUS successful-ok\n}\n";
}

class Names : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.running());
        out_ = server_.dir().file("out");
        ASSERT_EQ(mkdir(out_.c_str(), 0700), 0);
    }
    AppServer server_;
    std::string out_;
};

// A name that is not UTF-8 or holds a control character is refused, over IPP and by the
// sub-command; nothing of it is listed.
TEST_F(Names, ControlCharactersInPrinterNamesAreRefused) {
    const struct {
        const char *what;
        std::string name;
    } cases[] = {
        {"escape sequence", "red\x1b[31mreceipt"},
        {"newline", "two\nlines"},
        {"tab", "a\tb"},
        {"DEL", "rub\x7fout"},
        {"C1 control (CSI)", "c1\xc2\x9b" "31m"},
        {"not UTF-8", "latin\xe9"},
        {"UTF-8 cut short", "cut\xe4\xb8"},
    };
    for (const auto &c : cases) {
        const auto r = tarn_app_test::ipptool(server_.system_uri(), create_printer(c.name, "file://" + out_ + "/"));
        EXPECT_NE(r.status, 0) << c.what << " was added";
        EXPECT_NE(r.out.find("without control characters"), std::string::npos) << c.what << r.out;
        EXPECT_EQ(r.out.find("bad control character"), std::string::npos) << c.what << r.out;
    }
    const auto added = server_.command({"add", "-d", "esc\x1b]0;title\x07", "-m", "tr-80-ii", "-v", "file://" + out_ + "/"});
    EXPECT_NE(added.status, 0) << added.out << added.err;
    const auto printers = server_.command({"printers"});
    EXPECT_EQ(printers.status, 0) << printers.err;
    EXPECT_EQ(printers.out, "") << printers.out;
    // A name in Chinese is no control character.
    EXPECT_TRUE(server_.add_printer("厨房", "tr-80-ii", "file://" + out_ + "/"));
}

// The URIs of a printer whose name a URI cannot carry as it is carry it percent-encoded,
// and lead to the printer.
TEST_F(Names, UrisPercentEncodeWhatTheyCannotCarry) {
    ASSERT_TRUE(server_.add_printer("<b>x</b> 50%{|}", "tr-80-ii", "file://" + out_ + "/"));
    const std::string get = "{\n  OPERATION Get-Printers\n  GROUP operation-attributes-tag\n"
                            "  ATTR charset attributes-charset utf-8\n"
                            "  ATTR naturalLanguage attributes-natural-language en\n  ATTR uri system-uri $uri\n"
                            "  ATTR keyword requested-attributes printer-name,printer-uri-supported,printer-more-info\n"
                            "  STATUS successful-ok\n}\n";
    const auto r = tarn_app_test::ipptool(server_.system_uri(), get);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string uri = attribute(r.out, "printer-uri-supported");
    EXPECT_EQ(uri, "ipp://localhost:" + std::to_string(server_.port()) + "/ipp/print/%3Cb%3Ex%3C_b%3E_50%25%7B%7C%7D");
    const std::string more = attribute(r.out, "printer-more-info");
    for (const std::string &value : {uri, more})
        EXPECT_EQ(value.find_first_of("<>\"{}|\\^` "), std::string::npos) << value;
    const std::string attrs = tarn_app_test::ipp_test("Get-Printer-Attributes",
                                                      "ATTR keyword requested-attributes printer-name");
    const auto by_uri = tarn_app_test::ipptool(uri, attrs);
    EXPECT_EQ(by_uri.status, 0) << by_uri.out << by_uri.err;
    EXPECT_EQ(attribute(by_uri.out, "printer-name"), "<b>x</b> 50%{|}") << by_uri.out;
}

// A TCP connection to the server's port on 127.0.0.1 (IPv4) or ::1 (IPv6); -1 on failure.
int connect_to(int port, bool ipv6) {
    const int fd = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int ok;
    if (ipv6) {
        sockaddr_in6 addr{};
        addr.sin6_family = AF_INET6;
        addr.sin6_port = htons(uint16_t(port));
        addr.sin6_addr = in6addr_loopback;
        ok = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    } else {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(uint16_t(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    }
    if (ok != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The first line of the answer that comes on `fd` (empty when there is none within
// 20 s); `fd` is closed.
std::string status_line_of(int fd) {
    std::string answer;
    char buffer[1024];
    pollfd p{fd, POLLIN, 0};
    while (answer.find("\r\n") == std::string::npos && poll(&p, 1, 20000) == 1) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        answer.append(buffer, size_t(n));
    }
    close(fd);
    return answer.substr(0, answer.find("\r\n"));
}

// Sends `request` whole on a new connection and reads the answer's first line.
std::string status_line(int port, bool ipv6, const std::string &request) {
    const int fd = connect_to(port, ipv6);
    if (fd < 0) return "";
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    return status_line_of(fd);
}

// Sends `head`, then `body` bytes of a document (in chunks of 64 KiB when `chunked`,
// whose first chunk is `head`'s IPP request), writing all of it before it reads, as a
// client does between its looks at the answer; then reads the answer's status line.
// `whole` says whether every byte went out without the connection being reset.
std::string answer_after_sending(int port, const std::string &head, const std::string &ipp, size_t body,
                                 bool chunked, bool &whole) {
    whole = false;
    const int fd = connect_to(port, false);
    if (fd < 0) return "";
    const auto put = [&](const std::string &bytes) {
        return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    };
    const auto chunk = [](const std::string &data) {
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", data.size());
        return size + data + "\r\n";
    };
    const std::string block(65536, 'A');
    bool ok = put(head) && put(chunked ? chunk(ipp) : ipp);
    for (size_t sent = 0; ok && sent < body; sent += block.size())
        ok = put(chunked ? chunk(block) : block);
    whole = ok && (!chunked || put("0\r\n\r\n"));
    return status_line_of(fd);
}

// 50 clients that send half a request, half of them a byte a second after it as a slow
// client does: the server drops them all within 60 s, those beyond the cap of one address
// at once, and answers a client from another address all the while.
TEST(Limits, HalfFinishedRequestsAreDroppedWhileTheServerAnswers) {
    AppServer server;
    ASSERT_TRUE(server.running());
    const bool ipv6 = connect_to(server.port(), true) >= 0; // the other address, where there is one
    constexpr int clients = 50;
    std::vector<int> fds;
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < clients; ++i) {
        const int fd = connect_to(server.port(), false);
        ASSERT_GE(fd, 0);
        const std::string half = "POST /ipp/print HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/ipp\r\n";
        send(fd, half.data(), half.size(), MSG_NOSIGNAL);
        fds.push_back(fd);
    }
    std::vector<bool> open(clients, true);
    int closed_at_once = 0, answered = 0, asked = 0;
    bool first_round = true;
    for (;;) {
        const auto elapsed = std::chrono::steady_clock::now() - started;
        if (elapsed > std::chrono::seconds(60)) break;
        int still = 0;
        for (int i = 0; i < clients; ++i) {
            if (!open[size_t(i)]) continue;
            char byte;
            const ssize_t n = recv(fds[size_t(i)], &byte, 1, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN)) {
                open[size_t(i)] = false;
                if (elapsed < std::chrono::seconds(5)) ++closed_at_once;
                continue;
            }
            ++still;
            if (i % 2 == 0) send(fds[size_t(i)], "X", 1, MSG_NOSIGNAL); // a header that never ends
        }
        if (still == 0) break;
        if (!first_round && ipv6) {
            ++asked;
            answered += status_line(server.port(), true, "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n") == "HTTP/1.1 200 OK";
        }
        first_round = false;
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    const auto took = std::chrono::steady_clock::now() - started;
    int left = 0;
    for (int i = 0; i < clients; ++i) {
        left += open[size_t(i)];
        close(fds[size_t(i)]);
    }
    EXPECT_EQ(left, 0) << "clients still held after 60 s";
    EXPECT_LE(took, std::chrono::seconds(60));
    EXPECT_GE(closed_at_once, clients - 20) << "beyond 20 connections of one address";
    if (ipv6) {
        EXPECT_EQ(answered, asked) << "a client on ::1 was not answered while the others were held";
    }
    EXPECT_NE(server.log().find("its request took longer than 30 seconds"), std::string::npos);
    EXPECT_TRUE(server.alive());
}

// A document larger than the server's limit is refused before more of it is spooled:
// with its length given, by HTTP 413 before its body is read; sent in chunks, once it grows
// larger than the limit. A document within the limit prints; nothing stays in the spool.
TEST(Limits, DocumentsLargerThanTheLimitAreRefused) {
    AppServer server({"max-document-size=1M"});
    ASSERT_TRUE(server.running());
    const std::string out = server.dir().file("out");
    ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
    ASSERT_TRUE(server.add_printer("receipt", "tr-80-ii", "file://" + out + "/"));
    const std::string big = server.dir().file("big.bin"), small = server.dir().file("small.bin");
    tarn_test::write_file(big, "\x1b@" + std::string(3 << 20, 'A'));
    tarn_test::write_file(small, "\x1b@" + std::string(1000, 'A') + "\n");
    const std::string attrs = tarn_app_test::attribute(
        tarn_app_test::ipptool(server.printer_uri("receipt"),
                               tarn_app_test::ipp_test("Get-Printer-Attributes",
                                                       "ATTR keyword requested-attributes job-k-octets-supported"))
            .out,
        "job-k-octets-supported");
    EXPECT_EQ(attrs, "0-1024");
    const std::string print =
        tarn_app_test::ipp_test("Print-Job", "ATTR name requesting-user-name tester "
                                             "ATTR mimeMediaType document-format application/octet-stream",
                                "FILE $filename");
    const std::string test_file = server.dir().file("print.test");
    tarn_test::write_file(test_file, print);
    // With its length, the 413 comes in place of the "100 Continue" CUPS's library asks for
    // (which it then reports as "No request sent."): the server's log says why.
    const struct {
        const char *what, *mode, *document, *expected, *logged;
    } cases[] = {
        {"chunked", "-C", big.c_str(), "client-error-request-entity-too-large", ""},
        {"with its length (HTTP 413)", "-L", big.c_str(), "[FAIL]", "bytes refused: the limit is 1048576 bytes."},
        {"within the limit", "-C", small.c_str(), "successful-ok", ""},
    };
    for (const auto &c : cases) {
        const auto r = tarn_test::run_process({"/usr/bin/timeout", "60", "/usr/bin/ipptool", "-tv", c.mode, "-f",
                                               c.document, server.printer_uri("receipt"), test_file});
        EXPECT_NE((r.out + r.err).find(c.expected), std::string::npos) << c.what << ":\n" << r.out << r.err;
        EXPECT_NE(server.log().find(c.logged), std::string::npos) << c.what;
    }
    // The HTTP answer to a request whose length is too large comes before its body.
    EXPECT_EQ(status_line(server.port(), false,
                          "POST /ipp/print/receipt HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/ipp\r\n"
                          "Content-Length: 3000000\r\n\r\n"),
              "HTTP/1.1 413 Request Entity Too Large");
    // A client that goes on sending its document before it looks at the answer is not
    // reset: the refusal waits for it, and what it sends is read and dropped, not spooled.
    std::string ipp;
    {
        ipp_t *request = ippNewRequest(IPP_OP_PRINT_JOB);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                     server.printer_uri("receipt").c_str());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "tester");
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                     "application/octet-stream");
        ippWriteIO(
            &ipp,
            [](void *to, ipp_uchar_t *bytes, size_t n) -> ssize_t {
                static_cast<std::string *>(to)->append(reinterpret_cast<const char *>(bytes), n);
                return ssize_t(n);
            },
            1, nullptr, request);
        ippDelete(request);
    }
    constexpr size_t body = 32 << 20; // more than the sockets between them hold
    for (const bool chunked : {false, true}) {
        const std::string head = "POST /ipp/print/receipt HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/ipp\r\n" +
                                 (chunked ? std::string("Transfer-Encoding: chunked\r\n")
                                          : "Content-Length: " + std::to_string(ipp.size() + body) + "\r\n") +
                                 "\r\n";
        bool whole = false;
        const std::string status = answer_after_sending(server.port(), head, ipp, body, chunked, whole);
        EXPECT_TRUE(whole) << (chunked ? "chunked" : "with its length") << ": the connection was reset";
        EXPECT_EQ(status, chunked ? "HTTP/1.1 200 OK" : "HTTP/1.1 413 Request Entity Too Large");
    }
    const auto spooled = [&] {
        int n = 0;
        DIR *d = opendir(server.dir().file("spool").c_str());
        while (const dirent *e = d ? readdir(d) : nullptr) n += e->d_name[0] != '.' && std::string(e->d_name).find(".prn") != std::string::npos;
        if (d) closedir(d);
        return n;
    };
    EXPECT_TRUE(tarn_app_test::eventually([&] { return spooled() == 0; }, 10)) << spooled() << " documents stay spooled";
}

// A spool whose file system is nearly full (less free than twice the limit) takes no
// document; one with room does. Needs root (a small file system of its own).
TEST(Limits, ANearlyFullSpoolTakesNoDocument) {
    const tarn_test::TempDir dir;
    const std::string fs = dir.file("spool");
    ASSERT_EQ(mkdir(fs.c_str(), 0700), 0);
    if (tarn_test::run_process({"/usr/bin/mount", "-t", "tmpfs", "-o", "size=8m", "tmpfs", fs}).status != 0)
        GTEST_SKIP() << "cannot mount a small file system here (not root)";
    struct unmount {
        std::string path;
        ~unmount() { tarn_test::run_process({"/usr/bin/umount", "-l", path}); }
    } unmount_later{fs};
    AppServer server({"max-document-size=2M", "spool-directory=" + fs});
    ASSERT_TRUE(server.running());
    const std::string out = server.dir().file("out");
    ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
    ASSERT_TRUE(server.add_printer("receipt", "tr-80-ii", "file://" + out + "/"));
    const std::string document = server.dir().file("doc.bin");
    tarn_test::write_file(document, "\x1b@" + std::string(1000, 'A') + "\n");
    const std::string print =
        tarn_app_test::ipp_test("Print-Job", "ATTR name requesting-user-name tester "
                                             "ATTR mimeMediaType document-format application/octet-stream",
                                "FILE $filename");
    EXPECT_EQ(tarn_app_test::ipptool(server.printer_uri("receipt"), print, document).status, 0) << "with room";
    tarn_test::write_file(fs + "/filler", std::string(5 << 20, 'f')); // 3 MiB left, fewer than 2 x 2 MiB
    const auto r = tarn_app_test::ipptool(server.printer_uri("receipt"), print, document);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find("server-error-temporary-error"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("nearly full"), std::string::npos) << r.out;
}

// What 1.4.12 mends in PAPPL's dithering and ready media, tried on this server: a grey
// page whose width times its bits overflows 32 bits (its line "needs" one byte, and
// libcups lets it through), asked for as a bitmap; an image fitted to less than a row (its
// size on the page was 0, and PAPPL divided by it); 17 ready media where the printer has
// room for 16 (they were written past the driver data on PAPPL's stack); the web page's
// media form with numbers no int holds. Each is refused, and the server goes on.
TEST_F(Names, OverflowsOfDitheringAndReadyMediaAreRefused) {
    ASSERT_TRUE(server_.add_printer("receipt", "tr-80-ii", "file://" + out_ + "/"));
    const std::string pwg = server_.dir().file("wide.pwg");
    {
        // A grey page of 8 dots written by libcups, then made 2^29 + 1 dots wide with a
        // line of one byte (the fields of the PWG header are big-endian, after "RaS2").
        tarn_e2e::RasterPage page;
        page.bytes_per_line = 8;
        page.height = 1;
        page.copies = 1;
        page.pixels = std::string(8, '\x80');
        ASSERT_NO_FATAL_FAILURE(tarn_app_test::write_pwg(pwg, {page}));
        std::string bytes = tarn_test::read_file(pwg);
        ASSERT_GT(bytes.size(), 1800u);
        const auto put = [&](size_t offset, uint32_t value) {
            for (int i = 0; i < 4; ++i) bytes[4 + offset + size_t(i)] = char(value >> (24 - 8 * i));
        };
        put(372, (1u << 29) + 1); // cupsWidth
        put(384, 8);              // cupsBitsPerColor
        put(388, 8);              // cupsBitsPerPixel
        put(392, 1);              // cupsBytesPerLine
        put(400, 18);             // cupsColorSpace: sGray
        bytes.resize(4 + 1796);
        bytes += std::string("\x00\x00\x80", 3); // one line: one pixel
        tarn_test::write_file(pwg, bytes);
    }
    const int id = tarn_app_test::print_file(server_.printer_uri("receipt"), pwg, "image/pwg-raster",
                                             "ATTR keyword print-color-mode bi-level");
    ASSERT_NE(id, 0);
    EXPECT_EQ(tarn_app_test::wait_for_job_end(server_.printer_uri("receipt"), id), 8);
    EXPECT_NE(server_.log().find("Bad raster data seen."), std::string::npos);
    ASSERT_TRUE(server_.alive());

    // A PNG 4000 dots wide and one high, fitted to the page: less than a row high.
    const std::string thin = server_.dir().file("thin.png");
    const auto made = tarn_test::run_process(
        {"/usr/bin/python3", "-c",
         "import struct,sys,zlib\n"
         "def chunk(t,d): return struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d))\n"
         "w=4000\n"
         "open(sys.argv[1],'wb').write(b'\\x89PNG\\r\\n\\x1a\\n'+chunk(b'IHDR',struct.pack('>IIBBBBB',w,1,8,0,0,0,0))"
         "+chunk(b'IDAT',zlib.compress(b'\\0'+bytes(w)))+chunk(b'IEND',b''))",
         thin});
    ASSERT_EQ(made.status, 0) << made.err;
    const int thin_id = tarn_app_test::print_file(server_.printer_uri("receipt"), thin, "image/png");
    ASSERT_NE(thin_id, 0);
    EXPECT_EQ(tarn_app_test::wait_for_job_end(server_.printer_uri("receipt"), thin_id), 9);
    ASSERT_TRUE(server_.alive());

    std::string cols, names;
    for (int i = 0; i < 17; ++i) {
        cols += std::string(i ? "," : "") + "{ MEMBER keyword media-size-name oe_roll_72x200mm }";
        names += std::string(i ? "," : "") + "oe_roll_72x200mm";
    }
    for (const std::string &values : {"collection media-col-ready " + cols, "keyword media-ready " + names}) {
        const auto r = tarn_app_test::ipptool(
            server_.printer_uri("receipt"),
            "{\n  OPERATION Set-Printer-Attributes\n  GROUP operation-attributes-tag\n"
            "  ATTR charset attributes-charset utf-8\n  ATTR naturalLanguage attributes-natural-language en\n"
            "  ATTR uri printer-uri $uri\n  GROUP printer-attributes-tag\n  ATTR " + values +
                "\n  STATUS client-error-attributes-or-values-not-supported\n}\n");
        EXPECT_EQ(r.status, 0) << values.substr(0, 40) << r.out;
        ASSERT_TRUE(server_.alive()) << values.substr(0, 40);
    }
    for (const char *number : {"1e300", "-1e300", "nan"}) {
        const std::string page = tarn_app_test::http_post_form(
            server_.port(), "/receipt/media",
            std::string("ready0-size=custom&ready0-custom-width=") + number + "&ready0-custom-length=" + number +
                "&ready0-custom-units=mm&ready0-left-offset=" + number + "&ready0-top-offset=" + number);
        EXPECT_NE(page.find("</html>"), std::string::npos) << number;
        ASSERT_TRUE(server_.alive()) << number;
    }
}

} // namespace
