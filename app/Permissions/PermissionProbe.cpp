/*
 * Maps a sound-server snapshot and the calendar's access to the rows' statuses. An audio row is
 * granted only when the server is connected and its device is present. readPermissionRows keeps
 * the shown audio statuses while the probe has no snapshot yet, and always sets the calendar row.
 */
#include "app/Permissions/PermissionProbe.h"

namespace nolari {

PermissionStatus microphonePermission(const AudioDeviceSnapshot& snapshot) {
    return snapshot.connected && snapshot.microphone ? PermissionStatus::granted : PermissionStatus::denied;
}

PermissionStatus systemAudioPermission(const AudioDeviceSnapshot& snapshot) {
    return snapshot.connected && snapshot.systemAudio ? PermissionStatus::granted : PermissionStatus::denied;
}

PermissionStatus calendarPermission(CalendarAccess access) {
    switch (access) {
    case CalendarAccess::Granted:
        return PermissionStatus::granted;
    case CalendarAccess::NotDetermined:
        return PermissionStatus::notDetermined;
    case CalendarAccess::Denied:
        break;
    }
    // Denied, and any value outside the three named ones, ends here.
    return PermissionStatus::denied;
}

PermissionRowStatuses readPermissionRows(PermissionProbe& probe, CalendarAccess calendar,
                                         PermissionRowStatuses shown) {
    if (const std::optional<AudioDeviceSnapshot> snapshot = probe.current()) {
        shown.mic = microphonePermission(*snapshot);
        shown.screen = systemAudioPermission(*snapshot);
    }
    shown.cal = calendarPermission(calendar);
    return shown;
}

} // namespace nolari
