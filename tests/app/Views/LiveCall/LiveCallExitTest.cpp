#include "LiveCallFakes.h"
#include "core/Persistence/CallRepository.h"
#include "core/Session/CallSession.h"
#include "support/TaskOutcome.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace nolari;
using namespace nolari::test;

namespace {

using Kind = CallState::Kind;

// The way out of the process (a signal, the session's end, shutdown) with a recording window open
// over the real call session on the container's library.
TEST(LiveCallExit, ARecordingWindowsCallIsStoredWithoutItsNotesAndNothingStaysHeld) {
    LiveWorld live;
    auto transcription = std::make_shared<FakeTranscription>();
    transcription->endOnFinish = true;
    auto enhancement = std::make_shared<FakeEnhancement>();
    auto session = std::make_shared<CallSession>(
        live.container->repo(), transcription, enhancement, std::make_shared<FakeTitle>(),
        [] { return QDateTime::currentDateTimeUtc(); }, NoteTemplate::general(), QStringList{});
    auto controller = live.makeOver(session);
    // A second window that has not started records nothing and is left alone.
    auto idle = live.make();

    controller->begin();
    ASSERT_TRUE(waitUntil([&] { return controller->recordingStart().has_value(); }));
    controller->setBullets(QStringLiteral("- preventivo"));
    transcription->push(Speaker::remote, QStringLiteral("Mandateci il preventivo."), 100, true);
    ASSERT_TRUE(waitUntil([&] { return session->transcript()->finals().size() == 1; }));
    ASSERT_TRUE(live.container->quitNeedsConfirmation());

    ASSERT_FALSE(runTask(LiveCallController::storeRunningCallsForExit()).failed());

    EXPECT_EQ(controller->state().kind(), Kind::Saved);
    EXPECT_FALSE(live.capture->running);
    EXPECT_TRUE(enhancement->requests.isEmpty());
    EXPECT_FALSE(live.container->recordingActive());
    EXPECT_EQ(live.container->pendingSaves(), 0);
    EXPECT_FALSE(live.container->quitNeedsConfirmation());
    EXPECT_EQ(live.session->exitStoreCalls, 0); // the idle window is left alone
    EXPECT_EQ(live.session->savedCalls, 0);

    const auto loaded = live.container->repo()->loadCall(*controller->callID());
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->call.endedAt);
    ASSERT_TRUE(loaded->note);
    EXPECT_EQ(loaded->note->rawBullets, QStringLiteral("- preventivo"));
    EXPECT_FALSE(loaded->note->enhanced);
    ASSERT_EQ(loaded->segments.size(), 1);
    EXPECT_EQ(loaded->segments[0].text, QStringLiteral("Mandateci il preventivo."));
}

TEST(LiveCallExit, AWindowWhoseStopIsUnderWayEndsWithoutWaitingForTheNotes) {
    LiveWorld live;
    live.session->stopGate.close(); // the notes would never come
    auto controller = live.make();
    controller->begin();
    ASSERT_TRUE(waitUntil([&] { return controller->recordingStart().has_value(); }));
    controller->stop();
    settle();
    ASSERT_EQ(controller->state().kind(), Kind::Enhancing);
    ASSERT_EQ(live.container->pendingSaves(), 1);

    ASSERT_FALSE(runTask(LiveCallController::storeRunningCallsForExit()).failed());
    EXPECT_EQ(live.session->exitStoreCalls, 1);
    EXPECT_EQ(controller->state().kind(), Kind::Saved);
    EXPECT_EQ(live.container->pendingSaves(), 0);
}

TEST(LiveCallExit, TheBlockingFormReturnsOnceTheCallsAreStored) {
    LiveCallController::storeRunningCallsNow(); // nothing runs: returns at once

    LiveWorld live;
    auto controller = live.make();
    controller->begin();
    ASSERT_TRUE(waitUntil([&] { return controller->recordingStart().has_value(); }));
    LiveCallController::storeRunningCallsNow();
    EXPECT_EQ(live.session->exitStoreCalls, 1);
    EXPECT_EQ(controller->state().kind(), Kind::Saved);
    EXPECT_EQ(live.capture->stopCalls, 1);
}

} // namespace
