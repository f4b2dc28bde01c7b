#pragma once

#include "core/Calendar/MeetingEvent.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

namespace nolari {

// What the permission rows use of the calendar: its access, its calendars and the composition
// root's calendar switch and choice of calendars. Main thread only; it outlives every screen
// model that uses it.
class CalendarPort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Read without waiting (the provider keeps it current).
    virtual CalendarAccess access() const = 0;
    // The calendars to choose from, sorted by title (from the provider's cache).
    virtual QList<MeetingCalendar> calendars() const = 0;
    virtual bool calendarEnabled() const = 0;
    // Stores the switch at once.
    virtual void setCalendarEnabled(bool enabled) = 0;
    virtual void clearUpcomingMeetings() = 0;
    // Asks for access and turns the calendar on when it is granted.
    virtual QCoro::Task<bool> enableCalendar() = 0;
    // An empty choice means every calendar.
    virtual bool isCalendarSelected(const QString& id) const = 0;
    virtual void toggleCalendar(const QString& id) = 0;

signals:
    void calendarEnabledChanged();
    void selectedCalendarsChanged();
};

} // namespace nolari
