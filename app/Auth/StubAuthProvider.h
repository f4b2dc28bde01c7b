#pragma once

#include "core/Auth/AuthProvider.h"

#include <memory>

namespace nolari {

class Defaults;

// The stand-alone sign-in of a build without a hosted account service: each sign-in succeeds at
// once without any window with a fixed local user. With settings to keep it in
// ("nolari.standAloneUser": "apple" or "google", emptied by signing out), a later launch restores
// the last sign-in; without them every launch starts signed out.
class StubAuthProvider final : public AuthProvider {
public:
    explicit StubAuthProvider(std::shared_ptr<Defaults> settings = nullptr);

    // The users of the two sign-ins: ids "stub-apple" and "stub-google", the same placeholder
    // name and e-mail address, no picture.
    static AuthUser appleUser();
    static AuthUser googleUser();

    QCoro::Task<std::optional<AuthUser>> restoreSession() override;
    QCoro::Task<AuthUser> signInWithApple() override;
    QCoro::Task<AuthUser> signInWithGoogle() override;
    QCoro::Task<void> signOut() override;

private:
    std::shared_ptr<Defaults> m_settings;
};

} // namespace nolari
