/*
 * Runs capture streams against a test sound server through one shared PulseContext per test. The
 * tests check which source each target resolves to, how streams follow changes of the default
 * device, buffer sizes, the properties the streams carry, and recording again after the server
 * restarts. Received gathers what the handlers deliver on the loop thread behind a mutex, and the
 * tests poll it with waitUntil. Streams are built by makeStream and started with a 5 s limit,
 * giving either the resolved device or a start error.
 */
#include "platform/pulse/PulseCaptureStream.h"

#include "support/Audio/PulseTestServer.h"

#include <gtest/gtest.h>
#include <mutex>

using namespace std::chrono_literals;

namespace nolari {
namespace {

namespace pulse = test::pulse;

// What a stream delivered, recorded from the loop thread.
struct Received {
    // Guards every field: the handlers write from the stream's loop thread while the test thread
    // reads through the accessors or by locking directly.
    std::mutex mutex;
    std::vector<PulseCaptureStream::Device> devices;
    // The frame count of each audio callback, in order; its size is the number of buffers seen.
    std::vector<size_t> bufferFrames;
    // Format of the most recent buffer.
    PulseStreamFormat format;
    // Sum of the squares of every sample received.
    double energy = 0.0;
    int interruptions = 0;

    PulseCaptureStream::Handlers handlers() {
        PulseCaptureStream::Handlers result;
        result.audio = [this](const float* samples, size_t frames, const PulseStreamFormat& f,
                              std::chrono::microseconds) {
            std::lock_guard guard(mutex);
            bufferFrames.push_back(frames);
            format = f;
            // Samples are interleaved, frames × channels values: a stereo buffer of 10 frames adds
            // 20 squares.
            for (size_t i = 0; i < frames * static_cast<size_t>(f.channels); ++i)
                energy += static_cast<double>(samples[i]) * samples[i];
        };
        // Appends each device the stream reports; lastDevice reads the newest.
        result.deviceChanged = [this](const PulseCaptureStream::Device& device) {
            std::lock_guard guard(mutex);
            devices.push_back(device);
        };
        // Counts interruption reports; their text is not kept.
        result.interrupted = [this](const QString&) {
            std::lock_guard guard(mutex);
            ++interruptions;
        };
        return result;
    }
    QString lastDevice() {
        std::lock_guard guard(mutex);
        // Empty until a device is reported, so waits comparing against a name keep polling.
        return devices.empty() ? QString() : devices.back().source.name;
    }
    size_t buffers() {
        std::lock_guard guard(mutex);
        return bufferFrames.size();
    }
    int interruptionCount() {
        std::lock_guard guard(mutex);
        return interruptions;
    }
};

class PulseCaptureStreamTest : public ::testing::Test {
protected:
    // Each test starts from a reset server and a context of its own, so default-device changes in
    // one test do not carry into the next.
    void SetUp() override {
        NOLARI_REQUIRE_PULSE();
        pulse::resetServer();
        context = std::make_shared<PulseContext>();
    }
    void TearDown() override {
        // Resets only while a server is reachable.
        if (pulse::serverAvailable())
            pulse::resetServer();
    }

    std::unique_ptr<PulseCaptureStream> makeStream(PulseCaptureStream::Target target, Received& received) {
        PulseCaptureStream::Options options;
        options.target = target;
        // The media name depends on the target; BuffersAreShortAndStreamsCarryTheirNames checks
        // both names on the server's source outputs.
        options.mediaName = target == PulseCaptureStream::Target::defaultSource
                                ? QStringLiteral("Microfono")
                                : QStringLiteral("Audio di sistema");
        // The handlers capture received by pointer, so it has to outlive the stream; each test
        // declares it before the stream for that reason.
        return std::make_unique<PulseCaptureStream>(context, options, received.handlers());
    }

    std::shared_ptr<PulseContext> context;
};

TEST_F(PulseCaptureStreamTest, DefaultSinkMonitorIsResolvedAndVerified) {
    Received received;
    auto stream = makeStream(PulseCaptureStream::Target::defaultSinkMonitor, received);
    const auto started = stream->start(5s);
    ASSERT_TRUE(std::holds_alternative<PulseCaptureStream::Device>(started));
    const auto& device = std::get<PulseCaptureStream::Device>(started);
    // The default sink ci_speakers resolves to its monitor source, reported along with the sink
    // name.
    EXPECT_EQ(device.source.name, QStringLiteral("ci_speakers.monitor"));
    EXPECT_TRUE(device.source.isMonitor());
    EXPECT_EQ(device.sinkName, QStringLiteral("ci_speakers"));
    ASSERT_TRUE(pulse::waitUntil([&] { return received.buffers() >= 10; }, 3s));
    std::lock_guard guard(received.mutex);
    // Locked because the loop thread may still be writing format; the expected format is 48 kHz, 2
    // channels.
    EXPECT_EQ(received.format, (PulseStreamFormat{48000, 2}));
}

TEST_F(PulseCaptureStreamTest, DefaultSourceFollowsTheServerDefault) {
    Received received;
    auto stream = makeStream(PulseCaptureStream::Target::defaultSource, received);
    const auto started = stream->start(5s);
    ASSERT_TRUE(std::holds_alternative<PulseCaptureStream::Device>(started));
    EXPECT_EQ(std::get<PulseCaptureStream::Device>(started).source.name, QStringLiteral("ci_mic"));
    EXPECT_FALSE(std::get<PulseCaptureStream::Device>(started).source.isMonitor());

    // Changing the server default moves a defaultSource stream, which reports the new device
    // through deviceChanged.
    pulse::pactl({QStringLiteral("set-default-source"), QStringLiteral("ci_mic2")});
    EXPECT_TRUE(pulse::waitUntil([&] { return received.lastDevice() == QLatin1String("ci_mic2"); }, 3s))
        << received.lastDevice().toStdString();
    // A monitor can itself be the default source; the stream follows it and reports it as a
    // monitor.
    pulse::pactl({QStringLiteral("set-default-source"), QStringLiteral("ci_speakers.monitor")});
    ASSERT_TRUE(
        pulse::waitUntil([&] { return received.lastDevice() == QLatin1String("ci_speakers.monitor"); }, 3s));
    std::lock_guard guard(received.mutex);
    EXPECT_TRUE(received.devices.back().source.isMonitor());
}

TEST_F(PulseCaptureStreamTest, BuffersAreShortAndStreamsCarryTheirNames) {
    Received mic;
    Received system;
    auto micStream = makeStream(PulseCaptureStream::Target::defaultSource, mic);
    auto systemStream = makeStream(PulseCaptureStream::Target::defaultSinkMonitor, system);
    ASSERT_TRUE(std::holds_alternative<PulseCaptureStream::Device>(micStream->start(5s)));
    ASSERT_TRUE(std::holds_alternative<PulseCaptureStream::Device>(systemStream->start(5s)));
    ASSERT_TRUE(pulse::waitUntil([&] { return mic.buffers() >= 25 && system.buffers() >= 25; }, 5s));
    for (Received* received : {&mic, &system}) {
        std::lock_guard guard(received->mutex);
        // Asked for 20 ms fragments: nothing near the server's default of seconds.
        const size_t limit = static_cast<size_t>(received->format.sampleRate) * 40 / 1000;
        for (size_t frames : received->bufferFrames)
            ASSERT_LE(frames, limit);
    }

    // Only this process's source outputs, one for each stream.
    const QStringList outputs = pulse::ownSourceOutputs();
    ASSERT_EQ(outputs.size(), 2);
    const QString joined = outputs.join(QLatin1Char('\n'));
    EXPECT_TRUE(joined.contains(QStringLiteral("media.name = \"Microfono\"")));
    EXPECT_TRUE(joined.contains(QStringLiteral("media.name = \"Audio di sistema\"")));
    EXPECT_TRUE(joined.contains(QStringLiteral("application.name = \"Nolari\"")));
    // Neither stream sets a media.role property.
    EXPECT_FALSE(joined.contains(QStringLiteral("media.role")));

    micStream->stop();
    systemStream->stop();
    // The outputs vanish from the server after stop, not at once, hence the wait.
    EXPECT_TRUE(pulse::waitUntil([] { return pulse::ownSourceOutputs().isEmpty(); }, 2s));
}

TEST_F(PulseCaptureStreamTest, MonitorFollowsTheDefaultSinkWhenItChangesOrDisappears) {
    Received received;
    auto stream = makeStream(PulseCaptureStream::Target::defaultSinkMonitor, received);
    ASSERT_TRUE(std::holds_alternative<PulseCaptureStream::Device>(stream->start(5s)));

    // Switching the default sink moves the monitor stream to the new sink's monitor.
    pulse::pactl({QStringLiteral("set-default-sink"), QStringLiteral("ci_speakers2")});
    ASSERT_TRUE(
        pulse::waitUntil([&] { return received.lastDevice() == QLatin1String("ci_speakers2.monitor"); }, 3s))
        << received.lastDevice().toStdString();

    // The monitored sink goes away: the stream ends up on the monitor of the new default sink.
    pulse::pactl({QStringLiteral("unload-module"), QStringLiteral("module-null-sink")});
    // After the unload and the reset, the stream is expected on ci_speakers.monitor.
    pulse::resetServer();
    ASSERT_TRUE(
        pulse::waitUntil([&] { return received.lastDevice() == QLatin1String("ci_speakers.monitor"); }, 3s))
        << received.lastDevice().toStdString();
    // More than 10 new buffers show that the stream records again, not only that it reported the
    // device.
    const size_t before = received.buffers();
    EXPECT_TRUE(pulse::waitUntil([&] { return received.buffers() > before + 10; }, 3s));
}

// The sound server goes away during a recording and comes back: each stream tells of the
// interruption and records again, on the default source and the default sink's monitor of the new
// server (not on the devices it recorded from before).
TEST_F(PulseCaptureStreamTest, StreamsRecordAgainWhenTheSoundServerComesBack) {
    pulse::ServerBackOnExit serverBack;
    Received mic;
    Received system;
    auto micStream = makeStream(PulseCaptureStream::Target::defaultSource, mic);
    auto systemStream = makeStream(PulseCaptureStream::Target::defaultSinkMonitor, system);
    // Non-default devices are chosen before start, so that after the restart the streams can be
    // seen to take the new server's defaults instead of these.
    pulse::pactl({QStringLiteral("set-default-source"), QStringLiteral("ci_mic2")});
    pulse::pactl({QStringLiteral("set-default-sink"), QStringLiteral("ci_speakers2")});
    ASSERT_TRUE(std::holds_alternative<PulseCaptureStream::Device>(micStream->start(5s)));
    ASSERT_TRUE(std::holds_alternative<PulseCaptureStream::Device>(systemStream->start(5s)));
    ASSERT_TRUE(pulse::waitUntil([&] { return mic.buffers() >= 10 && system.buffers() >= 10; }, 5s));
    EXPECT_EQ(mic.lastDevice().toStdString(), "ci_mic2");
    EXPECT_EQ(system.lastDevice().toStdString(), "ci_speakers2.monitor");

    // controlServer answers whether the command worked; stopping the server has to make both
    // streams report an interruption.
    ASSERT_TRUE(pulse::controlServer(QStringLiteral("stop")));
    ASSERT_TRUE(pulse::waitUntil(
        [&] { return mic.interruptionCount() >= 1 && system.interruptionCount() >= 1; }, 5s));
    const size_t micBefore = mic.buffers();
    const size_t systemBefore = system.buffers();
    // An interrupted stream stays active while it waits to record again.
    EXPECT_TRUE(micStream->isActive());
    EXPECT_TRUE(systemStream->isActive());

    // The new server's defaults are the configured ones.
    ASSERT_TRUE(pulse::controlServer(QStringLiteral("start")));
    EXPECT_TRUE(pulse::waitUntil(
        [&] { return mic.buffers() >= micBefore + 10 && system.buffers() >= systemBefore + 10; }, 5s))
        << mic.buffers() - micBefore << " " << system.buffers() - systemBefore;
    // The restarted server's defaults are ci_mic and ci_speakers, not ci_mic2 and ci_speakers2
    // used before.
    EXPECT_EQ(mic.lastDevice().toStdString(), "ci_mic");
    EXPECT_EQ(system.lastDevice().toStdString(), "ci_speakers.monitor");
    // Exactly one source output per stream on the new server.
    EXPECT_EQ(pulse::ownSourceOutputs().size(), 2);

    micStream->stop();
    systemStream->stop();
    EXPECT_TRUE(pulse::waitUntil([] { return pulse::ownSourceOutputs().isEmpty(); }, 2s));
}

TEST_F(PulseCaptureStreamTest, WithoutAnySinkTheMonitorDoesNotStart) {
    // With no sink left there is no monitor to resolve.
    pulse::pactl({QStringLiteral("unload-module"), QStringLiteral("module-null-sink")});
    Received received;
    auto stream = makeStream(PulseCaptureStream::Target::defaultSinkMonitor, received);
    const auto started = stream->start(5s);
    ASSERT_TRUE(std::holds_alternative<PulseCaptureStartError>(started));
    // The failure is reported as noDevice, the stream is not active and no source output is left
    // on the server.
    EXPECT_EQ(std::get<PulseCaptureStartError>(started).kind, PulseCaptureStartError::Kind::noDevice);
    EXPECT_FALSE(stream->isActive());
    EXPECT_TRUE(pulse::ownSourceOutputs().isEmpty());
}

} // namespace
} // namespace nolari
