#include "app/Views/Settings/PermissionActions.h"

#include "app/Views/Settings/SettingsPort.h"

namespace nolari {

void turnCalendarOff(SettingsPort& settings) {
    settings.setCalendarEnabled(false);
    settings.clearUpcomingMeetings();
}

} // namespace nolari
