#include "core/Text/Timestamp.h"

#include <QTimeZone>

#include <cmath>

namespace nolari {

namespace {

// 2001-01-01 00:00:00 UTC in milliseconds since the Unix epoch.
constexpr qint64 referenceEpochMs = 978307200000LL;
// QDateTime handles far more, but beyond this a double no longer carries whole milliseconds.
constexpr double maxAbsMs = 9.0e15;

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

} // namespace

QDateTime nowUtc() {
    return QDateTime::fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch(), Qt::UTC);
}

QString databaseDateText(const QDateTime& date) {
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

std::optional<QDateTime> parseDatabaseDateText(QStringView text) {
    // Exactly "dddd-dd-dd dd:dd:dd.ddd".
    static constexpr char shape[] = "0000-00-00 00:00:00.000";
    if (text.size() != qsizetype(sizeof(shape) - 1))
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool wantDigit = shape[i] == '0';
        if (wantDigit ? !isDigit(text[i]) : text[i] != QLatin1Char(shape[i]))
            return std::nullopt;
    }
    auto number = [&](qsizetype from, qsizetype length) { return text.mid(from, length).toInt(); };
    const QDate day(number(0, 4), number(5, 2), number(8, 2));
    const QTime time(number(11, 2), number(14, 2), number(17, 2), number(20, 3));
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(day, time, Qt::UTC);
}

double referenceSeconds(const QDateTime& date) {
    return double(date.toMSecsSinceEpoch() - referenceEpochMs) / 1000.0;
}

std::optional<QDateTime> dateFromReferenceSeconds(double seconds) {
    if (!std::isfinite(seconds))
        return std::nullopt;
    const double ms = std::round(seconds * 1000.0);
    if (std::fabs(ms) > maxAbsMs)
        return std::nullopt;
    const QDateTime date =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms) + referenceEpochMs, Qt::UTC);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

} // namespace nolari
