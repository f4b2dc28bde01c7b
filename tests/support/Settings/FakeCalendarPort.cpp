/*
 * Fakes the calendar port with plain fields the test sets and reads. Calls are recorded as text in
 * `log`. Enabling waits on a gate and grants access only when asked. An empty selection stands for
 * "all calendars".
 */
#include "support/Settings/FakeCalendarPort.h"

namespace nolari::test {

QList<MeetingCalendar> FakeCalendarPort::calendars() const {
    // Counted even when access is not granted.
    ++calendarsCalls;
    // Empty unless access is Granted, whatever calendarList holds.
    return currentAccess == CalendarAccess::Granted ? calendarList : QList<MeetingCalendar>();
}

void FakeCalendarPort::setCalendarEnabled(bool on) {
    enabled = on;
    log.append(QStringLiteral("calendarEnabled=%1").arg(on));
    emit calendarEnabledChanged();
}

void FakeCalendarPort::clearUpcomingMeetings() {
    log.append(QStringLiteral("upcomingMeetings=[]"));
}

QCoro::Task<bool> FakeCalendarPort::enableCalendar() {
    log.append(QStringLiteral("enableCalendar"));
    const std::shared_ptr<AnswerGate> gate = enableGate;
    // Held until the test opens the gate; the shared_ptr copy keeps it alive meanwhile.
    co_await gate->wait();
    if (grantOnEnable)
        currentAccess = CalendarAccess::Granted;
    const bool granted = currentAccess == CalendarAccess::Granted;
    // The calendar is switched on only when access ends up granted, and that call adds its own log
    // entry and signal.
    if (granted)
        setCalendarEnabled(true);
    co_return granted;
}

bool FakeCalendarPort::isCalendarSelected(const QString& id) const {
    // An empty selection means every calendar is selected.
    return selection.isEmpty() || selection.contains(id);
}

void FakeCalendarPort::toggleCalendar(const QString& id) {
    log.append(QStringLiteral("toggle ") + id);
    // Turns the implicit "all" into an explicit set first, so unselecting one keeps the rest
    // selected. For example, with calendars a and b and an empty selection, toggling a leaves {b}.
    if (selection.isEmpty()) {
        for (const MeetingCalendar& calendar : calendarList)
            selection.insert(calendar.id);
    }
    if (selection.contains(id))
        selection.remove(id);
    else
        selection.insert(id);
    emit selectedCalendarsChanged();
}

} // namespace nolari::test
