#pragma once

#include "core/Auth/AuthUser.h"

#include <QCoro/QCoroTask>
#include <functional>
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

    // `handler` runs on the main thread whenever the stored sign-in ends without a sign-out here
    // (the service refused to renew it); it replaces any earlier one. Providers whose sign-in
    // cannot end that way never call it.
    virtual void setSessionEndedHandler(std::function<void()> handler) { (void)handler; }
};

} // namespace nolari
