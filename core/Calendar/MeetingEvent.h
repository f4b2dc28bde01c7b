#pragma once

#include <QDateTime>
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

} // namespace nolari
