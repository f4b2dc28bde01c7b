#pragma once

#include "core/Calendar/CalendarProvider.h"

#include <memory>

namespace nolari {

namespace eds {
class CalendarWorker;
}

// The desktop's calendars through Evolution Data Server: every calendar the desktop already knows
// (local ones, online accounts, CalDAV), with recurrences expanded by EDS.
//
// Every EDS call runs on one worker thread of this provider with a GLib main context of its own;
// the caller's thread never waits for D-Bus. Construction only starts that thread, which then
// opens the source registry: until it has an answer, access() is NotDetermined; afterwards it is
// Granted when the registry service answers and Denied when it cannot (EDS missing, no session
// bus). There is no per-application consent to ask for. The registry's signals keep the access
// state and the calendar list that access() and calendars() read current.
//
// events() gives the timed occurrences of every enabled calendar that overlap the window, by
// calendar in the registry's order (by display name) and in EDS's order within one; all-day
// events are left out. A calendar that cannot be opened is skipped and logged; events() never
// raises. Destroying the provider cancels what the worker is doing and finishes pending calls
// with empty results.
class EdsCalendarProvider final : public CalendarProvider {
public:
    EdsCalendarProvider();
    ~EdsCalendarProvider() override;
    EdsCalendarProvider(const EdsCalendarProvider&) = delete;
    EdsCalendarProvider& operator=(const EdsCalendarProvider&) = delete;

    CalendarAccess access() const override;
    // Opens the registry again when it could not be opened; true when access is granted.
    QCoro::Task<bool> requestAccess() override;
    // The enabled calendars ordered by title; empty without access.
    QList<MeetingCalendar> calendars() const override;
    QCoro::Task<QList<MeetingEvent>> events(QDateTime from, double past, double future) override;

private:
    std::shared_ptr<eds::CalendarWorker> m_worker;
};

} // namespace nolari
