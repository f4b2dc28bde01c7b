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
    return PermissionStatus::denied;
}

} // namespace nolari
