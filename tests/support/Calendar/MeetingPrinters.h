/*
 * Printers that GoogleTest picks up for failure messages in place of raw bytes. The printers for
 * Qt types sit in the global namespace beside those types, and those for the meeting values sit in
 * nolari beside theirs. Times are shown in UTC, so values from different time zones can be
 * compared by eye.
 */
#pragma once

#include "core/Calendar/MeetingEvent.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <ostream>

// Readable failure messages for the calendar values the tests compare.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& texts, std::ostream* out) {
    *out << '[';
    // Items are quoted and separated by ", ", so {"a", "b"} prints ["a", "b"] and an empty list
    // prints [].
    for (qsizetype i = 0; i < texts.size(); ++i)
        *out << (i > 0 ? ", " : "") << '"' << texts.at(i).toStdString() << '"';
    *out << ']';
}
inline void PrintTo(const QUrl& url, std::ostream* out) {
    *out << url.toString().toStdString();
}
inline void PrintTo(const QDateTime& date, std::ostream* out) {
    *out << date.toUTC().toString(Qt::ISODateWithMs).toStdString();
}

namespace nolari {
inline void PrintTo(const MeetingCalendar& calendar, std::ostream* out) {
    *out << "MeetingCalendar{\"" << calendar.id.toStdString() << "\", \"" << calendar.title.toStdString()
         << "\"}";
}
// Start and end are printed without milliseconds, unlike the QDateTime printer. Attendees are
// joined by '|', and a missing join URL prints "-".
inline void PrintTo(const MeetingEvent& event, std::ostream* out) {
    *out << "MeetingEvent{\"" << event.id.toStdString() << "\", \"" << event.title.toStdString() << "\", "
         << event.start.toUTC().toString(Qt::ISODate).toStdString() << " - "
         << event.end.toUTC().toString(Qt::ISODate).toStdString() << ", ["
         << event.attendees.join(u'|').toStdString() << "], "
         << (event.joinURL ? event.joinURL->toString().toStdString() : "-") << ", \""
         << event.calendarID.toStdString() << "\", \"" << event.calendarName.toStdString() << "\"}";
}
} // namespace nolari
