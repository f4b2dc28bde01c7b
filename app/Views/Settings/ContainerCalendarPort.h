#pragma once

#include "app/Views/Settings/CalendarPort.h"

namespace nolari {

class AppContainer;

// The calendar port over the composition root: its calendar provider and calendar members.
class ContainerCalendarPort final : public CalendarPort {
    Q_OBJECT
public:
    // `container` outlives the port.
    explicit ContainerCalendarPort(AppContainer& container, QObject* parent = nullptr);

    CalendarAccess access() const override;
    QList<MeetingCalendar> calendars() const override;
    bool calendarEnabled() const override;
    void setCalendarEnabled(bool enabled) override;
    void clearUpcomingMeetings() override;
    QCoro::Task<bool> enableCalendar() override;
    bool isCalendarSelected(const QString& id) const override;
    void toggleCalendar(const QString& id) override;

private:
    AppContainer& m_container;
};

} // namespace nolari
