#pragma once

#include "app/Permissions/PermissionStatus.h"
#include "platform/pulse/SoundServerProbe.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace nolari::PermissionGate {

// On this system both permissions come down to the sound server: the microphone and the system
// audio may be used when the server is reachable and accepts this process. There is no prompt,
// so "not determined" never occurs. Each check makes one short connection off the main thread
// and answers within a few seconds even when the server hangs; none fails.

QCoro::Task<bool> micAuthorized();
QCoro::Task<bool> requestMic();
QCoro::Task<bool> screenRecordingAuthorized();
QCoro::Task<bool> requestScreen();

// The rows' status of the microphone and of the system audio.
QCoro::Task<PermissionStatus> microphoneStatus();
QCoro::Task<PermissionStatus> screenRecordingStatus();

// The status shown for a sound-server answer: granted or denied, never not determined.
PermissionStatus permissionStatus(const SoundServerAccess& access);

// The message of a recording that cannot start for lack of a permission.
QString missingPermissionsMessage(bool micAuthorized, bool screenRecordingAuthorized);

} // namespace nolari::PermissionGate
