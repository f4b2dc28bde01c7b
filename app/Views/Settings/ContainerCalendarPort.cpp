/*
 * Adapts the composition root to the calendar port. Access and the calendar list come from the
 * container's calendar provider, while the switch and the calendar choice come from the container
 * itself. The container's two change signals are relayed as the port's. Only a reference is held,
 * so the container must outlive the port.
 */
#include "app/Views/Settings/ContainerCalendarPort.h"

#include "app/App/AppContainer.h"
#include "core/Calendar/CalendarProvider.h"

namespace nolari {

ContainerCalendarPort::ContainerCalendarPort(AppContainer& container, QObject* parent)
    : CalendarPort(parent), m_container(container) {
    // The relay is signal to signal, so screen models watching the port update whenever the
    // container changes, whoever made the change.
    connect(&container, &AppContainer::calendarEnabledChanged, this, &CalendarPort::calendarEnabledChanged);
    connect(&container, &AppContainer::selectedCalendarIDsChanged, this,
            &CalendarPort::selectedCalendarsChanged);
}

CalendarAccess ContainerCalendarPort::access() const {
    return m_container.calendar()->access();
}

QList<MeetingCalendar> ContainerCalendarPort::calendars() const {
    return m_container.calendar()->calendars();
}

bool ContainerCalendarPort::calendarEnabled() const {
    return m_container.calendarEnabled();
}

void ContainerCalendarPort::setCalendarEnabled(bool enabled) {
    m_container.setCalendarEnabled(enabled);
}

void ContainerCalendarPort::clearUpcomingMeetings() {
    // There is no separate clear; clearing is setting an empty meeting list on the container.
    m_container.setUpcomingMeetings({});
}

QCoro::Task<bool> ContainerCalendarPort::enableCalendar() {
    return m_container.enableCalendar();
}

bool ContainerCalendarPort::isCalendarSelected(const QString& id) const {
    return m_container.isCalendarSelected(id);
}

void ContainerCalendarPort::toggleCalendar(const QString& id) {
    m_container.toggleCalendar(id);
}

} // namespace nolari
