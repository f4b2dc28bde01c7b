#pragma once

#include "core/Calendar/MeetingEvent.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

// Keeps the meetings of the chosen calendars.
namespace nolari::MeetingFilter {

// The events whose calendar is in the selection, in their order; an empty selection means every
// calendar and keeps them all.
QList<MeetingEvent> bySelectedCalendars(const QList<MeetingEvent>& events, const QSet<QString>& selected);

} // namespace nolari::MeetingFilter

// Picks the meeting under way and the next meetings. Both ignore every meeting that lasts
// `ignoredLength` seconds or more (end minus start); one that ends before it starts counts.
namespace nolari::MeetingSchedule {

inline constexpr double ignoredLength = 72000;
// How early a meeting counts as the current one, in seconds.
inline constexpr double leadTime = 300;
// The window of a refresh: how far back and ahead of now it reads, in seconds.
inline constexpr double pastWindow = 900;
inline constexpr double futureWindow = 43200;
// How many meetings a refresh keeps.
inline constexpr qsizetype upcomingLimit = 4;

// Among the meetings under way or starting within `leadTimeSeconds` (now at or after start minus
// the lead time, and before the end), the one that starts last; with equal starts, the first of
// them in the input.
std::optional<MeetingEvent> current(const QList<MeetingEvent>& events, const QDateTime& now,
                                    double leadTimeSeconds);

// The meetings that have not ended (end after now, however long ago they began), earliest start
// first (equal starts keep their input order), at most `limit` of them.
QList<MeetingEvent> upcoming(const QList<MeetingEvent>& events, const QDateTime& now, qsizetype limit);

} // namespace nolari::MeetingSchedule
