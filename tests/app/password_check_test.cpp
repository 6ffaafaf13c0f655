// The question the server puts to the password checker: four NUL-terminated fields, read
// only when they are exactly that.
#include "app/password_check.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(PasswordRequest, OnlyFourWholeFieldsAreAQuestion) {
    const struct {
        const char *what;
        // Holds the NULs inside a field list because the s suffix builds the string from the
        // literal's full length. The first case splits its literal since "\0127" would be read as
        // the octal escape \012 followed by 7.
        std::string bytes;
        bool valid;
    } cases[] = {
        {"four fields", "svc\0user\0secret\0" "127.0.0.1\0"s, true},
        {"empty fields", "\0\0\0\0"s, true},
        {"three fields", "svc\0user\0secret\0"s, false},
        {"the last field unended", "svc\0user\0secret\0host"s, false},
        {"a fifth field", "svc\0user\0secret\0host\0more\0"s, false},
        {"nothing", ""s, false},
        {"longer than a question may be", "svc\0user\0"s + std::string(PASSWORD_REQUEST_MAX, 'p') + "\0h\0"s, false},
    };
    for (const auto &c : cases) EXPECT_EQ(decode_password_request(c.bytes).has_value(), c.valid) << c.what;
    // Only NUL separates fields, so the colons in the password and in the IPv6 address must come
    // back untouched.
    const auto decoded = decode_password_request("svc\0user\0sec:ret\0::1\0"s);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->service, "svc");
    EXPECT_EQ(decoded->user, "user");
    EXPECT_EQ(decoded->password, "sec:ret");
    EXPECT_EQ(decoded->client, "::1");
}

TEST(PasswordRequest, WhatCannotBeSentWholeIsNotSent) {
    EXPECT_EQ(encode_password_request({"svc", "user", "secret", "::1"}), "svc\0user\0secret\0::1\0"s);
    // Without the s suffix the password would end at "sec" and encode normally. With it, the NUL
    // inside would make five fields on the wire, which decoding refuses.
    EXPECT_FALSE(encode_password_request({"svc", "user", "sec\0ret"s, "::1"}));
    // The password alone uses up the limit; the other fields and four terminators add 14 bytes.
    EXPECT_FALSE(encode_password_request({"svc", "user", std::string(PASSWORD_REQUEST_MAX, 'p'), "::1"}));
    const password_request request{"tarn-printer-app", "admin", "Tarn 42 ü", "192.0.2.1"};
    const auto bytes = encode_password_request(request);
    ASSERT_TRUE(bytes);
    const auto back = decode_password_request(*bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->password, request.password);
}

// No checker on the socket: a refusal that says why, at once.
TEST(PasswordRequest, NoCheckerIsARefusalThatSaysWhy) {
    std::string why;
    EXPECT_FALSE(ask_password_checker("/nonexistent/auth.sock", {"svc", "u", "p", "h"}, 5, why));
    // Matches only the start of the message, leaving any text after the path free to vary.
    EXPECT_NE(why.find("cannot reach the checker on /nonexistent/auth.sock"), std::string::npos) << why;
}

} // namespace
