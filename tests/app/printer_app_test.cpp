// The printer application end to end: a real tarn-printer-app on a loopback port, printers
// added with its own sub-command, documents sent and attributes read with ipptool, and the
// printer stream of a file:// printer decoded and checked against the document's pixels.
#include "app_server.h"
#include "sim_printer.h"
#include "stream_check.h"
#include "cmd/command.h"
#include "stream_decode.h"

#include "capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <cups/raster.h>
#include <tarn/tarn_printer_model.h>

namespace {

using tarn_app_test::AppServer;
using tarn_app_test::attribute;
using tarn_app_test::eventually;
using tarn_app_test::make_png;
using tarn_app_test::SimPrinter;

const std::string filter = TARN_BINARY_DIR "/src/filter/rastertotarn";
const std::string receipt_pdf = TARN_BINARY_DIR "/examples/receipt.pdf";
const std::string receipt_ppd = TARN_PPD_DIR "/tarn-tr-80-ii.ppd";

const std::string get_attributes = tarn_app_test::ipp_test(
    "Get-Printer-Attributes",
    "ATTR keyword requested-attributes all,media-col-database,cut-supported,cut-default,"
    "cash-drawer-1-supported,cash-drawer-1-default,beeper-supported,beeper-repeat-supported,"
    "logo-index-supported,whitespace-limit-default,print-darkness-supported,media-tracking-supported,"
    "printer-state-reasons,paper-saving-supported,cash-drawer-2-supported,whitespace-limit-supported,"
    "external-beeper-repeat-supported,logo-supported,logo-index-default,printer-strings-uri,"
    "printer-strings-languages-supported");

// The receipt PDF through CUPS's filters into a raster of `mime` type in `path`, and its
// pages as libcups reads them back.
void render_receipt(const std::string &mime, const std::string &path, std::vector<tarn_e2e::RasterPage> &pages) {
    const auto r = tarn_test::run_process({"/usr/bin/timeout", "120", "/usr/sbin/cupsfilter", "-p", receipt_ppd, "-m",
                                           mime, receipt_pdf});
    ASSERT_EQ(r.status, 0) << r.err;
    tarn_test::write_file(path, r.out);
    std::string error;
    pages = tarn_e2e::read_raster_pages(path, error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_FALSE(pages.empty());
}

// A page of `rows` rows of 72 bytes; `black` says which rows are all black.
tarn_e2e::RasterPage page_of(unsigned rows, bool (*black)(unsigned)) {
    tarn_e2e::RasterPage page;
    page.bytes_per_line = 72;
    page.height = rows;
    page.copies = 1;
    for (unsigned y = 0; y < rows; ++y) page.pixels += std::string(72, black(y) ? '\xff' : '\0');
    return page;
}

// Printing on a server and reading what its "receipt" printer, on a folder of its own,
// got. The server is the fixture's choice: its own (PrinterAppAlone), or one that the
// tests of a suite share (PrinterApp).
class AppFixture : public ::testing::Test {
protected:
    explicit AppFixture(AppServer &server) : server_(server) {}

    // Prints and waits until the job has ended; the stream the printer got (empty after a
    // failure). A job is completed only once all of its bytes went out to the device.
    std::string print(const std::string &file, const std::string &format, const std::string &job_attrs,
                      const std::string &printer = "receipt") {
        const int id = tarn_app_test::print_file(server_.printer_uri(printer), file, format, job_attrs);
        if (id == 0) return "";
        EXPECT_EQ(tarn_app_test::wait_for_job_end(server_.printer_uri(printer), id), 9);
        return take_output();
    }

    // What the file:// printers wrote since the last call.
    std::string take_output() { return tarn_app_test::take_output(out_); }

    void expect_sound(const std::string &stream, const std::vector<tarn_e2e::RasterPage> &pages) {
        const auto check = tarn_e2e::check_stream(pages, stream);
        for (const std::string &p : check.problems) ADD_FAILURE() << p;
        EXPECT_EQ(check.pages_sent, int(pages.size())) << check.summary;
    }

    // The receipt printer on the output folder.
    static bool add_receipt(AppServer &server) {
        const std::string out = server.dir().file("out");
        return mkdir(out.c_str(), 0700) == 0 && server.add_printer("receipt", "tr-80-ii", "file://" + out + "/");
    }

    AppServer &server_;
    std::string out_;
};

// A server of the test's own: for what changes the server (its defaults, its state, a
// restart or a kill), counts its jobs from the first, or takes long.
class PrinterAppAlone : public AppFixture {
protected:
    PrinterAppAlone() : AppFixture(own_) {}
    explicit PrinterAppAlone(const std::vector<std::string> &server_options)
        : AppFixture(own_), own_(server_options) {}

    void SetUp() override {
        ASSERT_TRUE(server_.running());
        out_ = server_.dir().file("out");
        ASSERT_TRUE(add_receipt(server_));
    }

private:
    AppServer own_;
};

// One server for every test of the suite, which ctest runs in one process (tests/app
// CMakeLists.txt): the tests print and read, add printers of their own names, and leave
// the server as they found it.
class PrinterApp : public AppFixture {
protected:
    PrinterApp() : AppFixture(*shared_) {}

    static void SetUpTestSuite() {
        shared_ = new AppServer();
        receipt_added_ = shared_->running() && add_receipt(*shared_);
    }
    static void TearDownTestSuite() {
        delete shared_;
        shared_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(server_.running()) << server_.output() << server_.log();
        ASSERT_TRUE(receipt_added_);
        out_ = server_.dir().file("out");
        take_output(); // what a test before this one left
    }

    // Adds a printer the first time a test of the suite asks for it.
    bool add_printer(const std::string &name, const std::string &driver, const std::string &device_uri) {
        if (added_.count(name)) return true;
        if (!server_.add_printer(name, driver, device_uri)) return false;
        added_.insert(name);
        return true;
    }

private:
    static inline AppServer *shared_ = nullptr;
    static inline bool receipt_added_ = false;
    static inline std::set<std::string> added_;
};

TEST_F(PrinterApp, ReceiptAndLabelPrintersShowTheirMediaFormatsAndOptions) {
    ASSERT_TRUE(add_printer("label", "vl-300", "file://" + out_ + "/"));
    ASSERT_TRUE(add_printer("raster", "tr-80-ii-esc-pos-raster", "file://" + out_ + "/"));
    struct {
        std::string printer, attribute, value;
    } const cases[] = {
        {"receipt", "printer-kind", "receipt,roll"},
        {"receipt", "media-default", "om_80mm-roll-72mm-printable_80x200mm"},
        {"receipt", "media-supported",
         "roll_max_80.5x8000mm,roll_min_79.5x10mm,om_80mm-roll-72mm-printable_80x50mm,"
         "om_80mm-roll-72mm-printable_80x100mm,om_80mm-roll-72mm-printable_80x150mm,"
         "om_80mm-roll-72mm-printable_80x200mm,om_80mm-roll-72mm-printable_80x297mm"},
        {"receipt", "media-left-margin-supported", "400"},
        {"receipt", "media-top-margin-supported", "100"},
        {"receipt", "media-tracking-supported", "continuous"},
        {"receipt", "printer-make-and-model", "Tarnwick TR-80 II"},
        {"receipt", "printer-resolution-supported", "203dpi"},
        {"receipt", "pwg-raster-document-type-supported", "black_1,sgray_8"},
        {"receipt", "cut-supported", "none,after-page,after-job,page-cut"},
        {"receipt", "cut-default", "after-job"},
        {"receipt", "cash-drawer-1-supported", "none,start,end"},
        {"receipt", "cash-drawer-1-default", "none"},
        {"receipt", "beeper-supported", "off,start,end"},
        {"receipt", "beeper-repeat-supported", "1-9"},
        {"receipt", "logo-index-supported", "0-9"},
        {"receipt", "whitespace-limit-default", "10"},
        {"receipt", "identify-actions-supported", "sound"},
        // Paper saving shortens the raster path's blank feeds; the packet path sends every row.
        {"receipt", "paper-saving-supported", ""},
        {"raster", "paper-saving-supported", "off,quarter,half,three-quarters"},
        {"raster", "cash-drawer-2-supported", "none,start,end"},
        // A model without ESC/POS has no beeper, drawer or stored logo to drive, and no
        // sound to identify itself with: none is offered.
        {"label", "cash-drawer-1-supported", ""},
        {"label", "beeper-supported", ""},
        {"label", "external-beeper-repeat-supported", ""},
        {"label", "logo-supported", ""},
        {"label", "logo-index-default", ""},
        {"label", "identify-actions-supported", ""},
        {"label", "identify-actions-default", "none"},
        // Without ESC/POS a page is cut by its header's post-print flag alone: no cut
        // once at the end of the job.
        {"label", "cut-supported", "none,after-page,page-cut"},
        {"label", "cut-default", "none"},
        {"label", "whitespace-limit-supported", "0-1000"},
        {"label", "printer-kind", "label,roll"},
        {"label", "media-default", "om_112mm-roll-108mm-printable_112x200mm"},
        {"label", "media-supported",
         "roll_max_112.5x8000mm,roll_min_111.5x10mm,om_112mm-roll-108mm-printable_112x50mm,"
         "om_112mm-roll-108mm-printable_112x100mm,om_112mm-roll-108mm-printable_112x150mm,"
         "om_112mm-roll-108mm-printable_112x200mm,om_112mm-roll-108mm-printable_112x297mm,"
         "om_40x30mm-label_40x30mm,om_50x30mm-label_50x30mm,om_58x40mm-label_58x40mm,"
         "om_100x150mm-label_100x150mm"},
        {"label", "media-tracking-supported", "continuous"}, // no ESC/POS: no form feed
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.printer + " " + c.attribute);
        const auto r = tarn_app_test::ipptool(server_.printer_uri(c.printer), get_attributes);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(attribute(r.out, c.attribute), c.value);
    }
    const auto r = tarn_app_test::ipptool(server_.printer_uri("receipt"), get_attributes);
    // Every size is listed once, with the margins it prints within (no borderless twin
    // with margins of 0, which CUPS would offer as "80x100mm.Borderless").
    const std::string database = attribute(r.out, "media-col-database");
    std::vector<std::string> sizes;
    for (size_t at = 0; (at = database.find("media-size={", at)) != std::string::npos; ++at)
        sizes.push_back(database.substr(at, database.find('}', at) - at));
    EXPECT_EQ(sizes.size(), 6u) << database; // five lengths and the custom range
    EXPECT_EQ(std::set<std::string>(sizes.begin(), sizes.end()).size(), sizes.size()) << database;
    for (const char *margin : {"media-left-margin=400", "media-right-margin=400", "media-top-margin=100",
                               "media-bottom-margin=100"}) {
        size_t count = 0;
        for (size_t at = 0; (at = database.find(margin, at)) != std::string::npos; ++at) ++count;
        EXPECT_EQ(count, sizes.size()) << margin << " in " << database;
    }
    EXPECT_EQ(database.find("margin=0"), std::string::npos) << database;
    const std::string formats = attribute(r.out, "document-format-supported");
    for (const char *f : {"image/pwg-raster", "image/png", "image/jpeg"})
        EXPECT_NE(formats.find(f), std::string::npos) << f << " in " << formats;
}

// The printers' icons are the application's own: a receipt printer and a label printer,
// PNGs of 48, 128 and 512 pixels.
TEST_F(PrinterApp, ReceiptAndLabelPrintersHaveIconsOfTheirOwn) {
    ASSERT_TRUE(add_printer("label", "vl-300", "file://" + out_ + "/"));
    const struct {
        const char *file;
        unsigned side;
    } cases[] = {{"icon-sm.png", 48}, {"icon-md.png", 128}, {"icon-lg.png", 512}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string receipt = tarn_app_test::http_get(server_.port(), std::string("/receipt/") + c.file, "en");
        const std::string label = tarn_app_test::http_get(server_.port(), std::string("/label/") + c.file, "en");
        for (const std::string &png : {receipt, label}) {
            ASSERT_GT(png.size(), 24u);
            EXPECT_EQ(png.substr(1, 3), "PNG");
            // IHDR: width and height, 4 bytes each, big-endian, from byte 16.
            EXPECT_EQ(tarn_test::hex(png.substr(16, 8)), tarn_test::hex(std::string{0, 0, char(c.side >> 8), char(c.side & 0xFF),
                                                                                     0, 0, char(c.side >> 8), char(c.side & 0xFF)}));
            EXPECT_LT(png.size(), 16u * 1024) << "an icon this size stays small";
        }
        EXPECT_NE(receipt, label);
    }
    EXPECT_EQ(server_.log().find("Driver does not provide printer icons"), std::string::npos);
}

// `options` lists the vendor options with their values and defaults, beside PAPPL's own.
TEST_F(PrinterApp, TheOptionsCommandListsTheVendorOptions) {
    const auto r = server_.command({"options", "-u", server_.printer_uri("receipt")});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char *line : {"  -o media=om_80mm-roll-72mm-printable_80x200mm (80x200mm or 3.1x7.9in) (default)\n",
                             "  -o cut=after-job (default)\n", "  -o cut=page-cut\n", "  -o cash-drawer-1=none (default)\n",
                             "  -o cash-drawer-2=end\n", "  -o beeper=start\n", "  -o beeper-repeat=1 to 9\n",
                             "  -o external-beeper-duration=0 to 5\n", "  -o logo-alignment=center\n",
                             "  -o whitespace-limit=10 (default)\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << " in\n" << r.out;
}

// The Printing Defaults page in the language a browser asks for: the names and values of
// the options, and PAPPL's own texts, in Simplified Chinese for a Chinese browser.
TEST_F(PrinterApp, ThePrinterPagesShowTheOptionsInTheBrowsersLanguage) {
    struct {
        const char *languages;
        std::vector<std::string> shown;
    } const cases[] = {
        {"zh-CN,zh;q=0.9",
         {"<h1 class=\"title\">打印默认设置</h1>", "<th>切纸:</th>", ">作业结束时切纸</option>", "<th>钱箱 1:</th>",
          ">作业开始时打开</option>", "<th>外接蜂鸣器:</th>",
          "<th>保留的最长空白（毫米）:</th>", "<th>打印浓度:</th>", "80 毫米纸，长 200 毫米（可打印 72 毫米）（连续纸）"}},
        {"zh", {"<th>钱箱 2:</th>", ">作业结束时打开</option>"}},
        {"en-US,en;q=0.9",
         {"<h1 class=\"title\">Printing Defaults</h1>", "<th>Cut:</th>", ">Cut at the end of the job</option>",
          "<th>Cash Drawer 1:</th>", ">Open at the start of the job</option>", "<th>External Beeper:</th>",
          "<th>Longest Blank Space Kept (mm):</th>"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.languages);
        const std::string page = tarn_app_test::http_get(server_.port(), "/receipt/printing", c.languages);
        for (const std::string &text : c.shown) EXPECT_NE(page.find(text), std::string::npos) << text;
        // No row is named by a bare attribute name ("cash-drawer-1:"), as PAPPL names
        // those it has no text for.
        for (size_t at = 0; (at = page.find("<th>", at)) != std::string::npos; at += 4) {
            const std::string name = page.substr(at + 4, page.find("</th>", at) - at - 4);
            EXPECT_TRUE(name.empty() || name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-:") != std::string::npos)
                << name;
        }
    }
    // The printer's own page and its jobs, in Chinese.
    const std::string printer = tarn_app_test::http_get(server_.port(), "/receipt", "zh-CN");
    for (const char *text : {"<h1 class=\"title\">状态</h1>", "空闲", "打印默认设置", "识别打印机", "历史记录中没有作业。",
                             "tarn-printer-app：小票和标签打印机"})
        EXPECT_NE(printer.find(text), std::string::npos) << text;
}

// The strings an IPP client can fetch for the vendor options; and answers that stay
// whole however often the printer is asked, whatever language it is asked in.
TEST_F(PrinterApp, TheOptionTextsAreServedAndTheAttributesStayWhole) {
    const std::string chinese = tarn_app_test::http_get(server_.port(), "/strings/zh-CN.strings", "zh-CN");
    for (const char *line : {"\"cash-drawer-1\" = \"钱箱 1\";\n", "\"cut.page-cut\" = \"按页切纸\";\n",
                             "\"beeper.start\" = \"作业开始时\";\n", "\"media-tracking.mark\" = \"黑标\";\n"})
        EXPECT_NE(chinese.find(line), std::string::npos) << line;
    const std::string english = tarn_app_test::http_get(server_.port(), "/strings/en.strings", "en");
    EXPECT_NE(english.find("\"logo-alignment.printer\" = \"Printer setting\";\n"), std::string::npos) << english;

    // IPP clients find them by the language they ask in: printer-strings-uri names the
    // file of that language (of its base language, "zh" for "zh-tw"), none for one
    // without texts; and printer-strings-languages-supported lists the languages, once
    // however often the printer is asked.
    const auto asked_in = [&](const std::string &language) {
        std::string test = get_attributes;
        test.replace(test.find("attributes-natural-language en"), 30, "attributes-natural-language " + language);
        return test;
    };
    const std::string uri = "http://localhost:" + std::to_string(server_.port());
    const struct {
        const char *language;
        std::string strings_uri;
        const std::string &text;
    } cases[] = {{"en", uri + "/strings/en.strings", english},
                 {"zh-cn", uri + "/strings/zh-CN.strings", chinese},
                 {"zh-tw", uri + "/strings/zh.strings", chinese},
                 {"fr", "", english}};
    for (int round = 0; round < 3; ++round) {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.language);
            const auto r = tarn_app_test::ipptool(server_.printer_uri("receipt"), asked_in(c.language));
            EXPECT_EQ(r.status, 0) << r.out << r.err; // ipptool fails an answer with an attribute twice
            EXPECT_EQ(r.out.find("Duplicate"), std::string::npos) << r.out;
            EXPECT_EQ(attribute(r.out, "printer-strings-languages-supported"), "en,zh-cn,zh");
            const std::string strings_uri = attribute(r.out, "printer-strings-uri");
            EXPECT_EQ(strings_uri, c.strings_uri);
            if (round == 0 && !strings_uri.empty()) {
                EXPECT_EQ(tarn_app_test::http_get(server_.port(), strings_uri.substr(uri.size()), ""), c.text);
            }
        }
    }
}

TEST_F(PrinterApp, PwgRasterOfTheReceiptArrivesPixelForPixel) {
    const std::string pwg = server_.dir().file("receipt.pwg");
    std::vector<tarn_e2e::RasterPage> pages;
    ASSERT_NO_FATAL_FAILURE(render_receipt("image/pwg-raster", pwg, pages));
    const std::string stream = print(pwg, "image/pwg-raster", "ATTR integer whitespace-limit 0");
    expect_sound(stream, pages);
}

// The model's own protocol, and its ESC/POS raster variant, as with the two PPDs.
TEST_F(PrinterApp, TheFilterAndTheApplicationSendTheSameStreamForTheSamePages) {
    const std::string cups_raster = server_.dir().file("receipt.ras");
    std::vector<tarn_e2e::RasterPage> pages;
    ASSERT_NO_FATAL_FAILURE(render_receipt("application/vnd.cups-raster", cups_raster, pages));
    const std::string pwg = server_.dir().file("receipt.pwg");
    ASSERT_NO_FATAL_FAILURE(tarn_app_test::write_pwg(pwg, pages));
    ASSERT_TRUE(add_printer("raster", "tr-80-ii-esc-pos-raster", "file://" + out_ + "/"));

    // The same settings: the PPDs' defaults, and the application's cut that sends the
    // same (the packet PPD leaves the cut to the printer, as the cut none does; its
    // PostPrintAction 1 is the cut after every page).
    const struct {
        std::string printer, ppd, filter_options, app_attrs;
    } cases[] = {
        {"receipt", receipt_ppd, "", "ATTR keyword cut none"},
        {"receipt", receipt_ppd, "PostPrintAction=1", "ATTR keyword cut after-page"},
        {"raster", TARN_PPD_DIR "/tarn-tr-80-ii-esc-pos-raster.ppd", "", ""},
        {"raster", TARN_PPD_DIR "/tarn-tr-80-ii-esc-pos-raster.ppd", "PostPrintAction=1", "ATTR keyword cut after-page"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.printer + " " + c.app_attrs);
        tarn_test::ProcessOptions env;
        env.env["PPD"] = c.ppd;
        const auto by_filter =
            tarn_test::run_process({filter, "1", "tester", "receipt", "1", c.filter_options, cups_raster}, env);
        ASSERT_EQ(by_filter.status, 0) << by_filter.err;
        const std::string by_app =
            print(pwg, "image/pwg-raster", "ATTR integer whitespace-limit 0 " + c.app_attrs, c.printer);
        ASSERT_FALSE(by_app.empty());
        EXPECT_TRUE(by_app == by_filter.out) << "filter:\n"
                                             << tarn_tools::format_decoded(tarn_tools::decode_stream(by_filter.out))
                                             << "application:\n"
                                             << tarn_tools::format_decoded(tarn_tools::decode_stream(by_app));
    }
}

// A PNG of 576 x 120 pixels, black above, white below, made by ghostscript.
TEST_F(PrinterApp, PngPrintsAsOnePageOfThePrinterWidth) {
    const std::string png = server_.dir().file("stripes.png");
    ASSERT_NO_FATAL_FAILURE(make_png(png));
    const std::string stream = print(png, "image/png", "ATTR keyword print-scaling none");
    const auto decoded = tarn_tools::decode_stream(stream);
    EXPECT_TRUE(decoded.ok()) << tarn_tools::format_decoded(decoded);
    EXPECT_EQ(decoded.page_headers, 1);
    EXPECT_EQ(decoded.bitmaps, 1);
    for (const auto &record : decoded.records)
        if (record.name == "page header") {
            EXPECT_EQ(record.bytes_per_line, 72u);
        }
    // Unscaled, the image sits in the middle of the 200 mm page: its 60 black rows (one
    // more where its edge falls between rows), with at most 10 mm of white above and below.
    int black = 0, rows = 0;
    for (const auto &r : decoded.records) {
        if (r.name != "bitmap") continue;
        rows = int(r.data_length / 72);
        for (int y = 0; y < rows; ++y) black += uint8_t(stream[r.data_offset + size_t(y) * 72]) == 0xFF;
    }
    EXPECT_GE(black, 60);
    EXPECT_LE(black, 61);
    EXPECT_LE(rows, 80 + 61 + 80);
}

// A document the application cannot print is refused when it is sent, however it is
// named; nothing reaches the printer. The formats it prints are accepted as they are.
TEST_F(PrinterApp, AFormatThatCannotBePrintedIsRefusedWhenSent) {
    const std::string png = server_.dir().file("stripes.png");
    ASSERT_NO_FATAL_FAILURE(make_png(png));
    const std::string text = server_.dir().file("note.txt");
    tarn_test::write_file(text, "a plain text\n");
    struct {
        std::string file, format, status;
    } const cases[] = {
        {receipt_pdf, "application/pdf", "client-error-document-format-not-supported"},
        {receipt_pdf, "application/octet-stream", "client-error-document-format-not-supported"},
        {text, "text/plain", "client-error-document-format-not-supported"},
        {png, "image/png", "successful-ok"}, // checked only: Validate-Job
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        for (const char *operation : {"Validate-Job", "Print-Job"}) {
            SCOPED_TRACE(operation);
            std::string test = tarn_app_test::ipp_test(
                operation, "ATTR name requesting-user-name tester ATTR mimeMediaType document-format " + c.format,
                std::string(operation) == "Print-Job" ? "FILE $filename" : "");
            // Only a document's first bytes say what an octet-stream is; the PNG is printed below.
            if (std::string(operation) == "Validate-Job" ? c.format == "application/octet-stream" : c.file == png)
                continue;
            test.replace(test.find("STATUS successful-ok"), 20, "STATUS " + c.status);
            const auto r = tarn_app_test::ipptool(server_.printer_uri("receipt"), test, c.file);
            EXPECT_EQ(r.status, 0) << r.out << r.err;
        }
    }
    // Nothing reached the printer; the PNG then prints, and a printer-ready stream sent as
    // an octet-stream goes out as it is.
    EXPECT_EQ(take_output(), "");
    EXPECT_EQ(tarn_tools::decode_stream(print(png, "image/png", "")).bitmaps, 1);
    const std::string raw = server_.dir().file("drawer.prn");
    tarn_test::write_file(raw, tarn_test::unhex("1b 70 00 50 50"));
    EXPECT_EQ(tarn_test::hex(print(raw, "application/octet-stream", "")), "1b 70 00 50 50");
}

// A PNG of `width` x `height` pixels with a frame one pixel wide around its edge, and no
// resolution of its own (ghostscript's pHYs chunk taken out), as phones and screenshots
// send them.
void make_framed_png(const std::string &png, int width, int height) {
    const std::string w = std::to_string(width), h = std::to_string(height);
    const auto made = tarn_test::run_process(
        {"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pnggray", "-r203", "-g" + w + "x" + h,
         "-sOutputFile=" + png, "-c",
         // Bars half a pixel thick in the middle of their pixels: ghostscript blackens every
         // pixel a filled area touches.
         "72 203 div dup scale 0 setgray 0 0.25 " + w + " 0.5 rectfill 0 " + std::to_string(height - 1) + ".25 " + w +
             " 0.5 rectfill 0.25 0 0.5 " + h + " rectfill " + std::to_string(width - 1) + ".25 0 0.5 " + h +
             " rectfill showpage"});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string in = tarn_test::read_file(png);
    std::string out = in.substr(0, 8); // the signature, then chunks: length, type, data, CRC
    bool dropped = false;
    for (size_t at = 8; at + 12 <= in.size();) {
        const size_t length = (size_t(uint8_t(in[at])) << 24) | (size_t(uint8_t(in[at + 1])) << 16) |
                              (size_t(uint8_t(in[at + 2])) << 8) | size_t(uint8_t(in[at + 3]));
        const bool resolution = in.compare(at + 4, 4, "pHYs") == 0;
        if (!resolution) out += in.substr(at, 12 + length);
        dropped = dropped || resolution;
        at += 12 + length;
    }
    ASSERT_TRUE(dropped) << "the PNG had no resolution to take out";
    tarn_test::write_file(png, out);
}

// The rows of the bitmaps of a packet stream, `bytes` bytes each.
std::vector<std::string> bitmap_rows(const std::string &stream, uint32_t bytes) {
    std::vector<std::string> rows;
    for (const auto &r : tarn_tools::decode_stream(stream).records)
        if (r.name == "bitmap")
            for (uint32_t y = 0; y + bytes <= r.data_length; y += bytes) rows.push_back(stream.substr(r.data_offset + y, bytes));
    return rows;
}

// An image as wide as the head, without a resolution and with the printer's default
// scaling, prints at its size and whole: its frame's four sides all on the page, the
// left and right ones in the first and last dot columns, the top and bottom ones a
// height apart.
TEST_F(PrinterApp, AnImageAsWideAsTheHeadPrintsAtItsSizeAndWhole) {
    ASSERT_TRUE(add_printer("narrow", "ob-58-core", "file://" + out_ + "/"));
    const struct {
        std::string printer;
        int width, height;
    } cases[] = {{"receipt", 576, 800}, {"narrow", 384, 300}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.printer);
        const std::string png = server_.dir().file(c.printer + ".png");
        ASSERT_NO_FATAL_FAILURE(make_framed_png(png, c.width, c.height));
        const uint32_t bytes = uint32_t(c.width / 8);
        const std::vector<std::string> rows = bitmap_rows(print(png, "image/png", "", c.printer), bytes);
        std::vector<size_t> full; // rows all black: the frame's top and bottom
        for (size_t y = 0; y < rows.size(); ++y)
            if (rows[y] == std::string(bytes, '\xff')) full.push_back(y);
        ASSERT_EQ(full.size(), 2u) << testing::PrintToString(full) << " of " << rows.size() << " rows";
        EXPECT_EQ(full[1] - full[0], size_t(c.height - 1));
        for (size_t y = full[0] + 1; y < full[1]; ++y) {
            const std::string side = std::string(1, '\x80') + std::string(bytes - 2, '\0') + '\x01';
            if (rows[y] != side) {
                ADD_FAILURE() << "row " << y << ": " << tarn_test::hex(rows[y]);
                break;
            }
        }
    }
}

// The width CUPS sends after rounding the roll's to whole points (80 mm as 227 points,
// 80.08 mm), and any length, are the roll's: a document of its own length prints at
// that length.
TEST_F(PrinterApp, TheRollsWidthAsCupsRoundsItAndAnyLengthAreAccepted) {
    const std::string pwg = server_.dir().file("long.pwg");
    // 1000 mm: 8000 rows, black at the top and at the bottom.
    ASSERT_NO_FATAL_FAILURE(tarn_app_test::write_pwg(pwg, {page_of(8000, [](unsigned y) { return y < 8 || y >= 7992; })}));
    const struct {
        int width, length;
        const char *status;
    } cases[] = {
        {8008, 100000, "successful-ok"},
        {7972, 100000, "successful-ok"},
        {8000, 20000, "successful-ok"},
        {7196, 100000, "client-error-attributes-or-values-not-supported"}, // 72 mm: not this roll
        {8008, 900000, "client-error-attributes-or-values-not-supported"}, // 9 m: beyond a page
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.length));
        std::string test = tarn_app_test::ipp_test(
            "Validate-Job",
            "ATTR name requesting-user-name tester ATTR mimeMediaType document-format image/pwg-raster "
            "ATTR boolean ipp-attribute-fidelity true",
            "GROUP job-attributes-tag ATTR collection media-col { MEMBER collection media-size { MEMBER integer "
            "x-dimension " + std::to_string(c.width) + " MEMBER integer y-dimension " + std::to_string(c.length) + " } }");
        test.replace(test.find("STATUS successful-ok"), 20, std::string("STATUS ") + c.status);
        const auto r = tarn_app_test::ipptool(server_.printer_uri("receipt"), test);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
    }
    const std::string stream = print(pwg, "image/pwg-raster",
                                     "ATTR integer whitespace-limit 0 ATTR collection media-col { MEMBER collection "
                                     "media-size { MEMBER integer x-dimension 8008 MEMBER integer y-dimension 100000 } }");
    expect_sound(stream, {page_of(8000, [](unsigned y) { return y < 8 || y >= 7992; })});
}

// A grey picture: thresholded for text and graphics (and auto, for a PNG), every dot of a
// dark grey black; diffused for photo, about as many dots black as the grey is dark.
TEST_F(PrinterApp, PrintContentOptimizeChoosesThresholdOrDiffusion) {
    const std::string png = server_.dir().file("grey.png");
    // 576 x 64 of grey 96 (62 % black), at the printer's resolution.
    const auto made = tarn_test::run_process({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pnggray",
                                              "-r203", "-g576x64", "-sOutputFile=" + png, "-c",
                                              "72 203 div dup scale 0.3765 setgray 0 0 576 64 rectfill showpage"});
    ASSERT_EQ(made.status, 0) << made.err;
    const struct {
        const char *content;
        double low, high; // share of black dots
    } cases[] = {{"text", 1.0, 1.0}, {"graphic", 1.0, 1.0}, {"auto", 1.0, 1.0}, {"photo", 0.58, 0.66}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content);
        const std::vector<std::string> rows =
            bitmap_rows(print(png, "image/png", std::string("ATTR keyword print-content-optimize ") + c.content), 72);
        size_t black = 0, dots = 0;
        for (const std::string &row : rows) {
            if (row.find_first_not_of('\0') == std::string::npos) continue; // the blank page around it
            for (const char byte : row) black += size_t(__builtin_popcount(uint8_t(byte)));
            dots += row.size() * 8;
        }
        ASSERT_EQ(dots, size_t(576 * 64));
        EXPECT_GE(double(black) / double(dots), c.low);
        EXPECT_LE(double(black) / double(dots), c.high);
    }
}

TEST_F(PrinterApp, JobOptionsChangeExactlyTheirCommands) {
    const std::string pwg = server_.dir().file("block.pwg");
    ASSERT_NO_FATAL_FAILURE(tarn_app_test::write_pwg(pwg, {page_of(40, [](unsigned y) { return y < 20; })}));
    const std::string plain = print(pwg, "image/pwg-raster", "");
    ASSERT_FALSE(plain.empty());
    // The plain job: settings CE and class-2 packets (47 bytes), the page, and the cut at
    // the end of the job, after the end-of-job actions.
    const std::string settings = plain.substr(0, 47);
    ASSERT_GT(plain.size(), 51u);
    const std::string page = plain.substr(47, plain.size() - 47 - 4);
    const std::string end_cut = plain.substr(plain.size() - 4);
    EXPECT_EQ(tarn_test::hex(end_cut), "1d 56 42 00");

    struct {
        const char *name;
        std::string attrs;
        std::string before_page, after_page; // hex, around the unchanged page
    } const cases[] = {
        {"drawer 1 at the start", "ATTR keyword cash-drawer-1 start", "1b 70 00 50 50", ""},
        {"drawer 2 at the end", "ATTR keyword cash-drawer-2 end", "", "1b 70 01 50 50"},
        {"beeper at the end, twice", "ATTR keyword beeper end ATTR integer beeper-repeat 2 ATTR integer beeper-duration 3",
         "", "1b 28 41 05 00 61 64 02 03 01"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stream = print(pwg, "image/pwg-raster", c.attrs);
        EXPECT_EQ(tarn_test::hex(stream),
                  tarn_test::hex(settings + tarn_test::unhex(c.before_page) + page + tarn_test::unhex(c.after_page) + end_cut));
    }

    // Density: one setting packet in front, value 9 for the darkest job.
    const auto dark = tarn_tools::decode_stream(print(pwg, "image/pwg-raster", "ATTR integer print-darkness 100"));
    ASSERT_FALSE(dark.records.empty());
    EXPECT_EQ(dark.records[0].name, "density setting");
    EXPECT_EQ(dark.records[0].detail.find("density 9") != std::string::npos, true) << dark.records[0].detail;
    EXPECT_EQ(dark.records.size(), 6u); // and the page, the cut

    // Cut after every page: the post-print packet, and the page header's post-print flag.
    const auto cut = tarn_tools::decode_stream(print(pwg, "image/pwg-raster", "ATTR keyword cut after-page"));
    ASSERT_GE(cut.records.size(), 4u);
    EXPECT_EQ(cut.records[0].name, "post-print");
    bool flagged = false;
    for (const auto &r : cut.records)
        if (r.name == "page header") flagged = r.detail.find("post-print 04") != std::string::npos;
    EXPECT_TRUE(flagged) << tarn_tools::format_decoded(cut);
}

// The cut choices do what their names say on every driver: none cuts nothing, after-page
// (and page-cut) after every page, after-job once, after the last page. The packet path
// cuts after a page by the post-print flag of its header (P+, with the post-print packet
// pp at the start) and after the job with the ESC/POS cut (C), which a model without
// ESC/POS does not take: it is not offered there. The raster path sends its images (R)
// and the cut. "After the job" once sent no cut at all on the packet path.
TEST_F(PrinterApp, EveryCutChoiceCutsAsItsNameSays) {
    ASSERT_TRUE(add_printer("label", "vl-300", "file://" + out_ + "/"));
    ASSERT_TRUE(add_printer("raster", "tr-80-ii-esc-pos-raster", "file://" + out_ + "/"));
    const std::string pwg = server_.dir().file("two.pwg");
    const auto page = page_of(40, [](unsigned y) { return y < 20; });
    ASSERT_NO_FATAL_FAILURE(tarn_app_test::write_pwg(pwg, {page, page}));
    // One token per page header, post-print packet, run of raster images (the two pages'
    // are one run where no cut comes between them) and cut.
    const auto tokens = [](const std::string &stream) {
        const auto decoded = tarn_tools::decode_stream(stream);
        EXPECT_TRUE(decoded.ok()) << tarn_tools::format_decoded(decoded);
        std::string out;
        for (const auto &r : decoded.records) {
            std::string t;
            if (r.name == "page header") t = r.detail.find("post-print 04") != std::string::npos ? "P+" : "P";
            else if (r.name == "post-print") t = "pp";
            else if (r.command && std::string(r.command->builder) == "tarn_cmd_print_raster_img_cmd_header") t = "R";
            else if (r.command && std::string(r.command->builder) == "tarn_cmd_select_cut_mode_and_feed_paper") t = "C";
            if (t.empty() || (t == "R" && out.size() >= 1 && out.back() == 'R')) continue;
            out += (out.empty() ? "" : " ") + t;
        }
        return out;
    };
    const struct {
        const char *printer, *cut, *expected; // null: the printer does not offer that cut
    } cases[] = {
        {"receipt", "none", "P P"},      {"receipt", "after-page", "pp P+ P+"}, {"receipt", "page-cut", "pp P+ P+"},
        {"receipt", "after-job", "P P C"},
        {"label", "none", "P P"},        {"label", "after-page", "pp P+ P+"},   {"label", "page-cut", "pp P+ P+"},
        {"label", "after-job", nullptr},
        {"raster", "none", "R"},         {"raster", "after-page", "R C R C"},   {"raster", "page-cut", "R C R C"},
        {"raster", "after-job", "R C"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.printer) + " " + c.cut);
        const auto supported = tarn_app_test::ipptool(
            server_.printer_uri(c.printer),
            tarn_app_test::ipp_test("Get-Printer-Attributes", "ATTR keyword requested-attributes cut-supported"));
        const std::string offered = "," + attribute(supported.out, "cut-supported") + ",";
        EXPECT_EQ(offered.find(std::string(",") + c.cut + ",") != std::string::npos, c.expected != nullptr) << offered;
        if (!c.expected) continue;
        EXPECT_EQ(tokens(print(pwg, "image/pwg-raster", std::string("ATTR keyword cut ") + c.cut, c.printer)), c.expected);
    }
    // Each printer's default: the cut at the end of the job where there is one, after the
    // last copy of the last page.
    for (const auto &[printer, expected] : {std::pair{"receipt", "P P C"}, std::pair{"label", "P P"}, std::pair{"raster", "R C"}})
        EXPECT_EQ(tokens(print(pwg, "image/pwg-raster", "", printer)), expected) << printer;
    // PAPPL makes the copies of an image (a raster document brings its own).
    const std::string png = server_.dir().file("band.png");
    ASSERT_NO_FATAL_FAILURE(tarn_app_test::make_png(png));
    for (const auto &[printer, expected] : {std::pair{"receipt", "P P P C"}, std::pair{"raster", "R C"}})
        EXPECT_EQ(tokens(print(png, "image/png", "ATTR integer copies 3", printer)), expected) << printer;
}

TEST_F(PrinterAppAlone, DefaultsSetOnThePrinterApplyToJobsThatDoNotSayOtherwise) {
    const std::string set = tarn_app_test::ipp_test("Set-Printer-Attributes", "",
                                                    "GROUP printer-attributes-tag ATTR keyword cash-drawer-1-default start");
    const auto r = tarn_app_test::ipptool(server_.printer_uri("receipt"), set);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(attribute(tarn_app_test::ipptool(server_.printer_uri("receipt"), get_attributes).out,
                        "cash-drawer-1-default"),
              "start");

    const std::string pwg = server_.dir().file("block.pwg");
    ASSERT_NO_FATAL_FAILURE(tarn_app_test::write_pwg(pwg, {page_of(40, [](unsigned y) { return y < 20; })}));
    // The drawer pulse follows the settings CE and class-2 packets (47 bytes).
    const std::string by_default = print(pwg, "image/pwg-raster", "");
    EXPECT_EQ(tarn_test::hex(by_default.substr(47, 5)), "1b 70 00 50 50");
    const std::string told = print(pwg, "image/pwg-raster", "ATTR keyword cash-drawer-1 none");
    EXPECT_EQ(tarn_test::hex(told).find("1b 70 00 50 50"), std::string::npos);
}

TEST_F(PrinterApp, LabelsWithGapsAdvanceToTheNextLabelAfterEveryPage) {
    ASSERT_TRUE(add_printer("labels", "qx-80-lx", "file://" + out_ + "/"));
    const std::string pwg = server_.dir().file("block.pwg");
    ASSERT_NO_FATAL_FAILURE(tarn_app_test::write_pwg(pwg, {page_of(40, [](unsigned y) { return y < 20; })}));
    const std::string stream = print(
        pwg, "image/pwg-raster",
        "ATTR collection media-col { MEMBER keyword media-tracking gap MEMBER keyword media-type labels }", "labels");
    // Settings CE, class-2, the page, then FF: print and go to the next label; then the
    // cut after the job.
    const auto decoded = tarn_tools::decode_stream(stream);
    ASSERT_EQ(decoded.records.size(), 6u) << tarn_tools::format_decoded(decoded);
    EXPECT_EQ(tarn_test::hex(stream.substr(decoded.records[4].offset)), "0c 1d 56 42 00");
}

// The records of a stream in short: "P" for a settings packet, "H" a page header, "B" a
// bitmap, and the mnemonic of each command ("FF").
std::string records_in_short(const std::string &stream) {
    const auto decoded = tarn_tools::decode_stream(stream);
    EXPECT_TRUE(decoded.ok()) << tarn_tools::format_decoded(decoded);
    std::string text;
    for (const auto &r : decoded.records) {
        if (!text.empty()) text += ' ';
        if (r.type != tarn_tools::record::kind::packet) text += r.name;
        else text += r.name == "page header" ? "H" : r.name == "bitmap" ? "B" : "P";
    }
    return text;
}

// Every label model of the catalogue (a label printer, or a label/receipt printer), with
// a job of three pages on its default media and one on labels with gaps. The form feed
// (FF, 0C) after every page is what moves labels on, and only a model with ESC/POS (class
// bit 0x1) takes it: a label printer with ESC/POS tracks gaps by default; one without
// offers continuous media alone, gets nothing between its pages, and a job that asks for
// gaps all the same is told so in the job's log. A label/receipt printer prints receipts
// by default.
TEST_F(PrinterAppAlone, EveryLabelModelReachesTheNextLabelOrSaysWhyNot) {
    // The application's driver of each model, by the MDL of its device ID.
    const auto drivers = tarn_test::run_process({TARN_BINARY_DIR "/src/app/tarn-printer-app", "drivers"});
    ASSERT_EQ(drivers.status, 0) << drivers.err;
    const std::string pwg = server_.dir().file("labels.pwg");
    const auto page = page_of(40, [](unsigned y) { return y < 20; });
    ASSERT_NO_FATAL_FAILURE(tarn_app_test::write_pwg(pwg, {page, page, page}));
    const std::string gap = "ATTR collection media-col { MEMBER keyword media-tracking gap }";
    std::set<std::string> names;
    int tried = 0, escpos_models = 0;
    for (int i = 0; i < TARN_MODEL_BRIEF_COUNT; ++i) {
        const model_brief &row = model_brief_table[i];
        if (!std::strstr(row.description, "Label") || !names.insert(row.name).second) continue;
        const size_t at = drivers.out.find(std::string(";MDL:") + row.name + ";");
        ASSERT_NE(at, std::string::npos) << row.name << " in " << drivers.out;
        const size_t line = drivers.out.rfind('\n', at) + 1;
        const std::string driver = drivers.out.substr(line, drivers.out.find(' ', line) - line);
        SCOPED_TRACE(std::string(row.name) + ", driver " + driver);
        const bool escpos = row.class_bits & 0x1;
        const bool label_printer = std::strstr(row.description, "Label Printer") != nullptr;
        escpos_models += escpos;
        ++tried;

        const std::string printer = "label-" + std::to_string(i);
        ASSERT_TRUE(server_.add_printer(printer, driver, "file://" + out_ + "/"));
        const auto r = tarn_app_test::ipptool(server_.printer_uri(printer), get_attributes);
        EXPECT_EQ(attribute(r.out, "media-tracking-supported"),
                  label_printer && escpos ? "continuous,gap,mark" : "continuous");
        // The cut after the job (GS V) only on a model with ESC/POS.
        const std::string with_ff = "P P H B FF H B FF H B FF GS V", without = "P P H B H B H B";
        EXPECT_EQ(records_in_short(print(pwg, "image/pwg-raster", "", printer)),
                  !escpos ? without : label_printer ? with_ff : "P P H B H B H B GS V");
        EXPECT_EQ(records_in_short(print(pwg, "image/pwg-raster", gap, printer)), escpos ? with_ff : without);
        const bool told = server_.log().find(std::string("the ") + row.name + " takes no form feed") != std::string::npos;
        EXPECT_EQ(told, !escpos);
        if (!escpos) continue;

        // The model's raster driver: ESC/POS raster images, the same form feeds, the cut.
        const std::string raster = printer + "-raster";
        ASSERT_TRUE(server_.add_printer(raster, driver + "-esc-pos-raster", "file://" + out_ + "/"));
        const auto form_feeds = [](const std::string &records) {
            int count = 0;
            for (size_t at = records.find(" FF "); at != std::string::npos; at = records.find(" FF ", at + 1)) ++count;
            return count;
        };
        EXPECT_EQ(form_feeds(records_in_short(print(pwg, "image/pwg-raster", "", raster))), label_printer ? 3 : 0);
        EXPECT_EQ(form_feeds(records_in_short(print(pwg, "image/pwg-raster", gap, raster))), 3);
    }
    EXPECT_GE(tried, 60);
    EXPECT_GT(escpos_models, 0);
    EXPECT_LT(escpos_models, tried);
}

TEST_F(PrinterApp, APrinterAddedWithoutItsModelGetsTheGeneric80mmPrinter) {
    ASSERT_TRUE(add_printer("unknown", "auto", "file://" + out_ + "/"));
    const auto r = tarn_app_test::ipptool(server_.printer_uri("unknown"), get_attributes);
    EXPECT_EQ(attribute(r.out, "printer-make-and-model"), "Generic ESC/POS 80 mm");
    EXPECT_EQ(attribute(r.out, "media-default"), "om_80mm-roll-72mm-printable_80x200mm");
    EXPECT_EQ(attribute(r.out, "printer-kind"), "receipt,roll");
}

// What ipptool's suites check of the printer's description: every printer URI has its
// security and authentication, the up-time is positive from the first second, and the
// attributes IPP Everywhere asks for that say what the printer does not do.
TEST_F(PrinterApp, ThePrinterDescribesItselfAsIppAsks) {
    const std::string test = tarn_app_test::ipp_test(
        "Get-Printer-Attributes",
        "ATTR keyword requested-attributes printer-uri-supported,uri-security-supported,"
        "uri-authentication-supported,printer-up-time,preferred-attributes-supported,"
        "print-rendering-intent-default,print-rendering-intent-supported,pwg-raster-document-sheet-back");
    const auto r = tarn_app_test::ipptool(server_.printer_uri("receipt"), test);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto count = [](const std::string &values) { return std::count(values.begin(), values.end(), ',') + 1; };
    EXPECT_EQ(count(attribute(r.out, "uri-security-supported")), count(attribute(r.out, "printer-uri-supported")))
        << r.out;
    EXPECT_EQ(count(attribute(r.out, "uri-authentication-supported")), count(attribute(r.out, "printer-uri-supported")))
        << r.out;
    EXPECT_GT(std::atoi(attribute(r.out, "printer-up-time").c_str()), 0) << r.out;
    EXPECT_EQ(attribute(r.out, "preferred-attributes-supported"), "false");
    EXPECT_EQ(attribute(r.out, "print-rendering-intent-default"), "auto");
    EXPECT_EQ(attribute(r.out, "print-rendering-intent-supported"), "auto");
    EXPECT_EQ(attribute(r.out, "pwg-raster-document-sheet-back"), "normal");
}

TEST_F(PrinterApp, AGenericPrinterGetsPlainEscPosRasterImagesAndACut) {
    ASSERT_TRUE(add_printer("generic", "generic-esc-pos-80-mm", "file://" + out_ + "/"));
    const std::string pwg = server_.dir().file("block.pwg");
    ASSERT_NO_FATAL_FAILURE(tarn_app_test::write_pwg(pwg, {page_of(40, [](unsigned y) { return y < 20; })}));
    const std::string stream = print(pwg, "image/pwg-raster", "ATTR integer whitespace-limit 0", "generic");
    const auto decoded = tarn_tools::decode_stream(stream);
    EXPECT_TRUE(decoded.ok()) << tarn_tools::format_decoded(decoded);
    EXPECT_EQ(decoded.packets, 0);
    EXPECT_EQ(decoded.unknown_bytes, 0u);
    // The 20 black rows as raster images of 14 and 6 rows, the blank rest fed, the cut.
    ASSERT_GT(stream.size(), 16u);
    EXPECT_EQ(tarn_test::hex(stream.substr(0, 8)), "1d 76 30 00 48 00 0e 00");
    EXPECT_EQ(tarn_test::hex(stream.substr(8 + 14 * 72, 8)), "1d 76 30 00 48 00 06 00");
    EXPECT_EQ(tarn_test::hex(stream.substr(stream.size() - 4)), "1d 56 42 00");
}

TEST_F(PrinterApp, BlankRunsLongerThanTheLimitAreCutToTheLimit) {
    // 10 black rows, 400 blank, 10 black: a 1 mm limit keeps 8 of the blank rows between
    // (the page is as long as the document's).
    const std::string pwg = server_.dir().file("gap.pwg");
    ASSERT_NO_FATAL_FAILURE(tarn_app_test::write_pwg(pwg, {page_of(420, [](unsigned y) { return y < 10 || y >= 410; })}));
    const std::string stream = print(pwg, "image/pwg-raster", "ATTR integer whitespace-limit 1");
    expect_sound(stream, {page_of(28, [](unsigned y) { return y < 10 || y >= 18; })});
}

TEST_F(PrinterApp, AnOverrideChangesTheWhitespaceLimitOfItsPagesAlone) {
    // Three pages of 10 black rows, 400 blank, 10 black, with a 1 mm limit for the job and
    // none for page 2: pages 1 and 3 keep 8 blank rows, page 2 all of them; then the same
    // for page 3 through "document-numbers" and a second range.
    const auto gap = [] { return page_of(420, [](unsigned y) { return y < 10 || y >= 410; }); };
    const auto cut = [] { return page_of(28, [](unsigned y) { return y < 10 || y >= 18; }); };
    const std::string pwg = server_.dir().file("gaps.pwg");
    ASSERT_NO_FATAL_FAILURE(tarn_app_test::write_pwg(pwg, {gap(), gap(), gap()}));
    const std::string limit = "ATTR integer whitespace-limit 1 ";
    expect_sound(print(pwg, "image/pwg-raster",
                       limit + "ATTR collection overrides { MEMBER rangeOfInteger pages 2-2 "
                               "MEMBER integer whitespace-limit 0 }"),
                 {cut(), gap(), cut()});
    expect_sound(print(pwg, "image/pwg-raster",
                       limit + "ATTR collection overrides { MEMBER rangeOfInteger pages 5-9,3-3 "
                               "MEMBER rangeOfInteger document-numbers 1-1 MEMBER integer whitespace-limit 0 }"),
                 {cut(), cut(), gap()});
    // An override of another document leaves the pages alone.
    expect_sound(print(pwg, "image/pwg-raster",
                       limit + "ATTR collection overrides { MEMBER rangeOfInteger document-numbers 2-2 "
                               "MEMBER integer whitespace-limit 0 }"),
                 {cut(), cut(), cut()});
}

TEST_F(PrinterApp, AnOverrideThePrinterCannotApplyIsRefused) {
    const std::string png = server_.dir().file("stripes.png");
    ASSERT_NO_FATAL_FAILURE(make_png(png));
    const std::string pages = "MEMBER rangeOfInteger pages 2-2 ";
    const std::string cases[] = {
        pages + "MEMBER integer whitespace-limit 1001",   // beyond whitespace-limit-supported
        pages + "MEMBER keyword whitespace-limit none",   // of the wrong type
        pages + "MEMBER integer print-darkness 50",       // not applied page by page
        pages + "MEMBER keyword cut none",                // not applied page by page
        "MEMBER integer whitespace-limit 0",              // no pages chosen
        pages,                                            // nothing changed
        "MEMBER rangeOfInteger pages 3-2 MEMBER integer whitespace-limit 0", // backwards
        "MEMBER rangeOfInteger pages 0-1 MEMBER integer whitespace-limit 0", // page 0
        "MEMBER rangeOfInteger document-numbers 0-1 " + pages + "MEMBER integer whitespace-limit 0",
        "MEMBER integer pages 2 MEMBER integer whitespace-limit 0",          // not a range
    };
    for (const std::string &c : cases) {
        SCOPED_TRACE(c);
        for (const char *operation : {"Validate-Job", "Print-Job"}) {
            SCOPED_TRACE(operation);
            std::string test = tarn_app_test::ipp_test(
                operation, "ATTR name requesting-user-name tester ATTR mimeMediaType document-format image/png",
                "GROUP job-attributes-tag ATTR collection overrides { " + c + " }" +
                    (std::string(operation) == "Print-Job" ? " FILE $filename" : ""));
            test.replace(test.find("STATUS successful-ok"), 20,
                         "STATUS client-error-attributes-or-values-not-supported "
                         "EXPECT overrides IN-GROUP unsupported-attributes-tag");
            const auto r = tarn_app_test::ipptool(server_.printer_uri("receipt"), test, png);
            EXPECT_EQ(r.status, 0) << r.out << r.err;
        }
    }
    // A bare keyword in place of the collection is refused as well; nothing was printed.
    std::string test = tarn_app_test::ipp_test(
        "Validate-Job", "ATTR name requesting-user-name tester ATTR mimeMediaType document-format image/png",
        "GROUP job-attributes-tag ATTR keyword overrides pages");
    test.replace(test.find("STATUS successful-ok"), 20, "STATUS client-error-attributes-or-values-not-supported");
    const auto r = tarn_app_test::ipptool(server_.printer_uri("receipt"), test);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(take_output(), "");
    // The printer says which attributes it overrides, with the members that choose the pages.
    const auto attrs = tarn_app_test::ipptool(
        server_.printer_uri("receipt"),
        tarn_app_test::ipp_test("Get-Printer-Attributes", "ATTR keyword requested-attributes overrides-supported"));
    EXPECT_EQ(attribute(attrs.out, "overrides-supported"), "pages,document-numbers,document-number,whitespace-limit")
        << attrs.out;
}

TEST_F(PrinterApp, IdentifyPrinterSoundsTheBeeper) {
    const std::string test = tarn_app_test::ipp_test("Identify-Printer", "ATTR keyword identify-actions sound");
    const auto r = tarn_app_test::ipptool(server_.printer_uri("receipt"), test);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The beep goes out in one write once it is built.
    std::string stream;
    EXPECT_TRUE(eventually([&] { return !(stream = take_output()).empty(); }, 10)) << server_.log();
    // Once, for 100 ms (the default beeper settings but a length of at least one step).
    EXPECT_EQ(tarn_test::hex(stream), "1b 28 41 05 00 61 64 01 01 01");
}

// "Open Cash Drawer" on the printer's page sends the drawer's pulse and nothing else; a
// model without ESC/POS has no drawer to open and no such page.
TEST_F(PrinterApp, TheOpenCashDrawerPageSendsThePulse) {
    const std::string page = tarn_app_test::http_get(server_.port(), "/receipt/", "en");
    EXPECT_NE(page.find("<a class=\"btn\" href=\"/receipt/drawer\">Open Cash Drawer</a>"), std::string::npos) << page;
    const struct {
        const char *drawer, *pulse;
    } cases[] = {{"1", "1b 70 00 50 50"}, {"2", "1b 70 01 50 50"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.drawer);
        const std::string answer = tarn_app_test::http_post_form(server_.port(), "/receipt/drawer", std::string("drawer=") + c.drawer);
        EXPECT_NE(answer.find("The cash drawer was sent its pulse."), std::string::npos) << answer;
        std::string stream;
        EXPECT_TRUE(eventually([&] { return !(stream += take_output()).empty(); }, 10));
        EXPECT_EQ(tarn_test::hex(stream), c.pulse);
    }
    const std::string refused = tarn_app_test::http_post_form(server_.port(), "/receipt/drawer", "drawer=3");
    EXPECT_NE(refused.find("Invalid form submission."), std::string::npos) << refused;
    EXPECT_EQ(take_output(), "");

    ASSERT_TRUE(add_printer("label", "vl-300", "file://" + out_ + "/"));
    EXPECT_EQ(tarn_app_test::http_get(server_.port(), "/label/", "en").find("/label/drawer"), std::string::npos);
}

// What zbarimg reads in the picture tarn-decode draws of `stream`: "TYPE:data" lines.
std::string codes_read(const std::string &stream, const tarn_test::TempDir &dir) {
    const std::string prn = dir.file("read.prn"), png = dir.file("read.png");
    tarn_test::write_file(prn, stream);
    const auto drawn = tarn_test::run_process({TARN_BINARY_DIR "/tools/tarn-decode", "--png", png, prn});
    EXPECT_EQ(drawn.status, 0) << drawn.err;
    const auto read = tarn_test::run_process({"/usr/bin/timeout", "60", "/usr/bin/zbarimg", "-q", png});
    return read.out;
}

// "Print Test Page" on the printer's page: a page as wide as the head whose bar code and
// QR code read back from the printed picture, with the ruler's end bars in the head's
// first and last dot columns; on the raster path the job ends with the cut.
TEST_F(PrinterAppAlone, TheTestPagePrintsItsCodesAcrossTheWholeHead) {
    ASSERT_TRUE(server_.add_printer("raster", "ob-58-core-esc-pos-raster", "file://" + out_ + "/"));
    const struct {
        const char *printer;
        unsigned bytes;
        const char *codes;
    } cases[] = {
        {"receipt", 72, "CODE-128:tr-80-ii\nQR-Code:tarn-printer-app test page: Tarnwick TR-80 II, 576 dots\n"},
        {"raster", 48,
         "CODE-128:ob-58-core-esc-pos-raster\nQR-Code:tarn-printer-app test page: Ostrand OB-58 Core ESC/POS raster, "
         "384 dots\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.printer);
        const std::string answer =
            tarn_app_test::http_post_form(server_.port(), std::string("/") + c.printer + "/", "action=print-test-page");
        EXPECT_NE(answer.find("Test page printed."), std::string::npos) << answer;


        // The test page is the printer's first job.
        EXPECT_EQ(tarn_app_test::wait_for_job_end(server_.printer_uri(c.printer), 1), 9);
        const std::string stream = take_output();
        const auto decoded = tarn_tools::decode_stream(stream);
        EXPECT_TRUE(decoded.ok()) << tarn_tools::format_decoded(decoded);
        // zbarimg lists what it found in no fixed order.
        std::string codes = codes_read(stream, server_.dir());
        if (codes.rfind("QR-Code:", 0) == 0 && codes.find("\nCODE-128:") != std::string::npos) {
            const size_t split = codes.find("\nCODE-128:") + 1;
            codes = codes.substr(split) + codes.substr(0, split);
        }
        EXPECT_EQ(codes, c.codes);
        if (std::string(c.printer) == "raster") {
            EXPECT_EQ(tarn_test::hex(stream.substr(stream.size() - 4)), "1d 56 42 00");
            EXPECT_NE(tarn_test::hex(stream).find("1d 76 30 00 30 00"), std::string::npos) << "no image of 48 bytes a row";
        } else {
            const std::vector<std::string> rows = bitmap_rows(stream, c.bytes);
            const auto edge = std::find_if(rows.begin(), rows.end(), [&](const std::string &row) {
                return (uint8_t(row.front()) & 0xC0) == 0xC0 && (uint8_t(row.back()) & 0x03) == 0x03 &&
                       row.find_first_not_of('\xff') != std::string::npos;
            });
            EXPECT_NE(edge, rows.end()) << "no row with the ruler's end bars";
        }
    }
}

// Jobs on a folder device: each its own file, whatever their names; a name longer than a
// file name can be still prints.
TEST_F(PrinterApp, EveryJobOnAFolderGetsAFileOfItsOwn) {
    const std::string pwg = server_.dir().file("block.pwg");
    ASSERT_NO_FATAL_FAILURE(tarn_app_test::write_pwg(pwg, {page_of(40, [](unsigned y) { return y < 20; })}));
    const std::string reference = print(pwg, "image/pwg-raster", "");
    ASSERT_FALSE(reference.empty());
    const std::string names[] = {"receipt", "receipt", std::string(300, 'x'), "../../escape", ".hidden"};
    for (const std::string &name : names) {
        const std::string test = tarn_app_test::ipp_test(
            "Print-Job",
            "ATTR name requesting-user-name tester ATTR mimeMediaType document-format image/pwg-raster "
            "ATTR name job-name \"" + name + "\"",
            "FILE $filename");
        const auto r = tarn_app_test::ipptool(server_.printer_uri("receipt"), test, pwg);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const int id = std::atoi(attribute(r.out, "job-id").c_str());
        EXPECT_EQ(tarn_app_test::wait_for_job_end(server_.printer_uri("receipt"), id), 9) << name;
    }
    const auto listing = [&] {
        std::vector<std::string> files;
        DIR *dir = opendir(out_.c_str());
        while (const dirent *e = dir ? readdir(dir) : nullptr)
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") files.push_back(e->d_name);
        if (dir) closedir(dir);
        return files;
    };
    EXPECT_TRUE(eventually([&] { return listing().size() == 5; }, 10));
    const std::vector<std::string> files = listing();
    ASSERT_EQ(files.size(), 5u);
    for (const std::string &f : files) {
        EXPECT_LE(f.size(), 160u) << f;
        EXPECT_NE(f[0], '.') << f;
        EXPECT_TRUE(tarn_test::read_file(out_ + "/" + f) == reference) << f << " is not the whole job";
    }
}

// A save that cannot be written whole (a full disk) keeps the state saved before, and
// says so; the server started again from it has every printer that was saved.
TEST_F(PrinterAppAlone, AFailedSaveKeepsTheStateSavedBefore) {
    const std::string fs = server_.dir().file("state-fs");
    ASSERT_EQ(mkdir(fs.c_str(), 0700), 0);
    if (tarn_test::run_process({"/usr/bin/mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", fs}).status != 0)
        GTEST_SKIP() << "cannot mount a small file system here (not root)";
    struct unmount {
        std::string path;
        ~unmount() { tarn_test::run_process({"/usr/bin/umount", "-l", path}); }
    } unmount_later{fs};
    const std::string state = fs + "/state";
    const auto saved_state = [&] { return access(state.c_str(), F_OK) == 0 ? tarn_test::read_file(state) : ""; };
    AppServer server({"state-file=" + state, "file-directory=" + server_.dir().path()});
    ASSERT_TRUE(server.running());
    ASSERT_TRUE(server.add_printer("first", "tr-80-ii", "file://" + out_ + "/"));
    ASSERT_TRUE(eventually([&] { return saved_state().find("name=\"first\"") != std::string::npos; }, 10));
    const std::string saved = saved_state();
    // The disk is full: the next save has no room.
    const int fd = open((fs + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(1024, 'f');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    while (write(fd, block.data(), 1) > 0) {
    }
    close(fd);
    ASSERT_TRUE(server.add_printer("second", "tr-80-ii", "file://" + out_ + "/"));
    EXPECT_TRUE(eventually([&] { return server.log().find("Unable to save system state") != std::string::npos; }, 10))
        << server.log();
    EXPECT_EQ(saved_state(), saved);
    EXPECT_NE(access((state + ".new").c_str(), F_OK), 0) << "the half-written state is left behind";
    server.kill_hard();
    unlink((fs + "/filler").c_str());
    AppServer again({"state-file=" + state, "file-directory=" + server_.dir().path()});
    ASSERT_TRUE(again.running());
    const auto r = again.command({"printers"});
    EXPECT_NE(r.out.find("first"), std::string::npos) << r.out << again.log();
    // With room again, the next change is saved whole.
    ASSERT_TRUE(again.add_printer("third", "tr-80-ii", "file://" + out_ + "/"));
    EXPECT_TRUE(eventually([&] { return saved_state().find("name=\"third\"") != std::string::npos; }, 10));
}

// A server killed while a job prints: started again, it reports the job aborted, not
// "processing" for good, and prints the next job.
TEST_F(PrinterAppAlone, AJobInterruptedByAKillIsAbortedAtTheNextStart) {
    SimPrinter printer;
    printer.set_read_pause_ms(500); // 16 KiB every half second: the job lasts
    ASSERT_TRUE(server_.add_printer("network", "tr-80-ii", printer.uri()));
    const std::string pwg = server_.dir().file("black.pwg");
    ASSERT_NO_FATAL_FAILURE(
        tarn_app_test::write_pwg(pwg, std::vector<tarn_e2e::RasterPage>(10, page_of(1598, [](unsigned) { return true; }))));
    const std::string uri = server_.printer_uri("network");
    // Print-Job ends with the server: its failure is expected.
    auto printing = std::async(std::launch::async, [&] {
        return tarn_app_test::ipptool(uri, tarn_app_test::ipp_test("Print-Job",
                                                                   "ATTR name requesting-user-name tester "
                                                                   "ATTR mimeMediaType document-format image/pwg-raster",
                                                                   "FILE $filename"),
                                      pwg);
    });
    const int id = 1; // the first job of a new server
    const std::string state = server_.dir().file("state");
    const auto saved_state = [&] { return access(state.c_str(), F_OK) == 0 ? tarn_test::read_file(state) : ""; };
    // The job is saved while it prints (job changes are saved within 10 s).
    ASSERT_TRUE(eventually([&] { return saved_state().find("format=\"image/pwg-raster\" id=\"1\"") != std::string::npos; }, 20))
        << saved_state();
    ASSERT_EQ(tarn_app_test::job_state(uri, id), 5) << "processing";
    server_.kill_hard();
    printing.wait();
    printer.set_read_pause_ms(0);
    AppServer again({"state-file=" + state, "file-directory=" + server_.dir().path()});
    ASSERT_TRUE(again.running());
    const std::string again_uri = again.printer_uri("network");
    EXPECT_EQ(tarn_app_test::job_state(again_uri, id), 8) << again.log();
    const std::string png = server_.dir().file("stripes.png");
    ASSERT_NO_FATAL_FAILURE(make_png(png));
    const int next = tarn_app_test::print_file(again_uri, png, "image/png");
    ASSERT_NE(next, 0);
    EXPECT_EQ(tarn_app_test::wait_for_job_end(again_uri, next), 9) << again.log();
}

TEST_F(PrinterAppAlone, PrintersSurviveARestart) {
    ASSERT_EQ(server_.stop(), 0) << server_.output() << server_.log();
    AppServer again({"state-file=" + server_.dir().file("state"), "file-directory=" + server_.dir().path()});
    ASSERT_TRUE(again.running());
    const auto r = again.command({"printers"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("receipt"), std::string::npos)
        << r.out << "state:\n" << tarn_test::read_file(server_.dir().file("state")) << again.log();
}

// Whoever can add a printer picks its device: a file device writes only below the file
// device directory, never through a link out of it, nor into a folder or file beside it
// that shares its name as a prefix, nor where PAPPL would read a longer path cut short.
TEST_F(PrinterAppAlone, FileDevicesWriteOnlyBelowTheirDirectory) {
    const tarn_test::TempDir elsewhere;
    ASSERT_EQ(symlink(elsewhere.path().c_str(), (out_ + "/folder-link").c_str()), 0);
    ASSERT_EQ(symlink(elsewhere.file("planted.prn").c_str(), (out_ + "/file-link").c_str()), 0);
    const std::string dir = server_.dir().path();
    const std::string sibling = dir + "-x", beside = dir + "X";
    ASSERT_EQ(mkdir(sibling.c_str(), 0700), 0);
    tarn_test::write_file(beside, "");
    const std::string padding(255 - elsewhere.path().size(), '/');
    const struct {
        const char *name;
        std::string uri;
    } cases[] = {
        {"folder-outside", "file://" + elsewhere.path() + "/"},
        {"file-outside", "file://" + elsewhere.file("stream.prn")},
        {"up-and-out", "file://" + out_ + "/../../" + elsewhere.path().substr(elsewhere.path().rfind('/') + 1) + "/"},
        {"through-a-folder-link", "file://" + out_ + "/folder-link/stream.prn"},
        {"a-file-link", "file://" + out_ + "/file-link"},
        {"sibling-folder", "file://" + sibling + "/"},
        {"sibling-file", "file://" + beside},
        {"cut-short", "file://" + elsewhere.path() + padding + "/.." + out_ + "/"},
        {"query", "file://" + out_ + "/?ext=prn"},
    };
    tarn_test::write_file(elsewhere.file("stream.prn"), ""); // PAPPL takes only files that exist
    tarn_test::write_file(elsewhere.file("planted.prn"), "");
    for (const auto &c : cases) {
        const auto r = server_.command({"add", "-d", c.name, "-m", "tr-80-ii", "-v", c.uri});
        EXPECT_NE(r.status, 0) << c.name << " was added";
        EXPECT_NE((r.out + r.err).find("The device \"" + c.uri + "\" is outside the file-device folder " + dir),
                  std::string::npos)
            << c.name << ": " << r.out << r.err;
    }
    // The auto driver opens a device for its ID: a refused file device is not opened.
    const auto r = server_.command({"add", "-d", "auto-outside", "-m", "auto", "-v", "file:" + elsewhere.path()});
    EXPECT_NE(r.status, 0) << "auto-outside was added";
    // Nothing of theirs was written anywhere.
    const auto entries = [](const std::string &path) {
        DIR *d = opendir(path.c_str());
        int n = 0;
        if (!d) return -1;
        while (const dirent *e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
        return n;
    };
    EXPECT_EQ(entries(elsewhere.path()), 2) << "a file device wrote outside its directory";
    EXPECT_EQ(entries(sibling), 0);
    EXPECT_EQ(tarn_test::read_file(elsewhere.file("stream.prn")) + tarn_test::read_file(elsewhere.file("planted.prn")) +
                  tarn_test::read_file(beside),
              "");
    rmdir(sibling.c_str());
    unlink(beside.c_str());
}

// A printer's folder (or a folder above it, or a file device's folder) swapped for a link
// after the printer was added: its next job is not written through the link, and fails.
TEST_F(PrinterAppAlone, AFolderSwappedForALinkAfterAddIsNotWrittenThrough) {
    const tarn_test::TempDir elsewhere;
    const std::string png = server_.dir().file("stripes.png");
    ASSERT_NO_FATAL_FAILURE(make_png(png));
    const struct {
        const char *name;
        std::string made, swapped, uri; // folders made below out_, the one swapped, the device
    } cases[] = {
        {"folder", "swap", "swap", "file://" + out_ + "/swap/"},
        {"parent", "parent/inner", "parent", "file://" + out_ + "/parent/inner/"},
        {"file-folder", "files", "files", "file://" + out_ + "/files/stream.prn"},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(tarn_test::run_process({"/bin/mkdir", "-p", out_ + "/" + c.made, elsewhere.path() + "/" + c.made}).status, 0);
        if (c.uri.back() != '/') { // PAPPL takes only files that exist
            tarn_test::write_file(out_ + "/" + c.made + "/stream.prn", "");
            tarn_test::write_file(elsewhere.path() + "/" + c.made + "/stream.prn", "");
        }
        ASSERT_TRUE(server_.add_printer(c.name, "tr-80-ii", c.uri)) << c.name;
        // The link leads to a tree of the same shape, so that the path resolves there.
        ASSERT_EQ(rename((out_ + "/" + c.swapped).c_str(), (out_ + "/" + c.swapped + "-old").c_str()), 0);
        ASSERT_EQ(symlink((elsewhere.path() + "/" + c.swapped).c_str(), (out_ + "/" + c.swapped).c_str()), 0);
        // The job waits, as for a printer that is not there.
        const int id = tarn_app_test::print_file(server_.printer_uri(c.name), png, "image/png");
        ASSERT_NE(id, 0) << c.name;
        EXPECT_FALSE(eventually([&] { return tarn_app_test::job_state(server_.printer_uri(c.name), id) == 9; }, 3))
            << c.name << ": the job completed";
        EXPECT_EQ(tarn_test::run_process({"/usr/bin/find", elsewhere.path(), "-type", "f", "-size", "+0"}).out, "")
            << c.name << ": a job wrote outside the file-device folder";
        EXPECT_NE(server_.log().find("[Printer " + std::string(c.name) + "] Unable to open device"), std::string::npos)
            << c.name;
        EXPECT_TRUE(tarn_app_test::cancel_job(server_.printer_uri(c.name), id)) << c.name;
    }
    EXPECT_NE(server_.log().find("Too many levels of symbolic links"), std::string::npos);
}

// Until an access password is set, the web pages let whoever reaches them delete printers
// and set the password: a server asked to serve beyond loopback refuses to start without
// one, and starts once one is set (on loopback), its pages then asking for it.
TEST_F(PrinterAppAlone, ServingTheNetworkNeedsAnAccessPassword) {
    const tarn_test::TempDir fresh;
    tarn_test::ProcessOptions options;
    options.env["LSAN_OPTIONS"] = "suppressions=" TARN_SOURCE_DIR "/tests/app/lsan.supp";
    const auto refused = tarn_test::run_process(
        {"/usr/bin/timeout", "30", TARN_BINARY_DIR "/src/app/tarn-printer-app", "server", "-o", "server-name=*", "-o",
         "server-port=" + std::to_string(tarn_app_test::free_port()), "-o", "state-file=" + fresh.file("state"), "-o",
         "spool-directory=" + fresh.file("spool"), "-o", "log-file=" + fresh.file("log")},
        options);
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_NE(refused.err.find("tarn-printer-app: serving \"*\" needs an access password first"), std::string::npos)
        << refused.err;

    const std::string changed = tarn_app_test::http_post_form(server_.port(), "/security",
                                                              "new_password=Tarn-Test-42&new_password2=Tarn-Test-42");
    ASSERT_NE(changed.find("Password changed"), std::string::npos) << changed;
    ASSERT_EQ(server_.stop(), 0) << server_.output() << server_.log();
    AppServer network(
        {"state-file=" + server_.dir().file("state"), "file-directory=" + server_.dir().path(), "server-name=*"});
    ASSERT_TRUE(network.running()) << network.output();
    const std::string page = tarn_app_test::http_get(network.port(), "/receipt/delete", "en");
    EXPECT_NE(page.find("type=\"password\""), std::string::npos) << page;
    EXPECT_EQ(page.find("Delete Printer"), std::string::npos) << page;
}

TEST_F(PrinterAppAlone, CancelJobEndsTheJobBetweenPages) {
    SimPrinter printer;
    printer.set_read_pause_ms(20); // a slow printer: the job lasts
    ASSERT_TRUE(server_.add_printer("network", "tr-80-ii", printer.uri()));
    const std::string pwg = server_.dir().file("black.pwg");
    constexpr unsigned pages = 100;
    ASSERT_NO_FATAL_FAILURE(tarn_app_test::write_pwg(pwg, std::vector<tarn_e2e::RasterPage>(pages, page_of(1598, [](unsigned) { return true; }))));
    const std::string uri = server_.printer_uri("network");
    // A PWG raster is printed as it arrives: Print-Job returns at the job's end, so it
    // runs beside the test. The first job of a new server is job 1.
    const int id = 1;
    auto printing = std::async(std::launch::async, [&] {
        return tarn_app_test::print_file(uri, pwg, "image/pwg-raster",
                                         "ATTR integer whitespace-limit 0 ATTR keyword cash-drawer-1 end");
    });
    ASSERT_TRUE(eventually([&] { return printer.stream().size() > 200000; }, 30)) << server_.log();
    ASSERT_TRUE(tarn_app_test::cancel_job(uri, id));
    EXPECT_EQ(tarn_app_test::wait_for_job_end(uri, id), 7) << "canceled";
    printer.set_read_pause_ms(0);
    printing.wait();
    // The job's connection ends with the job: what the printer has then is all it gets.
    EXPECT_TRUE(eventually([&] { return printer.ended() == printer.connections(); }, 30)) << server_.log();

    const std::string stream = printer.stream();
    const auto decoded = tarn_tools::decode_stream(stream);
    EXPECT_TRUE(decoded.ok()) << tarn_tools::format_decoded(decoded);
    EXPECT_EQ(decoded.page_headers, decoded.bitmaps);
    EXPECT_GE(decoded.bitmaps, 1);
    EXPECT_LT(decoded.bitmaps, int(pages));
    // The end of the job is not sent: no drawer pulse.
    EXPECT_EQ(tarn_test::hex(stream).find("1b 70 00 50 50"), std::string::npos);
}

// `drivers` only lists: no state directory, no listener on the port (held here, so that a
// server could not start), nothing on standard error.
// The sub-commands speak the language of the locale, as the web pages speak the
// browser's: Simplified Chinese for any Chinese locale, English otherwise; the main
// loop's messages and the application's own.
TEST(PrinterAppCommands, TheSubCommandsSpeakTheLanguageOfTheLocale) {
    const std::string app = TARN_BINARY_DIR "/src/app/tarn-printer-app";
    const struct {
        const char *lang;
        std::vector<std::string> args;
        std::string shown; // on standard output and error
    } cases[] = {
        {"zh_CN.UTF-8", {"--help"}, "用法：tarn-printer-app 子命令 [选项] [文件名]\n"},
        {"zh_CN.UTF-8", {"--help"}, "  submit           提交文件打印。\n"},
        {"zh_CN.UTF-8", {"add", "-m", "tr-80-ii"}, "tarn-printer-app：缺少“-d PRINTER”。\n"},
        {"zh_TW.UTF-8", {"add", "-d"}, "tarn-printer-app：“-d”后缺少打印机名称。\n"},
        {"zh_CN.UTF-8", {"drivers", "extra"},
         "tarn-printer-app：drivers 不接受参数“extra”（用法：tarn-printer-app drivers [-o device-id=ID]）\n"},
        {"C", {"add", "-m", "tr-80-ii"}, "tarn-printer-app: Missing '-d PRINTER'.\n"},
        {"en_US.UTF-8", {"drivers", "extra"},
         "tarn-printer-app: drivers takes no argument \"extra\" (usage: tarn-printer-app drivers [-o device-id=ID])\n"},
    };
    // Each fails before it would look for a server (and start one): no state is touched.
    const tarn_test::TempDir home;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.lang) + " " + c.args.at(0));
        tarn_test::ProcessOptions env;
        env.env["HOME"] = home.path();
        env.env["XDG_STATE_HOME"] = home.file("state");
        env.env["LANG"] = c.lang;
        env.unset_env = {"LC_ALL", "LC_MESSAGES", "LANGUAGE"};
        env.env["LSAN_OPTIONS"] = "suppressions=" TARN_SOURCE_DIR "/tests/app/lsan.supp";
        std::vector<std::string> argv{"/usr/bin/timeout", "30", app};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto r = tarn_test::run_process(argv, env);
        EXPECT_NE((r.out + r.err).find(c.shown), std::string::npos) << r.out << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(home.file("state"))) << "a server was started";
}

TEST(PrinterAppCommands, DriversAreListedWithoutAServer) {
    const tarn_test::DefaultPortLock port_lock;
    const std::string app = TARN_BINARY_DIR "/src/app/tarn-printer-app";
    const int held = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(held, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(8631);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bound = bind(held, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 && listen(held, 1) == 0;
    // Bound by this test or by someone else: either way the port is taken.
    EXPECT_TRUE(bound || errno == EADDRINUSE) << std::strerror(errno);
    const tarn_test::TempDir home;
    struct stat before{};
    const bool system_state = stat("/var/lib/tarn-printer-app", &before) == 0;
    tarn_test::ProcessOptions env;
    env.env["HOME"] = home.path();
    env.env["XDG_STATE_HOME"] = home.file("state");
    env.env["LSAN_OPTIONS"] = "suppressions=" TARN_SOURCE_DIR "/tests/app/lsan.supp";
    struct {
        std::vector<std::string> args;
        int status;
        std::string first_line; // empty: no output
        size_t lines_at_least;
    } const cases[] = {
        {{"drivers"}, 0, "", 100},
        {{"drivers", "-o", "device-id='MFG:Tarnwick;MDL:TR-80 II;CMD:ESC/POS;'"}, 0,
         "tr-80-ii \"Tarnwick TR-80 II\" \"MFG:Tarnwick;MDL:TR-80 II;CMD:ESC/POS;\"", 1},
        {{"drivers", "-o", "device-id='MFG:Other;MDL:LaserPrinter 9;CMD:PCL;'"}, 0, "", 0},
        {{"drivers", "-d", "receipt"}, 1, "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.back());
        std::vector<std::string> argv = {"/usr/bin/timeout", "20", app};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto r = tarn_test::run_process(argv, env);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err.empty(), c.status == 0) << r.err;
        const size_t lines = size_t(std::count(r.out.begin(), r.out.end(), '\n'));
        EXPECT_GE(lines, c.lines_at_least) << r.out;
        if (c.lines_at_least == 1) {
            EXPECT_EQ(r.out, c.first_line + "\n");
        } else if (c.lines_at_least == 0) {
            EXPECT_EQ(r.out, "");
        } else {
            EXPECT_NE(r.out.find("\ngeneric-esc-pos-58-mm \"Generic ESC/POS 58 mm\" \"CMD:ESC/POS;\"\n"), std::string::npos);
        }
    }
    close(held);
    DIR *dir = opendir(home.path().c_str());
    ASSERT_NE(dir, nullptr);
    int entries = 0;
    while (const dirent *e = readdir(dir)) entries += e->d_name[0] != '.';
    closedir(dir);
    EXPECT_EQ(entries, 0) << "a state directory was made";
    struct stat after{};
    EXPECT_EQ(stat("/var/lib/tarn-printer-app", &after) == 0, system_state) << "a state directory was made";
}

// The network printer's live status, with the status asked every second.
class PrinterStatus : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.running());
        ASSERT_TRUE(server_.add_printer("network", "tr-80-ii", printer_.uri()));
    }

    std::string reasons() {
        const auto r = tarn_app_test::ipptool(server_.printer_uri("network"), get_attributes);
        return attribute(r.out, "printer-state-reasons");
    }

    SimPrinter printer_;
    AppServer server_{{"status-interval=1"}};
};

// Where nothing is known of the roll (a printer that was never asked: a file, or one that
// has not answered), printer-supply gives IPP's unknown level and the Supplies page says
// so in words, not with an empty bar that reads as "out of paper".
TEST_F(PrinterApp, TheSuppliesPageSaysUnknownWhereThePrinterHasNotSaid) {
    const auto r = tarn_app_test::ipptool(server_.printer_uri("receipt"), get_attributes);
    EXPECT_NE(attribute(r.out, "printer-supply").find("level=-2;"), std::string::npos) << r.out;
    const struct {
        const char *languages, *unknown;
    } cases[] = {{"en", "<td colspan=\"4\">Unknown</td>"}, {"zh-CN", "<td colspan=\"4\">未知</td>"}};
    for (const auto &c : cases) {
        const std::string page = tarn_app_test::http_get(server_.port(), "/receipt/supplies", c.languages);
        EXPECT_NE(page.find(c.unknown), std::string::npos) << page;
        EXPECT_EQ(page.find("class=\"bar\""), std::string::npos) << page;
    }
}

// Silence says nothing about the printer: it is not reported offline (it may print well),
// and no question to the server waits for it.
TEST_F(PrinterStatus, APrinterThatStopsAnsweringIsNotReportedOfflineAndNothingHangs) {
    SimPrinter witness; // answers: each of its queries is a status round of the server's
    ASSERT_TRUE(server_.add_printer("witness", "tr-80-ii", witness.uri()));
    printer_.set_cover_open(true);
    EXPECT_TRUE(eventually([&] { return reasons().find("offline") != std::string::npos; }, 10)) << reasons();
    printer_.set_silent(true);
    const int asked = printer_.status_requests();
    EXPECT_TRUE(eventually([&] { return printer_.status_requests() > asked; }, 10));
    EXPECT_TRUE(eventually([&] { return reasons() == "none"; }, 10)) << reasons();
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(reasons().find("offline"), std::string::npos) << reasons();
        // The fault waited out the printer's 10 s read; a loaded test machine may take a
        // second or two to answer at all.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        const int rounds = witness.status_requests();
        EXPECT_TRUE(eventually([&] { return witness.status_requests() > rounds; }, 10)) << "no status round";
    }
    // And it stops cleanly while a query waits for the printer.
    EXPECT_EQ(server_.stop(), 0) << server_.log();
}

// A printer that never answers costs its jobs one short wait, once: then it is known to
// give no status and its jobs no longer ask it.
TEST_F(PrinterStatus, JobsOfAPrinterThatGivesNoStatusDoNotWaitForIt) {
    printer_.set_silent(true);
    EXPECT_TRUE(eventually([&] { return server_.log().find("does not answer status queries") != std::string::npos; }, 20))
        << server_.log();
    const std::string png = server_.dir().file("stripes.png");
    ASSERT_NO_FATAL_FAILURE(make_png(png));
    const std::string uri = server_.printer_uri("network");
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const int id = tarn_app_test::print_file(uri, png, "image/png");
        ASSERT_NE(id, 0);
        EXPECT_EQ(tarn_app_test::wait_for_job_end(uri, id), 9);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500)) << "job " << id;
    }
    EXPECT_TRUE(eventually([&] { return tarn_tools::decode_stream(printer_.stream()).bitmaps == 3; }, 10));
}

// Deleting a printer whose status query waits for an answer that never comes: the server
// goes on.
TEST_F(PrinterStatus, APrinterThatDoesNotAnswerCanBeDeleted) {
    SimPrinter witness; // answers: each of its queries is a status round of the server's
    ASSERT_TRUE(server_.add_printer("witness", "tr-80-ii", witness.uri()));
    printer_.set_silent(true);
    for (int round = 0; round < 3; ++round) {
        const std::string name = "silent-" + std::to_string(round);
        SimPrinter silent;
        silent.set_silent(true);
        ASSERT_TRUE(server_.add_printer(name, "tr-80-ii", silent.uri()));
        // Deleted while its first query waits.
        ASSERT_TRUE(eventually([&] { return silent.status_requests() > 0; }, 10));
        const auto r = server_.command({"delete", "-u", server_.printer_uri(name)}); // the last -u holds
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        // The query that waited has ended (its answer never came) once a later round has
        // asked the witness.
        const int rounds = witness.status_requests();
        EXPECT_TRUE(eventually([&] { return !server_.alive() || witness.status_requests() >= rounds + 2; }, 30));
        ASSERT_TRUE(server_.alive()) << server_.output() << server_.log();
    }
    EXPECT_EQ(server_.stop(), 0) << server_.output() << server_.log();
}

// Printers that misbehave on the wire, each printing the same 3-page job: a job is
// completed only when the printer has taken all of it, and one whose printer stopped
// taking it fails; in every case the printer gets exactly the bytes it should, with no
// status byte taken for another or left to reset the connection.
class MisbehavingPrinter : public PrinterAppAlone {
protected:
    MisbehavingPrinter() : PrinterAppAlone({"device-timeout=3", "status-interval=1"}) {}
};

TEST_F(MisbehavingPrinter, EachPrinterGetsTheBytesItShouldAndTheJobEndsAsItDid) {
    constexpr size_t all = std::string::npos;
    const struct {
        const char *name;
        void (*misbehave)(SimPrinter &);
        size_t received; // bytes of the job the printer must have (all: the whole job)
        int job_state;   // 9 completed, 8 aborted
    } cases[] = {
        {"answers as it should", [](SimPrinter &) {}, all, 9},
        {"two status bytes for one request", [](SimPrinter &p) { p.set_after_answer("\x12"); }, all, 9},
        {"noise after every answer", [](SimPrinter &p) { p.set_after_answer(std::string("\xff\x00\x7e\x10\x04", 5)); }, all, 9},
        {"noise for an answer", [](SimPrinter &p) { p.set_answer_byte(0xff); }, all, 9},
        {"never answers", [](SimPrinter &p) { p.set_silent(true); }, all, 9},
        {"stops reading", [](SimPrinter &p) { p.set_stall_after(22560); }, 22560, 8},
        {"hangs up halfway", [](SimPrinter &p) { p.set_close_after(34463); }, 34463, 8},
    };
    const std::string pwg = server_.dir().file("three.pwg");
    ASSERT_NO_FATAL_FAILURE(
        tarn_app_test::write_pwg(pwg, std::vector<tarn_e2e::RasterPage>(3, page_of(1598, [](unsigned y) { return y % 3 != 0; }))));
    const std::string attrs = "ATTR integer whitespace-limit 0";
    const std::string job = print(pwg, "image/pwg-raster", attrs); // the file printer's: the reference
    ASSERT_GT(job.size(), 100000u);
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SimPrinter printer;
        c.misbehave(printer);
        const std::string name = "sim-" + std::to_string(++n);
        ASSERT_TRUE(server_.add_printer(name, "tr-80-ii", printer.uri()));
        const std::string uri = server_.printer_uri(name);
        const int id = tarn_app_test::print_file(uri, pwg, "image/pwg-raster", attrs);
        ASSERT_NE(id, 0);
        EXPECT_EQ(tarn_app_test::wait_for_job_end(uri, id, 60), c.job_state);
        const std::string expected = job.substr(0, c.received);
        // Nothing more comes: the job's connection has ended, or the printer that stopped
        // reading holds bytes it will never take.
        EXPECT_TRUE(eventually([&] {
            return printer.unread() > 0 || (printer.connections() > 0 && printer.ended() == printer.connections());
        }, 20)) << server_.log();
        const std::string got = printer.stream();
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected) << "the printer got other bytes than the job's";
    }
}

// A printer that stops reading holds a job; a cancel ends it at once, not after the
// device timeout (60 s here).
TEST_F(PrinterAppAlone, ACancelEndsTheWaitForAPrinterThatStoppedReading) {
    SimPrinter printer;
    printer.set_stall_after(20000);
    ASSERT_TRUE(server_.add_printer("stalled", "tr-80-ii", printer.uri()));
    const std::string pwg = server_.dir().file("black.pwg");
    ASSERT_NO_FATAL_FAILURE(
        tarn_app_test::write_pwg(pwg, std::vector<tarn_e2e::RasterPage>(30, page_of(1598, [](unsigned) { return true; }))));
    const std::string uri = server_.printer_uri("stalled");
    auto printing = std::async(std::launch::async, [&] {
        return tarn_app_test::print_file(uri, pwg, "image/pwg-raster", "ATTR integer whitespace-limit 0");
    });
    ASSERT_TRUE(eventually([&] { return printer.stream().size() >= 20000; }, 30)) << server_.log();
    // Bytes wait unread at the printer: the job is held by it.
    ASSERT_TRUE(eventually([&] { return printer.unread() > 0; }, 30)) << server_.log();
    const int id = 1; // the first job of a new server
    EXPECT_LT(tarn_app_test::job_state(uri, id), 7) << "the job waits for the printer";
    const auto cancelled = std::chrono::steady_clock::now();
    ASSERT_TRUE(tarn_app_test::cancel_job(uri, id));
    EXPECT_EQ(tarn_app_test::wait_for_job_end(uri, id, 30), 7);
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(10));
    printing.wait();
}

} // namespace
