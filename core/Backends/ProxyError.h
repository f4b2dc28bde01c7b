#pragma once

#include "core/Text/Error.h"

#include <QString>
#include <optional>

namespace nolari {

// The proxy's refusal because the account's monthly quota of one kind ("note" or
// "transcription") is used up.
class ProxyError : public Error {
public:
    static ProxyError quotaExceeded(QString kind, qint64 used, qint64 limit);

    // The refusal carried by a 402 body: a JSON object whose "error" is "quota_exceeded";
    // "kind" defaults to "note", "used" and "limit" to 0 when missing or not integers.
    static std::optional<ProxyError> parseQuota(const QString& body);

    const QString& kind() const { return m_kind; }
    qint64 used() const { return m_used; }
    qint64 limit() const { return m_limit; }

    std::optional<QString> description() const override;

    // What the user is told while the relay refuses a transcription socket because the account
    // already has as many open as it may (on another computer, say, or left by a relay that went
    // away); the socket is tried again when a place may be free.
    static QString socketLimitReached();

    bool operator==(const ProxyError& other) const {
        return m_kind == other.m_kind && m_used == other.m_used && m_limit == other.m_limit;
    }

private:
    ProxyError(QString kind, qint64 used, qint64 limit);

    QString m_kind;
    qint64 m_used = 0;
    qint64 m_limit = 0;
};

} // namespace nolari
