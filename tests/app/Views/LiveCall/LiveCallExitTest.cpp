#include "App/UnsavedEdits.h"
#include "LiveCallFakes.h"
#include "Views/Shell/QuitGuard.h"
#include "Views/Shell/Shell.h"
#include "core/Persistence/CallRepository.h"
#include "core/Persistence/DbQueue.h"
#include "core/Persistence/SyncPayload.h"
#include "core/Session/CallSession.h"
#include "core/Session/RecordingWriter.h"
#include "core/Text/Uuid.h"
#include "support/TaskOutcome.h"

#include <QFile>
#include <QJsonDocument>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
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

// "Esci comunque" while a call records keeps the rough notes typed a moment before, which the
// store had not taken yet (typing had not paused), as a signal would.
TEST(LiveCallExit, QuitAnywayKeepsTheRoughNotesTypedJustBefore) {
    LiveWorld live;
    auto transcription = std::make_shared<FakeTranscription>();
    transcription->endOnFinish = true;
    CallSessionOptions options;
    options.notesSaveDelayMs = 10 * 60 * 1000;
    options.notesMaxWaitMs = 10 * 60 * 1000;
    auto session = std::make_shared<CallSession>(
        live.container->repo(), transcription, std::make_shared<FakeEnhancement>(),
        std::make_shared<FakeTitle>(), [] { return QDateTime::currentDateTimeUtc(); },
        NoteTemplate::general(), QStringList{}, options);
    auto controller = live.makeOver(session);
    controller->begin();
    ASSERT_TRUE(waitUntil([&] { return controller->recordingStart().has_value(); }));
    const QUuid id = *controller->callID();
    controller->setBullets(QStringLiteral("- richiamare Marco lunedì"));
    ASSERT_FALSE(live.container->repo()->loadCall(id)->note) << "typing has not paused: nothing stored yet";

    QuitGuard guard([&] { return live.container->quitNeedsConfirmation(); }, [] { return true; });
    guard.setStoreBeforeExit(&LiveCallController::storeRunningCallsNow);
    EXPECT_TRUE(guard.requestQuit());

    const auto loaded = live.container->repo()->loadCall(id);
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(loaded->note);
    EXPECT_EQ(loaded->note->rawBullets, QStringLiteral("- richiamare Marco lunedì"));
    EXPECT_TRUE(loaded->call.endedAt.has_value());
}

// Once the call's end, rough notes and transcript are stored the quit needs no question, but a
// line typed while the notes are being written (typing has not paused yet) is held only in
// memory: a plain quit (Ctrl+Q, the tray's "Esci") and a logout that allows no question store it
// first, as a signal does, without asking.
TEST(LiveCallExit, APlainQuitKeepsTheLineTypedWhileTheNotesAreWritten) {
    for (const bool logout : {false, true}) {
        SCOPED_TRACE(logout ? "a logout that allows no question" : "a plain quit");
        LiveWorld live;
        auto transcription = std::make_shared<FakeTranscription>();
        transcription->endOnFinish = true;
        auto enhancement = std::make_shared<FakeEnhancement>();
        enhancement->gate.close(); // the notes are being written
        CallSessionOptions options;
        options.notesSaveDelayMs = 10 * 60 * 1000;
        options.notesMaxWaitMs = 10 * 60 * 1000;
        auto session = std::make_shared<CallSession>(
            live.container->repo(), transcription, enhancement, std::make_shared<FakeTitle>(),
            [] { return QDateTime::currentDateTimeUtc(); }, NoteTemplate::general(), QStringList{}, options);
        auto controller = live.makeOver(session);
        controller->begin();
        ASSERT_TRUE(waitUntil([&] { return controller->recordingStart().has_value(); }));
        const QUuid id = *controller->callID();
        controller->setBullets(QStringLiteral("- budget"));
        controller->stop();
        ASSERT_TRUE(waitUntil([&] { return session->callStored(); }));
        ASSERT_EQ(controller->state().kind(), Kind::Enhancing);
        const QString typed = QStringLiteral("- budget\n- richiamare Marco lunedì");
        controller->setBullets(typed);
        ASSERT_NE(live.container->repo()->loadCall(id)->note->rawBullets, typed);

        QQmlEngine engine;
        UnsavedEdits edits;
        int asked = 0;
        Shell::Options shellOptions;
        shellOptions.showTray = false;
        shellOptions.askToQuit = [&asked] {
            ++asked;
            return true;
        };
        shellOptions.unsavedEdits = &edits;
        shellOptions.askAboutEdits = [&asked] {
            ++asked;
            return UnsavedEdits::Answer::Save;
        };
        Shell shell(live.container.get(), &engine, shellOptions);
        if (logout)
            EXPECT_TRUE(shell.quitGuard()->allowSessionEnd(false));
        else
            EXPECT_TRUE(shell.quitGuard()->requestQuit());

        EXPECT_EQ(asked, 0);
        const auto loaded = live.container->repo()->loadCall(id);
        ASSERT_TRUE(loaded && loaded->note);
        EXPECT_EQ(loaded->note->rawBullets.toStdString(), typed.toStdString())
            << "the line typed while the notes were written";
        EXPECT_TRUE(loaded->call.endedAt.has_value());
        enhancement->gate.open();
        settle();
    }
}

// A library whose lock another program holds: "Interrompi" stops the capture at once, and the
// way out ends without waiting for the lock, the call kept in the recovery file.
TEST(LiveCallExit, UnderALockTheStopAndTheWayOutDoNotWait) {
    LiveWorld live;
    const QString path = live.world.libraryPath();
    auto lockWaits = std::make_shared<std::atomic<int>>(0);
    auto transcription = std::make_shared<FakeTranscription>();
    transcription->endOnFinish = true;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CallSessionOptions options;
    options.recoveryFolder = dir.path();
    options.log = [](const QString&) {};
    options.exitStoreWaitMs = 50;
    options.writer = RecordingWriter::onOwnThread([path, lockWaits] {
        std::shared_ptr<CallRepository> own = CallRepository::onDisk(path);
        own->dbQueue().setOnLockWait([lockWaits] { ++*lockWaits; });
        return own;
    });
    auto session = std::make_shared<CallSession>(
        live.container->repo(), transcription, std::make_shared<FakeEnhancement>(),
        std::make_shared<FakeTitle>(), [] { return QDateTime::currentDateTimeUtc(); },
        NoteTemplate::general(), QStringList{}, options);
    auto controller = live.makeOver(session);
    controller->begin();
    ASSERT_TRUE(waitUntil([&] { return controller->recordingStart().has_value(); }));
    const QUuid id = *controller->callID();

    std::unique_ptr<DbQueue> lock = DbQueue::open(path);
    lock->withoutTransaction([](Db& db) { db.executeScript("BEGIN IMMEDIATE"); });
    transcription->push(Speaker::remote, QStringLiteral("Mandateci il preventivo."), 100, true);
    controller->setBullets(QStringLiteral("- preventivo"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return lockWaits->load() > 0; }, 10000));

    controller->stop();
    EXPECT_FALSE(live.capture->running) << "the capture stops at once, not when the lock goes";
    EXPECT_EQ(controller->state().kind(), Kind::Enhancing);

    // Returns while the lock is still held (it is released only below).
    ASSERT_FALSE(runTask(LiveCallController::storeRunningCallsForExit()).failed());
    lock->withoutTransaction([](Db& db) { db.executeScript("ROLLBACK"); });
    QFile file(dir.filePath(uuidText(id) + QStringLiteral(".json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "no recovery file";
    const SyncPayload payload = syncPayloadFromJson(QJsonDocument::fromJson(file.readAll()).object());
    EXPECT_TRUE(payload.call.endedAt.has_value());
    ASSERT_EQ(payload.segments.size(), 1);
    EXPECT_EQ(payload.segments[0].text, QStringLiteral("Mandateci il preventivo."));
    ASSERT_TRUE(payload.note);
    EXPECT_EQ(payload.note->rawBullets, QStringLiteral("- preventivo"));
    // The writer stopped waiting: the stop's own save ends as failed, the copy kept.
    ASSERT_TRUE(waitUntil([&] { return controller->state().isError(); }));
    EXPECT_TRUE(controller->canRetry());
    EXPECT_FALSE(session->unsavedAnywhere());

    // Had the computer only gone to sleep, the process goes on: once the lock has gone, "Riprova"
    // stores the call through the same writer.
    controller->retrySave();
    ASSERT_TRUE(waitUntil([&] { return controller->state().kind() == Kind::Saved; }));
    const auto loaded = live.container->repo()->loadCall(id);
    ASSERT_TRUE(loaded && loaded->note);
    EXPECT_EQ(loaded->note->rawBullets, QStringLiteral("- preventivo"));
    EXPECT_EQ(loaded->segments.size(), 1);
}

} // namespace
