// A save that fails at the stop, seen from the recording window's controller with the real call
// session: "Riprova", "Chiudi" that asks while the call is stored nowhere, and the quit guard.
#include "LiveCallFakes.h"
#include "core/Session/CallSession.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace nolari;
using namespace nolari::test;

namespace {

using Content = LiveCallController::Content;

// The real session over a store whose finalize fails; with `keepCopy` false the recovery folder
// cannot be created either.
struct FailedSaveWorld {
    explicit FailedSaveWorld(bool keepCopy) {
        EXPECT_TRUE(dir.isValid());
        QString recovery = dir.filePath(QStringLiteral("recovery"));
        if (!keepCopy) {
            QFile blocker(dir.filePath(QStringLiteral("occupied")));
            EXPECT_TRUE(blocker.open(QIODevice::WriteOnly));
            recovery = blocker.fileName() + QStringLiteral("/recovery");
        }
        store->failing = {QStringLiteral("finalize")};
        transcription->endOnFinish = true;
        CallSessionOptions options;
        options.recoveryFolder = recovery;
        options.log = [](const QString&) {};
        session = std::make_shared<CallSession>(
            store, transcription, enhancement, nullptr, [] { return QDateTime::currentDateTimeUtc(); },
            NoteTemplate::general(), QStringList{}, options);
        controller = live.makeOver(session);
    }

    // Records a little and stops; the save fails.
    void recordAndStop() {
        controller->begin();
        ASSERT_TRUE(waitUntil([&] { return controller->recordingStart().has_value(); }));
        controller->setBullets(QStringLiteral("- preventivo"));
        transcription->push(Speaker::remote, QStringLiteral("Mandateci il preventivo."), 100, true);
        ASSERT_TRUE(waitUntil([&] { return session->transcript()->finals().size() == 1; }));
        controller->stop();
        ASSERT_TRUE(waitUntil([&] { return controller->state().isError(); }));
        settle();
    }

    QTemporaryDir dir;
    LiveWorld live;
    std::shared_ptr<RecordingStore> store = std::make_shared<RecordingStore>();
    std::shared_ptr<FakeTranscription> transcription = std::make_shared<FakeTranscription>();
    std::shared_ptr<FakeEnhancement> enhancement = std::make_shared<FakeEnhancement>();
    std::shared_ptr<CallSession> session;
    std::shared_ptr<LiveCallController> controller;
};

TEST(LiveCallSaveFailure, StoredNowhereTheNoticeSaysSoQuitAndCloseAskAndRiprovaStoresIt) {
    FailedSaveWorld world(false);
    world.recordAndStop();
    LiveCallController& controller = *world.controller;
    QSignalSpy dismissed(&controller, &LiveCallController::dismissRequested);

    EXPECT_EQ(controller.content(), Content::ErrorNotice);
    EXPECT_TRUE(controller.canRetry());
    EXPECT_TRUE(controller.noticeMessage().startsWith(controller.errorMessage()));
    EXPECT_TRUE(
        controller.noticeMessage().contains(QStringLiteral("Non è stato possibile conservarne una copia")));
    EXPECT_FALSE(controller.noticeMessage().contains(QStringLiteral("è stata conservata")));
    EXPECT_FALSE(controller.canDismiss()) << "the close button would lose the call without asking";
    EXPECT_TRUE(world.live.container->quitNeedsConfirmation());

    controller.closeAfterError();
    EXPECT_TRUE(controller.closeConfirmationShown());
    settle();
    EXPECT_EQ(dismissed.count(), 0);
    controller.cancelCloseAfterError();
    EXPECT_FALSE(controller.closeConfirmationShown());

    world.store->failing.clear();
    controller.retrySave();
    ASSERT_TRUE(waitUntil([&] { return controller.content() == Content::NotesReadyScreen; }));
    EXPECT_FALSE(world.live.container->quitNeedsConfirmation());
    const auto loaded = world.store->repository().loadCall(*controller.callID());
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(loaded->note);
    EXPECT_EQ(loaded->note->rawBullets, QStringLiteral("- preventivo"));
    EXPECT_EQ(loaded->note->enhanced, world.enhancement->answer);
    EXPECT_EQ(loaded->segments.size(), 1);
    EXPECT_TRUE(loaded->call.endedAt.has_value());
}

TEST(LiveCallSaveFailure, ClosingAfterTheQuestionLetsTheCallGo) {
    FailedSaveWorld world(false);
    world.recordAndStop();
    LiveCallController& controller = *world.controller;
    QSignalSpy dismissed(&controller, &LiveCallController::dismissRequested);
    controller.closeAfterError();
    controller.confirmCloseAfterError();
    ASSERT_TRUE(waitUntil([&] { return dismissed.count() == 1; }));
    EXPECT_FALSE(controller.closeConfirmationShown());
    EXPECT_FALSE(world.live.container->quitNeedsConfirmation());
}

TEST(LiveCallSaveFailure, WithACopyKeptTheNoticeSaysSoAndCloseDoesNotAsk) {
    FailedSaveWorld world(true);
    world.recordAndStop();
    LiveCallController& controller = *world.controller;
    QSignalSpy dismissed(&controller, &LiveCallController::dismissRequested);
    EXPECT_TRUE(controller.canRetry());
    EXPECT_TRUE(controller.noticeMessage().contains(QStringLiteral("è stata conservata")));
    EXPECT_TRUE(controller.canDismiss());
    EXPECT_FALSE(world.live.container->quitNeedsConfirmation());
    controller.closeAfterError();
    EXPECT_FALSE(controller.closeConfirmationShown());
    ASSERT_TRUE(waitUntil([&] { return dismissed.count() == 1; }));
}

} // namespace
