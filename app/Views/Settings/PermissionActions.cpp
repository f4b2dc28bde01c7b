/*
 * Holds the calendar switch-off step and builds the message shown when a desktop settings pane
 * could not be opened.
 */
#include "app/Views/Settings/PermissionActions.h"

#include "app/Views/Settings/CalendarPort.h"

namespace nolari {

void turnCalendarOff(CalendarPort& calendar) {
    calendar.setCalendarEnabled(false);
    calendar.clearUpcomingMeetings();
}

QString settingsNotOpenedText(SettingsPane pane) {
    // Any pane other than Calendar, Microphone and SystemAudio included, gets the audio wording.
    const QString what = pane == SettingsPane::Calendar ? QStringLiteral("le impostazioni del calendario")
                                                        : QStringLiteral("le impostazioni dell'audio");
    return QStringLiteral("Impossibile aprire %1: nessun programma del desktop le ha aperte.").arg(what);
}

} // namespace nolari
