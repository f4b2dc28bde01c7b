#pragma once

#include "core/Calendar/MeetingEvent.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>

namespace nolari {

// Read access to the user's calendars. Nothing in the application writes to a calendar.
class CalendarProvider {
public:
    virtual ~CalendarProvider() = default;

    // The current access state, read fresh on every call.
    virtual CalendarAccess access() const = 0;
    // Asks for access; true when it is granted.
    virtual QCoro::Task<bool> requestAccess() = 0;
    // The calendars the user may choose.
    virtual QList<MeetingCalendar> calendars() const = 0;
    // The meetings from `past` seconds before `from` to `future` seconds after it. Raises a
    // nolari::Error when the calendar store cannot be read.
    virtual QCoro::Task<QList<MeetingEvent>> events(QDateTime from, double past, double future) = 0;
};

} // namespace nolari
