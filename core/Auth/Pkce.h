#pragma once

#include <QString>

namespace nolari {

// Proof key of an authorisation-code sign-in (RFC 7636, method S256).
struct Pkce {
    // 32 random bytes as base64url without padding (43 characters).
    QString verifier;
    // base64url without padding of SHA-256 of the verifier.
    QString challenge;

    // A fresh pair from the system's secure random generator.
    static Pkce make();
    static QString challengeFor(const QString& verifier);
};

} // namespace nolari
