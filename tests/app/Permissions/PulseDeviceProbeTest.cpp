// The sound-server probe on the test PulseAudio daemon: what it reports for each device set-up,
// how server events keep its snapshot current without a read, and that reading it never waits.
#include "app/Permissions/PulseDeviceProbe.h"

#include "app/Permissions/PermissionGate.h"
#include "support/Audio/PulseTestServer.h"
#include "support/TaskOutcome.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace nolari {

// Lets gtest print a snapshot's three flags in failure messages instead of raw bytes.
void PrintTo(const AudioDeviceSnapshot& s, std::ostream* os) {
    *os << "{connected " << s.connected << ", microphone " << s.microphone << ", systemAudio "
        << s.systemAudio << "}";
}

namespace {

namespace pulse = test::pulse;
using Clock = std::chrono::steady_clock;

// Resets the test server both when built and when destroyed, so a case that unloads modules or
// changes defaults starts from the stock set-up and leaves it behind for the next one.
struct RestoreServer {
    RestoreServer() { pulse::resetServer(); }
    ~RestoreServer() { pulse::resetServer(); }
};

// Runs one pactl command and fails with the command line and its output when pactl exits nonzero.
void run(const QStringList& arguments) {
    const pulse::CommandResult result = pulse::pactl(arguments);
    ASSERT_EQ(result.exitCode, 0) << arguments.join(' ').toStdString() << ": " << result.output.toStdString();
}

// Argument order matches the aggregate's fields: connected, microphone, systemAudio.
AudioDeviceSnapshot snapshot(bool connected, bool microphone, bool systemAudio) {
    return {connected, microphone, systemAudio};
}

// Waits until the probe's snapshot equals `expected`, reading only current().
bool settlesOn(PulseDeviceProbe& probe, const AudioDeviceSnapshot& expected) {
    // Gives false if the snapshot has not matched within eight seconds.
    return pulse::waitUntil([&] { return probe.current() == expected; }, 8s);
}

TEST(PulseDeviceProbeTest, ReportsExactlyWhatTheCaptureWouldOpen) {
    NOLARI_REQUIRE_PULSE();
    struct Case {
        const char* name;
        QList<QStringList> setUp;
        AudioDeviceSnapshot expected;
    };
    // A monitor as default source counts as no microphone while the sink still gives system audio;
    // with no sink both go false, yet the server stays connected.
    const QList<Case> cases{
        {"default devices", {}, snapshot(true, true, true)},
        {"default source is a monitor",
         {{"set-default-source", "ci_speakers.monitor"}},
         snapshot(true, false, true)},
        {"another microphone and another output",
         {{"set-default-source", "ci_mic2"}, {"set-default-sink", "ci_speakers2"}},
         snapshot(true, true, true)},
        // The null sinks go and take the remapped microphones with them: nothing to record.
        {"no output device", {{"unload-module", "module-null-sink"}}, snapshot(true, false, false)},
        {"no output, a generated microphone",
         {{"unload-module", "module-null-sink"},
          {"load-module", "module-sine-source", "source_name=ci_sine"},
          {"set-default-source", "ci_sine"}},
         snapshot(true, true, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop so every case runs against a freshly reset server and its
        // set-up is undone before the next one.
        RestoreServer restore;
        for (const QStringList& command : c.setUp)
            run(command);
        // Built after the set-up commands, so its first read sees the configured devices.
        PulseDeviceProbe probe;
        const auto outcome = test::runTask(probe.probe());
        ASSERT_TRUE(outcome.value);
        EXPECT_EQ(*outcome.value, c.expected);
        EXPECT_EQ(probe.current(), c.expected);
        // The gate answers from the same kind of read.
        PermissionGate::setSharedProbe(std::make_shared<PulseDeviceProbe>());
        EXPECT_EQ(*test::runTask(PermissionGate::micAuthorized()).value, c.expected.microphone);
        EXPECT_EQ(*test::runTask(PermissionGate::screenRecordingAuthorized()).value, c.expected.systemAudio);
        PermissionGate::setSharedProbe(nullptr);
    }
}

TEST(PulseDeviceProbeTest, ServerEventsKeepTheSnapshotCurrentWithoutARead) {
    NOLARI_REQUIRE_PULSE();
    RestoreServer restore;
    PulseDeviceProbe probe;
    // Waiting for the first snapshot first means each later match can only come from the server's
    // change events.
    ASSERT_TRUE(settlesOn(probe, snapshot(true, true, true)));

    run({"set-default-source", "ci_speakers.monitor"});
    EXPECT_TRUE(settlesOn(probe, snapshot(true, false, true)));
    run({"set-default-source", "ci_mic"});
    EXPECT_TRUE(settlesOn(probe, snapshot(true, true, true)));
    run({"unload-module", "module-null-sink"});
    EXPECT_TRUE(settlesOn(probe, snapshot(true, false, false)));
}

TEST(PulseDeviceProbeTest, NoServerIsDeniedAndTheNextReadConnectsOnceOneIsThere) {
    NOLARI_REQUIRE_PULSE();
    RestoreServer restore;
    QTemporaryDir dir;
    // Points the client at a socket path in an empty temporary directory, where nothing listens,
    // for as long as this object lives.
    auto address = std::make_unique<pulse::ServerAddress>(QStringLiteral("unix:") + dir.path() +
                                                          QStringLiteral("/no-server"));
    PulseDeviceProbe probe;
    // An unreachable server yields the default snapshot, which both permission mappings turn into
    // denied.
    ASSERT_TRUE(settlesOn(probe, AudioDeviceSnapshot{}));
    EXPECT_EQ(microphonePermission(*probe.current()), PermissionStatus::denied);
    EXPECT_EQ(systemAudioPermission(*probe.current()), PermissionStatus::denied);

    address.reset(); // the test server is reachable again
    EXPECT_TRUE(settlesOn(probe, snapshot(true, true, true)));
}

TEST(PulseDeviceProbeTest, ReadingNeverWaitsForAHungServer) {
    pulse::SilentServer silent;
    ASSERT_TRUE(silent.isListening());
    // The silent server accepts the connection but never replies, so only this 1500 ms timeout
    // ends the attempt.
    PulseDeviceProbe probe(1500ms);
    const auto started = Clock::now();
    // Nothing has arrived yet: the rows keep what they show.
    EXPECT_EQ(probe.current(), std::nullopt);
    // Twenty reads must finish within 500 ms, well under the timeout, so current() cannot be
    // waiting on the pending connection.
    for (int i = 0; i < 20; ++i)
        probe.current();
    EXPECT_LT(Clock::now() - started, 500ms);
    // The attempt gives up after its timeout and reports the server as unreachable.
    EXPECT_TRUE(pulse::waitUntil([&] { return probe.current().has_value(); }, 8s));
    EXPECT_EQ(probe.current(), AudioDeviceSnapshot{});
}

// Holds the probe's task and records its answer and completion through the pointers, so the test
// can see it finish after the probe is destroyed.
QCoro::Task<void> keep(QCoro::Task<AudioDeviceSnapshot> task, bool* done,
                       std::optional<AudioDeviceSnapshot>* answer) {
    *answer = co_await std::move(task);
    *done = true;
}

TEST(PulseDeviceProbeTest, ProbeGoingAwayWhileReadsAreUnderWay) {
    pulse::SilentServer silent;
    ASSERT_TRUE(silent.isListening());
    bool done = false;
    std::optional<AudioDeviceSnapshot> answer;
    {
        auto probe = std::make_unique<PulseDeviceProbe>(800ms);
        auto task = keep(probe->probe(), &done, &answer);
        probe.reset(); // its background read and the awaited probe are still waiting
        ASSERT_TRUE(pulse::waitUntil([&] { return done; }, 8s));
    }
    // The awaited probe still completes, with the default unreachable snapshot, once the 800 ms
    // timeout runs out.
    EXPECT_EQ(answer, AudioDeviceSnapshot{});
}

} // namespace
} // namespace nolari
