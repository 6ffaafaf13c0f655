// Administrators' passwords are checked outside the server: the server parses what
// anonymous clients send (IPP, PNG, JPEG, PWG raster) and reads no password hash; it asks
// the checker tarn-printer-app-auth, a small program that systemd starts on its socket
// (tarn-printer-app-auth.socket) and that alone can read /etc/shadow. The checker answers
// one question: is this user a member of the admin group, and is this their password?
//
// A request is four NUL-terminated fields, the PAM service, the user, the password and
// the client's address (for PAM_RHOST and the log), at most PASSWORD_REQUEST_MAX bytes in
// all, ended by the sender's shutdown of its writing side; the answer is one byte, 'y' or
// 'n'. Anything else is a refusal.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

constexpr std::size_t PASSWORD_REQUEST_MAX = 4096;
// Where the service's checker listens (tarn-printer-app-auth.socket).
constexpr char PASSWORD_CHECKER_SOCKET[] = "/run/tarn-printer-app-auth.sock";

struct password_request {
    std::string service, user, password, client;
};

// The request as sent, or nothing when a field is too long for PASSWORD_REQUEST_MAX or
// holds a NUL byte.
std::optional<std::string> encode_password_request(const password_request &request);
// The request read from exactly these bytes, or nothing when they are not one.
std::optional<password_request> decode_password_request(const std::string &bytes);

// Asks the checker listening on `socket_path`; true only for its 'y'. Waits at most
// `timeout_seconds` in all (connecting, sending, the checker's answer); `why` says why a
// question got no answer (empty for a plain refusal).
bool ask_password_checker(const std::string &socket_path, const password_request &request, int timeout_seconds,
                          std::string &why);
