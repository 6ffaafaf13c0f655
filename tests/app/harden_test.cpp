// The printer application tried as an attacker would: names a terminal, a web page or a URI
// cannot carry as they are.
#include "app_server.h"

#include "capture.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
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

} // namespace
