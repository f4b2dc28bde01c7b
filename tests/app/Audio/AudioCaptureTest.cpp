#include "app/Audio/AudioCaptureError.h"
#include "app/Audio/AudioPipeline.h"
#include "app/Audio/MicCapture.h"
#include "app/Audio/SystemAudioTap.h"
#include "support/Audio/CaptureTasks.h"
#include "support/Audio/PulseTestServer.h"
#include "support/Audio/RecordingTranscriptionBackend.h"

#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <span>

using namespace std::chrono_literals;

namespace nolari {
namespace {

namespace pulse = test::pulse;
using Backend = test::RecordingTranscriptionBackend;
using Clock = std::chrono::steady_clock;

const QString kSpeakers = QStringLiteral("ci_speakers");
const QString kSpeakers2 = QStringLiteral("ci_speakers2");
const QString kMicFeed = QStringLiteral("ci_mic_feed");
const QString kMic2Feed = QStringLiteral("ci_mic2_feed");

std::vector<float> audioOf(const std::vector<Backend::Chunk>& chunks) {
    QByteArray joined;
    for (const auto& chunk : chunks)
        joined += chunk.pcm;
    return pulse::samplesFromS16le(joined);
}

std::vector<Backend::Chunk> between(const std::vector<Backend::Chunk>& chunks, Clock::time_point from,
                                    Clock::time_point to) {
    std::vector<Backend::Chunk> result;
    for (const auto& chunk : chunks)
        if (chunk.at >= from && chunk.at <= to)
            result.push_back(chunk);
    return result;
}

class AudioCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        NOLARI_REQUIRE_PULSE();
        pulse::resetServer();
        ASSERT_TRUE(dir.isValid());
        near = pulse::makeSpeech(dir.path(), QStringLiteral("near"),
                                 QStringLiteral("Sì, confermo. Il preventivo arriva entro venerdì."));
        far =
            pulse::makeSpeech(dir.path(), QStringLiteral("far"),
                              QStringLiteral("Perfetto, allora aggiorniamo il piano di lavoro e ci sentiamo "
                                             "la prossima settimana per la revisione."));
        ASSERT_GT(near.seconds(), 2.0);
        ASSERT_GT(far.seconds(), 3.0);
    }

    void TearDown() override {
        if (pulse::serverAvailable())
            pulse::resetServer();
    }

    // Waits until both speakers' chunks flow (an idle null sink may hold its first block back).
    static bool flowing(const Backend& backend) {
        const auto counted = [&backend] {
            return std::make_pair(backend.chunks(Speaker::me).size(), backend.chunks(Speaker::remote).size());
        };
        const auto before = counted();
        return pulse::waitUntil(
            [&] {
                const auto now = counted();
                return now.first >= before.first + 10 && now.second >= before.second + 10;
            },
            5s);
    }

    // How well `captured` holds `speech`. The test sound server drops the first 20 to 30 ms of a
    // playback into an idle sink, and the resampler holds too little to stand in for them, so the
    // comparison starts 50 ms into the speech.
    static double heard(std::span<const float> captured, const pulse::Speech& speech) {
        return pulse::bestMatch(captured, std::span<const float>(speech.samples16k).subspan(800)).correlation;
    }

    // The user's speech came only as `me`, the other party's only as `remote`.
    void expectSeparated(const Backend& backend) const {
        const auto me = audioOf(backend.chunks(Speaker::me));
        const auto remote = audioOf(backend.chunks(Speaker::remote));
        EXPECT_GT(heard(me, near), 0.8);
        EXPECT_LT(heard(me, far), 0.2);
        EXPECT_GT(heard(remote, far), 0.8);
        EXPECT_LT(heard(remote, near), 0.2);
    }

    QTemporaryDir dir;
    pulse::Speech near;
    pulse::Speech far;
};

TEST_F(AudioCaptureTest, MicrophoneAndSystemAudioArriveApartAsSixteenKilohertzMono) {
    auto backend = std::make_shared<Backend>();
    AudioPipeline pipeline(backend, false);
    test::expectSuccess(pipeline.start());
    ASSERT_TRUE(flowing(*backend));

    backend->clear();
    const auto from = Clock::now();
    {
        pulse::Playback user(near.wavPath, kMicFeed);
        pulse::Playback other(far.wavPath, kSpeakers);
        ASSERT_TRUE(user.wait());
        ASSERT_TRUE(other.wait());
    }
    pulse::spin(300ms);
    const auto to = Clock::now();
    test::expectSuccess(pipeline.stop());

    expectSeparated(*backend);

    // Whole samples, at 16000 per second on both channels (silence included).
    const double seconds = std::chrono::duration<double>(to - from).count();
    for (const Speaker speaker : {Speaker::me, Speaker::remote}) {
        size_t bytes = 0;
        for (const auto& chunk : backend->chunks(speaker)) {
            EXPECT_EQ(chunk.pcm.size() % 2, 0);
            bytes += static_cast<size_t>(chunk.pcm.size());
        }
        EXPECT_NEAR(static_cast<double>(bytes) / seconds, 32000.0, 32000.0 * 0.05)
            << rawValue(speaker).toStdString();
    }
}

TEST_F(AudioCaptureTest, CaptureFollowsTheDefaultDevices) {
    auto backend = std::make_shared<Backend>();
    AudioPipeline pipeline(backend, false);
    test::expectSuccess(pipeline.start());
    ASSERT_TRUE(flowing(*backend));

    pulse::pactl({QStringLiteral("set-default-sink"), kSpeakers2});
    pulse::pactl({QStringLiteral("set-default-source"), QStringLiteral("ci_mic2")});
    ASSERT_TRUE(flowing(*backend));
    pulse::spin(200ms);

    backend->clear();
    {
        // What still plays on the old devices must not be captured any more.
        pulse::Playback user(near.wavPath, kMic2Feed);
        pulse::Playback other(far.wavPath, kSpeakers2);
        pulse::Playback oldUser(far.wavPath, kMicFeed);
        pulse::Playback oldOther(near.wavPath, kSpeakers);
        ASSERT_TRUE(user.wait());
        ASSERT_TRUE(other.wait());
        ASSERT_TRUE(oldUser.wait());
        ASSERT_TRUE(oldOther.wait());
    }
    pulse::spin(300ms);
    test::expectSuccess(pipeline.stop());

    expectSeparated(*backend);
}

// The sound server restarts during a call: the audio is reported interrupted, both speakers'
// chunks come again within seconds, the interruption ends with them, and each speaker is heard on
// its own channel again.
TEST_F(AudioCaptureTest, CaptureComesBackAfterTheSoundServerRestarts) {
    pulse::ServerBackOnExit serverBack;
    auto backend = std::make_shared<Backend>();
    AudioPipeline pipeline(backend, false);
    QList<bool> reports;
    pipeline.setInterruptionHandler([&reports](bool interrupted) { reports.append(interrupted); });
    test::expectSuccess(pipeline.start());
    ASSERT_TRUE(flowing(*backend));
    EXPECT_TRUE(reports.isEmpty());

    ASSERT_TRUE(pulse::controlServer(QStringLiteral("stop")));
    ASSERT_TRUE(pulse::waitUntil([&] { return pipeline.isInterrupted(); }, 5s));
    EXPECT_EQ(reports, QList<bool>{true});
    ASSERT_TRUE(pulse::controlServer(QStringLiteral("start")));
    EXPECT_TRUE(flowing(*backend)) << "no chunks since the sound server came back";
    EXPECT_TRUE(pulse::waitUntil([&] { return !pipeline.isInterrupted(); }, 5s));
    EXPECT_EQ(reports, (QList<bool>{true, false}));

    backend->clear();
    {
        pulse::Playback user(near.wavPath, kMicFeed);
        pulse::Playback other(far.wavPath, kSpeakers);
        ASSERT_TRUE(user.wait());
        ASSERT_TRUE(other.wait());
    }
    pulse::spin(300ms);
    test::expectSuccess(pipeline.stop());
    expectSeparated(*backend);
    EXPECT_EQ(reports, (QList<bool>{true, false}));
}

TEST_F(AudioCaptureTest, AMonitorIsNeverTakenForTheMicrophone) {
    pulse::pactl({QStringLiteral("set-default-source"), QStringLiteral("ci_speakers.monitor")});
    {
        MicCapture mic(false);
        const auto error = test::captureError(mic.start([](const QByteArray&) {}));
        ASSERT_TRUE(error) << "the microphone started on a monitor";
        EXPECT_EQ(error->kind(), AudioCaptureError::Kind::noMicrophone);
        EXPECT_EQ(error->displayText(), QStringLiteral("nessun microfono disponibile"));
        EXPECT_FALSE(mic.isRunning());
        EXPECT_TRUE(pulse::ownSourceOutputs().isEmpty());
    }

    // Running on a microphone when the default source turns into a monitor: the other party's
    // audio must not come out as the user's.
    pulse::resetServer();
    auto backend = std::make_shared<Backend>();
    AudioPipeline pipeline(backend, false);
    test::expectSuccess(pipeline.start());
    ASSERT_TRUE(flowing(*backend));
    pulse::pactl({QStringLiteral("set-default-source"), QStringLiteral("ci_speakers.monitor")});
    pulse::spin(300ms);
    backend->clear();
    {
        pulse::Playback other(far.wavPath, kSpeakers);
        ASSERT_TRUE(other.wait());
    }
    EXPECT_TRUE(backend->chunks(Speaker::me).empty());
    EXPECT_GT(heard(audioOf(backend->chunks(Speaker::remote)), far), 0.8);

    // Back on a microphone, the user is heard again.
    pulse::pactl({QStringLiteral("set-default-source"), QStringLiteral("ci_mic")});
    pulse::spin(300ms);
    backend->clear();
    {
        pulse::Playback user(near.wavPath, kMicFeed);
        ASSERT_TRUE(user.wait());
    }
    pulse::spin(300ms);
    test::expectSuccess(pipeline.stop());
    EXPECT_GT(heard(audioOf(backend->chunks(Speaker::me)), near), 0.8);
}

TEST_F(AudioCaptureTest, WithoutAnyOutputDeviceTheSystemAudioFailsToStart) {
    pulse::pactl({QStringLiteral("unload-module"), QStringLiteral("module-null-sink")});
    SystemAudioTap tap;
    const auto error = test::captureError(tap.start([](const QByteArray&) {}));
    ASSERT_TRUE(error) << "the system audio started without a sink";
    EXPECT_EQ(error->kind(), AudioCaptureError::Kind::noOutputDevice);
    EXPECT_EQ(error->displayText(),
              QStringLiteral("nessuna uscita audio disponibile per l'audio di sistema"));
    EXPECT_FALSE(tap.isCapturing());
    EXPECT_TRUE(pulse::ownSourceOutputs().isEmpty());
}

// The in-process canceller is used only when asked for and when the source does not cancel echo
// itself; it is released at stop.
TEST_F(AudioCaptureTest, VoiceProcessingIsEnabledOnlyWhereNeeded) {
    const auto loaded = pulse::pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                                      QStringLiteral("master=ci_mic_feed.monitor"),
                                      QStringLiteral("source_name=ci_echo-cancel-source")});
    ASSERT_EQ(loaded.exitCode, 0);
    struct Case {
        bool echoCancellation;
        QString source;
        bool enabled;
    };
    for (const Case& c :
         {Case{false, QStringLiteral("ci_mic"), false}, Case{true, QStringLiteral("ci_mic"), true},
          Case{true, QStringLiteral("ci_echo-cancel-source"), false}}) {
        SCOPED_TRACE(testing::Message() << c.echoCancellation << " " << c.source.toStdString());
        pulse::pactl({QStringLiteral("set-default-source"), c.source});
        MicCapture mic(c.echoCancellation);
        test::expectSuccess(mic.start([](const QByteArray&) {}));
        EXPECT_EQ(mic.didEnableVoiceProcessing(), c.enabled);
        mic.stop();
        EXPECT_FALSE(mic.didEnableVoiceProcessing());
    }
    pulse::pactl({QStringLiteral("unload-module"), loaded.output.trimmed()});
}

// A capture source whose start always fails.
class FailingSource : public AudioSource {
public:
    QCoro::Task<void> start(ChunkHandler) override {
        throw AudioCaptureError(AudioCaptureError::Kind::noOutputDevice);
        co_return;
    }
    void stop() override {}
};

TEST_F(AudioCaptureTest, StopsLeaveNoStreamAndNoLateChunks) {
    // A failing system audio takes the running microphone down with it.
    {
        auto backend = std::make_shared<Backend>();
        AudioPipeline pipeline(backend, std::make_unique<MicCapture>(false),
                               std::make_unique<FailingSource>());
        EXPECT_TRUE(test::captureError(pipeline.start()).has_value());
        EXPECT_TRUE(pulse::ownSourceOutputs().isEmpty());
    }
    // A stop during the start leaves nothing running once the start returns.
    {
        auto backend = std::make_shared<Backend>();
        AudioPipeline pipeline(backend, true);
        auto starting = pipeline.start();
        test::expectSuccess(pipeline.stop());
        test::expectSuccess(std::move(starting));
        EXPECT_TRUE(pulse::ownSourceOutputs().isEmpty());
        pulse::spin(200ms);
        EXPECT_EQ(backend->chunkCount(), 0u);
    }
    // After stop (twice) nothing more arrives, even while audio plays.
    auto backend = std::make_shared<Backend>();
    AudioPipeline pipeline(backend, true);
    test::expectSuccess(pipeline.start());
    ASSERT_TRUE(flowing(*backend));
    test::expectSuccess(pipeline.stop());
    test::expectSuccess(pipeline.stop());
    EXPECT_TRUE(pulse::ownSourceOutputs().isEmpty());
    const size_t stopped = backend->chunkCount();
    pulse::Playback other(far.wavPath, kSpeakers);
    pulse::Playback user(near.wavPath, kMicFeed);
    pulse::spin(500ms);
    EXPECT_EQ(backend->chunkCount(), stopped);
}

// The live-listen service reads a zero-length binary message as the end of the audio: neither
// capture hands on an empty chunk, whatever the converter or the echo canceller gives for a buffer.
TEST_F(AudioCaptureTest, NoCaptureHandsOnAnEmptyChunk) {
    auto backend = std::make_shared<Backend>();
    AudioPipeline pipeline(backend, true);
    test::expectSuccess(pipeline.start());
    ASSERT_TRUE(flowing(*backend));
    {
        pulse::Playback user(near.wavPath, kMicFeed);
        pulse::Playback other(far.wavPath, kSpeakers);
        ASSERT_TRUE(user.wait());
        ASSERT_TRUE(other.wait());
    }
    test::expectSuccess(pipeline.stop());
    for (const Speaker speaker : {Speaker::me, Speaker::remote}) {
        const auto chunks = backend->chunks(speaker);
        EXPECT_EQ(std::count_if(chunks.begin(), chunks.end(), [](const auto& c) { return c.pcm.isEmpty(); }),
                  0)
            << rawValue(speaker).toStdString() << " of " << chunks.size();
    }
}

TEST_F(AudioCaptureTest, EchoCancellationRemovesTheOtherPartyFromTheMicrophone) {
    const pulse::Speech talk = pulse::makeSpeech(
        dir.path(), QStringLiteral("talk"),
        QStringLiteral(
            "Allora, riassumo quello che abbiamo deciso oggi. Il primo punto riguarda il budget del "
            "trimestre, che resta invariato. Il secondo punto riguarda le assunzioni: apriamo due "
            "posizioni entro la fine del mese. Il terzo punto è la revisione del contratto con il "
            "fornitore, che spostiamo alla prossima riunione. Per finire, ci sentiamo martedì alle "
            "dieci per fare il punto."));
    ASSERT_GT(talk.seconds(), 15.0);
    // The other party's voice reaches the microphone through the room.
    ASSERT_EQ(pulse::pactl({QStringLiteral("load-module"), QStringLiteral("module-loopback"),
                            QStringLiteral("source=ci_speakers.monitor"), QStringLiteral("sink=ci_mic_feed"),
                            QStringLiteral("latency_msec=60"), QStringLiteral("source_dont_move=true"),
                            QStringLiteral("sink_dont_move=true")})
                  .exitCode,
              0);

    // The same microphone with and without cancellation, side by side.
    auto cancelled = std::make_shared<Backend>();
    AudioPipeline pipeline(cancelled, true);
    auto plain = std::make_shared<Backend>();
    MicCapture plainMic(false);
    test::expectSuccess(pipeline.start());
    test::expectSuccess(
        plainMic.start([plain](const QByteArray& chunk) { plain->send(chunk, Speaker::me); }));
    ASSERT_TRUE(flowing(*cancelled));
    pulse::spin(1s);

    const auto playing = Clock::now();
    {
        pulse::Playback other(talk.wavPath, kSpeakers);
        ASSERT_TRUE(other.wait());
    }
    const auto played = Clock::now();
    plainMic.stop();
    test::expectSuccess(pipeline.stop());

    // After five seconds of adaptation.
    const auto from = playing + 5s;
    const double without = pulse::rms(audioOf(between(plain->chunks(Speaker::me), from, played)));
    const double with = pulse::rms(audioOf(between(cancelled->chunks(Speaker::me), from, played)));
    ASSERT_GT(without, 0.01) << "no echo reached the microphone";
    // Measured in the sanitizer build over 64 runs beside 4 to 24 busy loops on 8 cores (load
    // average 7 to 40): the echo comes down by 25.5 to 44 dB (median 35) and the far end scores
    // 0.975 to 0.990; a canceller that passes the microphone through unchanged scores 0.0 dB (10
    // runs). The bars sit well between.
    EXPECT_LE(pulse::decibels(with / without), -10.0) << "without " << without << " with " << with;
    // The far end itself is untouched.
    EXPECT_GT(heard(audioOf(cancelled->chunks(Speaker::remote)), talk), 0.8);
}

} // namespace
} // namespace nolari
