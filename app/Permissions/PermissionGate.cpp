/*
 * Answers whether the microphone and system audio can be recorded by probing the sound server's
 * default devices through one process-wide probe, which tests can swap. Each check awaits a fresh
 * snapshot, logs why a device is absent and maps the result to granted or not. The request calls
 * only check again; they ask nothing of the user. The message builders turn the outcome into
 * Italian text for the user.
 */
#include "app/Permissions/PermissionGate.h"

#include "app/Permissions/PulseDeviceProbe.h"
#include "core/Text/Log.h"

namespace nolari::PermissionGate {

namespace {

// A function-local static, so the slot exists on first use; it stays empty until sharedProbe or
// setSharedProbe fills it.
std::shared_ptr<PermissionProbe>& installedProbe() {
    static std::shared_ptr<PermissionProbe> probe;
    return probe;
}

QCoro::Task<AudioDeviceSnapshot> probeNow() {
    // Kept alive for the whole check, also when another probe is installed meanwhile.
    const std::shared_ptr<PermissionProbe> probe = sharedProbe();
    auto probing = probe->probe();
    const AudioDeviceSnapshot snapshot = co_await std::move(probing);
    // An unreachable server is logged here on every check, whichever caller asked.
    if (!snapshot.connected)
        logLine(QStringLiteral("[Nolari] PermissionGate: the sound server cannot be reached"));
    co_return snapshot;
}

} // namespace

QCoro::Task<bool> micAuthorized() {
    const AudioDeviceSnapshot snapshot = co_await probeNow();
    // Only a reachable server without a usable input is logged here; an unreachable one was
    // already logged by probeNow.
    if (snapshot.connected && !snapshot.microphone)
        logLine(QStringLiteral("[Nolari] PermissionGate: no microphone (the default input is missing or is "
                               "the monitor of an output)"));
    co_return microphonePermission(snapshot) == PermissionStatus::granted;
}

QCoro::Task<bool> requestMic() {
    co_return co_await micAuthorized();
}

QCoro::Task<bool> screenRecordingAuthorized() {
    const AudioDeviceSnapshot snapshot = co_await probeNow();
    if (snapshot.connected && !snapshot.systemAudio)
        logLine(QStringLiteral("[Nolari] PermissionGate: no system audio (the default output is missing or "
                               "has no monitor)"));
    co_return systemAudioPermission(snapshot) == PermissionStatus::granted;
}

QCoro::Task<bool> requestScreen() {
    co_return co_await screenRecordingAuthorized();
}

QCoro::Task<PermissionStatus> microphoneStatus() {
    co_return microphonePermission(co_await probeNow());
}

QCoro::Task<PermissionStatus> screenRecordingStatus() {
    co_return systemAudioPermission(co_await probeNow());
}

std::shared_ptr<PermissionProbe> sharedProbe() {
    std::shared_ptr<PermissionProbe>& probe = installedProbe();
    // Created lazily, so a probe installed before first use replaces the default without the
    // default ever being built.
    if (!probe)
        probe = std::make_shared<PulseDeviceProbe>();
    return probe;
}

void setSharedProbe(std::shared_ptr<PermissionProbe> probe) {
    installedProbe() = std::move(probe);
}

PermissionStatus permissionStatus(const SoundServerAccess& access) {
    return access.isGranted() ? PermissionStatus::granted : PermissionStatus::denied;
}

QString missingPermissionsMessage(bool micAuthorized, bool screenRecordingAuthorized) {
    const auto answer = [](bool granted) {
        // Example: (true, false) gives "Permessi mancanti (microfono: ok, audio di sistema:
        // negato)...".
        return granted ? QStringLiteral("ok") : QStringLiteral("negato");
    };
    return QStringLiteral("Permessi mancanti (microfono: ") + answer(micAuthorized) +
           QStringLiteral(", audio di sistema: ") + answer(screenRecordingAuthorized) +
           QStringLiteral("). Concedili in Impostazioni di sistema, poi riprova.");
}

QString startRefusedMessage(bool micAuthorized, bool screenRecordingAuthorized) {
    // current() is read without probing, so the message follows the last snapshot. When there is
    // no snapshot yet, or the server is connected, the permissions message is used instead.
    const std::optional<AudioDeviceSnapshot> snapshot = sharedProbe()->current();
    if (snapshot && !snapshot->connected)
        return QStringLiteral("Server audio non raggiungibile: Nolari non può registrare né il microfono né "
                              "l'audio di sistema. Controlla che PulseAudio o PipeWire sia in esecuzione, "
                              "poi riprova.");
    return missingPermissionsMessage(micAuthorized, screenRecordingAuthorized);
}

} // namespace nolari::PermissionGate
