#pragma once

#include "core/Calendar/CalendarProvider.h"
#include "support/AnswerGate.h"

#include <QDateTime>
#include <QList>
#include <stdexcept>

namespace nolari::test {

// A calendar provider whose answers the test sets. events() waits at `eventsGate` (open from the
// start; close it to hold a query under way) and reads `eventList` when it answers.
class FakeCalendarProvider : public CalendarProvider {
public:
    FakeCalendarProvider() { eventsGate.open(); }

    CalendarAccess access() const override { return accessState; }

    // Answers `grantsAccess` and sets the access state to match.
    QCoro::Task<bool> requestAccess() override {
        ++requestCalls;
        accessState = grantsAccess ? CalendarAccess::Granted : CalendarAccess::Denied;
        co_return grantsAccess;
    }

    QList<MeetingCalendar> calendars() const override { return calendarList; }

    QCoro::Task<QList<MeetingEvent>> events(QDateTime from, double past, double future) override {
        ++eventsCalls;
        lastFrom = from;
        lastPast = past;
        lastFuture = future;
        co_await eventsGate.wait();
        if (failEvents)
            throw std::runtime_error("calendar store unavailable");
        QList<MeetingEvent> answer = eventList;
        co_return answer;
    }

    CalendarAccess accessState = CalendarAccess::Granted;
    bool grantsAccess = true;
    QList<MeetingCalendar> calendarList;
    QList<MeetingEvent> eventList;
    bool failEvents = false; // events() raises instead of answering
    AnswerGate eventsGate;

    int requestCalls = 0;
    int eventsCalls = 0;
    QDateTime lastFrom;
    double lastPast = 0;
    double lastFuture = 0;
};

} // namespace nolari::test
