/*
 * Tests the gate that decides whether recording may start, either against the real test sound
 * server or against fakes that stand in for it. Each check (authorized, request, status) is a
 * coroutine run to completion with QCoro::waitFor. The answer comes from a probe of the sound
 * server. Server tests change the server's address or devices and restore them through scope
 * guards, so later tests find a default server again. Pure functions that map probe results and
 * flags to statuses and Italian messages are checked against tables.
 */
#include "app/Permissions/PermissionGate.h"

#include "app/Audio/AudioCaptureError.h"
#include "app/Audio/AudioPipeline.h"
#include "support/Audio/CaptureTasks.h"
#include "support/Audio/PulseTestServer.h"
#include "support/Audio/RecordingTranscriptionBackend.h"
#include "support/Settings/PermissionFakes.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace nolari {
namespace {

namespace pulse = test::pulse;
using Clock = std::chrono::steady_clock;

// Every check of the gate gives `granted`; the rows' statuses follow it.
void expectEveryAnswer(bool granted) {
    // All six checks should agree, because each one reads the same sound server through whatever
    // address is in effect when it is called.
    EXPECT_EQ(QCoro::waitFor(PermissionGate::micAuthorized()), granted);
    EXPECT_EQ(QCoro::waitFor(PermissionGate::screenRecordingAuthorized()), granted);
    EXPECT_EQ(QCoro::waitFor(PermissionGate::requestMic()), granted);
    EXPECT_EQ(QCoro::waitFor(PermissionGate::requestScreen()), granted);
    const PermissionStatus status = granted ? PermissionStatus::granted : PermissionStatus::denied;
    EXPECT_EQ(QCoro::waitFor(PermissionGate::microphoneStatus()), status);
    EXPECT_EQ(QCoro::waitFor(PermissionGate::screenRecordingStatus()), status);
}

TEST(PermissionGateTest, AReachableSoundServerGrantsBoth) {
    // Runs only with the test sound server reachable; with it, both the microphone and system
    // audio are granted.
    NOLARI_REQUIRE_PULSE();
    expectEveryAnswer(true);
}

TEST(PermissionGateTest, NoSoundServerDeniesBothQuickly) {
    QTemporaryDir dir;
    // A unix socket path inside a freshly made temp dir, where nothing listens, so connecting
    // fails at once. The object is kept alive for the whole test.
    pulse::ServerAddress address(QStringLiteral("unix:") + dir.path() + QStringLiteral("/no-server"));
    const auto started = Clock::now();
    expectEveryAnswer(false);
    // All six checks together must finish well within ten seconds; an unreachable server should
    // fail fast and not wait out a timeout.
    EXPECT_LT(Clock::now() - started, 10s);
}

// Without a sound server nothing can be recorded: the start's message names the server, read from
// the probe the checks asked, instead of asking for permissions that cannot help.
TEST(PermissionGateTest, WithoutASoundServerTheStartMessageNamesIt) {
    QTemporaryDir dir;
    pulse::ServerAddress address(QStringLiteral("unix:") + dir.path() + QStringLiteral("/no-server"));
    // Both checks run before the message is built, because startRefusedMessage works from the
    // probe these checks left behind.
    const bool mic = QCoro::waitFor(PermissionGate::micAuthorized());
    const bool systemAudio = QCoro::waitFor(PermissionGate::screenRecordingAuthorized());
    EXPECT_FALSE(mic);
    EXPECT_FALSE(systemAudio);
    EXPECT_EQ(PermissionGate::startRefusedMessage(mic, systemAudio),
              QStringLiteral("Server audio non raggiungibile: Nolari non può registrare né il microfono né "
                             "l'audio di sistema. Controlla che PulseAudio o PipeWire sia in esecuzione, "
                             "poi riprova."));
}

TEST(PermissionGateTest, AHungSoundServerIsDeniedWithinTheTimeout) {
    // A server that accepts connections but never answers; the check must still come back denied,
    // through its timeout, inside ten seconds.
    pulse::SilentServer silent;
    ASSERT_TRUE(silent.isListening());
    const auto started = Clock::now();
    EXPECT_FALSE(QCoro::waitFor(PermissionGate::screenRecordingAuthorized()));
    EXPECT_LT(Clock::now() - started, 10s);
}

TEST(PermissionGateTest, MissingPermissionsMessage) {
    struct Case {
        bool mic;
        bool screen;
        const char* message;
    };
    // All four flag combinations are covered, including both true, which still yields the
    // "missing" wording: the function only formats the flags and does not judge them.
    for (const Case& c : {
             Case{true, false,
                  "Permessi mancanti (microfono: ok, audio di sistema: negato). Concedili in Impostazioni di "
                  "sistema, poi riprova."},
             Case{false, true,
                  "Permessi mancanti (microfono: negato, audio di sistema: ok). Concedili in Impostazioni di "
                  "sistema, poi riprova."},
             Case{false, false,
                  "Permessi mancanti (microfono: negato, audio di sistema: negato). Concedili in "
                  "Impostazioni di "
                  "sistema, poi riprova."},
             Case{true, true,
                  "Permessi mancanti (microfono: ok, audio di sistema: ok). Concedili in Impostazioni di "
                  "sistema, "
                  "poi riprova."},
         }) {
        EXPECT_EQ(PermissionGate::missingPermissionsMessage(c.mic, c.screen), QString::fromUtf8(c.message));
    }
}

TEST(PermissionGateTest, StatusOfEverySoundServerAnswer) {
    using Kind = SoundServerAccess::Kind;
    // Only granted maps to granted; refusal, access denied and timeout all count as denied.
    for (const auto& [kind, status] : {std::pair{Kind::granted, PermissionStatus::granted},
                                       std::pair{Kind::refused, PermissionStatus::denied},
                                       std::pair{Kind::accessDenied, PermissionStatus::denied},
                                       std::pair{Kind::timeout, PermissionStatus::denied}}) {
        SoundServerAccess access;
        access.kind = kind;
        EXPECT_EQ(PermissionGate::permissionStatus(access), status) << static_cast<int>(kind);
    }
}

// A missing output device leaves nothing to record as the other party: the gate says so before a
// recording starts (the rows show the same), and a capture started anyway still fails cleanly,
// leaving the microphone stopped.
TEST(PermissionGateTest, AMissingOutputDeviceDeniesTheSystemAudio) {
    NOLARI_REQUIRE_PULSE();
    pulse::resetServer();
    // The destructor resets the server even when an ASSERT returns early, so a missing sink does
    // not leak into later tests.
    const struct Restore {
        ~Restore() { pulse::resetServer(); }
    } restore;
    // Unloading the null sink leaves no output device. A sine source is then loaded and made the
    // default, so a microphone still exists.
    pulse::pactl({QStringLiteral("unload-module"), QStringLiteral("module-null-sink")});
    ASSERT_EQ(pulse::pactl({QStringLiteral("load-module"), QStringLiteral("module-sine-source"),
                            QStringLiteral("source_name=ci_sine")})
                  .exitCode,
              0);
    pulse::pactl({QStringLiteral("set-default-source"), QStringLiteral("ci_sine")});

    EXPECT_TRUE(QCoro::waitFor(PermissionGate::micAuthorized()));
    EXPECT_FALSE(QCoro::waitFor(PermissionGate::screenRecordingAuthorized()));
    EXPECT_EQ(QCoro::waitFor(PermissionGate::screenRecordingStatus()), PermissionStatus::denied);
    EXPECT_EQ(PermissionGate::missingPermissionsMessage(true, false),
              QStringLiteral("Permessi mancanti (microfono: ok, audio di sistema: negato). Concedili in "
                             "Impostazioni di sistema, poi riprova."));
    // A server that runs but has no output device must give the permissions message, not the
    // unreachable-server one.
    EXPECT_EQ(PermissionGate::startRefusedMessage(true, false),
              PermissionGate::missingPermissionsMessage(true, false))
        << "a running server without an output device is not an unreachable one";

    auto backend = std::make_shared<test::RecordingTranscriptionBackend>();
    // Starting capture anyway must fail with noOutputDevice. An empty list of the test's own
    // source outputs shows that the microphone stream was not left running.
    AudioPipeline pipeline(backend, true);
    const auto error = test::captureError(pipeline.start());
    ASSERT_TRUE(error) << "capture started without an output device";
    EXPECT_EQ(error->kind(), AudioCaptureError::Kind::noOutputDevice);
    EXPECT_TRUE(pulse::ownSourceOutputs().isEmpty());
}

// A monitor set as the default input is not a microphone, for the gate as for the capture.
TEST(PermissionGateTest, AMonitorAsDefaultInputDeniesTheMicrophone) {
    NOLARI_REQUIRE_PULSE();
    pulse::resetServer();
    const struct Restore {
        ~Restore() { pulse::resetServer(); }
    } restore;
    // The speakers' monitor becomes the default input; the gate must not count it as a microphone,
    // while system audio stays granted.
    pulse::pactl({QStringLiteral("set-default-source"), QStringLiteral("ci_speakers.monitor")});
    EXPECT_FALSE(QCoro::waitFor(PermissionGate::micAuthorized()));
    EXPECT_TRUE(QCoro::waitFor(PermissionGate::screenRecordingAuthorized()));
}

// Every check asks the installed probe afresh, so the call start and the rows read one source.
TEST(PermissionGateTest, ChecksAskTheInstalledProbeAfresh) {
    auto probe = std::make_shared<test::FakePermissionProbe>();
    // Installs the fake as the shared probe; Uninstall clears it on every exit path, so later
    // tests do not inherit it.
    PermissionGate::setSharedProbe(probe);
    const struct Uninstall {
        ~Uninstall() { PermissionGate::setSharedProbe(nullptr); }
    } uninstall;
    EXPECT_EQ(PermissionGate::sharedProbe(), probe);

    // The first field gates both answers, the second is the microphone and the third is system
    // audio, as the snapshot table below shows.
    probe->answer = {true, true, false};
    EXPECT_TRUE(QCoro::waitFor(PermissionGate::requestMic()));
    EXPECT_FALSE(QCoro::waitFor(PermissionGate::requestScreen()));
    // Each request probes once, and the probe stores its answer as the snapshot.
    EXPECT_EQ(probe->probes, 2);
    EXPECT_EQ(probe->snapshot, probe->answer); // what the rows read next

    probe->answer = {true, false, true};
    EXPECT_FALSE(QCoro::waitFor(PermissionGate::micAuthorized()));
    EXPECT_TRUE(QCoro::waitFor(PermissionGate::screenRecordingAuthorized()));
    probe->answer = {false, true, true}; // devices known but the server is gone
    EXPECT_EQ(QCoro::waitFor(PermissionGate::microphoneStatus()), PermissionStatus::denied);
    EXPECT_EQ(QCoro::waitFor(PermissionGate::screenRecordingStatus()), PermissionStatus::denied);
    // Two requests plus four checks make six probes, and zero reads shows that no check reused the
    // stored snapshot.
    EXPECT_EQ(probe->probes, 6);
    EXPECT_EQ(probe->reads, 0);
}

TEST(PermissionGateTest, StatusOfSnapshotsAndCalendarAccess) {
    // An all-default snapshot denies both. A false first field denies both even when both devices
    // are present.
    for (const auto& [snapshot, mic, system] : {
             std::tuple{AudioDeviceSnapshot{true, true, true}, PermissionStatus::granted,
                        PermissionStatus::granted},
             std::tuple{AudioDeviceSnapshot{true, false, true}, PermissionStatus::denied,
                        PermissionStatus::granted},
             std::tuple{AudioDeviceSnapshot{true, true, false}, PermissionStatus::granted,
                        PermissionStatus::denied},
             std::tuple{AudioDeviceSnapshot{false, true, true}, PermissionStatus::denied,
                        PermissionStatus::denied},
             std::tuple{AudioDeviceSnapshot{}, PermissionStatus::denied, PermissionStatus::denied},
         }) {
        EXPECT_EQ(microphonePermission(snapshot), mic);
        EXPECT_EQ(systemAudioPermission(snapshot), system);
    }
    EXPECT_EQ(calendarPermission(CalendarAccess::Granted), PermissionStatus::granted);
    EXPECT_EQ(calendarPermission(CalendarAccess::Denied), PermissionStatus::denied);
    // NotDetermined passes through unchanged instead of being folded into denied.
    EXPECT_EQ(calendarPermission(CalendarAccess::NotDetermined), PermissionStatus::notDetermined);
}

} // namespace
} // namespace nolari
