/*
 * Filters and orders calendar meetings: by selected calendar, the meeting under way, and the
 * meetings not yet ended. Both schedule functions first drop long events through withoutLongEvents
 * and then apply their own time test against the given now. Only upcoming reorders, and its stable
 * sort keeps input order among equal starts. No state is kept between calls.
 */
#include "core/Calendar/MeetingSchedule.h"

#include <algorithm>
#include <cmath>

namespace nolari {

namespace {

// Rounds to the nearest whole millisecond: 300 s gives 300000 and 0.0004 s gives 0.
qint64 toMs(double seconds) {
    return std::llround(seconds * 1000.0);
}

// The events that do not last `ignoredLength` or more.
QList<MeetingEvent> withoutLongEvents(const QList<MeetingEvent>& events) {
    const qint64 limitMs = toMs(MeetingSchedule::ignoredLength);
    QList<MeetingEvent> kept;
    for (const MeetingEvent& event : events) {
        // An event of exactly 72000 s (72000000 ms) is dropped. One that ends before it starts has
        // a negative length, so it is always kept.
        if (event.start.msecsTo(event.end) < limitMs)
            kept.append(event);
    }
    return kept;
}

} // namespace

QList<MeetingEvent> MeetingFilter::bySelectedCalendars(const QList<MeetingEvent>& events,
                                                       const QSet<QString>& selected) {
    // Returning the input as it is makes an empty selection mean every calendar.
    if (selected.isEmpty())
        return events;
    QList<MeetingEvent> kept;
    for (const MeetingEvent& event : events) {
        if (selected.contains(event.calendarID))
            kept.append(event);
    }
    return kept;
}

std::optional<MeetingEvent> MeetingSchedule::current(const QList<MeetingEvent>& events, const QDateTime& now,
                                                     double leadTimeSeconds) {
    const qint64 leadMs = toMs(leadTimeSeconds);
    std::optional<MeetingEvent> latest;
    for (const MeetingEvent& event : withoutLongEvents(events)) {
        // The window is [start − lead, end). With a 300 s lead and a 10:00–10:30 meeting, now
        // 09:55 qualifies and now 10:30 does not.
        if (now < event.start.addMSecs(-leadMs) || now >= event.end)
            continue;
        // Strictly later only, so that of equal starts the first in the input stays.
        if (!latest || event.start > latest->start)
            latest = event;
    }
    return latest;
}

QList<MeetingEvent> MeetingSchedule::upcoming(const QList<MeetingEvent>& events, const QDateTime& now,
                                              qsizetype limit) {
    QList<MeetingEvent> open;
    for (const MeetingEvent& event : withoutLongEvents(events)) {
        if (event.end > now)
            open.append(event);
    }
    std::stable_sort(open.begin(), open.end(),
                     [](const MeetingEvent& a, const MeetingEvent& b) { return a.start < b.start; });
    // A negative limit means no cap and zero gives an empty list. With 6 open meetings and limit
    // 4, the 4 earliest starts stay.
    if (limit >= 0 && open.size() > limit)
        open.resize(limit);
    return open;
}

} // namespace nolari
