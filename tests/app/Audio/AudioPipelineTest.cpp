/*
 * Drives AudioPipeline with two FakeSource captures, the first passed in as the microphone and the
 * second as system audio. Both write their start and stop calls into one shared Log, so the tests
 * can check the order in which the pipeline drives them. The fixture keeps raw pointers to both
 * sources after handing them to the pipeline, so each test can set delays or failures and push
 * chunks or interruption reports through them. What reaches the RecordingTranscriptionBackend
 * shows which speaker each source was routed to. The tests cover start and stop order, unwinding
 * after a failed start, a stop that overlaps a start, interruptions, and destruction.
 */
#include "app/Audio/AudioPipeline.h"

#include "app/Audio/AudioCaptureError.h"
#include "support/Audio/CaptureTasks.h"
#include "support/Audio/RecordingTranscriptionBackend.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QThread>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

using namespace std::chrono_literals;

namespace nolari {
namespace {

using Log = std::vector<std::string>;

// A capture source that logs its calls; its start may take a while or fail.
class FakeSource : public AudioSource {
public:
    FakeSource(std::string name, std::shared_ptr<Log> log) : m_name(std::move(name)), m_log(std::move(log)) {}

    // The handler is stored before the optional delay, and the failure is thrown after it. So the
    // log reads ".start" then ".failed", and running stays false whenever start throws.
    QCoro::Task<void> start(ChunkHandler onChunk) override {
        m_log->push_back(m_name + ".start");
        m_handler = std::move(onChunk);
        if (startDelay > 0ms)
            co_await QCoro::sleepFor(startDelay);
        if (failure) {
            m_log->push_back(m_name + ".failed");
            // Throws a copy, so the stored failure stays set and a later start fails the same way.
            throw *failure;
        }
        running = true;
    }

    // Clearing the handler makes any emitChunk after a stop deliver nothing. The stop-during-start
    // test relies on this to show that no chunk reaches the backend.
    void stop() override {
        m_log->push_back(m_name + ".stop");
        running = false;
        m_handler = nullptr;
    }

    // Does nothing before start or after stop, when no handler is held.
    void emitChunk(const QByteArray& chunk) {
        if (m_handler)
            m_handler(chunk);
    }

    void setInterruptionHandler(InterruptionHandler handler) override {
        m_onInterruption = std::move(handler);
    }
    // Reports from another thread, as a capture thread does.
    void reportInterruption(bool interrupted) {
        // The handler runs on a new thread that is joined before returning. The report is
        // therefore made off the main thread yet finished by the time the test goes on, and the
        // test must call processEvents for the pipeline's forwarded notice to arrive.
        std::thread([this, interrupted] { m_onInterruption(interrupted); }).join();
    }

    // Public so that a test can set them before calling pipeline->start().
    std::chrono::milliseconds startDelay{0};
    std::optional<AudioCaptureError> failure;
    bool running = false;

private:
    std::string m_name;
    std::shared_ptr<Log> m_log;
    ChunkHandler m_handler;
    InterruptionHandler m_onInterruption;
};

class AudioPipelineTest : public ::testing::Test {
protected:
    // The pointers are taken before the moves and stay valid while the pipeline owns the sources,
    // that is, until pipeline.reset().
    AudioPipelineTest() {
        auto micSource = std::make_unique<FakeSource>("mic", log);
        auto systemSource = std::make_unique<FakeSource>("system", log);
        mic = micSource.get();
        system = systemSource.get();
        pipeline = std::make_unique<AudioPipeline>(backend, std::move(micSource), std::move(systemSource));
    }

    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::shared_ptr<test::RecordingTranscriptionBackend> backend =
        std::make_shared<test::RecordingTranscriptionBackend>();
    FakeSource* mic = nullptr;
    FakeSource* system = nullptr;
    std::unique_ptr<AudioPipeline> pipeline;
};

TEST_F(AudioPipelineTest, StartsAndStopsTheMicrophoneFirstAndRoutesEachSourceToItsSpeaker) {
    test::expectSuccess(pipeline->start());
    EXPECT_EQ(*log, (Log{"mic.start", "system.start"}));
    EXPECT_TRUE(mic->running && system->running);

    mic->emitChunk(QByteArray("\x01\x00", 2));
    system->emitChunk(QByteArray("\x02\x00\x03\x00", 4));
    // An empty chunk is still forwarded, which makes three chunks in all.
    mic->emitChunk(QByteArray());
    const auto chunks = backend->chunks();
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].speaker, Speaker::me);
    EXPECT_EQ(chunks[1].speaker, Speaker::remote);
    EXPECT_EQ(chunks[1].pcm, QByteArray("\x02\x00\x03\x00", 4));
    EXPECT_EQ(chunks[2].speaker, Speaker::me);
    EXPECT_TRUE(chunks[2].pcm.isEmpty());

    // Cleared so that only the calls made by stop are compared.
    log->clear();
    test::expectSuccess(pipeline->stop());
    EXPECT_EQ(*log, (Log{"mic.stop", "system.stop"}));
    // A second stop succeeds and calls both sources' stop again.
    test::expectSuccess(pipeline->stop());
    EXPECT_EQ(*log, (Log{"mic.stop", "system.stop", "mic.stop", "system.stop"}));
}

TEST_F(AudioPipelineTest, AFailingSystemAudioLeavesTheMicrophoneStoppedAndRaisesItsError) {
    system->failure = AudioCaptureError(AudioCaptureError::Kind::noOutputDevice);
    const auto error = test::captureError(pipeline->start());
    ASSERT_TRUE(error) << "start succeeded";
    EXPECT_EQ(error->kind(), AudioCaptureError::Kind::noOutputDevice);
    // The microphone had started before the system audio failed, so it alone is stopped
    // afterwards; the failed source gets no stop.
    EXPECT_EQ(*log, (Log{"mic.start", "system.start", "system.failed", "mic.stop"}));
    EXPECT_FALSE(mic->running);
}

TEST_F(AudioPipelineTest, AFailingMicrophoneNeverStartsTheSystemAudio) {
    mic->failure = AudioCaptureError(AudioCaptureError::Kind::noMicrophone);
    EXPECT_TRUE(test::captureError(pipeline->start()).has_value());
    // The error stops the start before the system source is touched at all.
    EXPECT_EQ(*log, (Log{"mic.start", "mic.failed"}));
}

// A stop that arrives while either capture is still starting is honoured once the start returns:
// both end stopped and nothing more reaches the backend.
TEST_F(AudioPipelineTest, AStopDuringTheStartLeavesBothStopped) {
    // Both rounds reuse the same pipeline. With a slow microphone, the stop arrives while the
    // microphone sleeps and "system.start" is never logged. With slow system audio, both have
    // started.
    for (const bool slowMic : {true, false}) {
        SCOPED_TRACE(slowMic ? "microphone starting" : "system audio starting");
        log->clear();
        mic->startDelay = slowMic ? 50ms : 0ms;
        system->startDelay = slowMic ? 0ms : 50ms;
        // Not awaited: the start coroutine is suspended in its sleep when stop is called.
        auto starting = pipeline->start();
        test::expectSuccess(pipeline->stop());
        test::expectSuccess(std::move(starting));
        EXPECT_FALSE(mic->running);
        EXPECT_FALSE(system->running);
        ASSERT_GE(log->size(), 2u);
        // Whatever came before, the last two entries must be the stops in order.
        EXPECT_EQ((Log{log->end() - 2, log->end()}), (Log{"mic.stop", "system.stop"}));
        EXPECT_EQ(std::count(log->begin(), log->end(), "system.start"), slowMic ? 0 : 1);
        mic->emitChunk(QByteArray(2, '\0'));
        system->emitChunk(QByteArray(2, '\0'));
        EXPECT_EQ(backend->chunkCount(), 0u);
    }
}

// The call's audio is interrupted while either capture is, told on the main thread once per
// change; a stop ends it, and nothing is told after the stop.
TEST_F(AudioPipelineTest, InterruptionsOfEitherCaptureAreToldOnTheMainThread) {
    QList<bool> told;
    bool offMainThread = false;
    pipeline->setInterruptionHandler([&](bool interrupted) {
        told.append(interrupted);
        offMainThread = offMainThread || QThread::currentThread() != qApp->thread();
    });
    test::expectSuccess(pipeline->start());
    struct Step {
        FakeSource* source;
        bool interrupted;
        QList<bool> told;
    };
    // The pipeline is interrupted while either source is, and tells only on a change. Mic true
    // tells true. System true and then mic false leave one source interrupted, so nothing is told.
    // System false then tells false.
    const QList<Step> steps = {
        {mic, true, {true}},
        {system, true, {true}},
        {mic, false, {true}},
        {system, false, {true, false}},
        {system, true, {true, false, true}},
        {system, false, {true, false, true, false}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(told.size());
        step.source->reportInterruption(step.interrupted);
        QCoreApplication::processEvents();
        EXPECT_EQ(told, step.told);
        EXPECT_EQ(pipeline->isInterrupted(), step.told.last());
    }
    EXPECT_FALSE(offMainThread);

    mic->reportInterruption(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(pipeline->isInterrupted());
    told.clear();
    // This report is still queued when the stop comes. The stop tells false once, and the queued
    // true is never told after it.
    system->reportInterruption(true); // still queued when the stop comes
    test::expectSuccess(pipeline->stop());
    QCoreApplication::processEvents();
    EXPECT_EQ(told, QList<bool>{false});
    EXPECT_FALSE(pipeline->isInterrupted());
}

TEST_F(AudioPipelineTest, GoingAwayStopsBothCaptures) {
    test::expectSuccess(pipeline->start());
    log->clear();
    // Destroying the pipeline stops the microphone first, then the system audio.
    pipeline.reset();
    EXPECT_EQ(*log, (Log{"mic.stop", "system.stop"}));
}

} // namespace
} // namespace nolari
