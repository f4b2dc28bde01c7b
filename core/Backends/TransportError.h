#pragma once

#include "core/Text/Error.h"

#include <QNetworkReply>
#include <QString>

namespace nolari {

// Whether `text` can go into an HTTP header: no carriage return, line feed or NUL.
inline bool isSafeHeaderText(const QString& text) {
    return !text.contains(u'\r') && !text.contains(u'\n') && !text.contains(QChar(0));
}

// Network-layer failures (connection, timeout, TLS, proxy): the answer, if one started, is
// incomplete. Status-derived codes (content, protocol and server ranges) are not among them.
inline bool isTransportFailure(QNetworkReply::NetworkError code) {
    return code > QNetworkReply::NoError && code < QNetworkReply::ContentAccessDenied;
}

// A request that got no HTTP answer: no network, refused connection, timeout, TLS failure.
// `detail` is the network layer's own (untranslated) message.
class TransportError : public Error {
public:
    TransportError(QNetworkReply::NetworkError code, QString detail)
        : m_code(code), m_detail(std::move(detail)) {}

    QNetworkReply::NetworkError code() const { return m_code; }
    const QString& detail() const { return m_detail; }

    std::optional<QString> description() const override;

    bool operator==(const TransportError&) const = default;

private:
    QNetworkReply::NetworkError m_code;
    QString m_detail;
};

// A 2xx answer whose body is not JSON at all; `detail` is the JSON reader's message.
class ResponseJsonError : public Error {
public:
    explicit ResponseJsonError(QString detail) : m_detail(std::move(detail)) {}

    const QString& detail() const { return m_detail; }

    std::optional<QString> description() const override {
        return QStringLiteral("Risposta non in formato JSON: ") + m_detail;
    }

    bool operator==(const ResponseJsonError&) const = default;

private:
    QString m_detail;
};

// A credential that cannot be sent because it holds a carriage return, a line feed or a NUL
// (typically a key pasted with a line break). The request is not sent.
class UnsafeHeaderError : public Error {
public:
    explicit UnsafeHeaderError(QString headerName) : m_headerName(std::move(headerName)) {}

    const QString& headerName() const { return m_headerName; }

    std::optional<QString> description() const override;

    bool operator==(const UnsafeHeaderError&) const = default;

private:
    QString m_headerName;
};

} // namespace nolari
