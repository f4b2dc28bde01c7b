#pragma once

#include "core/Text/Error.h"

#include <QString>

namespace nolari {

// The hosted backend answered with a status outside 2xx (a redirect included: no request that
// carries a key or token follows one). `message` is the answer's own text: the first of
// "message", "msg" and "error_description" of its JSON body, else the body as it came.
class HostedHTTPError : public Error {
public:
    HostedHTTPError(int status, QString message) : m_status(status), m_message(std::move(message)) {}

    int status() const { return m_status; }
    const QString& message() const { return m_message; }

    std::optional<QString> description() const override {
        return QStringLiteral("HTTP %1: %2").arg(m_status).arg(m_message);
    }

    bool operator==(const HostedHTTPError&) const = default;

private:
    int m_status;
    QString m_message;
};

// A 2xx answer of the hosted backend that does not hold what was asked for (not JSON, not the
// expected shape, a value of the wrong type).
class HostedDecodingError : public Error {
public:
    explicit HostedDecodingError(QString detail) : m_detail(std::move(detail)) {}

    const QString& detail() const { return m_detail; }

    std::optional<QString> description() const override {
        return QStringLiteral("Risposta del servizio non valida: ") + m_detail;
    }

    bool operator==(const HostedDecodingError&) const = default;

private:
    QString m_detail;
};

// No session: nobody is signed in (or the session was deleted after its renewal was refused).
class NotSignedInError : public Error {
public:
    std::optional<QString> description() const override {
        return QStringLiteral("Nessun account collegato.");
    }
};

// The service refused to renew the session, which was deleted: a request that needs the account
// is not sent until the user signs in again.
class SessionRefusedError : public Error {
public:
    std::optional<QString> description() const override {
        return QStringLiteral("L'accesso all'account è scaduto. Accedi di nuovo per continuare.");
    }
};

// A request needs the account's access token, the stored one has expired and renewing it failed
// without a refusal of the refresh token: the authentication service could not be reached, did
// not answer in time or failed (5xx). The session is kept and renewed at the next request.
class AccountUnreachableError : public Error {
public:
    std::optional<QString> description() const override {
        return QStringLiteral(
            "Il servizio dell'account non è raggiungibile. Controlla la connessione e riprova.");
    }
};

// The sign-in came back with the service's own error (the callback's "error_description").
class HostedSignInError : public Error {
public:
    explicit HostedSignInError(QString message) : m_message(std::move(message)) {}

    const QString& message() const { return m_message; }

    std::optional<QString> description() const override { return m_message; }

private:
    QString m_message;
};

} // namespace nolari
