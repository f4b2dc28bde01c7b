#include "app/Views/Settings/PermissionActions.h"

#include "app/Views/Settings/CalendarPort.h"

namespace nolari {

void turnCalendarOff(CalendarPort& calendar) {
    calendar.setCalendarEnabled(false);
    calendar.clearUpcomingMeetings();
}

} // namespace nolari
