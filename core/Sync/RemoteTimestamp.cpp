/*
 * Formats dates as UTC text for remote requests and parses the timestamps the remote side returns.
 * The parser walks one cursor through a fixed date-time part, an optional fraction and an optional
 * zone; it requires the whole text to be consumed and converts the result to UTC by subtracting
 * the offset.
 */
#include "core/Sync/RemoteTimestamp.h"

#include <QDate>
#include <QTime>

namespace nolari {

namespace {

// Reads `count` decimal digits at `at`; nothing when one of them is not a digit.
std::optional<int> digits(QStringView text, qsizetype at, qsizetype count) {
    if (at + count > text.size())
        return std::nullopt;
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        // At most four digits are read, so the value stays below 10000.
        value = value * 10 + (c - u'0');
    }
    return value;
}

bool isDigit(QStringView text, qsizetype at) {
    return at < text.size() && text[at].unicode() >= u'0' && text[at].unicode() <= u'9';
}

} // namespace

// Converted to UTC first, so a local 12:00 at UTC+2 prints as 10:00:00.000.
QString remoteBodyDateText(const QDateTime& date) {
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
}

QString remoteFilterDateText(const QDateTime& date) {
    return remoteBodyDateText(date) + u'Z';
}

std::optional<QDateTime> parseRemoteTimestamp(QStringView text) {
    // "YYYY-MM-DDTHH:MM:SS" at fixed places.
    if (text.size() < 19 || text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':' ||
        text[16] != u':')
        return std::nullopt;
    const auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const auto hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second)
        return std::nullopt;
    const QDate date(*year, *month, *day);
    const QTime time(*hour, *minute, *second);
    // Year 0 is rejected explicitly, in addition to QDate's own validity check.
    if (*year < 1 || !date.isValid() || !time.isValid())
        return std::nullopt;

    qsizetype at = 19;
    int ms = 0;
    if (at < text.size() && text[at] == u'.') {
        ++at;
        const qsizetype start = at;
        while (isDigit(text, at))
            ++at;
        const qsizetype count = at - start;
        // A point must be followed by 1 to 9 digits; ".1234567890" is rejected.
        if (count < 1 || count > 9)
            return std::nullopt;
        // The first three digits, padded: ".12" is 120 ms; finer digits are cut.
        for (qsizetype i = 0; i < 3; ++i)
            ms = ms * 10 + (i < count ? text[start + i].unicode() - u'0' : 0);
    }

    int offsetMinutes = 0;
    if (at < text.size()) {
        const char16_t sign = text[at].unicode();
        if (sign == u'Z') {
            ++at;
        } else if (sign == u'+' || sign == u'-') {
            ++at;
            const auto hours = digits(text, at, 2);
            if (!hours || *hours > 23)
                return std::nullopt;
            at += 2;
            int minutes = 0;
            // Minutes are optional; any text after the hours must be "MM" or ":MM", so "+05:30"
            // gives 330 and "+05" gives 300.
            if (at < text.size()) {
                if (text[at] == u':')
                    ++at;
                const auto parsed = digits(text, at, 2);
                if (!parsed || *parsed > 59)
                    return std::nullopt;
                minutes = *parsed;
                at += 2;
            }
            offsetMinutes = (*hours * 60 + minutes) * (sign == u'-' ? -1 : 1);
        } else {
            return std::nullopt;
        }
    }
    // Trailing characters, such as a second zone, reject the whole text.
    if (at != text.size())
        return std::nullopt;

    // The fields are read as UTC and then the offset is subtracted: "10:00:00+02:00" becomes
    // 08:00:00 UTC.
    const QDateTime local(date, time.addMSecs(ms), Qt::UTC);
    return QDateTime::fromMSecsSinceEpoch(local.toMSecsSinceEpoch() - qint64(offsetMinutes) * 60000, Qt::UTC);
}

} // namespace nolari
