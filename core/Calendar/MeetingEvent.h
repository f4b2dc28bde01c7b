#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace nolari {

// Whether the application may read the user's calendars.
enum class CalendarAccess { Granted, Denied, NotDetermined };

// A calendar the user may choose.
struct MeetingCalendar {
    QString id;    // the calendar's identifier in the desktop's calendar store
    QString title; // its display name

    bool operator==(const MeetingCalendar&) const = default;
};

// One occurrence of a meeting, re-read from the calendar on every refresh; never stored.
struct MeetingEvent {
    // The event's identifier, a hyphen and the start in whole seconds since 1970 (distinct for
    // the occurrences of a recurring event).
    QString id;
    QString title; // or "Senza titolo"
    QDateTime start;
    QDateTime end;
    QStringList attendees;       // display names of the invited participants that have one
    std::optional<QUrl> joinURL; // the first link to a known video-meeting service
    QString calendarID;          // "" when the event has no calendar
    QString calendarName;        // "" when the event has no calendar

    bool operator==(const MeetingEvent&) const = default;
};

// The id of one occurrence: the event's identifier ("evt" when it has none), "-" and the start's
// seconds since 1970 truncated toward zero, so 900 ms gives "evt-0" and -1500 ms "evt--1".
QString meetingId(const QString& uid, qint64 startMs);

// The title shown for an event's summary: "Senza titolo" when it is empty; a summary of blanks is
// kept as it is.
QString meetingTitle(const QString& summary);

// The calendars ordered by title, case-insensitively in the current locale's collation; calendars
// whose titles compare equal keep their order.
QList<MeetingCalendar> sortedByTitle(QList<MeetingCalendar> calendars);

} // namespace nolari
