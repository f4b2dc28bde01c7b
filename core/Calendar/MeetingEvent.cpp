/*
 * Derives how calendar entries are identified and shown: an id for each occurrence, a title with a
 * fallback, and a locale-aware order of calendars.
 */
#include "core/Calendar/MeetingEvent.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>

namespace nolari {

QString meetingId(const QString& uid, qint64 startMs) {
    // Integer division truncates toward zero, as the id requires.
    const qint64 seconds = startMs / 1000;
    return (uid.isEmpty() ? QStringLiteral("evt") : uid) + QLatin1Char('-') + QString::number(seconds);
}

QString meetingTitle(const QString& summary) {
    return summary.isEmpty() ? QStringLiteral("Senza titolo") : summary;
}

QList<MeetingCalendar> sortedByTitle(QList<MeetingCalendar> calendars) {
    // The collator follows the default locale at the time of each call, so the same titles can
    // sort differently under another locale.
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(calendars.begin(), calendars.end(),
                     [&](const MeetingCalendar& a, const MeetingCalendar& b) {
                         return collator.compare(a.title, b.title) < 0;
                     });
    return calendars;
}

} // namespace nolari
