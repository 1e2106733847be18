// What the sign-in routines of ApiService give back.
#pragma once

#include <cstdint>
#include <optional>

#include <QtCore/QString>

#include "kestu_auth.pb.h"

namespace kestu {

// Every sign-in reply names the socket it came on (ApiService::socketSerial
// at its arrival): only that socket, while still open, is signed in.

// The signed-in account and its session token.
struct AuthResult {
    User user;
    QString token;
    std::uint64_t socket = 0;
};

// A registration that needs no confirmation of the e-mail address is signed
// in with `user` and `token`; otherwise both are to be ignored.
struct RegisterResult {
    bool emailVerificationRequired = false;
    User user;
    QString token;
    std::uint64_t socket = 0;
};

// With `needsUsername` nothing else is set: the sign-in asks for a user name
// and tries again with it.
struct GoogleAuthResult {
    std::optional<User> user;
    QString token;
    bool needsUsername = false;
    std::uint64_t socket = 0;
};

// The answer to a sign-in by e-mailed code.
struct CodeLoginResult {
    CodeLoginResponse response;
    std::uint64_t socket = 0;
};

}  // namespace kestu
