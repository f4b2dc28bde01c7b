#pragma once

#include "core/Text/Error.h"

#include <QString>

namespace nolari {

// A failed sign-in: the provider's failure, an answer that could not be read, or the user
// cancelled. Every case has a description.
class AuthError : public Error {
public:
    enum class Kind { Provider, Malformed, Cancelled };

    static AuthError provider(QString text) { return AuthError(Kind::Provider, std::move(text)); }
    static AuthError malformed(QString text) { return AuthError(Kind::Malformed, std::move(text)); }
    static AuthError cancelled() { return AuthError(Kind::Cancelled, {}); }

    Kind kind() const { return m_kind; }
    // The text carried by provider and malformed; empty for cancelled.
    const QString& text() const { return m_text; }

    std::optional<QString> description() const override {
        switch (m_kind) {
        case Kind::Provider:
            return QStringLiteral("Errore del provider: ") + m_text;
        case Kind::Malformed:
            return QStringLiteral("Risposta di accesso non valida: ") + m_text;
        case Kind::Cancelled:
            return QStringLiteral("Accesso annullato.");
        }
        return std::nullopt;
    }

    bool operator==(const AuthError& other) const { return m_kind == other.m_kind && m_text == other.m_text; }

private:
    AuthError(Kind kind, QString text) : m_kind(kind), m_text(std::move(text)) {}

    Kind m_kind;
    QString m_text;
};

} // namespace nolari
