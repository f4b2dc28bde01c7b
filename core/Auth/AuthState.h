#pragma once

#include "core/Auth/AuthUser.h"

#include <QMetaType>
#include <QString>

namespace nolari {

// The account state: signed in as a user, the stored sign-in not restored yet, or no account.
// Two states are equal when they are the same kind and, when signed in, their users are equal.
class AuthState {
    Q_GADGET
    Q_PROPERTY(Kind kind READ kind CONSTANT)

public:
    enum class Kind { SignedIn, Loading, SignedOut };
    Q_ENUM(Kind)

    AuthState() = default; // loading
    static AuthState signedIn(AuthUser user) { return AuthState(Kind::SignedIn, std::move(user)); }
    static AuthState loading() { return {}; }
    static AuthState signedOut() { return AuthState(Kind::SignedOut, {}); }

    Kind kind() const { return m_kind; }
    bool isSignedIn() const { return m_kind == Kind::SignedIn; }
    // The signed-in user; a user with empty fields in the other states.
    const AuthUser& user() const { return m_user; }

    // The signed-in user's id; empty in the other states.
    QString userId() const { return m_user.id; }

    bool operator==(const AuthState& other) const {
        return m_kind == other.m_kind && (m_kind != Kind::SignedIn || m_user == other.m_user);
    }

private:
    AuthState(Kind kind, AuthUser user) : m_kind(kind), m_user(std::move(user)) {}

    Kind m_kind = Kind::Loading;
    AuthUser m_user;
};

} // namespace nolari
