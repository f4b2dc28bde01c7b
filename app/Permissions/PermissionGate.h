#pragma once

#include "app/Permissions/PermissionProbe.h"
#include "app/Permissions/PermissionStatus.h"
#include "platform/pulse/SoundServerProbe.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>

namespace nolari::PermissionGate {

// On this system both permissions come down to the sound server and its devices: the microphone
// may be used when the server accepts this process and its default source is a capture device,
// the system audio when the default output has a monitor to record. There is no prompt, so "not
// determined" never occurs. Every check asks the shared probe afresh, off the main thread, and
// answers within a few seconds even when the server hangs; none fails.

QCoro::Task<bool> micAuthorized();
QCoro::Task<bool> requestMic();
QCoro::Task<bool> screenRecordingAuthorized();
QCoro::Task<bool> requestScreen();

// The rows' status of the microphone and of the system audio.
QCoro::Task<PermissionStatus> microphoneStatus();
QCoro::Task<PermissionStatus> screenRecordingStatus();

// The probe the checks ask, which the permission rows read too: the process's sound-server
// probe, made on first use, unless one was installed. Main thread.
std::shared_ptr<PermissionProbe> sharedProbe();
// Installs the probe every later check asks (the composition root, tests); nullptr goes back to
// the process's own.
void setSharedProbe(std::shared_ptr<PermissionProbe> probe);

// The status shown for a sound-server answer: granted or denied, never not determined.
PermissionStatus permissionStatus(const SoundServerAccess& access);

// The message of a recording that cannot start for lack of a permission.
QString missingPermissionsMessage(bool micAuthorized, bool screenRecordingAuthorized);

// The message of a recording that cannot start after the checks gave these answers: that the sound
// server cannot be reached when the shared probe last found it so (nothing can be recorded then,
// whatever the devices), else missingPermissionsMessage().
QString startRefusedMessage(bool micAuthorized, bool screenRecordingAuthorized);

} // namespace nolari::PermissionGate
