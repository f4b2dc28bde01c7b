#pragma once

#include "core/Auth/AuthProvider.h"

namespace nolari {

// The stand-alone sign-in of a build without a hosted account service: nothing is restored at
// launch (every launch starts signed out), each sign-in succeeds at once without any window with
// a fixed local user, and signing out does nothing.
class StubAuthProvider final : public AuthProvider {
public:
    // The users of the two sign-ins: ids "stub-apple" and "stub-google", the same placeholder
    // name and e-mail address, no picture.
    static AuthUser appleUser();
    static AuthUser googleUser();

    QCoro::Task<std::optional<AuthUser>> restoreSession() override;
    QCoro::Task<AuthUser> signInWithApple() override;
    QCoro::Task<AuthUser> signInWithGoogle() override;
    QCoro::Task<void> signOut() override;
};

} // namespace nolari
