#pragma once

#include "core/Auth/AuthUser.h"

#include <QCoro/QCoroTask>
#include <optional>

namespace nolari {

// Signs the user in and out. Every operation runs on the main thread.
class AuthProvider {
public:
    virtual ~AuthProvider() = default;

    // The user of the stored sign-in; nothing when there is none. Never raises: every failure
    // gives nothing.
    virtual QCoro::Task<std::optional<AuthUser>> restoreSession() = 0;
    // Interactive sign-ins; raise AuthError (or another nolari::Error) on failure.
    virtual QCoro::Task<AuthUser> signInWithApple() = 0;
    virtual QCoro::Task<AuthUser> signInWithGoogle() = 0;
    // Never raises.
    virtual QCoro::Task<void> signOut() = 0;
};

} // namespace nolari
