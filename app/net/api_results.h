// What the sign-in routines of ApiService give back.
#pragma once

#include <optional>

#include <QtCore/QString>

#include "kestu_auth.pb.h"

namespace kestu {

// The signed-in account and its session token.
struct AuthResult {
    User user;
    QString token;
};

// A registration that needs no confirmation of the e-mail address is signed
// in with `user` and `token`; otherwise both are to be ignored.
struct RegisterResult {
    bool emailVerificationRequired = false;
    User user;
    QString token;
};

// With `needsUsername` nothing else is set: the sign-in asks for a user name
// and tries again with it.
struct GoogleAuthResult {
    std::optional<User> user;
    QString token;
    bool needsUsername = false;
};

}  // namespace kestu
