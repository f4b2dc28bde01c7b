#pragma once

#include "core/Calendar/CalendarProvider.h"

namespace nolari {

// A calendar source without calendars: access is denied, asking for it is refused, and there
// are no calendars and no meetings. It reads and asks nothing.
class NoCalendarProvider final : public CalendarProvider {
public:
    CalendarAccess access() const override { return CalendarAccess::Denied; }
    QCoro::Task<bool> requestAccess() override;
    QList<MeetingCalendar> calendars() const override { return {}; }
    QCoro::Task<QList<MeetingEvent>> events(QDateTime from, double past, double future) override;
};

} // namespace nolari
