// Sign in with Apple. This platform has no Apple sign-in facility: the call
// fails at once with AppleSignInUnavailable, whose text says so plainly.
#pragma once

#include <optional>
#include <stdexcept>

#include <QtCore/QString>

#include <QCoro/QCoroTask>

namespace kestu {

struct AppleCredential {
    QString code;     // the authorization code
    QString idToken;  // the identity token
};

class AppleSignInUnavailable : public std::runtime_error {
public:
    AppleSignInUnavailable();
};

// The credential, or none when the user cancelled.
QCoro::Task<std::optional<AppleCredential>> appleSignIn();

}  // namespace kestu
