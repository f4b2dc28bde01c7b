/*
 * Reads the proxy's quota refusal out of a JSON body and words it for the user in Italian.
 * parseQuota accepts only an object whose "error" is "quota_exceeded" and fills the counts through
 * integerOrZero, so a malformed count becomes 0 instead of failing the whole parse. description
 * then picks its wording from the kind alone, and socketLimitReached gives a fixed text for the
 * relay's refusal of a transcription socket.
 */
#include "core/Backends/ProxyError.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>
#include <cmath>

namespace nolari {

namespace {

// An integral JSON number that fits in 64 bits; anything else (fractions, booleans, texts) is 0.
qint64 integerOrZero(const QJsonValue& value) {
    if (!value.isDouble())
        return 0;
    const QVariant variant = value.toVariant();
    // When the JSON reader kept the number as a 64-bit integer, it is returned as is, without a
    // round trip through double that could round values past 2^53.
    if (variant.typeId() == QMetaType::LongLong)
        return variant.toLongLong();
    const double number = value.toDouble();
    constexpr double limit = 9223372036854775808.0; // 2^63
    // The range is [-2^63, 2^63): 2^63 itself does not fit a qint64, and casting it would be
    // undefined. For example, 3.5 fails the floor test and 1e19 is past the limit, so both give 0.
    if (std::floor(number) != number || number < -limit || number >= limit)
        return 0;
    return static_cast<qint64>(number);
}

} // namespace

ProxyError::ProxyError(QString kind, qint64 used, qint64 limit)
    : m_kind(std::move(kind)), m_used(used), m_limit(limit) {}

ProxyError ProxyError::quotaExceeded(QString kind, qint64 used, qint64 limit) {
    return ProxyError(std::move(kind), used, limit);
}

std::optional<ProxyError> ProxyError::parseQuota(const QString& body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue code = object.value(QStringLiteral("error"));
    if (!code.isString() || code.toString() != QStringLiteral("quota_exceeded"))
        return std::nullopt;
    const QJsonValue kind = object.value(QStringLiteral("kind"));
    return ProxyError(kind.isString() ? kind.toString() : QStringLiteral("note"),
                      integerOrZero(object.value(QStringLiteral("used"))),
                      integerOrZero(object.value(QStringLiteral("limit"))));
}

std::optional<QString> ProxyError::description() const {
    // Only "transcription" selects the transcription wording; every other kind, an unknown one
    // included, reads as the notes quota.
    return QStringLiteral("Hai raggiunto il limite mensile ") +
           (m_kind == QStringLiteral("transcription") ? QStringLiteral("di trascrizione")
                                                      : QStringLiteral("di note")) +
           QStringLiteral(" del piano gratuito. Passa a Pro per continuare.");
}

QString ProxyError::socketLimitReached() {
    return QStringLiteral("Trascrizione in pausa: il tuo account ha già il massimo di trascrizioni aperte "
                          "(forse su un altro computer). Riprende da sola appena se ne libera una.");
}

} // namespace nolari
