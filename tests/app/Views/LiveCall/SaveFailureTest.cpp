// A save that fails at the stop, seen from the recording window's controller with the real call
// session: "Riprova", "Chiudi" that asks while the call is stored nowhere, and the quit guard.
#include "LiveCallFakes.h"
#include "core/Session/CallSession.h"
#include "core/Text/Uuid.h"
#include "support/TaskOutcome.h"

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
    // Only the store step named "finalize" is set to fail, so the stop's last write fails while
    // the tests can later clear `store->failing` to let a retry or the exit save through.
    explicit FailedSaveWorld(bool keepCopy) {
        EXPECT_TRUE(dir.isValid());
        QString recovery = dir.filePath(QStringLiteral("recovery"));
        if (!keepCopy) {
            // A plain file takes the name "occupied" and the recovery folder is asked for beneath
            // it, so the folder cannot be created; removing this file, as the way-out test does,
            // frees the folder again.
            QFile blocker(dir.filePath(QStringLiteral("occupied")));
            // The file stays on disk when `blocker` is destroyed at the end of this block; only
            // its existence matters.
            EXPECT_TRUE(blocker.open(QIODevice::WriteOnly));
            recovery = blocker.fileName() + QStringLiteral("/recovery");
        }
        store->failing = {QStringLiteral("finalize")};
        transcription->endOnFinish = true;
        CallSessionOptions options;
        options.recoveryFolder = recovery;
        options.log = [](const QString&) {};
        // The session is built over the same shared fakes the world keeps, so tests can change
        // `store->failing` and read `store->repository()` or `enhancement->requests` afterwards.
        session = std::make_shared<CallSession>(
            store, transcription, enhancement, nullptr, [] { return QDateTime::currentDateTimeUtc(); },
            NoteTemplate::general(), QStringList{}, options);
        // The controller is made over this very session, so controller and session report the same
        // call and state.
        controller = live.makeOver(session);
    }

    // Records a little and stops; the save fails.
    void recordAndStop() {
        controller->begin();
        // `begin` completes asynchronously; the wait polls until the controller reports a
        // recording start before anything is typed or spoken.
        ASSERT_TRUE(waitUntil([&] { return controller->recordingStart().has_value(); }));
        controller->setBullets(QStringLiteral("- preventivo"));
        // One final segment from the remote speaker; the wait after it makes sure it reached the
        // transcript before the stop, so every stored call here holds exactly one segment.
        transcription->push(Speaker::remote, QStringLiteral("Mandateci il preventivo."), 100, true);
        ASSERT_TRUE(waitUntil([&] { return session->transcript()->finals().size() == 1; }));
        controller->stop();
        // The stop's finalize fails, so the controller ends in an error state; `settle` follows so
        // queued work after the error has run before the tests look.
        ASSERT_TRUE(waitUntil([&] { return controller->state().isError(); }));
        settle();
    }

    // Holds the recovery folder or the blocking file; the whole directory goes away with the
    // world.
    QTemporaryDir dir;
    LiveWorld live;
    std::shared_ptr<RecordingStore> store = std::make_shared<RecordingStore>();
    std::shared_ptr<FakeTranscription> transcription = std::make_shared<FakeTranscription>();
    std::shared_ptr<FakeEnhancement> enhancement = std::make_shared<FakeEnhancement>();
    // `session` and `controller` are set by the constructor and declared after the fakes, so they
    // are destroyed before the fakes they use.
    std::shared_ptr<CallSession> session;
    std::shared_ptr<LiveCallController> controller;
};

// With no recovery copy possible, the notice says the call was kept nowhere, so "Chiudi" becomes a
// question and quitting asks for confirmation; once the store stops failing, "Riprova" completes
// the save, notes included.
TEST(LiveCallSaveFailure, StoredNowhereTheNoticeSaysSoQuitAndCloseAskAndRiprovaStoresIt) {
    FailedSaveWorld world(false);
    world.recordAndStop();
    LiveCallController& controller = *world.controller;
    QSignalSpy dismissed(&controller, &LiveCallController::dismissRequested);

    EXPECT_EQ(controller.content(), Content::ErrorNotice);
    EXPECT_TRUE(controller.canRetry());
    // The notice starts with the error message and goes on to say what became of the call.
    EXPECT_TRUE(controller.noticeMessage().startsWith(controller.errorMessage()));
    EXPECT_TRUE(
        controller.noticeMessage().contains(QStringLiteral("Non è stato possibile conservarne una copia")));
    EXPECT_FALSE(controller.noticeMessage().contains(QStringLiteral("è stata conservata")));
    EXPECT_FALSE(controller.canDismiss()) << "the close button would lose the call without asking";
    EXPECT_TRUE(world.live.container->quitNeedsConfirmation());

    // Asking to close only shows the question: even after pending events run no dismissal is
    // requested, and cancelling hides the question again.
    controller.closeAfterError();
    EXPECT_TRUE(controller.closeConfirmationShown());
    settle();
    EXPECT_EQ(dismissed.count(), 0);
    controller.cancelCloseAfterError();
    EXPECT_FALSE(controller.closeConfirmationShown());

    // Clearing the failing set lets the retry's finalize succeed; the stored call then holds the
    // typed bullets, the fake enhancement's answer, the one segment and an end time, and the quit
    // guard drops.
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

// Confirming the question requests one dismissal and drops the quit guard, even though the call
// was stored nowhere.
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

// With the recovery folder creatable the notice says a copy was kept, close dismisses without
// asking and quitting needs no confirmation, while "Riprova" stays available.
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

// The way out of the process (a signal, the session's end, "Esci comunque") after a save that
// failed with the call stored nowhere: the save is tried once more, and when the library still
// cannot take it the call goes to the recovery file.
TEST(LiveCallSaveFailure, TheWayOutTriesTheSaveAgainOrKeepsTheCallAside) {
    // Each pass builds a fresh world: either the library is freed, so finalize stops failing, or
    // only the recovery folder is freed by removing the blocking file.
    for (const bool libraryFreed : {true, false}) {
        SCOPED_TRACE(libraryFreed ? "library freed" : "only the recovery folder freed");
        FailedSaveWorld world(false);
        world.recordAndStop();
        LiveCallController& controller = *world.controller;
        // Precondition for both passes: the failed stop left the call stored nowhere.
        ASSERT_TRUE(world.session->unsavedAnywhere());
        const QUuid id = *controller.callID();
        if (libraryFreed)
            world.store->failing.clear();
        else
            ASSERT_TRUE(QFile::remove(world.dir.filePath(QStringLiteral("occupied"))));

        // The exit path is static and covers running calls without a controller instance;
        // `runTask` waits for it, and it must not report failure in either pass.
        ASSERT_FALSE(runTask(LiveCallController::storeRunningCallsForExit()).failed());

        EXPECT_FALSE(world.session->unsavedAnywhere());
        EXPECT_FALSE(world.live.container->quitNeedsConfirmation());
        EXPECT_TRUE(world.enhancement->requests.isEmpty()) << "no notes are asked for on the way out";
        // The recovery file is named after the call id's text plus ".json", under the path that
        // was blocked before; it exists only when the library still could not take the call.
        const QString recovery =
            world.dir.filePath(QStringLiteral("occupied/recovery/") + uuidText(id) + QStringLiteral(".json"));
        if (libraryFreed) {
            // Library freed: the state becomes saved, no recovery file is written and the library
            // holds the end time, the bullets and the one segment.
            EXPECT_EQ(controller.state(), CallState::saved());
            EXPECT_FALSE(QFile::exists(recovery));
            const auto loaded = world.store->repository().loadCall(id);
            ASSERT_TRUE(loaded);
            EXPECT_TRUE(loaded->call.endedAt.has_value());
            ASSERT_TRUE(loaded->note);
            EXPECT_EQ(loaded->note->rawBullets, QStringLiteral("- preventivo"));
            EXPECT_EQ(loaded->segments.size(), 1);
        } else {
            // Library still failing: the controller stays in error, yet the call no longer counts
            // as unsaved anywhere because the recovery file holds it.
            EXPECT_TRUE(controller.state().isError());
            EXPECT_TRUE(QFile::exists(recovery));
        }
    }
}

// After a failed save the call is no longer recording: the quit question and the "Chiudi"
// question say what the library already holds (stored as the call went) and what would be lost.
TEST(LiveCallSaveFailure, TheQuestionsSayWhatIsKeptAndWhatWouldBeLost) {
    FailedSaveWorld world(false);
    world.recordAndStop();
    const QString expected = QStringLiteral(
        "Nella libreria restano già la call e tutta la trascrizione. Se chiudi ora, andranno persi gli "
        "appunti e l'ora di fine della call.");
    // With the one final segment stored and only finalize failing, the close text keeps the call
    // and the whole transcript and loses only the notes and the end time.
    EXPECT_EQ(world.controller->closeConfirmationText(), expected);

    // The quit question takes from the container whether a recording is active; after the failed
    // stop it uses the unsaved title, and its text ends with what is lost if the exit save fails
    // too.
    const LiveCallController::QuitQuestion quit =
        LiveCallController::quitQuestion(world.live.container->recordingActive());
    EXPECT_EQ(quit.title, QStringLiteral("Una call non è stata salvata"));
    EXPECT_TRUE(
        quit.text.contains(QStringLiteral("Nella libreria restano già la call e tutta la trascrizione.")))
        << quit.text.toStdString();
    EXPECT_TRUE(quit.text.endsWith(
        QStringLiteral("Se non ci riesce, andranno persi gli appunti e l'ora di fine della call.")))
        << quit.text.toStdString();
}

// The first two numbers of each case are the transcript's final sentences and how many are stored:
// 31 and 25 keep 25 and lose the last 31 − 25 = 6; 2 and 1 lose "l'ultima frase"; equal counts
// give "tutta la trascrizione". The two cases with a sixth value describe a call stored at the
// stop, and their texts no longer lose the end time.
TEST(LiveCallCloseQuestion, NamesWhatTheLibraryHoldsAndWhatClosingLoses) {
    const struct {
        StoredSoFar stored;
        QString text;
    } cases[] = {
        {{31, 25, true, true, true},
         QStringLiteral(
             "Nella libreria restano già la call, 25 delle 31 frasi della trascrizione e gli appunti. "
             "Se chiudi ora, andranno perse le ultime 6 frasi della trascrizione e l'ora di fine "
             "della call.")},
        {{3, 0, true, false, false},
         QStringLiteral("Nella libreria resta solo la call, con il titolo e l'ora d'inizio. Se chiudi ora, "
                        "andranno persi la trascrizione, gli appunti e l'ora di fine della call.")},
        {{4, 4, true, false, true},
         QStringLiteral(
             "Nella libreria restano già la call, tutta la trascrizione e una versione precedente "
             "degli appunti. Se chiudi ora, andranno perse le ultime modifiche agli appunti e l'ora "
             "di fine della call.")},
        {{2, 1, false, false, false},
         QStringLiteral(
             "Nella libreria restano già la call e 1 delle 2 frasi della trascrizione. Se chiudi ora, "
             "andranno perse l'ultima frase della trascrizione e l'ora di fine della call.")},
        {{0, 0, false, true, false},
         QStringLiteral("Nella libreria resta solo la call, con il titolo e l'ora d'inizio. Se chiudi ora, "
                        "andrà persa solo l'ora di fine della call.")},
        // The call stored at the stop; the rough notes typed while the notes were written are not.
        {{4, 4, true, false, true, true},
         QStringLiteral("Nella libreria restano già la call, tutta la trascrizione e una versione precedente "
                        "degli appunti. Se chiudi ora, andranno perse le ultime modifiche agli appunti.")},
        {{0, 0, true, false, false, true},
         QStringLiteral("Nella libreria resta solo la call, con il titolo e le ore d'inizio e di fine. Se "
                        "chiudi ora, andranno persi gli appunti.")},
    };
    LiveWorld live;
    auto controller = live.make();
    for (const auto& c : cases) {
        // Each case overwrites the fake session's stored state on the same controller, so the text
        // is worked out afresh from the current state on every read.
        live.session->stored = c.stored;
        EXPECT_EQ(controller->closeConfirmationText().toStdString(), c.text.toStdString());
    }
}

// The quit question follows what the calls are doing: with a recording active it warns that the
// recording stops, and while a stop is still saving it uses the saving title and drops
// "Interrompila".
TEST(LiveCallQuitQuestion, FollowsWhatTheCallsAreDoing) {
    LiveWorld live;
    // While a call records: what quitting stops and keeps.
    EXPECT_EQ(
        LiveCallController::quitQuestion(true),
        (LiveCallController::QuitQuestion{QStringLiteral("Una call è in corso"),
                                          QStringLiteral("Se esci ora, la registrazione si interrompe: call, "
                                                         "appunti e trascrizione vengono conservati, "
                                                         "ma le note non verranno scritte.")}));
    // A stop still saving: the recording is over and the call is kept on the way out.
    live.session->stopGate.close();
    auto controller = live.make();
    controller->begin();
    ASSERT_TRUE(waitUntil([&] { return controller->recordingStart().has_value(); }));
    controller->stop();
    settle();
    // The closed `stopGate` holds the session's stop, so the controller stays in the enhancing
    // state while the question is asked.
    ASSERT_EQ(controller->state(), CallState::enhancing());
    const LiveCallController::QuitQuestion saving =
        LiveCallController::quitQuestion(live.container->recordingActive());
    EXPECT_EQ(saving.title, QStringLiteral("Una call si sta salvando"));
    EXPECT_FALSE(saving.text.contains(QStringLiteral("Interrompila")));
    // Opened at the end so the held stop can finish before the world is torn down.
    live.session->stopGate.open();
}

} // namespace
