// tarn-printer-app-auth: checks administrators' passwords for the printer application's
// server, which cannot read password hashes itself (app/password_check.h).
//
//   tarn-printer-app-auth [--service PAM-SERVICE] [--group GROUP] [--client USER]
//                         [--refusal-delay SECONDS] [--idle SECONDS]
//
// Started by systemd on its socket (tarn-printer-app-auth.socket, fd 3 by socket
// activation). It answers only root and the server's user (--client, tarn-printer-app), one
// question at a time: is this user a member of GROUP (lpadmin) and is this their password,
// by PAM service PAM-SERVICE (tarn-printer-app)? The service, the group and who may ask
// are its own settings, never the asker's: a server that was taken over can ask about the
// administrators' passwords only, and slowly. After every refusal it waits
// --refusal-delay seconds (2) before it takes the next question, whatever the reason, so
// that guesses go at most one every two seconds and a refusal takes as long for a user who
// is no member as for a wrong password. It ends after --idle seconds (60) without a
// question; systemd starts it again for the next.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <security/pam_appl.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

#include "app/password_check.h"

namespace {

constexpr char PROGRAM[] = "tarn-printer-app-auth";

struct settings {
    std::string service = "tarn-printer-app";
    std::string group = "lpadmin";
    std::string client = "tarn-printer-app";
    int refusal_delay = 2;
    int idle = 60;
};

// A name as the log may show it: printable ASCII, anything else as '?', at most 64 bytes.
std::string loggable(const std::string &text) {
    std::string out;
    for (char c : text.substr(0, 64)) out += c >= ' ' && c < 0x7f ? c : '?';
    return out;
}

bool is_member(const std::string &user, const std::string &group) {
    std::vector<char> buffer(16384);
    passwd pw{}, *pwp = nullptr;
    if (getpwnam_r(user.c_str(), &pw, buffer.data(), buffer.size(), &pwp) != 0 || !pwp) return false;
    const gid_t primary = pw.pw_gid;
    std::vector<char> gbuffer(65536);
    struct group gr{}, *grp = nullptr;
    if (getgrnam_r(group.c_str(), &gr, gbuffer.data(), gbuffer.size(), &grp) != 0 || !grp) return false;
    const gid_t wanted = gr.gr_gid;
    if (primary == wanted) return true;
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    while (getgrouplist(user.c_str(), primary, groups.data(), &count) < 0) {
        if (count <= int(groups.size()) || count > 65536) return false;
        groups.resize(size_t(count));
    }
    for (int i = 0; i < count; ++i)
        if (groups[size_t(i)] == wanted) return true;
    return false;
}

// PAM's conversation: the password for every prompt that hides its echo, the user name for
// one that shows it.
struct conversation_data {
    const std::string *user, *password;
};

int converse(int count, const pam_message **messages, pam_response **responses, void *data) {
    if (count <= 0 || count > PAM_MAX_NUM_MSG) return PAM_CONV_ERR;
    const auto *answers = static_cast<const conversation_data *>(data);
    auto *replies = static_cast<pam_response *>(calloc(size_t(count), sizeof(pam_response)));
    if (!replies) return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        const int style = messages[i]->msg_style;
        if (style == PAM_PROMPT_ECHO_OFF || style == PAM_PROMPT_ECHO_ON) {
            replies[i].resp = strdup((style == PAM_PROMPT_ECHO_OFF ? answers->password : answers->user)->c_str());
            if (!replies[i].resp) {
                for (int j = 0; j < i; ++j) free(replies[j].resp);
                free(replies);
                return PAM_BUF_ERR;
            }
        }
    }
    *responses = replies;
    return PAM_SUCCESS;
}

// The delay after a failure is the checker's own, the same for every refusal.
void no_fail_delay(int, unsigned, void *) {}

bool password_is_right(const settings &s, const password_request &request, std::string &why) {
    conversation_data data{&request.user, &request.password};
    const pam_conv conversation{converse, &data};
    pam_handle_t *pam = nullptr;
    int rc = pam_start(s.service.c_str(), request.user.c_str(), &conversation, &pam);
    if (rc == PAM_SUCCESS) rc = pam_set_item(pam, PAM_RHOST, request.client.c_str());
    if (rc == PAM_SUCCESS) rc = pam_set_item(pam, PAM_FAIL_DELAY, reinterpret_cast<const void *>(no_fail_delay));
    if (rc == PAM_SUCCESS) rc = pam_authenticate(pam, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    if (rc == PAM_SUCCESS) rc = pam_acct_mgmt(pam, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    if (rc != PAM_SUCCESS) why = pam_strerror(pam, rc);
    if (pam) pam_end(pam, rc);
    return rc == PAM_SUCCESS;
}

// Reads one request from `fd` (the asker shuts its writing side at the end); empty
// optional when it is not one.
std::optional<password_request> read_request(int fd) {
    std::string bytes;
    char buffer[1024];
    for (;;) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt; // the receive timeout, or the asker went away
        }
        bytes.append(buffer, size_t(n));
        if (bytes.size() > PASSWORD_REQUEST_MAX) return std::nullopt;
    }
    return decode_password_request(bytes);
}

// One asker: whether its question was answered with 'y'.
bool answer(int fd, const settings &s, uid_t client_uid) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer ||
        (peer.uid != 0 && peer.uid != client_uid)) {
        std::fprintf(stderr, "%s: refused a question from uid %u, which is neither root nor %s\n", PROGRAM,
                     unsigned(peer.uid), s.client.c_str());
        return false;
    }
    const timeval timeout{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    const std::optional<password_request> request = read_request(fd);
    bool ok = false;
    std::string why;
    if (!request) {
        why = "not a question";
    } else if (request->service != s.service) {
        why = "PAM service \"" + loggable(request->service) + "\" is not " + s.service;
    } else if (request->user.empty() || request->password.empty()) {
        why = "no user or no password";
    } else if (!is_member(request->user, s.group)) {
        why = "not a member of " + s.group;
    } else {
        ok = password_is_right(s, *request, why);
    }
    const char reply = ok ? 'y' : 'n';
    const bool sent = send(fd, &reply, 1, MSG_NOSIGNAL) == 1;
    std::fprintf(stderr, "%s: %s \"%s\" from %s%s%s\n", PROGRAM, ok ? "accepted" : "refused",
                 request ? loggable(request->user).c_str() : "", request ? loggable(request->client).c_str() : "?",
                 why.empty() ? "" : ": ", why.c_str());
    return ok && sent;
}

bool parse_arguments(int argc, char **argv, settings &s) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) return false;
        const char *value = argv[++i];
        char *end = nullptr;
        if (option == "--service") s.service = value;
        else if (option == "--group") s.group = value;
        else if (option == "--client") s.client = value;
        else if (option == "--refusal-delay" || option == "--idle") {
            const long n = std::strtol(value, &end, 10);
            if (end == value || *end || n < 0 || n > 3600) return false;
            (option == "--idle" ? s.idle : s.refusal_delay) = int(n);
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    settings s;
    if (!parse_arguments(argc, argv, s)) {
        std::fprintf(stderr,
                     "usage: %s [--service PAM-SERVICE] [--group GROUP] [--client USER] [--refusal-delay SECONDS] "
                     "[--idle SECONDS]\n",
                     PROGRAM);
        return 1;
    }
    // systemd's socket activation: the listening socket is fd 3.
    const char *pid = std::getenv("LISTEN_PID");
    const char *fds = std::getenv("LISTEN_FDS");
    if (!pid || !fds || std::strtol(pid, nullptr, 10) != long(getpid()) || std::strtol(fds, nullptr, 10) < 1) {
        std::fprintf(stderr, "%s: start it on its socket (systemd's tarn-printer-app-auth.socket)\n", PROGRAM);
        return 1;
    }
    constexpr int listener = 3;
    unsetenv("LISTEN_PID");
    unsetenv("LISTEN_FDS");
    unsetenv("LISTEN_FDNAMES");
    std::vector<char> buffer(16384);
    passwd pw{}, *pwp = nullptr;
    const uid_t client_uid =
        getpwnam_r(s.client.c_str(), &pw, buffer.data(), buffer.size(), &pwp) == 0 && pwp ? pw.pw_uid : 0;
    for (;;) {
        pollfd p{listener, POLLIN, 0};
        const int n = poll(&p, 1, s.idle * 1000);
        if (n == 0) return 0; // idle: systemd starts it again for the next question
        if (n < 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "%s: poll: %s\n", PROGRAM, std::strerror(errno));
            return 1;
        }
        const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
            std::fprintf(stderr, "%s: accept: %s\n", PROGRAM, std::strerror(errno));
            return 1;
        }
        const bool ok = answer(fd, s, client_uid);
        close(fd);
        if (!ok && s.refusal_delay > 0) sleep(unsigned(s.refusal_delay));
    }
}
