/*
 * Keeps the failure in the returned task, so the caller meets it on awaiting.
 */
#include "app/net/apple_auth.h"

namespace kestu {

AppleSignInUnavailable::AppleSignInUnavailable()
    : std::runtime_error("Sign in with Apple is not available on this platform")
{
}

QCoro::Task<std::optional<AppleCredential>> appleSignIn()
{
    throw AppleSignInUnavailable();
    // Makes this function a coroutine; without it the throw would leave the call itself.
    co_return std::nullopt;
}

}  // namespace kestu
