#include "app/Permissions/PermissionGate.h"

#include "app/Audio/OffThread.h"
#include "core/Text/Log.h"

#include <cstdio>

namespace nolari::PermissionGate {

namespace {

QCoro::Task<SoundServerAccess> probe() {
    auto probing = runOffThread([] { return probeSoundServer(); });
    const SoundServerAccess access = co_await std::move(probing);
    switch (access.kind) {
    case SoundServerAccess::Kind::granted:
        break;
    case SoundServerAccess::Kind::refused:
        logLine(QStringLiteral("[Nolari] PermissionGate: no sound server"));
        break;
    case SoundServerAccess::Kind::accessDenied:
        logLine(QStringLiteral("[Nolari] PermissionGate: the sound server refused access"));
        break;
    case SoundServerAccess::Kind::timeout:
        logLine(QStringLiteral("[Nolari] PermissionGate: the sound server did not answer in time"));
        break;
    }
    co_return access;
}

} // namespace

QCoro::Task<bool> micAuthorized() {
    co_return (co_await probe()).isGranted();
}

QCoro::Task<bool> requestMic() {
    co_return co_await micAuthorized();
}

QCoro::Task<bool> screenRecordingAuthorized() {
    co_return (co_await probe()).isGranted();
}

QCoro::Task<bool> requestScreen() {
    co_return co_await screenRecordingAuthorized();
}

QCoro::Task<PermissionStatus> microphoneStatus() {
    co_return permissionStatus(co_await probe());
}

QCoro::Task<PermissionStatus> screenRecordingStatus() {
    co_return permissionStatus(co_await probe());
}

PermissionStatus permissionStatus(const SoundServerAccess& access) {
    return access.isGranted() ? PermissionStatus::granted : PermissionStatus::denied;
}

QString missingPermissionsMessage(bool micAuthorized, bool screenRecordingAuthorized) {
    const auto answer = [](bool granted) {
        return granted ? QStringLiteral("ok") : QStringLiteral("negato");
    };
    return QStringLiteral("Permessi mancanti (microfono: ") + answer(micAuthorized) +
           QStringLiteral(", audio di sistema: ") + answer(screenRecordingAuthorized) +
           QStringLiteral("). Concedili in Impostazioni di sistema, poi riprova.");
}

} // namespace nolari::PermissionGate
