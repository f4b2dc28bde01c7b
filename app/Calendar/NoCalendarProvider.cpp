/*
 * Answers every calendar request with nothing: asking for access gives false, and events gives an
 * empty list.
 */
#include "app/Calendar/NoCalendarProvider.h"

namespace nolari {

QCoro::Task<bool> NoCalendarProvider::requestAccess() {
    co_return false;
}

QCoro::Task<QList<MeetingEvent>> NoCalendarProvider::events(QDateTime, double, double) {
    co_return QList<MeetingEvent>();
}

} // namespace nolari
