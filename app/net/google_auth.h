// The entry point of Google sign-in, for the sign-in screens and for
// linking a Google account: on this platform the desktop flow
// (app/google_auth_desktop.h).
#pragma once

#include <optional>

#include <QtCore/QString>

#include <QCoro/QCoroTask>

namespace kestu {

// The Google ID token, or none when the user declined in the browser.
// Failures are GoogleSignInError with a readable text.
QCoro::Task<std::optional<QString>> googleSignInIdToken();

}  // namespace kestu
