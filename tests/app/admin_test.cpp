// Who may administer the printer application: a real server as the package's unit runs
// it ("-o auth-service=tarn-printer-app"), its passwords checked by the password checker
// as its own unit runs it (socket activation, a user in group shadow, the PAM service of
// the package; without its file, PAM's "other"), two real users made for the test, one in
// lpadmin and one not, each with a password. Over IPP on loopback, administration needs an
// lpadmin member's password and printing needs none; a wrong password and a user who is
// no member are refused alike, and the checker takes its time over every refusal. On the
// sub-command socket the kernel names the user. Another user's job shows neither its name
// nor who sent it, in Get-Jobs nor in its events (nor its subscription who made it), and
// only its owner or an administrator cancels it, also as the job printing now
// (Cancel-Current-Job); a subscription, only its owner or an administrator renews or
// cancels. The configuration pages and IPP refuse a geo-location out of range. Needs root
// (useradd): skipped otherwise.
#include "app_server.h"
#include "sim_printer.h"

#include "capture.h"

#include <gtest/gtest.h>

#include <cups/cups.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using tarn_app_test::AppServer;
using tarn_app_test::attribute;
using tarn_app_test::eventually;

// A user of the test's own, removed again at the end.
class TestUser {
public:
    TestUser(const std::string &name, bool admin) : name_(name + std::to_string(getpid())) {
        std::vector<std::string> add{"/usr/sbin/useradd", "-M", "-s", "/usr/sbin/nologin"};
        if (admin) add.insert(add.end(), {"-G", "lpadmin"});
        add.push_back(name_);
        made_ = tarn_test::run_process(add).status == 0;
        tarn_test::ProcessOptions options;
        options.stdin_data = name_ + ":" + password() + "\n";
        made_ = made_ && tarn_test::run_process({"/usr/sbin/chpasswd"}, options).status == 0;
    }
    ~TestUser() { tarn_test::run_process({"/usr/sbin/userdel", name_}); }
    TestUser(const TestUser &) = delete;
    TestUser &operator=(const TestUser &) = delete;

    bool made() const { return made_; }
    const std::string &name() const { return name_; }
    std::string password() const { return "Tarn-" + name_ + "-42"; }

private:
    std::string name_;
    bool made_ = false;
};

class Administration : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "makes users: needs root";
        if (!getgrnam("lpadmin")) GTEST_SKIP() << "no group lpadmin here";
        ASSERT_TRUE(admin_.made() && user_.made()) << "useradd or chpasswd failed";
        ASSERT_TRUE(checker_.running());
        ASSERT_TRUE(server_.running());
        // The users run the program from a folder they can read; by the server's name,
        // so that their sub-commands find its socket.
        ASSERT_EQ(chmod(shared_.path().c_str(), 0755), 0);
        const std::string name = server_.program().substr(server_.program().rfind('/') + 1);
        program_ = shared_.file(name);
        ASSERT_EQ(tarn_test::run_process({"/bin/cp", TARN_BINARY_DIR "/src/app/tarn-printer-app", program_}).status, 0);
        png_ = shared_.file("block.png");
        const auto made = tarn_test::run_process({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                                  "-sDEVICE=pnggray", "-r203", "-g576x40", "-sOutputFile=" + png_, "-c",
                                                  "72 203 div dup scale 0 setgray 0 0 576 20 rectfill showpage"});
        ASSERT_EQ(made.status, 0) << made.err;
        chmod(png_.c_str(), 0644);
        // Root adds the printer on the socket (over IPP it would need a password).
        tarn_test::ProcessOptions options;
        options.env["LSAN_OPTIONS"] = "suppressions=" TARN_SOURCE_DIR "/tests/app/lsan.supp";
        const auto added = tarn_test::run_process({"/usr/bin/timeout", "30", program_, "add", "-d", "receipt", "-m",
                                                   "tr-80-ii", "-v", "file://" + server_.dir().path() + "/"},
                                                  options);
        ASSERT_EQ(added.status, 0) << added.out << added.err;
    }

    // ipptool as `who` (nullptr for no credentials), with their password or `password`:
    // the URI of the system or the printer with the user and password in it, as ipptool
    // takes them.
    tarn_test::ProcessResult ipp(const TestUser *who, const std::string &resource, const std::string &test,
                                 const std::string &password = "") {
        std::string uri = "ipp://";
        if (who) uri += who->name() + ":" + (password.empty() ? who->password() : password) + "@";
        uri += "localhost:" + std::to_string(server_.port()) + resource;
        return tarn_app_test::ipptool(uri, test);
    }

    // A sub-command of the program as `who`, on the server's socket.
    tarn_test::ProcessResult as(const TestUser &who, const std::vector<std::string> &args) {
        std::vector<std::string> argv{"/usr/bin/timeout", "30", "/usr/bin/setpriv", "--reuid=" + who.name(),
                                      "--regid=" + std::to_string(getpwnam(who.name().c_str())->pw_gid),
                                      "--init-groups", "--", program_};
        argv.insert(argv.end(), args.begin(), args.end());
        tarn_test::ProcessOptions options;
        options.env["ASAN_OPTIONS"] = "detect_leaks=0";
        options.env["HOME"] = "/nonexistent";
        return tarn_test::run_process(argv, options);
    }

    TestUser admin_{"tarnadm", true}, user_{"tarnusr", false};
    tarn_app_test::PasswordChecker checker_;
    AppServer server_{{"auth-service=tarn-printer-app", "auth-checker=" + checker_.socket()}};
    tarn_test::TempDir shared_;
    std::string program_, png_;
};

const std::string set_drawer = tarn_app_test::ipp_test(
    "Set-Printer-Attributes", "", "GROUP printer-attributes-tag ATTR keyword cash-drawer-1-default start");
const std::string disable_printer = tarn_app_test::ipp_test("Disable-Printer", "");

std::string create_printer(const std::string &name, const std::string &device) {
    return "{\n  OPERATION Create-Printer\n  GROUP operation-attributes-tag\n"
           "  ATTR charset attributes-charset utf-8\n  ATTR naturalLanguage attributes-natural-language en\n"
           "  ATTR uri system-uri $uri\n  ATTR keyword printer-service-type print\n"
           "  ATTR keyword smi55357-driver tr-80-ii\n  ATTR uri smi55357-device-uri " + device + "\n"
           "  GROUP printer-attributes-tag\n  ATTR name printer-name " + name + "\n  STATUS successful-ok\n}\n";
}

TEST_F(Administration, OverIppOnlyAnLpadminMemberAdministers) {
    const std::string device = "file://" + server_.dir().path() + "/";
    const struct {
        const char *what;
        const TestUser *who;
        std::string password; // empty: the user's own
        std::string resource, test;
        const char *refusal; // empty: it succeeds
    } cases[] = {
        {"anonymous Create-Printer", nullptr, "", "/ipp/system", create_printer("anon", device), "Unauthorized"},
        {"non-admin Create-Printer", &user_, "", "/ipp/system", create_printer("user", device), "Unauthorized"},
        {"wrong password Create-Printer", &admin_, "Tarn-wrong-42", "/ipp/system", create_printer("wrong", device),
         "Unauthorized"},
        {"anonymous Set-Printer-Attributes", nullptr, "", "/ipp/print/receipt", set_drawer, "Unauthorized"},
        {"non-admin Set-Printer-Attributes", &user_, "", "/ipp/print/receipt", set_drawer, "Unauthorized"},
        {"wrong password Set-Printer-Attributes", &admin_, "Tarn-wrong-42", "/ipp/print/receipt", set_drawer,
         "Unauthorized"},
        {"anonymous Disable-Printer", nullptr, "", "/ipp/print/receipt", disable_printer, "Unauthorized"},
        {"non-admin Disable-Printer", &user_, "", "/ipp/print/receipt", disable_printer, "Unauthorized"},
        {"admin Create-Printer", &admin_, "", "/ipp/system", create_printer("admin", device), ""},
        {"admin Set-Printer-Attributes", &admin_, "", "/ipp/print/receipt", set_drawer, ""},
    };
    for (const auto &c : cases) {
        const auto r = ipp(c.who, c.resource, c.test, c.password);
        if (!*c.refusal) {
            EXPECT_EQ(r.status, 0) << c.what << ":\n" << r.out << r.err;
        } else {
            EXPECT_NE(r.status, 0) << c.what << " passed";
            EXPECT_NE((r.out + r.err).find(c.refusal), std::string::npos) << c.what << ":\n" << r.out << r.err;
        }
    }
    const auto printers = server_.command({"printers"});
    EXPECT_NE(printers.out.find("admin"), std::string::npos) << printers.out;
    EXPECT_EQ(printers.out.find("anon"), std::string::npos) << printers.out;
    EXPECT_EQ(printers.out.find("user"), std::string::npos) << printers.out;
    EXPECT_EQ(printers.out.find("wrong"), std::string::npos) << printers.out;
}

// The HTTP status of a GET of `path` as `who` (Basic credentials with their password or
// `password`; none for nullptr).
http_status_t web_status(int port, const std::string &path, const TestUser *who, const std::string &password = "") {
    http_t *http = httpConnect2("localhost", port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 30000, nullptr);
    if (!http) return HTTP_STATUS_ERROR;
    httpClearFields(http);
    if (who) {
        const std::string credentials = who->name() + ":" + (password.empty() ? who->password() : password);
        char encoded[512];
        httpEncode64_2(encoded, sizeof encoded, credentials.c_str(), int(credentials.size()));
        httpSetField(http, HTTP_FIELD_AUTHORIZATION, ("Basic " + std::string(encoded)).c_str());
    }
    http_status_t status = HTTP_STATUS_ERROR;
    if (httpGet(http, path.c_str()) == 0) {
        while ((status = httpUpdate(http)) == HTTP_STATUS_CONTINUE) {
        }
        httpFlush(http);
    }
    httpClose(http);
    return status;
}

// The web pages that change printers ask for an lpadmin member too.
TEST_F(Administration, TheWebPagesAskForAnAdministrator) {
    EXPECT_EQ(web_status(server_.port(), "/receipt/delete", nullptr), HTTP_STATUS_UNAUTHORIZED);
    EXPECT_EQ(web_status(server_.port(), "/receipt/delete", &user_), HTTP_STATUS_UNAUTHORIZED);
    EXPECT_EQ(web_status(server_.port(), "/receipt/delete", &admin_, "Tarn-wrong-42"), HTTP_STATUS_UNAUTHORIZED);
    EXPECT_EQ(web_status(server_.port(), "/receipt/delete", &admin_), HTTP_STATUS_OK);
    EXPECT_EQ(web_status(server_.port(), "/addprinter", nullptr), HTTP_STATUS_UNAUTHORIZED);
}

TEST_F(Administration, PrintingNeedsNoPassword) {
    const int id = tarn_app_test::print_file(server_.printer_uri("receipt"), png_, "image/png");
    ASSERT_NE(id, 0);
    EXPECT_EQ(tarn_app_test::wait_for_job_end(server_.printer_uri("receipt"), id), 9);
}

TEST_F(Administration, OnTheSocketTheKernelNamesTheUser) {
    const auto refused = as(user_, {"add", "-d", "by-user", "-m", "tr-80-ii", "-v", "file://" + server_.dir().path() + "/"});
    EXPECT_NE(refused.status, 0) << refused.out << refused.err;
    const auto added = as(admin_, {"add", "-d", "by-admin", "-m", "tr-80-ii", "-v", "file://" + server_.dir().path() + "/"});
    EXPECT_EQ(added.status, 0) << added.out << added.err;
    const auto deleted = as(user_, {"delete", "-d", "by-admin"});
    EXPECT_NE(deleted.status, 0) << deleted.out << deleted.err;

    // The user prints; the job is the user's (not who it says it is).
    const auto submitted = as(user_, {"submit", "-d", "receipt", "-t", "private-receipt", png_});
    ASSERT_EQ(submitted.status, 0) << submitted.out << submitted.err;
    const std::string get = tarn_app_test::ipp_test(
        "Get-Jobs", "ATTR keyword which-jobs all ATTR keyword requested-attributes job-id,job-name,job-originating-user-name");
    // Another client sees the job, not its name or owner; the owner (on the socket) and
    // root do.
    const auto anonymous = ipp(nullptr, "/ipp/print/receipt", get);
    EXPECT_EQ(anonymous.status, 0) << anonymous.out;
    EXPECT_NE(attribute(anonymous.out, "job-id"), "") << anonymous.out;
    EXPECT_EQ(anonymous.out.find("private-receipt"), std::string::npos) << anonymous.out;
    EXPECT_EQ(anonymous.out.find(user_.name()), std::string::npos) << anonymous.out;
    const auto mine = as(user_, {"jobs", "-d", "receipt"});
    EXPECT_NE(mine.out.find("private-receipt"), std::string::npos) << mine.out << mine.err;
    const auto others = as(admin_, {"jobs", "-d", "receipt"});
    EXPECT_NE(others.out.find("private-receipt"), std::string::npos) << others.out << others.err;
}

// A web request as `who` (Basic credentials; none for nullptr) with extra header fields;
// the status and the body.
struct WebAnswer {
    http_status_t status = HTTP_STATUS_ERROR;
    std::string body;
};

WebAnswer web_request(int port, const std::string &path, const TestUser *who,
                      const std::vector<std::pair<http_field_t, std::string>> &fields = {},
                      const std::string *form = nullptr) {
    WebAnswer answer;
    http_t *http = httpConnect2("localhost", port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 30000, nullptr);
    if (!http) return answer;
    httpClearFields(http);
    if (who) {
        const std::string credentials = who->name() + ":" + who->password();
        char encoded[512];
        httpEncode64_2(encoded, sizeof encoded, credentials.c_str(), int(credentials.size()));
        httpSetField(http, HTTP_FIELD_AUTHORIZATION, ("Basic " + std::string(encoded)).c_str());
    }
    for (const auto &[field, value] : fields) httpSetField(http, field, value.c_str());
    bool sent;
    if (form) {
        httpSetField(http, HTTP_FIELD_CONTENT_TYPE, "application/x-www-form-urlencoded");
        httpSetLength(http, form->size());
        sent = httpPost(http, path.c_str()) == 0 && httpWrite2(http, form->data(), form->size()) == ssize_t(form->size());
    } else {
        sent = httpGet(http, path.c_str()) == 0;
    }
    if (sent) {
        while ((answer.status = httpUpdate(http)) == HTTP_STATUS_CONTINUE) {
        }
        char buffer[8192];
        ssize_t n;
        while ((n = httpRead2(http, buffer, sizeof buffer)) > 0) answer.body.append(buffer, size_t(n));
    }
    httpClose(http);
    return answer;
}

// The form's token on a page.
std::string form_token(const std::string &page) {
    const std::string key = "name=\"session\" value=\"";
    const size_t at = page.find(key);
    if (at == std::string::npos) return "";
    const size_t from = at + key.size();
    return page.substr(from, page.find('"', from) - from);
}

// The cash drawer page as a page of another site would post it: the form's token is the
// administrator's own, made by this server for them, and the form comes from the server's
// own pages (Origin, or Referer without it). An administrator's browser sends their
// credentials with whatever a page on any site posts.
TEST_F(Administration, FormsNeedTheirUsersTokenAndTheServersOwnPages) {
    const std::string own = "http://localhost:" + std::to_string(server_.port());
    const WebAnswer front = web_request(server_.port(), "/", nullptr);
    ASSERT_EQ(front.status, HTTP_STATUS_OK);
    const std::string anonymous_token = form_token(front.body);
    const WebAnswer page = web_request(server_.port(), "/receipt/drawer", &admin_);
    ASSERT_EQ(page.status, HTTP_STATUS_OK) << page.body;
    const std::string token = form_token(page.body);
    ASSERT_NE(token, "") << page.body;
    const std::string forged = std::to_string(std::atoll(token.c_str()) + 1) + token.substr(token.find('.'));
    constexpr char pulsed[] = "The cash drawer was sent its pulse.";
    const struct {
        const char *what;
        std::string token;
        std::vector<std::pair<http_field_t, std::string>> fields;
        http_status_t status;
        bool pulse;
    } cases[] = {
        {"a token of the anonymous front page", anonymous_token, {}, HTTP_STATUS_OK, false},
        {"no token", "", {}, HTTP_STATUS_OK, false},
        {"a token whose time was changed", forged, {}, HTTP_STATUS_OK, false},
        {"Origin of another site", token, {{HTTP_FIELD_ORIGIN, "http://evil.example"}}, HTTP_STATUS_FORBIDDEN, false},
        {"Origin on another port", token, {{HTTP_FIELD_ORIGIN, "http://localhost:1"}}, HTTP_STATUS_FORBIDDEN, false},
        {"Origin null", token, {{HTTP_FIELD_ORIGIN, "null"}}, HTTP_STATUS_FORBIDDEN, false},
        {"Referer of another site", token, {{HTTP_FIELD_REFERER, "http://evil.example/receipt/drawer"}},
         HTTP_STATUS_FORBIDDEN, false},
        {"Origin of another site beside its own Referer", token,
         {{HTTP_FIELD_ORIGIN, "http://evil.example"}, {HTTP_FIELD_REFERER, own + "/receipt/drawer"}},
         HTTP_STATUS_FORBIDDEN, false},
        {"the server's own Origin", token, {{HTTP_FIELD_ORIGIN, own}}, HTTP_STATUS_OK, true},
        {"the server's own Referer", token, {{HTTP_FIELD_REFERER, own + "/receipt/drawer"}}, HTTP_STATUS_OK, true},
        {"neither (not from a page)", token, {}, HTTP_STATUS_OK, true},
    };
    for (const auto &c : cases) {
        const std::string form = "session=" + c.token + "&drawer=1";
        const WebAnswer posted = web_request(server_.port(), "/receipt/drawer", &admin_, c.fields, &form);
        EXPECT_EQ(posted.status, c.status) << c.what;
        EXPECT_EQ(posted.body.find(pulsed) != std::string::npos, c.pulse) << c.what << ":\n" << posted.body;
    }
    // A page of a site whose name starts with an address is not this server, whatever it
    // resolves to.
    // (libcups writes its own Host: the request goes out as it stands.)
    const auto rebound = tarn_test::run_process(
        {"/usr/bin/timeout", "30", "/usr/bin/python3", "-c",
         "import socket,sys\ns=socket.create_connection(('127.0.0.1',int(sys.argv[1])))\n"
         "s.sendall(b'GET / HTTP/1.1\\r\\nHost: 127.0.0.1.evil.example:'+sys.argv[1].encode()+b'\\r\\n\\r\\n')\n"
         "print(s.recv(100).decode().split('\\r\\n')[0])",
         std::to_string(server_.port())});
    EXPECT_EQ(rebound.out, "HTTP/1.1 400 Bad Request\n") << rebound.err;
}

// A test page an administrator prints from the web pages, and a job reprinted there, is
// that administrator's: an anonymous client giving their name cannot cancel it (it could,
// as an anonymous job of that name, while such jobs were not marked as an authenticated
// user's).
TEST_F(Administration, AJobStartedOnTheWebPagesIsItsAdministratorsOwn) {
    const std::string credentials = admin_.name() + ":" + admin_.password();
    ASSERT_NE(tarn_app_test::http_post_form(server_.port(), "/receipt", "action=hold-new-jobs", credentials)
                  .find("Holding new jobs."),
              std::string::npos);
    ASSERT_NE(tarn_app_test::http_post_form(server_.port(), "/receipt", "action=print-test-page", credentials)
                  .find("Test page printed."),
              std::string::npos);
    const std::string jobs =
        ipp(&admin_, "/ipp/print/receipt",
            tarn_app_test::ipp_test("Get-Jobs", "ATTR keyword which-jobs not-completed ATTR keyword requested-attributes job-id"))
            .out;
    const std::string test_page = attribute(jobs, "job-id");
    ASSERT_NE(test_page, "") << jobs;
    ASSERT_NE(tarn_app_test::http_post_form(server_.port(), "/receipt/jobs",
                                            "job-id=" + test_page + "&action=reprint-job", credentials)
                  .find("Reprinted job."),
              std::string::npos);
    const std::string reprint = std::to_string(std::stoi(test_page) + 1);
    for (const std::string &job : {test_page, reprint}) {
        SCOPED_TRACE("job " + job);
        const std::string cancel = tarn_app_test::ipp_test(
            "Cancel-Job", "ATTR integer job-id " + job + " ATTR name requesting-user-name " + admin_.name());
        const auto anonymous = ipp(nullptr, "/ipp/print/receipt", cancel);
        EXPECT_NE(anonymous.status, 0) << "cancelled by an anonymous client";
        EXPECT_NE((anonymous.out + anonymous.err).find("Unauthorized"), std::string::npos) << anonymous.out;
        const auto theirs = ipp(&admin_, "/ipp/print/receipt", cancel);
        EXPECT_EQ(theirs.status, 0) << theirs.out << theirs.err;
    }
}

// The server itself reads no password hash: the checker answers for it, and only to root
// and the server's user, one refusal every two seconds at most.
TEST_F(Administration, OnlyTheCheckerReadsPasswordsAndItTakesItsTime) {
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(web_status(server_.port(), "/receipt/delete", &admin_, "Tarn-guess-" + std::to_string(i)),
                  HTTP_STATUS_UNAUTHORIZED);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(4)) << "three refusals in a row";
    EXPECT_EQ(web_status(server_.port(), "/receipt/delete", &admin_), HTTP_STATUS_OK);
    EXPECT_EQ(web_status(server_.port(), "/receipt/delete", &user_), HTTP_STATUS_UNAUTHORIZED);
    // Another user on this machine gets no answer from it. (The unit's socket is for root
    // and the server's group alone; here it is opened to everyone, so that what refuses is
    // the checker's own look at who asks.)
    ASSERT_EQ(chmod(checker_.socket().c_str(), 0666), 0);
    const auto asked = tarn_test::run_process({"/usr/bin/timeout", "30", "/usr/bin/setpriv", "--reuid=" + user_.name(),
                                               "--regid=" + std::to_string(getpwnam(user_.name().c_str())->pw_gid),
                                               "--init-groups", "--", "/usr/bin/python3", "-c",
                                               "import socket,sys\n"
                                               "s=socket.socket(socket.AF_UNIX)\ns.connect(sys.argv[1])\n"
                                               "s.sendall(b'tarn-printer-app\\0'+sys.argv[2].encode()+b'\\0'+"
                                               "sys.argv[3].encode()+b'\\0local\\0')\n"
                                               "s.shutdown(socket.SHUT_WR)\nprint(s.recv(1).decode())",
                                               checker_.socket(), admin_.name(), admin_.password()});
    EXPECT_EQ(asked.out.find('y'), std::string::npos) << asked.out << asked.err;
    EXPECT_NE(checker_.log().find("neither root nor tarn-printer-app"), std::string::npos) << checker_.log();
    EXPECT_NE(checker_.log().find("accepted \"" + admin_.name() + "\""), std::string::npos) << checker_.log();
    EXPECT_NE(checker_.log().find("refused \"" + user_.name() + "\" from localhost: not a member of lpadmin"),
              std::string::npos)
        << checker_.log();
}

// A request on the printer that expects `status`, with `attrs` (ATTR lines) in `group`
// and, for a refusal, the attribute `refused` in the unsupported attributes.
std::string expecting(const std::string &operation, const std::string &group, const std::string &attrs,
                      const std::string &status, const std::string &refused = "") {
    std::string test = "{\n  OPERATION " + operation + "\n  GROUP operation-attributes-tag\n"
                       "  ATTR charset attributes-charset utf-8\n  ATTR naturalLanguage attributes-natural-language en\n"
                       "  ATTR uri printer-uri $uri\n  ATTR name requesting-user-name tester\n";
    if (operation != "Set-Printer-Attributes") test += "  ATTR mimeMediaType document-format image/png\n";
    test += "  GROUP " + group + "\n  " + attrs + "\n";
    if (operation == "Print-Job") test += "  FILE $filename\n";
    test += "  STATUS " + status + "\n";
    if (!refused.empty()) test += "  EXPECT " + refused + " IN-GROUP unsupported-attributes-tag\n";
    return test + "}\n";
}

// The application's own options take the values they list and no other, as PAPPL's
// standard attributes do: a job that asks for another is refused when it is sent, and a
// default is not saved, over IPP and on the web page (the values a driver does not list
// once reached the job as the option's default, without a word).
TEST_F(Administration, ValuesTheOptionsDoNotListAreRefused) {
    const std::string refused = "client-error-attributes-or-values-not-supported";
    const struct {
        const char *attr, *name;
    } bad[] = {
        {"ATTR keyword cut sometimes", "cut"},
        {"ATTR integer beeper-repeat 42", "beeper-repeat"},
        {"ATTR integer beeper-repeat 0", "beeper-repeat"},
        {"ATTR keyword beeper-repeat 3", "beeper-repeat"}, // a number as a keyword
        {"ATTR integer cut 1", "cut"},                     // a keyword as a number
        {"ATTR keyword cut none,after-page", "cut"},       // two values of one
        {"ATTR keyword cash-drawer-1 open", "cash-drawer-1"},
        {"ATTR keyword logo-alignment middle", "logo-alignment"},
        {"ATTR integer external-beeper-duration 6", "external-beeper-duration"},
        {"ATTR integer whitespace-limit 1001", "whitespace-limit"},
        {"ATTR integer whitespace-limit -1", "whitespace-limit"},
    };
    for (const auto &b : bad) {
        for (const char *operation : {"Validate-Job", "Print-Job"}) {
            SCOPED_TRACE(std::string(operation) + " " + b.attr);
            const auto r = tarn_app_test::ipptool(server_.printer_uri("receipt"),
                                                  expecting(operation, "job-attributes-tag", b.attr, refused, b.name),
                                                  png_);
            EXPECT_EQ(r.status, 0) << r.out << r.err;
        }
    }
    // The values they list go through, a keyword also as the name CUPS sends an option
    // it does not know as.
    for (const char *good : {"ATTR keyword cut none", "ATTR name cut after-page", "ATTR integer beeper-repeat 9",
                             "ATTR integer whitespace-limit 0", "ATTR keyword cash-drawer-2 end"}) {
        SCOPED_TRACE(good);
        const auto r = tarn_app_test::ipptool(server_.printer_uri("receipt"),
                                              expecting("Validate-Job", "job-attributes-tag", good, "successful-ok"));
        EXPECT_EQ(r.status, 0) << r.out << r.err;
    }

    // The defaults: an administrator's Set-Printer-Attributes with one bad value among
    // good ones saves none of them.
    const auto set = ipp(&admin_, "/ipp/print/receipt",
                         expecting("Set-Printer-Attributes", "printer-attributes-tag",
                                   "ATTR keyword cash-drawer-1-default start ATTR integer beeper-repeat-default 42",
                                   refused, "beeper-repeat-default"));
    EXPECT_EQ(set.status, 0) << set.out << set.err;
    const std::string get = tarn_app_test::ipp_test(
        "Get-Printer-Attributes", "ATTR keyword requested-attributes cut-default,cash-drawer-1-default,beeper-repeat-default");
    auto defaults = ipp(nullptr, "/ipp/print/receipt", get);
    EXPECT_EQ(attribute(defaults.out, "cash-drawer-1-default"), "none") << defaults.out;
    EXPECT_EQ(attribute(defaults.out, "beeper-repeat-default"), "1") << defaults.out;
    // The Printing Defaults page says so and saves nothing either.
    const std::string credentials = admin_.name() + ":" + admin_.password();
    const std::string page =
        tarn_app_test::http_post_form(server_.port(), "/receipt/printing", "cut=sometimes&cash-drawer-1=start", credentials);
    EXPECT_NE(page.find("Bad printer defaults."), std::string::npos) << page;
    defaults = ipp(nullptr, "/ipp/print/receipt", get);
    EXPECT_EQ(attribute(defaults.out, "cut-default"), "after-job") << defaults.out;
    EXPECT_EQ(attribute(defaults.out, "cash-drawer-1-default"), "none") << defaults.out;
    const std::string saved =
        tarn_app_test::http_post_form(server_.port(), "/receipt/printing", "cut=none&cash-drawer-1=start", credentials);
    EXPECT_NE(saved.find("Changes saved."), std::string::npos) << saved;
    defaults = ipp(nullptr, "/ipp/print/receipt", get);
    EXPECT_EQ(attribute(defaults.out, "cut-default"), "none") << defaults.out;
    EXPECT_EQ(attribute(defaults.out, "cash-drawer-1-default"), "start") << defaults.out;
}

// The job a printer that never reads holds printing, on the server as the package runs
// it: Cancel-Current-Job cancels it for the client that sent it (anonymous, by its
// requesting-user-name) and for an administrator, as Cancel-Job does, and for no other.
// The server as the package runs it, with an lpadmin member and a user of the test's own.
class PackagedWithUsers : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "makes users: needs root";
        if (!getgrnam("lpadmin")) GTEST_SKIP() << "no group lpadmin here";
        ASSERT_TRUE(admin.made() && user.made()) << "useradd or chpasswd failed";
        ASSERT_TRUE(server.running());
    }

    const TestUser admin{"tarnadm", true}, user{"tarnusr", false};
    AppServer server{{}, tarn_app_test::Setup::packaged};
};

class CurrentJob : public PackagedWithUsers {};

TEST_F(CurrentJob, OnlyItsOwnerOrAnAdministratorCancelsIt) {
    tarn_app_test::SimPrinter printer;
    printer.set_stall_after(0);
    ASSERT_TRUE(server.add_printer("held", "tr-80-ii", printer.uri()));
    const std::string png = server.dir().file("block.png");
    ASSERT_NO_FATAL_FAILURE(tarn_app_test::make_image(png, "pnggray", 576, 40, "0 setgray 0 0 576 20 rectfill"));
    const std::string uri = server.printer_uri("held");
    const std::string as_admin = "ipp://" + admin.name() + ":" + admin.password() + "@localhost:" +
                                 std::to_string(server.port()) + "/ipp/print/held";

    const struct {
        const char *who;
        std::string uri, user; // the request's, and its requesting-user-name
        bool cancels;
    } tries[] = {
        {"another user, anonymous", uri, "mallory", false},
        {"the user who sent it, anonymous", uri, "tester", true},
        {"an administrator", as_admin, admin.name(), true},
    };
    int job = 0;
    for (const auto &t : tries) {
        SCOPED_TRACE(t.who);
        if (!job) { // the job printing now, sent by "tester"
            ASSERT_NE(job = tarn_app_test::print_file(uri, png, "image/png"), 0);
            ASSERT_TRUE(eventually([&] { return tarn_app_test::job_state(uri, job) == 5; }, 20)) << server.log();
        }
        const auto r = tarn_app_test::ipptool(
            t.uri, tarn_app_test::ipp_test("Cancel-Current-Job", "ATTR name requesting-user-name " + t.user));
        if (t.cancels) {
            EXPECT_EQ(r.status, 0) << r.out << r.err << server.log();
            EXPECT_EQ(tarn_app_test::wait_for_job_end(uri, job), 7);
            job = 0;
        } else {
            EXPECT_NE(r.status, 0) << "cancelled";
            EXPECT_NE((r.out + r.err).find("Unauthorized"), std::string::npos) << r.out << r.err;
            EXPECT_EQ(tarn_app_test::job_state(uri, job), 5) << "the job is no longer printing";
        }
    }
}

} // namespace

// The configuration pages of a printer and of the system take a latitude from -90 to 90
// and a longitude from -180 to 180 degrees: anything else is refused with its reason and
// saves nothing of the form (a latitude of 1e300 was converted to an int for the DNS-SD
// record); good values are saved.
class GeoLocationForm : public PackagedWithUsers {};

TEST_F(GeoLocationForm, ValuesOutOfRangeAreRefusedWithTheirReason) {
    ASSERT_TRUE(server.add_printer("till", "tr-80-ii", "file://" + server.file_directory() + "/"));
    const std::string credentials = admin.name() + ":" + admin.password();
    const std::string latitude = "The latitude must be a number from -90 to 90 degrees.";
    const std::string longitude = "The longitude must be a number from -180 to 180 degrees.";
    const struct {
        const char *lat, *lon;
        std::string refusal;
    } bad[] = {
        {"1e300", "0", latitude}, {"-1e300", "0", latitude}, {"90.0001", "0", latitude},
        {"nan", "0", latitude},   {"abc", "0", latitude},    {"12abc", "0", latitude},
        {"1e999", "0", latitude}, {"0", "180.5", longitude}, {"0", "-1e300", longitude},
        {"0", "inf", longitude},
    };
    const struct {
        const char *page;
        std::string uri, operation, prefix;
    } pages[] = {
        {"/till/config", server.printer_uri("till"), "Get-Printer-Attributes", "printer-"},
        {"/config", server.system_uri(), "Get-System-Attributes", "system-"},
    };
    for (const auto &p : pages) {
        SCOPED_TRACE(p.page);
        const std::string get = "{\n  OPERATION " + p.operation +
                                "\n  GROUP operation-attributes-tag\n  ATTR charset attributes-charset utf-8\n"
                                "  ATTR naturalLanguage attributes-natural-language en\n  ATTR uri " + p.prefix +
                                "uri $uri\n  ATTR keyword requested-attributes " + p.prefix + "geo-location," +
                                p.prefix + "location\n  STATUS successful-ok\n}\n";
        // The geo-location and the location, as IPP reads them.
        const auto geo = [&] {
            const auto r = tarn_app_test::ipptool(p.uri, get);
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            return attribute(r.out, p.prefix + "geo-location") + " " + attribute(r.out, p.prefix + "location");
        };
        const std::string saved = tarn_app_test::http_post_form(
            server.port(), p.page, "location=Back&geo_location_lat=-90&geo_location_lon=180", credentials);
        EXPECT_NE(saved.find("Changes saved."), std::string::npos) << saved;
        EXPECT_EQ(geo(), "geo:-90,180 Back");
        for (const auto &b : bad) {
            SCOPED_TRACE(std::string(b.lat) + "," + b.lon);
            const std::string page = tarn_app_test::http_post_form(
                server.port(), p.page,
                std::string("location=Front&geo_location_lat=") + b.lat + "&geo_location_lon=" + b.lon, credentials);
            EXPECT_NE(page.find(b.refusal), std::string::npos) << page;
            EXPECT_EQ(page.find("Changes saved."), std::string::npos);
            EXPECT_EQ(geo(), "geo:-90,180 Back");
            ASSERT_TRUE(server.alive()) << server.log();
        }
        EXPECT_EQ((server.log() + server.output()).find("runtime error"), std::string::npos) << server.output();
        // A good value is saved, and both fields empty clear it.
        const std::string good = tarn_app_test::http_post_form(
            server.port(), p.page, "location=Front&geo_location_lat=52.5%20&geo_location_lon=13.4", credentials);
        EXPECT_NE(good.find("Changes saved."), std::string::npos) << good;
        EXPECT_EQ(geo(), "geo:52.5,13.4 Front");
        const std::string cleared = tarn_app_test::http_post_form(
            server.port(), p.page, "location=Front&geo_location_lat=&geo_location_lon=", credentials);
        EXPECT_NE(cleared.find("Changes saved."), std::string::npos) << cleared;
        EXPECT_EQ(geo(), "unknown Front");
    }
}

// A job's events, read with Get-Notifications, show its name and who sent it (also as
// the notify-text of its release) to its owner and to administrators only, whoever made
// the subscription; everyone else gets the events with the job's id and state, as
// Get-Jobs gives them the job. The users are who they are on the server's socket.
class JobEvents : public PackagedWithUsers {
protected:
    void SetUp() override {
        PackagedWithUsers::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(server.add_printer("till", "tr-80-ii", "file://" + server.file_directory() + "/"));
        png = server.dir().file("block.png");
        ASSERT_NO_FATAL_FAILURE(tarn_app_test::make_image(png, "pnggray", 576, 40, "0 setgray 0 0 576 20 rectfill"));
        chmod(png.c_str(), 0644);
        uri = server.printer_uri("till");
        on_socket = server.socket_uri();
        on_socket.replace(on_socket.rfind("/ipp/system"), std::string::npos, "/ipp/print/till");
    }

    // ipptool with `test` as `who` on the socket, or anonymous over TCP for nullptr.
    tarn_test::ProcessResult ipp(const TestUser *who, const std::string &test, const std::string &file = "") {
        if (!who) return tarn_app_test::ipptool(uri, test, file);
        const std::string path = server.dir().file("as.test");
        tarn_test::write_file(path, test);
        chmod(path.c_str(), 0644);
        std::vector<std::string> argv{"/usr/bin/timeout", "30", "/usr/bin/setpriv", "--reuid=" + who->name(),
                                      "--regid=" + std::to_string(getpwnam(who->name().c_str())->pw_gid),
                                      "--init-groups", "--", "/usr/bin/ipptool", "-tv"};
        if (!file.empty()) argv.insert(argv.end(), {"-f", file});
        argv.insert(argv.end(), {on_socket, path});
        return tarn_test::run_process(argv);
    }

    std::string png, uri, on_socket;
};

TEST_F(JobEvents, ShowAnotherUsersJobOnlyToItsOwnerAndAdministrators) {
    // An anonymous client subscribes to the printer's job events.
    const auto subscribed =
        ipp(nullptr, tarn_app_test::ipp_test("Create-Printer-Subscriptions", "ATTR name requesting-user-name watcher",
                                              "GROUP subscription-attributes-tag ATTR keyword notify-pull-method ippget "
                                              "ATTR keyword notify-events job-created,job-state-changed,job-completed"));
    ASSERT_EQ(subscribed.status, 0) << subscribed.out << subscribed.err;
    const std::string subscription = attribute(subscribed.out, "notify-subscription-id");
    ASSERT_NE(subscription, "");

    // The user's job comes held and the user releases it; an anonymous one prints too.
    const std::string print = "ATTR mimeMediaType document-format image/png ATTR name job-name ";
    const auto held = ipp(&user,
                          tarn_app_test::ipp_test("Print-Job", print + "payroll-" + user.name(),
                                                  "GROUP job-attributes-tag ATTR keyword job-hold-until indefinite\n"
                                                  "  FILE $filename"),
                          png);
    ASSERT_EQ(held.status, 0) << held.out << held.err;
    const int users_job = std::atoi(attribute(held.out, "job-id").c_str());
    const auto released =
        ipp(&user, tarn_app_test::ipp_test("Release-Job", "ATTR integer job-id " + std::to_string(users_job)));
    ASSERT_EQ(released.status, 0) << released.out << released.err;
    const auto other = ipp(nullptr,
                           tarn_app_test::ipp_test("Print-Job", print + "letter-of-tester ATTR name requesting-user-name tester",
                                                   "FILE $filename"),
                           png);
    ASSERT_EQ(other.status, 0) << other.out << other.err;
    const int others_job = std::atoi(attribute(other.out, "job-id").c_str());
    EXPECT_EQ(tarn_app_test::wait_for_job_end(uri, users_job), 9);
    EXPECT_EQ(tarn_app_test::wait_for_job_end(uri, others_job), 9);

    const struct {
        const char *reader;
        const TestUser *who;
        bool sees_users, sees_testers;
    } readers[] = {
        {"the anonymous subscriber", nullptr, false, false},
        {"the user", &user, true, false},
        {"an administrator", &admin, true, true},
    };
    for (const auto &r : readers) {
        SCOPED_TRACE(r.reader);
        const auto notes = ipp(r.who, tarn_app_test::ipp_test("Get-Notifications",
                                                              "ATTR integer notify-subscription-ids " + subscription +
                                                                  " ATTR integer notify-sequence-numbers 1"));
        ASSERT_EQ(notes.status, 0) << notes.out << notes.err;
        const std::string &out = notes.out;
        // Every event of both jobs is there, each with its job-id.
        for (const int job : {users_job, others_job}) {
            EXPECT_NE(out.find("job-id (integer) = " + std::to_string(job) + "\n"), std::string::npos) << out;
        }
        EXPECT_NE(out.find("notify-subscribed-event (keyword) = job-completed"), std::string::npos) << out;
        EXPECT_EQ(attribute(out, "notify-subscription-uuid").rfind("urn:uuid:", 0), 0u) << out;
        EXPECT_EQ(out.find("payroll-" + user.name()) != std::string::npos, r.sees_users) << out;
        EXPECT_EQ(out.find("released by '" + user.name() + "'") != std::string::npos, r.sees_users) << out;
        EXPECT_EQ(out.find("job-originating-user-name (nameWithoutLanguage) = " + user.name()) != std::string::npos,
                  r.sees_users)
            << out;
        EXPECT_EQ(out.find("letter-of-tester") != std::string::npos, r.sees_testers) << out;
        EXPECT_EQ(out.find("job-originating-user-name (nameWithoutLanguage) = tester") != std::string::npos,
                  r.sees_testers)
            << out;
    }
}

// Another user's subscription is listed without who made it, to which events and how they
// are delivered: its subscriber and administrators see them.
TEST_F(JobEvents, AnotherUsersSubscriptionDoesNotNameItsSubscriber) {
    const auto subscribed =
        ipp(&user, tarn_app_test::ipp_test("Create-Printer-Subscriptions", "",
                                           "GROUP subscription-attributes-tag ATTR keyword notify-pull-method ippget "
                                           "ATTR keyword notify-events job-completed"));
    ASSERT_EQ(subscribed.status, 0) << subscribed.out << subscribed.err;
    const std::string id = attribute(subscribed.out, "notify-subscription-id");
    ASSERT_NE(id, "");
    const struct {
        const char *reader;
        const TestUser *who;
        bool sees;
    } readers[] = {
        {"an anonymous client", nullptr, false},
        {"the subscriber", &user, true},
        {"an administrator", &admin, true},
    };
    for (const auto &r : readers) {
        SCOPED_TRACE(r.reader);
        for (const std::string &test :
             {tarn_app_test::ipp_test("Get-Subscription-Attributes", "ATTR integer notify-subscription-id " + id),
              tarn_app_test::ipp_test("Get-Subscriptions", "ATTR boolean my-subscriptions false")}) {
            const auto got = ipp(r.who, test);
            ASSERT_EQ(got.status, 0) << got.out << got.err;
            EXPECT_EQ(attribute(got.out, "notify-subscription-id"), id) << got.out;
            EXPECT_EQ(attribute(got.out, "notify-subscriber-user-name") == user.name(), r.sees) << got.out;
            EXPECT_EQ(attribute(got.out, "notify-events") == "job-completed", r.sees) << got.out;
            EXPECT_EQ(attribute(got.out, "notify-pull-method") == "ippget", r.sees) << got.out;
        }
    }
}

// A subscription is renewed and cancelled by its owner (anonymous: by the name it gave;
// authenticated: that user) and by administrators; any other client is refused and the
// subscription stays. (A cancelled one is still listed for a while, as PAPPL keeps it.)
TEST_F(JobEvents, OnlyItsOwnerOrAnAdministratorRenewsOrCancelsASubscription) {
    const std::string events = "GROUP subscription-attributes-tag ATTR keyword notify-pull-method ippget "
                               "ATTR keyword notify-events job-completed";
    const auto anonymous = ipp(nullptr, tarn_app_test::ipp_test("Create-Printer-Subscriptions",
                                                                "ATTR name requesting-user-name watcher", events));
    const auto users = ipp(&user, tarn_app_test::ipp_test("Create-Printer-Subscriptions", "", events));
    const std::string watchers = attribute(anonymous.out, "notify-subscription-id"),
                      user_s = attribute(users.out, "notify-subscription-id");
    ASSERT_NE(watchers, "") << anonymous.out;
    ASSERT_NE(user_s, "") << users.out;
    const struct {
        const char *what;
        const std::string &subscription;
        const TestUser *who; // nullptr: anonymous over TCP, giving `name`
        const char *name, *operation;
        bool allowed;
    } tries[] = {
        {"another anonymous name renews", watchers, nullptr, "mallory", "Renew-Subscription", false},
        {"another user renews", watchers, &user, "", "Renew-Subscription", false},
        {"an anonymous client claims the user's", user_s, nullptr, user.name().c_str(), "Cancel-Subscription", false},
        {"the anonymous owner renews", watchers, nullptr, "watcher", "Renew-Subscription", true},
        {"the user renews their own", user_s, &user, "", "Renew-Subscription", true},
        {"an administrator cancels", watchers, &admin, "", "Cancel-Subscription", true},
        {"the user cancels their own", user_s, &user, "", "Cancel-Subscription", true},
    };
    for (const auto &t : tries) {
        SCOPED_TRACE(t.what);
        std::string attrs = "ATTR integer notify-subscription-id " + t.subscription;
        if (!t.who) attrs += std::string(" ATTR name requesting-user-name ") + t.name;
        const auto r = ipp(t.who, tarn_app_test::ipp_test(t.operation, attrs));
        EXPECT_EQ(r.status == 0, t.allowed) << r.out << r.err;
        if (t.allowed) continue;
        const auto still = ipp(&admin, tarn_app_test::ipp_test("Get-Subscription-Attributes",
                                                               "ATTR integer notify-subscription-id " + t.subscription));
        EXPECT_EQ(still.status, 0) << "subscription " << t.subscription << " is gone: " << still.out;
    }
}

// Set-Printer-Attributes and Set-System-Attributes refuse a geo-location that its DNS-SD
// record cannot hold (the altitude too, and NaN) and keep the one before; a good one,
// with its altitude, is set. As root on the server's socket.
TEST_F(GeoLocationForm, IppRefusesAGeoLocationOutOfRangeToo) {
    ASSERT_TRUE(server.add_printer("till", "tr-80-ii", "file://" + server.file_directory() + "/"));
    std::string printer = server.socket_uri();
    printer.replace(printer.rfind("/ipp/system"), std::string::npos, "/ipp/print/till");
    const struct {
        std::string uri;
        const char *prefix, *set, *get;
    } targets[] = {
        {printer, "printer-", "Set-Printer-Attributes", "Get-Printer-Attributes"},
        {server.socket_uri(), "system-", "Set-System-Attributes", "Get-System-Attributes"},
    };
    for (const auto &t : targets) {
        SCOPED_TRACE(t.set);
        const std::string target = std::string("  ATTR uri ") + t.prefix + "uri $uri\n";
        const auto set = [&](const std::string &geo, const char *status) {
            return tarn_app_test::ipptool(
                t.uri, std::string("{\n  OPERATION ") + t.set +
                           "\n  GROUP operation-attributes-tag\n  ATTR charset attributes-charset utf-8\n"
                           "  ATTR naturalLanguage attributes-natural-language en\n" + target +
                           (t.prefix == std::string("printer-") ? "  GROUP printer-attributes-tag\n" : "  GROUP system-attributes-tag\n") +
                           "  ATTR uri " + t.prefix + "geo-location \"" + geo + "\"\n  STATUS " + status + "\n}\n");
        };
        const auto geo = [&] {
            const auto r = tarn_app_test::ipptool(
                t.uri, std::string("{\n  OPERATION ") + t.get +
                           "\n  GROUP operation-attributes-tag\n  ATTR charset attributes-charset utf-8\n"
                           "  ATTR naturalLanguage attributes-natural-language en\n" + target +
                           "  ATTR keyword requested-attributes " + t.prefix + "geo-location\n  STATUS successful-ok\n}\n");
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            return attribute(r.out, std::string(t.prefix) + "geo-location");
        };
        const auto good = set("geo:52.5,13.4,34.5", "successful-ok");
        EXPECT_EQ(good.status, 0) << good.out << good.err;
        EXPECT_EQ(geo(), "geo:52.5,13.4,34.5");
        for (const char *bad : {"geo:1e300,0", "geo:0,1e300", "geo:nan,0", "geo:0,nan", "geo:90.5,0", "geo:0,0,1e300",
                                "geo:0,0,-1e300", "geo:0,0,nan", "geo:0,0,30000000", "urn:x-place:here"}) {
            SCOPED_TRACE(bad);
            const auto refused = set(bad, "client-error-attributes-or-values-not-supported");
            EXPECT_EQ(refused.status, 0) << refused.out << refused.err;
            EXPECT_EQ(geo(), "geo:52.5,13.4,34.5");
        }
        ASSERT_TRUE(server.alive()) << server.log();
    }
}
