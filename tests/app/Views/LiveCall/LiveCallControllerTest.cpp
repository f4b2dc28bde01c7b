/*
 * Drives LiveCallController through LiveWorld, whose fakes for session, permissions, capture,
 * coach and enhancement count their calls and hold gates. A test closes a gate to freeze a step
 * and opens it to let the step finish. Most tests call begin, wait or settle the event loop, then
 * read what the controller offers the window: content, status, notices, the listening pill, coach
 * and preview. Time moves only when a test advances the fake clock and ticks, so timed rules are
 * checked to a tenth of a second. The later worlds swap in the real CallSession, and once the real
 * transcription client against a loopback service.
 */
#include "LiveCallFakes.h"
#include "app/Permissions/PermissionGate.h"
#include "core/Coach/CallCoach.h"
#include "core/Persistence/CallRepository.h"
#include "core/Session/CallSession.h"
#include "core/Text/Uuid.h"
#include "core/Transcription/DeepgramTranscriptionBackend.h"
#include "support/FakeLiveListenServer.h"
#include "support/Settings/PermissionFakes.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace nolari;
using namespace nolari::test;

namespace {

using Kind = CallState::Kind;
using Content = LiveCallController::Content;
using Status = LiveCallController::Status;
using CoachView = LiveCallController::CoachView;

// The prefix the transcript puts before the other party's lines. PreviewWorld subtracts its length
// of 15 characters when sizing a line.
const QString kRemoteLabel = QStringLiteral("Interlocutore: ");

// A started recording with capture running.
std::shared_ptr<LiveCallController> recording(LiveWorld& live) {
    // recordingStart stays empty until the capture runs, so waiting on it returns a controller
    // past session start, permission checks and capture start. Tests that need an earlier moment
    // use make directly.
    auto controller = live.make();
    controller->begin();
    EXPECT_TRUE(waitUntil([&] { return controller->recordingStart().has_value(); }));
    return controller;
}

TEST(LiveCallController, StartsSessionThenChecksThenCapture) {
    LiveWorld live;
    // A fixed wall time, so recordingStart can be compared with it exactly.
    live.clock.wallNow = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 30), QTimeZone::systemTimeZone());
    auto controller = live.make(QStringLiteral("Riunione budget"));
    EXPECT_EQ(controller->content(), Content::RecordingScreen);
    EXPECT_EQ(controller->status(), Status::StatusStarting);
    EXPECT_FALSE(controller->stopEnabled()); // idle
    EXPECT_TRUE(controller->canDismiss());
    EXPECT_EQ(controller->coachView(), CoachView::CoachAbsent);

    controller->begin();
    // The second begin must be ignored: every count below stays at one.
    controller->begin(); // once only
    ASSERT_TRUE(waitUntil([&] { return controller->recordingStart().has_value(); }));

    EXPECT_EQ(live.session->startCalls, 1);
    EXPECT_EQ(live.session->titles, QStringList{QStringLiteral("Riunione budget")});
    // The microphone is asked before system audio, and each only once.
    EXPECT_EQ(live.permissions->asked, (QStringList{QStringLiteral("mic"), QStringLiteral("system")}));
    EXPECT_EQ(live.capture->startCalls, 1);
    EXPECT_TRUE(live.capture->running);
    EXPECT_EQ(live.coachesMade, 1);
    EXPECT_EQ(controller->coachView(), CoachView::CoachIdle);
    EXPECT_EQ(*controller->recordingStart(), live.clock.wallNow);
    EXPECT_EQ(controller->status(), Status::StatusRunning);
    EXPECT_TRUE(controller->stopEnabled());
    EXPECT_FALSE(controller->canDismiss());
    // recordingActive was set once, to true, and never cleared while recording.
    EXPECT_EQ(live.recordingActiveHistory, QList<bool>{true});
}

TEST(LiveCallController, MissingPermissionAbortsWithTheSystemWording) {
    struct Row {
        bool mic;
        bool systemAudio;
        QString message;
    };
    const QList<Row> rows = {
        {true, false,
         "Permessi mancanti (microfono: ok, audio di sistema: negato). Concedili in Impostazioni di "
         "sistema, poi riprova."},
        {false, true,
         "Permessi mancanti (microfono: negato, audio di sistema: ok). Concedili in Impostazioni di "
         "sistema, poi riprova."},
        {false, false,
         "Permessi mancanti (microfono: negato, audio di sistema: negato). Concedili in Impostazioni di "
         "sistema, poi riprova."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message.toStdString());
        // Each row gets a fresh LiveWorld, so the counts start from zero.
        LiveWorld live;
        live.permissions->mic = row.mic;
        live.permissions->systemAudio = row.systemAudio;
        auto controller = live.make();
        controller->begin();
        ASSERT_TRUE(waitUntil([&] { return controller->state().isError(); }));

        EXPECT_EQ(controller->errorMessage(), row.message);
        EXPECT_EQ(controller->content(), Content::ErrorNotice);
        EXPECT_EQ(live.permissions->asked, (QStringList{QStringLiteral("mic"), QStringLiteral("system")}));
        // A refused permission aborts the session and deletes its call once, and capture is never
        // started.
        EXPECT_EQ(live.session->abortCalls, 1);
        EXPECT_EQ(live.session->deletedCalls, 1);
        EXPECT_EQ(live.capture->startCalls, 0);
        EXPECT_TRUE(live.recordingActiveHistory.isEmpty());
        EXPECT_TRUE(controller->canDismiss());
    }
}

// Without a sound server nothing can be recorded, whatever the devices: the application's own
// checks say that the server cannot be reached, not that permissions are missing. Devices that are
// missing on a running server keep the permission wording.
TEST(LiveCallController, WithoutASoundServerTheStartSaysSoInsteadOfMissingPermissions) {
    struct Row {
        const char* name;
        AudioDeviceSnapshot snapshot; // connected, microphone, system audio
        QString message;
    };
    const QList<Row> rows = {
        {"no sound server",
         {false, false, false},
         "Server audio non raggiungibile: Nolari non può registrare né il microfono né l'audio di "
         "sistema. Controlla che PulseAudio o PipeWire sia in esecuzione, poi riprova."},
        {"no sound server, devices known from before",
         {false, true, true},
         "Server audio non raggiungibile: Nolari non può registrare né il microfono né l'audio di "
         "sistema. Controlla che PulseAudio o PipeWire sia in esecuzione, poi riprova."},
        {"no microphone",
         {true, false, true},
         "Permessi mancanti (microfono: negato, audio di sistema: ok). Concedili in Impostazioni di "
         "sistema, poi riprova."},
    };
    const auto probe = std::make_shared<FakePermissionProbe>();
    // The probe is installed for PermissionGate across the whole process. The Uninstall guard
    // clears it when the test function returns, including through a failing ASSERT, so no later
    // test inherits it.
    PermissionGate::setSharedProbe(probe);
    const struct Uninstall {
        ~Uninstall() { PermissionGate::setSharedProbe(nullptr); }
    } uninstall;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The connected flag decides first: with no server, the device flags make no difference,
        // and the first two rows expect the same message. Only a reachable server with a missing
        // microphone falls back to the permission wording.
        probe->answer = row.snapshot;
        LiveWorld live;
        live.checks = std::make_shared<SoundServerPermissions>();
        auto controller = live.make();
        controller->begin();
        ASSERT_TRUE(waitUntil([&] { return controller->state().isError(); }));
        EXPECT_EQ(controller->errorMessage().toStdString(), row.message.toStdString());
        // Whatever the cause, the call is deleted once and capture never starts.
        EXPECT_EQ(live.session->deletedCalls, 1);
        EXPECT_EQ(live.capture->startCalls, 0);
    }
}

TEST(LiveCallController, ACallRowThatCannotBeWrittenShowsTheSessionsMessageAndAsksNothing) {
    LiveWorld live;
    // The call row cannot be written, so the start ends at the session. No permission is asked, no
    // coach is made and capture is not started, and the message is the session's own.
    live.session->failCreate = true;
    auto controller = live.make();
    controller->begin();
    ASSERT_TRUE(waitUntil([&] { return controller->state().isError(); }));
    EXPECT_EQ(controller->errorMessage(), QStringLiteral("Impossibile creare la call: disco pieno"));
    EXPECT_TRUE(live.permissions->asked.isEmpty());
    EXPECT_EQ(live.coachesMade, 0);
    EXPECT_EQ(live.capture->startCalls, 0);
}

TEST(LiveCallController, CaptureThatFailsToStartAbortsTheCall) {
    LiveWorld live;
    // The capture's failure text is appended after a fixed prefix.
    live.capture->startFailure = QStringLiteral("nessun microfono");
    auto controller = live.make();
    controller->begin();
    ASSERT_TRUE(waitUntil([&] { return controller->state().isError(); }));
    EXPECT_EQ(controller->errorMessage(),
              QStringLiteral("Avvio della cattura audio fallito: nessun microfono"));
    EXPECT_EQ(live.session->deletedCalls, 1);
    EXPECT_FALSE(controller->recordingStart());
    EXPECT_TRUE(live.recordingActiveHistory.isEmpty());
}

// Rough notes typed while "Avvio…" shows, before a refused permission or a capture that fails to
// start undoes the start: the window says that they are saved, with the call, in the library, and
// closing it leaves them there.
TEST(LiveCallController, AnAbortedStartKeepsTheRoughNotesTypedMeanwhile) {
    for (const bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "a permission refused" : "the capture fails to start");
        LiveWorld live;
        // A real CallSession with its own recovery folder and a silent log, over the container's
        // repository, so the typed notes reach the library.
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        CallSessionOptions options;
        options.recoveryFolder = folder.path();
        options.log = [](const QString&) {};
        auto session = std::make_shared<CallSession>(
            live.container->repo(), std::make_shared<FakeTranscription>(),
            std::make_shared<FakeEnhancement>(), std::make_shared<FakeTitle>(),
            [] { return QDateTime::currentDateTimeUtc(); }, NoteTemplate::general(), QStringList{}, options);
        // The closed gate holds the start at the microphone check or at the capture start. The
        // state is then already Recording and the call has an id while the user types.
        if (refused) {
            live.permissions->mic = false;
            live.permissions->micGate.close();
        } else {
            live.capture->startFailure = QStringLiteral("nessun microfono");
            live.capture->startGate.close();
        }
        auto controller = live.makeOver(session);
        controller->begin();
        ASSERT_TRUE(waitUntil([&] { return controller->state().kind() == Kind::Recording; }));
        const QUuid id = *controller->callID();
        const QString typed = QStringLiteral("- il cliente vuole la demo giovedì");
        controller->setBullets(typed);
        // Opening the gate lets the held step fail, which undoes the start.
        if (refused)
            live.permissions->micGate.open();
        else
            live.capture->startGate.open();

        ASSERT_TRUE(waitUntil([&] { return controller->state().isError(); }));
        EXPECT_TRUE(controller->errorMessage().startsWith(refused ? QStringLiteral("Permessi mancanti")
                                                                  : QStringLiteral("Avvio della cattura")));
        // The saved-notes notice may arrive after the error, so it is awaited on its own.
        ASSERT_TRUE(waitUntil([&] {
            return controller->noticeMessage().contains(QStringLiteral("salvati nella libreria"));
        })) << controller->noticeMessage().toStdString();
        EXPECT_TRUE(controller->canDismiss());
        EXPECT_TRUE(live.recordingActiveHistory.isEmpty());
        // Even after the window closes on the failure, the call stays in the library with the
        // typed notes and an end time.
        controller->closeAfterError();
        const auto loaded = live.container->repo()->loadCall(id);
        ASSERT_TRUE(loaded) << "the call is deleted with the notes typed for it";
        ASSERT_TRUE(loaded->note);
        EXPECT_EQ(loaded->note->rawBullets, typed);
        EXPECT_TRUE(loaded->call.endedAt.has_value());
    }
}

// What happens when the window goes at each moment of a recording.
TEST(LiveCallController, WindowClosedAtEachMoment) {
    // Each moment is reached by closing one gate before begin, so the controller is frozen there
    // when the window goes. For the error moment, a failing capture start is enough.
    enum class Moment { idle, checks, captureStart, slowCaptureStop, recording, enhancing, saved, error };
    struct Row {
        const char* name;
        Moment moment;
        bool permissionsGranted;
        int captureStops;
        int sessionStops;
        int aborts;
        Kind end;
        int saved;
        int deleted;
        bool everActive; // recordingActive was set true at some point
    };
    // Each row gives the stop, abort, save and delete counts expected once everything has
    // finished. For example, idle with a permission missing: the start finishes after the window
    // has gone, the call is aborted and deleted, and nothing is stopped or saved.
    const QList<Row> rows = {
        {"idle: the start completes, then everything stops", Moment::idle, true, 1, 1, 0, Kind::Saved, 1, 0,
         false},
        {"idle, a permission missing: the call is deleted", Moment::idle, false, 0, 0, 1, Kind::Error, 0, 1,
         false},
        {"during the checks", Moment::checks, true, 2, 2, 0, Kind::Saved, 1, 0, false},
        {"during the checks, a permission missing: the abort does nothing", Moment::checks, false, 1, 1, 1,
         Kind::Saved, 1, 0, false},
        {"during the capture start", Moment::captureStart, true, 2, 1, 0, Kind::Saved, 1, 0, false},
        {"during the capture start, the capture slow to stop", Moment::slowCaptureStop, true, 2, 1, 0,
         Kind::Saved, 1, 0, false},
        {"while recording", Moment::recording, true, 1, 1, 0, Kind::Saved, 1, 0, true},
        {"while enhancing", Moment::enhancing, true, 2, 2, 0, Kind::Saved, 1, 0, true},
        {"saved", Moment::saved, true, 1, 1, 0, Kind::Saved, 1, 0, true},
        {"error", Moment::error, true, 0, 0, 1, Kind::Error, 0, 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LiveWorld live;
        live.permissions->mic = row.permissionsGranted;
        // Idle is held by the session's start gate, the checks by the microphone gate, the capture
        // start by the capture's start gate and enhancing by the session's stop gate.
        if (row.moment == Moment::idle)
            live.session->startGate.close();
        if (row.moment == Moment::checks)
            live.permissions->micGate.close();
        if (row.moment == Moment::captureStart || row.moment == Moment::slowCaptureStop)
            live.capture->startGate.close();
        if (row.moment == Moment::enhancing)
            live.session->stopGate.close();
        if (row.moment == Moment::error)
            live.capture->startFailure = QStringLiteral("nessun dispositivo");

        auto controller = live.make();
        controller->begin();
        // settle lets the start run as far as the closed gate allows, and the switch checks that
        // it got there.
        settle();
        switch (row.moment) {
        case Moment::idle:
            ASSERT_EQ(controller->state().kind(), Kind::Idle);
            break;
        case Moment::checks:
            ASSERT_EQ(live.permissions->asked, QStringList{QStringLiteral("mic")});
            break;
        case Moment::captureStart:
        case Moment::slowCaptureStop:
            ASSERT_EQ(live.capture->startCalls, 1);
            ASSERT_FALSE(controller->recordingStart());
            break;
        case Moment::recording:
            ASSERT_TRUE(controller->recordingStart());
            break;
        case Moment::enhancing:
            ASSERT_TRUE(controller->recordingStart());
            controller->stop();
            settle();
            ASSERT_EQ(controller->state().kind(), Kind::Enhancing);
            break;
        case Moment::saved:
            controller->stop();
            ASSERT_TRUE(waitUntil([&] { return controller->state().kind() == Kind::Saved; }));
            break;
        case Moment::error:
            ASSERT_TRUE(controller->state().isError());
            break;
        }

        // For the slow stop, the capture's stop gate closes only now, after the capture start is
        // already held, so the stop caused by the window waits too.
        if (row.moment == Moment::slowCaptureStop)
            live.capture->stopGate.close();
        controller->viewDisappeared();
        // The second call must add nothing to any count below.
        controller->viewDisappeared(); // only the first acts
        // The host lets go at once; whatever is still under way finishes on its own.
        std::weak_ptr<LiveCallController> weak = controller;
        controller.reset();
        // Every gate opens, the starts before the stops, with a settle between so the held starts
        // finish before the stops are released.
        live.session->startGate.open();
        live.permissions->micGate.open();
        live.capture->startGate.open();
        settle();
        live.capture->stopGate.open();
        live.session->stopGate.open();
        ASSERT_TRUE(waitUntil([&] { return weak.expired(); }));
        settle();

        // Whatever the moment, capture ends stopped, recordingActive ends false and no save is
        // left pending.
        EXPECT_EQ(live.capture->stopCalls, row.captureStops);
        EXPECT_EQ(live.session->stopCalls, row.sessionStops);
        EXPECT_EQ(live.session->abortCalls, row.aborts);
        EXPECT_EQ(live.session->state().kind(), row.end);
        EXPECT_EQ(live.session->savedCalls, row.saved);
        EXPECT_EQ(live.session->deletedCalls, row.deleted);
        EXPECT_FALSE(live.capture->running);
        EXPECT_FALSE(live.container->recordingActive());
        EXPECT_EQ(live.recordingActiveHistory.contains(true), row.everActive);
        EXPECT_EQ(live.container->pendingSaves(), 0);
    }
}

TEST(LiveCallController, StopWhileStartingStopsTheSessionAndNeverMarksTheRecordingActive) {
    LiveWorld live;
    // With the capture start held, the session is already Recording while the status still shows
    // starting, and stop is allowed.
    live.capture->startGate.close();
    auto controller = live.make();
    controller->begin();
    settle();
    ASSERT_EQ(controller->state().kind(), Kind::Recording);
    EXPECT_EQ(controller->status(), Status::StatusStarting);
    EXPECT_TRUE(controller->stopEnabled()); // "Avvio…" with the button enabled

    controller->stop();
    ASSERT_TRUE(waitUntil([&] { return controller->state().kind() == Kind::Saved; }));
    EXPECT_EQ(live.session->stopCalls, 1);
    // The late capture start finishes after the stop. The controller must stop the capture again,
    // reaching two stop calls, instead of starting to record or stopping the session a second
    // time.
    live.capture->startGate.open();
    ASSERT_TRUE(waitUntil([&] { return live.capture->stopCalls == 2; }));
    settle();
    EXPECT_FALSE(live.capture->running);
    EXPECT_FALSE(controller->recordingStart());
    EXPECT_FALSE(live.recordingActiveHistory.contains(true));
    EXPECT_EQ(live.session->stopCalls, 1);
}

TEST(LiveCallController, TheQuitGuardCoversTheSaveAfterTheStop) {
    LiveWorld live;
    live.session->stopGate.close();
    auto controller = recording(live);
    // While recording, quitting asks for confirmation.
    EXPECT_TRUE(live.container->quitNeedsConfirmation());

    // After the stop, recordingActive is already false, but the held session stop keeps one save
    // pending. The quit guard and the window both stay up until the save ends.
    controller->stop();
    settle();
    EXPECT_FALSE(live.container->recordingActive());
    EXPECT_EQ(live.container->pendingSaves(), 1);
    EXPECT_TRUE(live.container->quitNeedsConfirmation());
    EXPECT_FALSE(controller->canDismiss());

    // viewDisappeared on a call already stopping must not count a second save.
    controller->viewDisappeared(); // a second stop path: still one pending save
    settle();
    EXPECT_EQ(live.container->pendingSaves(), 1);

    live.session->stopGate.open();
    ASSERT_TRUE(waitUntil([&] { return controller->state().kind() == Kind::Saved; }));
    EXPECT_EQ(live.container->pendingSaves(), 0);
    EXPECT_FALSE(live.container->quitNeedsConfirmation());
}

TEST(LiveCallController, AFailedSaveAlsoEndsThePendingSave) {
    LiveWorld live;
    // Even when the stop fails, the pending save goes back to zero, so a failed save cannot hold
    // the quit guard up for good.
    live.session->stopFailure = QStringLiteral("Salvataggio fallito: disco pieno");
    auto controller = recording(live);
    controller->stop();
    ASSERT_TRUE(waitUntil([&] { return controller->state().isError(); }));
    EXPECT_EQ(controller->content(), Content::ErrorNotice);
    EXPECT_EQ(controller->errorMessage(), QStringLiteral("Salvataggio fallito: disco pieno"));
    EXPECT_EQ(live.container->pendingSaves(), 0);
}

TEST(LiveCallController, CloseOnTheErrorNoticeStopsCaptureThenDismisses) {
    LiveWorld live;
    // A refused system-audio permission puts the window on the error notice.
    live.permissions->systemAudio = false;
    auto controller = live.make();
    QSignalSpy dismissed(controller.get(), &LiveCallController::dismissRequested);
    controller->begin();
    ASSERT_TRUE(waitUntil([&] { return controller->state().isError(); }));

    // closeAfterError stops capture and session, once each, before asking to dismiss. It leaves
    // the error state as it was and leaves no save pending.
    controller->closeAfterError();
    ASSERT_TRUE(waitUntil([&] { return dismissed.count() == 1; }));
    EXPECT_EQ(live.capture->stopCalls, 1);
    EXPECT_EQ(live.session->stopCalls, 1);
    EXPECT_TRUE(controller->state().isError()); // unchanged
    EXPECT_EQ(live.container->pendingSaves(), 0);

    // done afterwards only emits the dismiss again, so the count reaches 2 while the stop count
    // stays at 1.
    controller->done();
    EXPECT_EQ(dismissed.count(), 2);
    EXPECT_EQ(live.capture->stopCalls, 1); // "Fatto" stops nothing
}

TEST(LiveCallController, WhatTheWindowShowsPerState) {
    struct Row {
        const char* name;
        bool library;
        bool stop;
        Content content;
        bool canDismiss;
    };
    const QList<Row> rows = {
        {"saved with a library: the notes-ready screen", true, true, Content::NotesReadyScreen, true},
        {"saved without a library: the saved notice", false, true, Content::SavedNotice, true},
        {"recording", true, false, Content::RecordingScreen, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // LiveWorld(false) has no repository: a saved call then shows the plain saved notice
        // instead of the notes-ready screen.
        LiveWorld live(row.library);
        ASSERT_EQ(live.container->repo() != nullptr, row.library);
        auto controller = recording(live);
        if (row.stop) {
            controller->stop();
            ASSERT_TRUE(waitUntil([&] { return controller->state().kind() == Kind::Saved; }));
        }
        EXPECT_EQ(controller->content(), row.content);
        EXPECT_EQ(controller->canDismiss(), row.canDismiss);
        // In each row the controller's call id is the session's current call.
        EXPECT_EQ(controller->callID(), live.session->currentCallID());
    }
}

// What the capture tells of its audio shows while recording, and only then.
TEST(LiveCallController, AudioInterruptionShowsWhileRecording) {
    LiveWorld live;
    // The stop gate is held so the Enhancing state can be seen below.
    live.session->stopGate.close();
    auto controller = recording(live);
    QSignalSpy changed(controller.get(), &LiveCallController::audioInterruptedChanged);
    EXPECT_FALSE(controller->audioInterrupted());

    live.capture->reportInterruption(true);
    EXPECT_TRUE(controller->audioInterrupted());
    EXPECT_EQ(changed.count(), 1);
    // A repeated report of the same value emits nothing.
    live.capture->reportInterruption(true);
    EXPECT_EQ(changed.count(), 1);
    live.capture->reportInterruption(false);
    EXPECT_FALSE(controller->audioInterrupted());
    EXPECT_EQ(changed.count(), 2);

    // Interrupted when the user stops: the notes are being written, no audio is awaited.
    live.capture->reportInterruption(true);
    // Stopping while interrupted clears the flag, so at least four changes are counted: on, off,
    // on, off.
    controller->stop();
    ASSERT_TRUE(waitUntil([&] { return controller->state().kind() == Kind::Enhancing; }));
    EXPECT_FALSE(controller->audioInterrupted());
    EXPECT_GE(changed.count(), 4);
    live.session->stopGate.open();
    ASSERT_TRUE(waitUntil([&] { return controller->state().kind() == Kind::Saved; }));
    EXPECT_FALSE(controller->audioInterrupted());
}

// The pill and the empty transcript say whether the call is listened to: not while the audio
// is interrupted, nor once the transcription of both speakers was refused (that one wins: it does
// not come back with the audio). The pill's time then stands at the moment listening stopped.
TEST(LiveCallController, ThePillAndTheEmptyTranscriptSayWhetherTheCallIsListenedTo) {
    using Listening = LiveCallController::Listening;
    LiveWorld live;
    auto controller = recording(live);
    // The test applies link changes to the session's transcript store directly.
    TranscriptStore& transcript = *live.session->transcript();
    const QString limit = QStringLiteral(
        "Hai raggiunto il limite mensile di trascrizione del piano gratuito. Passa a Pro per continuare.");
    const QDateTime start = *controller->recordingStart();
    struct Step {
        const char* name;
        std::function<void()> act;
        Listening listening;
        const char* pill;
        const char* title;
        const char* text;
        int stoppedAfter; // seconds after the start; -1: listening
    };
    // Builders for the three expected looks: listening, audio interrupted and transcription
    // stopped. The last two take the seconds after the start at which listening stopped.
    const auto on = [](const char* name, std::function<void()> act) {
        return Step{name,
                    std::move(act),
                    Listening::ListeningOn,
                    "In ascolto",
                    "In ascolto…",
                    "La trascrizione apparirà qui mentre parlate.",
                    -1};
    };
    const auto interrupted = [](const char* name, std::function<void()> act, int after) {
        return Step{name,
                    std::move(act),
                    Listening::ListeningAudioInterrupted,
                    "Audio interrotto",
                    "Audio interrotto",
                    "La trascrizione riprende appena l'audio torna disponibile.",
                    after};
    };
    const auto refused = [](const char* name, std::function<void()> act, int after) {
        return Step{name,
                    std::move(act),
                    Listening::ListeningTranscriptionStopped,
                    "Trascrizione ferma",
                    "Trascrizione ferma",
                    "Gli appunti che scrivi restano e vengono salvati con la call.",
                    after};
    };
    // Steps act in order on one controller. The clock reaches 65 s at the interruption, stays at
    // stop time 65 a minute later, returns to listening at 135, and reaches 150 at the second
    // refusal. Audio going and coming after that leaves 150 and the stopped look.
    const QList<Step> steps = {
        on("recording", [] {}),
        interrupted(
            "audio gone at 1:05",
            [&] {
                live.clock.advance(65);
                live.capture->reportInterruption(true);
            },
            65),
        interrupted(
            "still gone a minute later", [&] { live.clock.advance(60); }, 65),
        on("audio back",
           [&] {
               live.clock.advance(10);
               live.capture->reportInterruption(false);
           }),
        on("one speaker refused, the other still heard",
           [&] {
               // One refused speaker leaves listening on. Only both refused stops it.
               transcript.applyLink(LinkChange{Speaker::me, LinkStatus::open, {}});
               transcript.applyLink(LinkChange{Speaker::remote, LinkStatus::refused, limit});
           }),
        refused(
            "both refused at 2:30",
            [&] {
                live.clock.advance(15);
                transcript.applyLink(LinkChange{Speaker::me, LinkStatus::refused, limit});
            },
            150),
        refused(
            "the audio goes and comes meanwhile",
            [&] {
                live.clock.advance(20);
                live.capture->reportInterruption(true);
                live.capture->reportInterruption(false);
            },
            150),
    };
    // Each step's act runs on top of everything before it, so the table is one timeline.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(controller->listening(), step.listening);
        EXPECT_EQ(controller->listeningText(), QString::fromUtf8(step.pill));
        EXPECT_EQ(controller->waitingTitle(), QString::fromUtf8(step.title));
        EXPECT_EQ(controller->waitingText(), QString::fromUtf8(step.text));
        EXPECT_EQ(controller->listeningStoppedAt(),
                  step.stoppedAfter < 0 ? QDateTime() : start.addSecs(step.stoppedAfter));
    }
}

// While no speaker is transcribed, because both wait for their connection, the pill and the empty
// transcript say so as they do for lost audio: reconnecting once the notices strip tells it (after
// a few seconds), waiting for a place at the relay at once. A speaker still transcribed keeps
// "In ascolto". The pill's time stands at the moment the last speaker lost its connection.
TEST(LiveCallController, ThePillAndTheEmptyTranscriptSayWhenTranscriptionIsNotRunning) {
    LiveWorld live;
    auto controller = recording(live);
    TranscriptStore& transcript = *live.session->transcript();
    const QDateTime start = *controller->recordingStart();
    // Changes a speaker's link on the transcript store. The optional reason is the text a speaker
    // waiting or refused carries.
    const auto link = [&](Speaker speaker, LinkStatus status, const QString& reason = {}) {
        transcript.applyLink(LinkChange{speaker, status, reason});
    };
    // Advances the clock and ticks, because the timed reconnecting state is only looked at again
    // on a tick.
    const auto after = [&](double seconds) {
        live.clock.advance(seconds);
        controller->tick();
    };
    const QString waiting = QStringLiteral(
        "Trascrizione in pausa: il tuo account ha già il massimo di trascrizioni aperte (forse su un altro "
        "computer). Riprende da sola appena se ne libera una.");
    const QString refused = QStringLiteral(
        "Trascrizione ferma: il server Nolari non ha accettato il tuo accesso. Accedi di nuovo.");
    struct Step {
        const char* name;
        std::function<void()> act;
        const char* pill;
        const char* text; // the line under the empty transcript's headline (the pill's words)
        int stoppedAfter; // seconds after the start; -1: listening
    };
    const char* onText = "La trascrizione apparirà qui mentre parlate.";
    const char* reconnectingText = "La trascrizione riprende appena la connessione torna.";
    const char* pausedText = "La trascrizione riprende da sola appena si libera un posto.";
    // Remote drops at 10 s and mine at 20 s. At 23 s nothing is told, and at 24 s, four seconds
    // after the last drop, the pill turns with its time at 20. Mine is back at 60 s. At 90 s both
    // wait with a reason, shown at once. The remote's refusal at 95 s keeps the paused look until
    // mine is refused too.
    const QList<Step> steps = {
        {"both connected",
         [&] {
             link(Speaker::me, LinkStatus::open);
             link(Speaker::remote, LinkStatus::open);
         },
         "In ascolto", onText, -1},
        {"the other party's connection lost at 0:10, mine still transcribed",
         [&] {
             after(10);
             link(Speaker::remote, LinkStatus::connecting);
             after(5);
         },
         "In ascolto", onText, -1},
        {"mine lost too at 0:20, not yet told",
         [&] {
             after(5);
             link(Speaker::me, LinkStatus::connecting);
             after(3);
         },
         "In ascolto", onText, -1},
        {"told a few seconds later", [&] { after(1); }, "Trascrizione interrotta", reconnectingText, 20},
        {"the audio goes meanwhile",
         [&] {
             after(2);
             live.capture->reportInterruption(true);
         },
         "Audio interrotto", "La trascrizione riprende appena l'audio torna disponibile.", 20},
        {"the audio is back, the connections not yet", [&] { live.capture->reportInterruption(false); },
         "Trascrizione interrotta", reconnectingText, 20},
        {"mine back at 1:00",
         [&] {
             after(34);
             link(Speaker::me, LinkStatus::open);
         },
         "In ascolto", onText, -1},
        {"both wait for a place at the relay from 1:30",
         [&] {
             after(30);
             link(Speaker::me, LinkStatus::connecting, waiting);
             link(Speaker::remote, LinkStatus::connecting, waiting);
         },
         "Trascrizione in pausa", pausedText, 90},
        {"the other party's refused, mine still waiting",
         [&] {
             after(5);
             link(Speaker::remote, LinkStatus::refused, refused);
         },
         "Trascrizione in pausa", pausedText, 90},
        {"mine refused too", [&] { link(Speaker::me, LinkStatus::refused, refused); }, "Trascrizione ferma",
         "Gli appunti che scrivi restano e vengono salvati con la call.", 90},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        // Only listening on or off is checked here; the pill words tell the other kinds apart. The
        // waiting title equals the pill whenever listening is off.
        EXPECT_EQ(controller->listening() == LiveCallController::Listening::ListeningOn,
                  step.stoppedAfter < 0);
        EXPECT_EQ(controller->listeningText().toStdString(), step.pill);
        EXPECT_EQ(controller->waitingTitle().toStdString(),
                  step.stoppedAfter < 0 ? "In ascolto…" : step.pill);
        EXPECT_EQ(controller->waitingText().toStdString(), step.text);
        EXPECT_EQ(controller->listeningStoppedAt(),
                  step.stoppedAfter < 0 ? QDateTime() : start.addSecs(step.stoppedAfter));
    }
}

TEST(LiveCallController, StatusControlPerState) {
    // Three gates let the status be read at idle, while recording before capture runs, while
    // running, and while enhancing. The last open lets the stop finish before the world goes.
    LiveWorld live;
    live.session->startGate.close();
    live.capture->startGate.close();
    live.session->stopGate.close();
    auto controller = live.make();
    QSignalSpy statusChanges(controller.get(), &LiveCallController::statusChanged);
    controller->begin();
    settle();
    // idle: "Avvio…", button disabled
    EXPECT_EQ(controller->status(), Status::StatusStarting);
    EXPECT_FALSE(controller->stopEnabled());
    live.session->startGate.open();
    settle();
    // recording, capture not running: "Avvio…", button enabled
    EXPECT_EQ(controller->status(), Status::StatusStarting);
    EXPECT_TRUE(controller->stopEnabled());
    live.capture->startGate.open();
    settle();
    EXPECT_EQ(controller->status(), Status::StatusRunning);
    EXPECT_TRUE(controller->stopEnabled());
    controller->stop();
    settle();
    EXPECT_EQ(controller->status(), Status::StatusEnhancing);
    EXPECT_FALSE(controller->stopEnabled());
    EXPECT_GE(statusChanges.count(), 3);
    live.session->stopGate.open();
    settle();
}

TEST(LiveCallController, NotesEditorIsTheSessionsRoughNotes) {
    LiveWorld live;
    auto controller = live.make();
    QSignalSpy changes(controller.get(), &LiveCallController::bulletsChanged);
    // The editor reads the session's bullets, so text set on the session before begin shows and
    // signals once.
    live.session->setBullets(QStringLiteral("appunti di una call precedente"));
    EXPECT_EQ(controller->bullets(), QStringLiteral("appunti di una call precedente"));
    EXPECT_EQ(changes.count(), 1);

    // The start empties the notes, and the editor with them.
    controller->begin();
    // begin empties the bullets, which is the second change.
    settle();
    EXPECT_EQ(controller->bullets(), QString());
    EXPECT_EQ(changes.count(), 2);

    controller->setBullets(QStringLiteral("- b"));
    controller->setBullets(QStringLiteral("- bu"));
    EXPECT_EQ(live.session->bullets(), QStringLiteral("- bu"));
    // Two different edits add two changes, 1 + 1 + 2 = 4. Setting the same text again adds none.
    EXPECT_EQ(changes.count(), 4);
    controller->setBullets(QStringLiteral("- bu")); // the same text: no echo
    EXPECT_EQ(changes.count(), 4);
}

TEST(LiveCallController, TranscriptExposesFinalsAndTheOneInterimRow) {
    LiveWorld live;
    auto controller = recording(live);
    QSignalSpy interim(controller.get(), &LiveCallController::interimChanged);
    EXPECT_TRUE(controller->transcriptEmpty());

    // An interim line is enough to make the transcript no longer empty.
    live.session->ingest(Speaker::remote, QStringLiteral("Buongiorno a"), false);
    EXPECT_FALSE(controller->transcriptEmpty());
    EXPECT_TRUE(controller->hasInterim());
    EXPECT_EQ(controller->interimText(), QStringLiteral("Buongiorno a"));
    EXPECT_EQ(controller->interimSpeakerLabel(), QStringLiteral("Interlocutore"));
    EXPECT_FALSE(controller->interimIsMe());

    // There is only one interim row: an interim from me replaces the remote one.
    live.session->ingest(Speaker::me, QStringLiteral("Sì"), false);
    EXPECT_TRUE(controller->interimIsMe());
    // A final clears the interim even though the last interim was mine. That makes three interim
    // changes, and the final lands in the finals model.
    live.session->ingest(Speaker::remote, QStringLiteral("Buongiorno a tutti."), true);
    EXPECT_FALSE(controller->hasInterim());
    EXPECT_EQ(controller->finals()->rowCount(), 1);
    EXPECT_EQ(interim.count(), 3);
    EXPECT_EQ(controller->lastFinalSpeaker(), Speaker::remote);
}

// The proactive coach

struct CoachWorld {
    // The switch and keyterms are set before the recording starts, so the requests below carry
    // them.
    CoachWorld() {
        live.container->setProactiveCoach(true);
        live.container->setKeyterms({QStringLiteral("Nolari")});
        controller = recording(live);
    }
    int requests() const { return int(live.coachBackend->requests.size()); }
    // Advance, tick, then settle, so an asynchronous coach request reaches the fake backend before
    // it is counted.
    void tickAfter(double seconds) {
        live.clock.advance(seconds);
        controller->tick();
        settle();
    }

    LiveWorld live;
    std::shared_ptr<LiveCallController> controller;
};

TEST(LiveCallController, ProactiveCoachFiresFourSecondsAfterTheOtherPartyOncePerSegment) {
    CoachWorld coach;
    // The coach fires 4 s after a final of the other party: 3.9 s gives nothing, and 0.1 s more
    // gives one request.
    coach.live.session->setBullets(QStringLiteral("budget?"));
    coach.live.session->ingest(Speaker::remote, QStringLiteral("Il budget è chiuso."), true);
    coach.tickAfter(3.9);
    EXPECT_EQ(coach.requests(), 0);
    coach.tickAfter(0.1);
    ASSERT_EQ(coach.requests(), 1);
    // The request carries the transcript with its speaker prefix, the session's bullets and the
    // container's keyterms.
    EXPECT_EQ(coach.live.coachBackend->requests[0].transcript,
              QStringLiteral("Interlocutore: Il budget è chiuso."));
    EXPECT_EQ(coach.live.coachBackend->requests[0].bullets, QStringLiteral("budget?"));
    EXPECT_EQ(coach.live.coachBackend->requests[0].keyterms, QStringList{QStringLiteral("Nolari")});
    EXPECT_EQ(coach.controller->coachView(), CoachView::CoachReady);
    EXPECT_EQ(coach.controller->coachTips(), coach.live.coachBackend->tips);
    EXPECT_EQ(coach.controller->coachLastAt(), coach.live.clock.wallNow);
    // Five more seconds with no new final still leave one request, so each segment is answered
    // once.
    for (int i = 0; i < 5; ++i)
        coach.tickAfter(1);
    EXPECT_EQ(coach.requests(), 1);

    // A new final of the other party re-arms it; one of the user's own does not.
    coach.live.session->ingest(Speaker::remote, QStringLiteral("E le scadenze?"), true);
    coach.tickAfter(4);
    EXPECT_EQ(coach.requests(), 2);
    // A final of my own does not re-arm it: six more seconds and still two requests.
    coach.live.session->ingest(Speaker::me, QStringLiteral("Venerdì."), true);
    for (int i = 0; i < 6; ++i)
        coach.tickAfter(1);
    EXPECT_EQ(coach.requests(), 2);
}

TEST(LiveCallController, ProactiveCoachHoldsWhileSwitchedOffOrAnswering) {
    {
        SCOPED_TRACE("switched off: nothing, and the segment stays unanswered");
        CoachWorld coach;
        coach.live.container->setProactiveCoach(false);
        coach.live.session->ingest(Speaker::remote, QStringLiteral("Domanda?"), true);
        coach.tickAfter(10);
        EXPECT_EQ(coach.requests(), 0);
        // Turned back on, it fires on the next tick, because the segment was never marked answered
        // while off and more than 4 s have passed.
        coach.live.container->setProactiveCoach(true);
        coach.tickAfter(1);
        EXPECT_EQ(coach.requests(), 1); // lastFiredFinalAt was not taken while off
    }
    {
        SCOPED_TRACE("answering: nothing until the answer is in");
        CoachWorld coach;
        // A held manual ask leaves the coach loading. The proactive request waits even past 4 s
        // and fires on the first tick after the answer arrives.
        coach.live.coachBackend->gate.close();
        coach.controller->askCoach();
        settle();
        EXPECT_EQ(coach.controller->coachView(), CoachView::CoachLoading);
        coach.live.session->ingest(Speaker::remote, QStringLiteral("Domanda?"), true);
        coach.tickAfter(5);
        EXPECT_EQ(coach.requests(), 1); // only the asked one
        coach.live.coachBackend->gate.open();
        settle();
        coach.tickAfter(1);
        EXPECT_EQ(coach.requests(), 2);
    }
    {
        SCOPED_TRACE("not recording any more: nothing");
        CoachWorld coach;
        // With the stop held in Enhancing, ticks fire nothing, though a segment of the other party
        // waits.
        coach.live.session->stopGate.close();
        coach.live.session->ingest(Speaker::remote, QStringLiteral("Domanda?"), true);
        coach.controller->stop();
        settle();
        coach.tickAfter(5);
        EXPECT_EQ(coach.requests(), 0);
        coach.live.session->stopGate.open();
        settle();
    }
}

TEST(LiveCallController, WithoutAnthropicThereIsNoCoachAndNoPreview) {
    LiveWorld live;
    // With this flag off, neither the coach nor the preview runs, even with both switches on.
    live.anthropic = false;
    live.container->setProactiveCoach(true);
    live.container->setRealtimeNotes(true);
    auto controller = recording(live);
    // 500 characters from the other party pass the preview's 400-character threshold and give the
    // coach a segment, so both would otherwise fire.
    live.session->ingest(Speaker::remote, QString(500, QLatin1Char('x')), true);
    controller->askCoach();
    live.clock.advance(10);
    controller->tick();
    settle();
    EXPECT_EQ(controller->coachView(), CoachView::CoachAbsent);
    EXPECT_TRUE(live.coachBackend->requests.isEmpty());
    EXPECT_TRUE(live.enhancement->requests.isEmpty());
    EXPECT_FALSE(controller->previewShown());
}

TEST(LiveCallController, FailedCoachRequestShowsItsTextAndRetryAsksAgain) {
    LiveWorld live;
    // The failure text is shown as given, and the last-answered time stays invalid since no tips
    // arrived.
    live.coachBackend->failure = QStringLiteral("Anthropic HTTP 500: errore");
    auto controller = recording(live);
    controller->askCoach();
    settle();
    EXPECT_EQ(controller->coachView(), CoachView::CoachFailed);
    EXPECT_EQ(controller->coachFailure(), QStringLiteral("Anthropic HTTP 500: errore"));
    EXPECT_FALSE(controller->coachLastAt().isValid());
    // With the failure cleared, a second ask succeeds, making two requests in all.
    live.coachBackend->failure.reset();
    controller->askCoach();
    settle();
    EXPECT_EQ(controller->coachView(), CoachView::CoachReady);
    EXPECT_EQ(live.coachBackend->requests.size(), 2);
}

// The live notes preview

struct PreviewWorld {
    PreviewWorld() {
        // Realtime notes are switched on before the recording starts.
        live.container->setRealtimeNotes(true);
        controller = recording(live);
    }
    // A final of the other party whose line brings the transcript to `total` characters more.
    void addLine(qsizetype total, const QString& tail = QString()) {
        // The x's are `total` minus the 15-character label, minus one separator before every line
        // after the first, minus one for the tail, which counts as one character. A first line of
        // 400 gives 385 x's. With the two-code-unit tail it gives 384 x's, 401 code units but 400
        // characters.
        const qsizetype textChars =
            total - kRemoteLabel.size() - (separator ? 1 : 0) - (tail.isEmpty() ? 0 : 1);
        live.session->ingest(Speaker::remote, QString(textChars, QLatin1Char('x')) + tail, true);
        // Every later line is preceded by one separator character.
        separator = true;
    }
    void tickAfter(double seconds) {
        live.clock.advance(seconds);
        controller->tick();
        settle();
    }
    int requests() const { return int(live.enhancement->requests.size()); }

    LiveWorld live;
    std::shared_ptr<LiveCallController> controller;
    bool separator = false;
};

TEST(LiveCallController, PreviewStartsAtFourHundredCharactersCountedAsAUserSeesThem) {
    struct Row {
        const char* name;
        qsizetype chars;
        QString tail; // an accented letter of two code points counts once
        bool fires;
    };
    // The threshold counts characters as a user sees them: a combining accent added to its letter
    // counts once, so 401 code units can still be 400 characters.
    const QList<Row> rows = {
        {"399 characters", 399, {}, false},
        {"400 characters", 400, {}, true},
        {"399 characters, 400 code units", 399, QStringLiteral("e\u0301"), false},
        {"400 characters, 401 code units", 400, QStringLiteral("e\u0301"), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PreviewWorld preview;
        preview.addLine(row.chars, row.tail);
        preview.tickAfter(1);
        EXPECT_EQ(preview.requests(), row.fires ? 1 : 0);
    }
}

TEST(LiveCallController, PreviewSendsWhatItHadAtItsStartAndThenWaitsForTimeAndText) {
    PreviewWorld preview;
    // The enhancement is held so the running state and the request's contents can be read.
    preview.live.enhancement->gate.close();
    preview.live.session->setBullets(QStringLiteral("- prezzo"));
    preview.addLine(400);
    const QString transcriptAtStart = preview.live.session->transcript()->plainText();
    preview.tickAfter(1);
    ASSERT_EQ(preview.requests(), 1);
    EXPECT_TRUE(preview.controller->previewRunning());
    EXPECT_FALSE(preview.controller->previewShown());                       // nothing to show yet
    // Bullets changed after the request started are not in it. It carries what the session had at
    // the start.
    preview.live.session->setBullets(QStringLiteral("- prezzo\n- sconto")); // after the start: not sent
    EXPECT_EQ(preview.live.enhancement->requests[0].bullets, QStringLiteral("- prezzo"));
    EXPECT_EQ(preview.live.enhancement->requests[0].transcript, transcriptAtStart);
    EXPECT_EQ(preview.live.enhancement->requests[0].noteTemplate, NoteTemplate::sales());

    // At most one in flight.
    preview.addLine(400);
    // While the first request is in flight, 400 more characters and 50 s start no second one.
    preview.tickAfter(50);
    EXPECT_EQ(preview.requests(), 1);
    preview.live.enhancement->gate.open();
    settle();
    EXPECT_FALSE(preview.controller->previewRunning());
    EXPECT_TRUE(preview.controller->previewShown());
    EXPECT_EQ(preview.controller->previewNotes(), preview.live.enhancement->answer);

    // 45 s after the previous start (51 s ago) and 400 more characters (added above): runs.
    preview.tickAfter(0);
    EXPECT_EQ(preview.requests(), 2);

    // The next one: 400 more characters but only 44.9 s since the start, then 45 s.
    preview.addLine(400);
    preview.tickAfter(44.9);
    EXPECT_EQ(preview.requests(), 2);
    preview.tickAfter(0.1);
    EXPECT_EQ(preview.requests(), 3);
    // 45 s more but only 399 new characters.
    preview.addLine(399);
    // The next request waits for 45 s and 400 new characters. With only 399 characters, 45 s are
    // not enough.
    preview.tickAfter(45);
    EXPECT_EQ(preview.requests(), 3);
}

TEST(LiveCallController, FailedPreviewKeepsTheOldOneAndSwitchingOffStopsFurtherOnes) {
    PreviewWorld preview;
    preview.addLine(400);
    preview.tickAfter(1);
    ASSERT_EQ(preview.requests(), 1);
    ASSERT_EQ(preview.controller->previewNotes(), preview.live.enhancement->answer);

    // A failed request ends the running state and leaves the previous notes shown.
    preview.live.enhancement->failure = QStringLiteral("Anthropic HTTP 529: overloaded");
    preview.addLine(400);
    preview.tickAfter(45);
    ASSERT_EQ(preview.requests(), 2);
    EXPECT_FALSE(preview.controller->previewRunning());
    EXPECT_EQ(preview.controller->previewNotes(), preview.live.enhancement->answer);
    EXPECT_TRUE(preview.controller->previewShown());

    // A request in flight when the switch goes off still stores its answer; no further ones.
    preview.live.enhancement->failure.reset();
    preview.live.enhancement->answer = QStringLiteral("## Sintesi nuova");
    preview.live.enhancement->gate.close();
    preview.addLine(400);
    preview.tickAfter(45);
    ASSERT_EQ(preview.requests(), 3);
    QSignalSpy changes(preview.controller.get(), &LiveCallController::previewChanged);
    // Switching off hides the preview at once and signals. The held request still stores its
    // answer when released, and 60 s with new text start nothing more.
    preview.live.container->setRealtimeNotes(false);
    EXPECT_GE(changes.count(), 1);
    EXPECT_FALSE(preview.controller->previewShown());
    preview.live.enhancement->gate.open();
    settle();
    EXPECT_EQ(preview.controller->previewNotes(), QStringLiteral("## Sintesi nuova"));
    preview.addLine(400);
    preview.tickAfter(60);
    EXPECT_EQ(preview.requests(), 3);
    preview.live.container->setRealtimeNotes(true);
    // Switching back on shows the last stored notes again.
    EXPECT_TRUE(preview.controller->previewShown()); // the last preview comes back
}

TEST(LiveCallController, SettingsButtonRunsTheOpener) {
    LiveWorld live;
    auto controller = live.make();
    int opened = 0;
    // With no opener set this does nothing. Once one is set, each call runs it once.
    controller->openSettings(); // no opener: nothing
    controller->setSettingsOpener([&] { ++opened; });
    controller->openSettings();
    EXPECT_EQ(opened, 1);
}

TEST(LiveCallController, TitleIsFormedOnceFromThePendingTitleOrNow) {
    // The default title uses the date with an abbreviated month and a 24-hour time: 5 March 2024,
    // 14:07 gives "Call del 5 mar 2024, 14:07".
    EXPECT_EQ(LiveCallController::defaultTitle(
                  QDateTime(QDate(2024, 3, 5), QTime(14, 7), QTimeZone::systemTimeZone())),
              QStringLiteral("Call del 5 mar 2024, 14:07"));

    ContainerWorld world;
    auto container = world.start();
    auto call = container->makeActiveCall(std::nullopt, {});
    ASSERT_TRUE(call);
    // A title passed to create is kept as it is.
    auto meeting = LiveCallController::create(container.get(), *call, QStringLiteral("Revisione Q3"));
    EXPECT_EQ(meeting->title(), QStringLiteral("Revisione Q3"));

    // The default title is read just before and just after create, so if the minute turns over in
    // between, either one is accepted.
    const QString before = LiveCallController::defaultTitle(QDateTime::currentDateTime());
    auto plain = LiveCallController::create(container.get(), *call, std::nullopt);
    const QString after = LiveCallController::defaultTitle(QDateTime::currentDateTime());
    EXPECT_TRUE(plain->title() == before || plain->title() == after) << plain->title().toStdString();
}

// The notice for a speaker whose connection is lost once the notice delay has passed.
const QString kReconnecting = QStringLiteral("Trascrizione interrotta, riconnessione in corso…");

// The notices of both speakers, for comparing at once.
struct Notices {
    // Both speakers' notices, and whether they are shown merged, compared at once. PrintTo lets
    // gtest print a failing value readably.
    QString me;
    QString remote;
    bool shared = false;
    bool operator==(const Notices&) const = default;
    friend void PrintTo(const Notices& n, std::ostream* out) {
        *out << "{me: \"" << n.me.toStdString() << "\", remote: \"" << n.remote.toStdString()
             << "\", shared: " << n.shared << "}";
    }
};

Notices noticesOf(const LiveCallController& controller) {
    return {controller.meLinkNotice(), controller.remoteLinkNotice(), controller.linkNoticeShared()};
}

TEST(LiveCallController, ASpeakerWithoutAConnectionIsToldAfterAFewSecondsAndNoMoreOnceBack) {
    LiveWorld live;
    auto controller = recording(live);
    TranscriptStore& transcript = *live.session->transcript();
    const auto link = [&](Speaker speaker, LinkStatus status) {
        transcript.applyLink(LinkChange{speaker, status, {}});
    };
    const auto after = [&](double seconds) {
        live.clock.advance(seconds);
        controller->tick();
    };
    const Notices none;
    const Notices bothDown{kReconnecting, kReconnecting, true};
    const Notices remoteDown{QString(), kReconnecting, false};

    // Connecting since the recording began: told once the first connection takes too long.
    after(0);
    // Both links connect from the start. Nothing shows at 3.9 s, and at 4.0 s both show, merged
    // because their texts match.
    EXPECT_EQ(noticesOf(*controller), none);
    after(3.9);
    EXPECT_EQ(noticesOf(*controller), none);
    after(0.1);
    EXPECT_EQ(noticesOf(*controller), bothDown);
    EXPECT_FALSE(controller->meLinkRefused());

    link(Speaker::me, LinkStatus::open); // at once, without waiting for the tick
    EXPECT_EQ(noticesOf(*controller), remoteDown);
    link(Speaker::remote, LinkStatus::open);
    EXPECT_EQ(noticesOf(*controller), none);

    // A drop: the count starts again from the drop, not from an earlier outage.
    after(60);
    // A drop alone shows nothing at first.
    link(Speaker::remote, LinkStatus::connecting);
    EXPECT_EQ(noticesOf(*controller), none);
    after(3.5);
    link(Speaker::remote, LinkStatus::open);
    // The remote returns and drops again 3.5 s after its first drop. 3.5 s later nothing shows,
    // and 0.5 s more, four seconds after the second drop, it does, so the first 3.5 s are not
    // carried over.
    link(Speaker::remote, LinkStatus::connecting);
    after(3.5);
    EXPECT_EQ(noticesOf(*controller), none);
    after(0.5);
    EXPECT_EQ(noticesOf(*controller), remoteDown);

    // Writing the notes: the sockets close, nothing is told.
    live.session->stopGate.close();
    // Once the notes are being written, no notice shows, even 10 s later.
    controller->stop();
    ASSERT_TRUE(waitUntil([&] { return live.session->state().kind() == Kind::Enhancing; }));
    EXPECT_EQ(noticesOf(*controller), none);
    after(10);
    EXPECT_EQ(noticesOf(*controller), none);
    live.session->stopGate.open();
}

TEST(LiveCallController, ARefusalIsToldAtOnceWithItsReason) {
    LiveWorld live;
    auto controller = recording(live);
    TranscriptStore& transcript = *live.session->transcript();
    QSignalSpy changed(controller.get(), &LiveCallController::linkNoticeChanged);
    const QString limit = QStringLiteral(
        "Hai raggiunto il limite mensile di trascrizione del piano gratuito. Passa a Pro per continuare.");

    // A refusal shows at once with its reason, without a tick, and signals once.
    transcript.applyLink(LinkChange{Speaker::me, LinkStatus::open, {}});
    transcript.applyLink(LinkChange{Speaker::remote, LinkStatus::refused, limit});
    EXPECT_EQ(noticesOf(*controller), (Notices{QString(), limit, false}));
    EXPECT_TRUE(controller->remoteLinkRefused());
    EXPECT_FALSE(controller->meLinkRefused());
    EXPECT_EQ(changed.count(), 1);

    // Both refused with the same text are merged. Later ticks change nothing, so two signals in
    // all.
    transcript.applyLink(LinkChange{Speaker::me, LinkStatus::refused, limit});
    EXPECT_EQ(noticesOf(*controller), (Notices{limit, limit, true}));
    live.clock.advance(30);
    controller->tick();
    EXPECT_EQ(noticesOf(*controller), (Notices{limit, limit, true}));
    EXPECT_EQ(changed.count(), 2);
}

// A speaker waiting for a place in the relay's socket limit is told at once why, not as refused;
// once it waits without a reason (another failure) the usual notice comes after the usual time.
TEST(LiveCallController, AWaitWithAReasonIsToldAtOnceAndNotAsARefusal) {
    LiveWorld live;
    auto controller = recording(live);
    TranscriptStore& transcript = *live.session->transcript();
    const QString waiting = QStringLiteral(
        "Trascrizione in pausa: il tuo account ha già il massimo di trascrizioni aperte (forse su un altro "
        "computer). Riprende da sola appena se ne libera una.");
    transcript.applyLink(LinkChange{Speaker::me, LinkStatus::open, {}});
    // A wait with a reason shows that reason at once and is not counted as a refusal.
    transcript.applyLink(LinkChange{Speaker::remote, LinkStatus::connecting, waiting});
    EXPECT_EQ(noticesOf(*controller), (Notices{QString(), waiting, false}));
    EXPECT_FALSE(controller->remoteLinkRefused());

    // Waiting again without a reason clears the notice until linkNoticeSeconds have passed on the
    // clock.
    transcript.applyLink(LinkChange{Speaker::remote, LinkStatus::connecting, {}});
    EXPECT_EQ(noticesOf(*controller), Notices{});
    live.clock.advance(LiveCallController::linkNoticeSeconds);
    controller->tick();
    EXPECT_EQ(noticesOf(*controller), (Notices{QString(), kReconnecting, false}));
    transcript.applyLink(LinkChange{Speaker::remote, LinkStatus::open, {}});
    EXPECT_EQ(noticesOf(*controller), Notices{});
}

// The service ends the account's sign-in during the call: the window stays, goes on recording and
// says so (and, through the relay, what the account no longer gives); the account signs out only
// once the window has closed, after the stop has stored the call.
TEST(LiveCallController, AnAccountSignedOutDuringTheCallIsToldAndSignsOutAfterTheWindow) {
    struct Row {
        const char* name;
        AppContainer::ApiMode mode;
        QString notice;
    };
    // The account notice differs by mode. Through the relay it also says notes won't be written
    // and transcription won't resume after a drop.
    const QList<Row> rows = {
        {"own keys", AppContainer::ApiMode::OwnKeys,
         "Account disconnesso (forse da un altro computer): la registrazione continua e la call sarà "
         "salvata quando interrompi. Dopo potrai accedere di nuovo."},
        {"through the relay", AppContainer::ApiMode::Proxy,
         "Account disconnesso (forse da un altro computer): la registrazione continua e la call sarà "
         "salvata quando interrompi, ma senza account le note non verranno scritte e la trascrizione "
         "non riprende se la connessione cade."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The account gives the test an `end` callback that ends its session from outside.
        auto account = std::make_shared<EndableAccount>();
        LiveWorld live(true, account);
        live.container->setApiMode(row.mode);
        ASSERT_EQ(live.container->effectiveApiMode(), row.mode);
        AuthStore* auth = live.container->auth();
        // The stored sign-in must be restored before the recording starts, so the end below hits a
        // signed-in account.
        ASSERT_TRUE(waitUntil([&] { return auth->state().isSignedIn(); }));
        auto controller = recording(live);
        EXPECT_TRUE(controller->accountNotice().isEmpty());
        QSignalSpy told(controller.get(), &LiveCallController::accountNoticeChanged);

        ASSERT_TRUE(account->end);
        // Ending the account during recording keeps it signed in, signals the notice once and
        // leaves the recording running.
        account->end();
        settle();
        EXPECT_TRUE(auth->state().isSignedIn()) << "signed out under the recording";
        EXPECT_EQ(told.count(), 1);
        EXPECT_EQ(controller->accountNotice().toStdString(), row.notice.toStdString());
        EXPECT_EQ(controller->state().kind(), Kind::Recording);
        EXPECT_TRUE(live.container->recordingActive());

        // The user stops; the notes-ready screen shows, still signed in.
        controller->stop();
        // The account stays signed in through the stop and the save.
        ASSERT_TRUE(waitUntil([&] { return controller->state().kind() == Kind::Saved; }));
        settle();
        EXPECT_TRUE(auth->state().isSignedIn()) << "signed out with the window still open";
        EXPECT_EQ(live.session->savedCalls, 1);

        // The window closes: the account signs out, and the first-run card says why.
        controller->viewDisappeared();
        // Only after the window goes does the account sign out, with the session-ended text, and
        // the window's notice clears.
        ASSERT_TRUE(waitUntil([&] { return auth->state().kind() == AuthState::Kind::SignedOut; }));
        EXPECT_EQ(auth->errorText(), AuthStore::sessionEndedText());
        EXPECT_TRUE(controller->accountNotice().isEmpty());
    }
}

// The whole way from the service to the window: the real session over the real transcription
// client against the loopback service.
struct RealTranscriptionWorld {
    RealTranscriptionWorld() {
        // The service listens before the client is built from its base address. The token provider
        // yields a fixed token.
        EXPECT_TRUE(service.listen());
        transcription = std::make_shared<DeepgramTranscriptionBackend>(
            DeepgramClientConfig::proxy(
                service.httpBase(),
                []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("t"); }),
            QStringLiteral("multi"), QStringList{}, 16000, ReconnectPolicy{0.01, 2, 0.04, 6});
        session = std::make_shared<CallSession>(
            live.container->repo(), transcription, enhancement, std::shared_ptr<FakeTitle>(),
            [] { return QDateTime::currentDateTimeUtc(); }, NoteTemplate::general(), QStringList{});
        controller = live.makeOver(session);
    }

    // The recording ends and its stop has run, while the service still answers.
    ~RealTranscriptionWorld() {
        // Stops the recording and waits up to 10 s for the session to leave Recording and
        // Enhancing. The members are then destroyed in reverse order, controller first and service
        // last, so the service still answers during the stop.
        controller->stop();
        (void)QTest::qWaitFor(
            [&] {
                const Kind kind = session->state().kind();
                return kind != Kind::Recording && kind != Kind::Enhancing;
            },
            10000);
    }

    bool linksAre(LinkStatus status) const {
        // True only when both speakers' links have the given status.
        return session->transcript()->link(Speaker::me).status == status &&
               session->transcript()->link(Speaker::remote).status == status;
    }

    FakeLiveListenServer service;
    LiveWorld live;
    std::shared_ptr<DeepgramTranscriptionBackend> transcription;
    std::shared_ptr<FakeEnhancement> enhancement = std::make_shared<FakeEnhancement>();
    std::shared_ptr<CallSession> session;
    std::shared_ptr<LiveCallController> controller;
};

TEST(LiveCallController, ARefusedAccountIsShownInTheWindowAtOnce) {
    RealTranscriptionWorld world;
    // The handshake is rejected with a 401.
    world.service.setHandshake(FakeLiveListenServer::Handshake::reject);
    world.service.setRejectStatus(401, R"({"error":"unauthorized"})");
    world.controller->begin();
    const QString refused = QStringLiteral(
        "Trascrizione ferma: il server Nolari non ha accettato il tuo accesso. Accedi di nuovo.");
    ASSERT_TRUE(waitUntil([&] { return world.controller->meLinkNotice() == refused; }));
    // Both speakers are refused and shown merged with the same wording, and the service sees two
    // connections in all.
    ASSERT_TRUE(waitUntil([&] { return noticesOf(*world.controller) == (Notices{refused, refused, true}); }));
    EXPECT_TRUE(world.controller->meLinkRefused());
    EXPECT_EQ(world.service.connectionCount(), 2);
}

TEST(LiveCallController, AnOutageIsShownInTheWindowUntilTheServiceIsBack) {
    RealTranscriptionWorld world;
    world.controller->begin();
    // Both sockets are open and an interim line is shown before the outage.
    ASSERT_TRUE(waitUntil([&] { return world.linksAre(LinkStatus::open); }));
    ASSERT_TRUE(waitUntil([&] { return world.service.openConnectionCount() == 2; }));
    world.service.sendResult(0, QStringLiteral("stavo dic"), 1.0, false);
    ASSERT_TRUE(waitUntil([&] { return world.controller->hasInterim(); }));

    // goAway drops the sockets. The links go back to connecting and the interim line goes with
    // them.
    world.service.goAway();
    ASSERT_TRUE(waitUntil([&] { return world.linksAre(LinkStatus::connecting); }));
    EXPECT_FALSE(world.controller->hasInterim()) << "the dropped socket's interim line stays shown";
    // linkNoticeSeconds on the clock, then a tick, brings the merged reconnecting notice.
    world.live.clock.advance(LiveCallController::linkNoticeSeconds);
    world.controller->tick();
    EXPECT_EQ(noticesOf(*world.controller), (Notices{kReconnecting, kReconnecting, true}));

    // Once the service is back, the client reconnects by itself and the notices clear.
    ASSERT_TRUE(world.service.comeBack());
    ASSERT_TRUE(waitUntil([&] { return noticesOf(*world.controller) == Notices{}; }));
    EXPECT_TRUE(world.linksAre(LinkStatus::open));
}

// The real session over the container's library.
struct RealSessionWorld {
    RealSessionWorld() {
        transcription->endOnFinish = true;
        session = std::make_shared<CallSession>(
            live.container->repo(), transcription, enhancement, titles,
            [] { return QDateTime::currentDateTimeUtc(); }, NoteTemplate::general(), QStringList{});
        controller = live.makeOver(session);
    }

    LiveWorld live;
    std::shared_ptr<FakeTranscription> transcription = std::make_shared<FakeTranscription>();
    std::shared_ptr<FakeEnhancement> enhancement = std::make_shared<FakeEnhancement>();
    std::shared_ptr<FakeTitle> titles = std::make_shared<FakeTitle>();
    std::shared_ptr<CallSession> session;
    std::shared_ptr<LiveCallController> controller;
};

TEST(LiveCallController, WithTheRealSessionAMissingPermissionLeavesOnlyATombstone) {
    RealSessionWorld world;
    // The refusal comes after the call row exists.
    world.live.permissions->systemAudio = false;
    world.controller->begin();
    ASSERT_TRUE(waitUntil([&] { return world.controller->state().isError(); }));

    CallRepository& repo = *world.live.container->repo();
    // No call is listed, but one deleted row remains for sync, titled with the default title for 5
    // March 2024, 14:07.
    EXPECT_TRUE(repo.allCalls().isEmpty());
    const auto tombstones = repo.callsForSync();
    ASSERT_EQ(tombstones.size(), 1);
    EXPECT_TRUE(tombstones[0].deleted);
    EXPECT_EQ(storedTitle(repo, tombstones[0].id), QStringLiteral("Call del 5 mar 2024, 14:07"));
}

TEST(LiveCallController, WithTheRealSessionAStoppedCallIsSavedWithItsNotes) {
    RealSessionWorld world;
    // The enhancement is held so the state between the save and the notes can be checked.
    world.enhancement->gate.close();
    world.controller->begin();
    ASSERT_TRUE(waitUntil([&] { return world.controller->recordingStart().has_value(); }));
    world.controller->setBullets(QStringLiteral("- preventivo"));
    // One final of the other party, which the transcript must hold before the stop.
    world.transcription->push(Speaker::remote, QStringLiteral("Mandateci il preventivo."), 100, true);
    ASSERT_TRUE(waitUntil([&] { return world.session->transcript()->finals().size() == 1; }));

    world.controller->stop();
    ASSERT_TRUE(waitUntil([&] { return world.enhancement->requests.size() == 1; }));
    // Saved (end, notes, transcript) while the notes are still being written: only the notes
    // are at stake, and they can be made again, so quitting no longer asks.
    EXPECT_EQ(world.live.container->pendingSaves(), 0);
    // Once the held request is released, the notes-ready screen shows with nothing pending.
    EXPECT_FALSE(world.live.container->quitNeedsConfirmation());
    world.enhancement->gate.open();
    ASSERT_TRUE(waitUntil([&] { return world.controller->content() == Content::NotesReadyScreen; }));
    EXPECT_EQ(world.live.container->pendingSaves(), 0);

    // The stored call has the typed bullets, the enhancement's answer as its notes and the single
    // final segment.
    const auto loaded = world.live.container->repo()->loadCall(*world.controller->callID());
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(loaded->note);
    EXPECT_EQ(loaded->note->rawBullets, QStringLiteral("- preventivo"));
    EXPECT_EQ(loaded->note->enhanced, world.enhancement->answer);
    ASSERT_EQ(loaded->segments.size(), 1);
    EXPECT_EQ(loaded->segments[0].text, QStringLiteral("Mandateci il preventivo."));
}

} // namespace
