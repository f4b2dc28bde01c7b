#include "SessionFakes.h"
#include "core/Session/CallSession.h"
#include "support/TaskOutcome.h"

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace nolari;
using namespace nolari::test;

namespace {

const QDateTime kStart(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
const QDateTime kEnd(QDate(2026, 3, 1), QTime(9, 30), Qt::UTC);

// The way out of a process that records: stopForExit() stores the call, its final segments and
// its rough notes at once and never asks for the notes.
class CallSessionExitTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        CallSessionOptions options;
        options.recoveryFolder = dir.filePath(QStringLiteral("recovery"));
        options.log = [](const QString&) {};
        session = std::make_unique<CallSession>(
            store, transcription, enhancement, titles, SteppingClock({kStart, kEnd}).clock(),
            NoteTemplate::general(), QStringList{QStringLiteral("Anna")}, options);
        runTask(session->start(QStringLiteral("Call del 1 mar")));
        ASSERT_EQ(session->state(), CallState::recording());
        transcription->push(Speaker::me, QStringLiteral("Buongiorno"), 0, true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return session->transcript()->finals().size() == 1; }, 5000));
        session->setBullets(QStringLiteral("- budget"));
    }

    // What the library holds of the call.
    std::optional<LoadedCall> stored() { return store->repository().loadCall(*session->currentCallID()); }

    QTemporaryDir dir;
    std::shared_ptr<RecordingStore> store = std::make_shared<RecordingStore>();
    std::shared_ptr<FakeTranscription> transcription = std::make_shared<FakeTranscription>();
    std::shared_ptr<FakeEnhancement> enhancement = std::make_shared<FakeEnhancement>();
    std::shared_ptr<FakeTitle> titles = std::make_shared<FakeTitle>();
    std::unique_ptr<CallSession> session;
};

TEST_F(CallSessionExitTest, WhileRecordingStoresEverythingButTheNotes) {
    transcription->endOnFinish = true;
    // The service's answer to the close message arrives before its end.
    transcription->push(Speaker::remote, QStringLiteral("A presto"), 500, true);
    ASSERT_FALSE(runTask(session->stopForExit()).failed());

    EXPECT_EQ(session->state(), CallState::saved());
    EXPECT_EQ(transcription->finishCalls, 1);
    EXPECT_TRUE(enhancement->requests.isEmpty());
    EXPECT_TRUE(titles->requests.isEmpty());
    EXPECT_EQ(store->count(QStringLiteral("finalize")), 1);
    const auto loaded = stored();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->call.endedAt, kEnd);
    ASSERT_TRUE(loaded->note);
    EXPECT_EQ(loaded->note->rawBullets, QStringLiteral("- budget"));
    EXPECT_FALSE(loaded->note->enhanced);
    ASSERT_EQ(loaded->segments.size(), 2);
    EXPECT_EQ(loaded->segments[1].text, QStringLiteral("A presto"));
    EXPECT_EQ(store->repository().attendees(*session->currentCallID()), QStringList{QStringLiteral("Anna")});

    // Nothing is left for a stop, nor for a second way out.
    runTask(session->stop());
    runTask(session->stopForExit());
    EXPECT_EQ(store->count(QStringLiteral("finalize")), 1);
    EXPECT_TRUE(enhancement->requests.isEmpty());
}

TEST_F(CallSessionExitTest, AServiceThatNeverEndsItsStreamDoesNotHoldTheWayOut) {
    transcription->endOnFinish = false; // the close message gets no answer
    ASSERT_FALSE(runTask(session->stopForExit()).failed());
    EXPECT_EQ(session->state(), CallState::saved());
    const auto loaded = stored();
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->call.endedAt);
    EXPECT_EQ(loaded->segments.size(), 1);
}

TEST_F(CallSessionExitTest, DuringAStopItReturnsOnceTheStopHasStoredTheCall) {
    enhancement->gate.close(); // the notes are never written in this test
    // The stop waits for the service's end; the way out comes meanwhile.
    auto stopping = session->stop();
    EXPECT_EQ(session->state(), CallState::enhancing());
    bool out = false;
    auto leaving = [](CallSession* session, bool* out) -> QCoro::Task<void> {
        QCoro::Task<void> storing = session->stopForExit();
        co_await std::move(storing);
        *out = true;
    }(session.get(), &out);
    transcription->end();
    ASSERT_TRUE(QTest::qWaitFor([&] { return out; }, 10000));
    EXPECT_EQ(store->count(QStringLiteral("finalize")), 1) << "the way out ended before the call was stored";
    ASSERT_TRUE(stored());
    EXPECT_TRUE(stored()->call.endedAt);

    // Once the stop is writing the notes, the way out has nothing to wait for.
    ASSERT_EQ(enhancement->requests.size(), 1);
    ASSERT_FALSE(runTask(session->stopForExit()).failed());
    EXPECT_EQ(store->count(QStringLiteral("finalize")), 1);
    enhancement->gate.open();
    runTask(std::move(stopping));
}

} // namespace
