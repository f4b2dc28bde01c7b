#pragma once

#include "app/Views/Settings/CalendarPort.h"
#include "support/AnswerGate.h"

#include <QSet>
#include <QStringList>
#include <memory>

namespace nolari::test {

// The calendar as the permission rows see it, in memory, with the composition root's rules for
// the choice of calendars. Every change is written to `log` in order ("calendarEnabled=0",
// "upcomingMeetings=[]", "enableCalendar", "toggle b").
class FakeCalendarPort final : public CalendarPort {
    Q_OBJECT
public:
    QStringList log;
    mutable int calendarsCalls = 0;

    CalendarAccess currentAccess = CalendarAccess::NotDetermined;
    QList<MeetingCalendar> calendarList;
    bool enabled = false;
    QSet<QString> selection;
    // enableCalendar() waits for this gate, then grants access when `grantOnEnable`.
    std::shared_ptr<AnswerGate> enableGate = std::make_shared<AnswerGate>();
    bool grantOnEnable = true;

    CalendarAccess access() const override { return currentAccess; }
    // Empty without access, as the provider gives them.
    QList<MeetingCalendar> calendars() const override;
    bool calendarEnabled() const override { return enabled; }
    void setCalendarEnabled(bool on) override;
    void clearUpcomingMeetings() override;
    QCoro::Task<bool> enableCalendar() override;
    bool isCalendarSelected(const QString& id) const override;
    // Unticking in an empty choice keeps every other calendar.
    void toggleCalendar(const QString& id) override;
};

} // namespace nolari::test
