/*
 * Hands sign-in to the desktop flow; its result and its exceptions pass through unchanged.
 */
#include "app/net/google_auth.h"

#include "app/net/google_auth_desktop.h"

namespace kestu {

QCoro::Task<std::optional<QString>> googleSignInIdToken()
{
    auto signingIn = googleDesktopIdToken();
    std::optional<QString> idToken = co_await signingIn;
    co_return idToken;
}

}  // namespace kestu
