#pragma once

#include "app/Permissions/PermissionStatus.h"
#include "core/Calendar/MeetingEvent.h"

#include <QCoro/QCoroTask>
#include <optional>

namespace nolari {

// What a recording would open right now: the microphone is the sound server's default source,
// which must be a capture device (not the monitor of an output); the system audio is the monitor
// of the default output.
struct AudioDeviceSnapshot {
    // The sound server accepted this process and answered.
    bool connected = false;
    // The default source exists and is not a monitor.
    bool microphone = false;
    // The default sink exists and its monitor source exists and monitors that sink.
    bool systemAudio = false;

    bool operator==(const AudioDeviceSnapshot&) const = default;
};

// The statuses the permission rows show. There is no prompt for audio on this system, so a
// snapshot never gives notDetermined.
PermissionStatus microphonePermission(const AudioDeviceSnapshot& snapshot);
PermissionStatus systemAudioPermission(const AudioDeviceSnapshot& snapshot);
PermissionStatus calendarPermission(CalendarAccess access);

class PermissionProbe;

// The three statuses the permission rows show, each notDetermined until first read.
struct PermissionRowStatuses {
    PermissionStatus mic = PermissionStatus::notDetermined;
    PermissionStatus screen = PermissionStatus::notDetermined;
    PermissionStatus cal = PermissionStatus::notDetermined;

    bool operator==(const PermissionRowStatuses&) const = default;
};

// Reads the rows' statuses without waiting: the audio ones from the probe's last snapshot (left
// as they are while none has arrived), the calendar one from its access.
PermissionRowStatuses readPermissionRows(PermissionProbe& probe, CalendarAccess calendar,
                                         PermissionRowStatuses shown);

// The one source of the audio permissions, shared by the permission rows and by the check made
// when a recording starts, so that the two never disagree. Main thread.
class PermissionProbe {
public:
    virtual ~PermissionProbe() = default;

    // The last snapshot, read without waiting for the sound server; nothing until the first one
    // has arrived. A read while the server is not connected starts a new attempt in the
    // background, whose outcome a later read sees.
    virtual std::optional<AudioDeviceSnapshot> current() = 0;

    // Asks the sound server afresh (connecting first when needed) and gives its answer, which
    // also becomes current(). Finishes within a few seconds even when the server hangs; never
    // raises.
    virtual QCoro::Task<AudioDeviceSnapshot> probe() = 0;
};

} // namespace nolari
