// What a user types during a call is kept, in the application as main() builds it (own keys, the
// test keyring and sound server, the two services at loopback stand-ins): rough notes typed
// steadily without a pause reach the library file while typing goes on; notes typed while the
// notes are being written are stored with the call; "Esci comunque" during a recording keeps the
// call with the notes typed a moment before and its transcript, and the next start opens the
// library on it. A line typed while the notes are written is kept when the notes request then
// fails, and on a plain quit.
#include "JourneySpeech.h"
#include "JourneyWorld.h"
#include "app/App/AppContainer.h"
#include "core/Persistence/CallRepository.h"
#include "core/Text/Uuid.h"
#include "support/Audio/PulseTestServer.h"
#include "support/FakeLiveListenServer.h"
#include "support/FakeMessagesServer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QQmlProperty>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace nolari {
namespace {

using test::FakeLiveListenServer;
using test::FakeMessagesServer;
using test::JourneyWorld;

bool shown(JourneyWorld& world, const char* name) {
    QQuickItem* item = world.find(QString::fromLatin1(name));
    return item && item->isVisible();
}

QString textOf(QObject* item) {
    return item ? QQmlProperty::read(item, QStringLiteral("text")).toString() : QString();
}

// One key of `c` to the window that has the keyboard, as a user's keystroke.
void typeKey(QQuickWindow* window, QChar c) {
    QTest::sendKeyEvent(QTest::Click, window, Qt::Key(QTest::asciiToKey(c.toLatin1())), c, Qt::NoModifier);
}

// Focuses the notes editor with a click and puts the cursor after its last character.
void focusEditorAtEnd(JourneyWorld& world, QQuickItem* editor) {
    world.click(editor);
    ASSERT_TRUE(JourneyWorld::waitFor([editor] { return editor->hasActiveFocus(); }, 5000))
        << "the notes editor took no focus";
    QTest::keyClick(editor->window(), Qt::Key_End, Qt::ControlModifier);
}

// The rough notes of `callID` in the library file, read through the connection `library`.
std::optional<QString> storedRoughNotes(CallRepository& library, const QUuid& callID) {
    const std::optional<LoadedCall> loaded = library.loadCall(callID);
    if (!loaded || !loaded->note)
        return std::nullopt;
    return loaded->note->rawBullets;
}

// The application's endpoints: the two loopback services, no hosted service.
NolariApplication::Options ownKeysOptions(const FakeLiveListenServer& listen,
                                          const FakeMessagesServer& messages) {
    NolariApplication::Options options;
    options.endpoints.liveListen = listen.url();
    options.endpoints.messages = messages.messagesUrl();
    options.endpoints.hosted = std::nullopt;
    return options;
}

// The questions a quit asked, as the user saw them.
struct QuitQuestions {
    int count = 0;
    QString title;
    QString text;
    QStringList buttons;
};

// Runs the event loop as main() does until a quit ends it, with `act` (typing, then Ctrl+Q) run
// first from the loop; answers every question the quit asks with "Esci comunque", as the user
// does. Gives the loop's exit code (2 when nothing quits: a bound only against a hang).
int runUntilQuit(const std::function<void()>& act, QuitQuestions& asked) {
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&asked] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        ++asked.count;
        asked.title = box->text();
        asked.text = box->informativeText();
        asked.buttons.clear();
        for (QAbstractButton* button : box->buttons())
            asked.buttons.append(button->text());
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == QStringLiteral("Esci comunque")) {
                button->click();
                return;
            }
        }
        box->reject();
    });
    QTimer::singleShot(0, [&act, &answer] {
        answer.start();
        act();
    });
    QTimer hang;
    hang.setSingleShot(true);
    QObject::connect(&hang, &QTimer::timeout, [] { QCoreApplication::exit(2); });
    hang.start(60000);
    const int exitCode = QCoreApplication::exec();
    hang.stop();
    answer.stop();
    return exitCode;
}

// The first run with the user's own keys, up to the library.
void firstRunWithOwnKeys(JourneyWorld& world) {
    ASSERT_TRUE(world.reaches(JourneyWorld::FirstRun));
    world.click(QStringLiteral("googleButton"));
    ASSERT_TRUE(JourneyWorld::waitFor([&] { return shown(world, "permissionsStep"); }));
    world.click(QStringLiteral("continueButton"));
    ASSERT_TRUE(JourneyWorld::waitFor([&] { return shown(world, "keysStep"); }));
    world.type(world.item(QStringLiteral("deepgramField"))->findChild<QQuickItem*>(QStringLiteral("field")),
               QStringLiteral("dg-own-key"));
    world.type(world.item(QStringLiteral("anthropicField"))->findChild<QQuickItem*>(QStringLiteral("field")),
               QStringLiteral("sk-own-key"));
    world.click(QStringLiteral("startButton"));
    ASSERT_TRUE(world.reaches(JourneyWorld::Library));
}

// "Nuova call" from the library, until capture runs and the service hears both speakers' audio.
// Gives the recording window's notes editor and the call's identifier, as `library` (the library
// file) holds it.
struct Recording {
    QQuickItem* editor = nullptr;
    QUuid callID;
    int firstConnection = 0;
};
Recording startCall(JourneyWorld& world, FakeLiveListenServer& listen, CallRepository& library) {
    Recording recording;
    recording.firstConnection = listen.connectionCount();
    const int first = recording.firstConnection;
    world.click(QStringLiteral("sidebar.newCall.start"));
    [&] {
        ASSERT_TRUE(JourneyWorld::waitFor([&] { return shown(world, "live.status.pill"); }))
            << "capture never started";
        ASSERT_TRUE(JourneyWorld::waitFor([&] {
            return listen.connectionCount() >= first + 2 && listen.connection(first).binaryFrames > 5 &&
                   listen.connection(first + 1).binaryFrames > 5;
        })) << "the live-listen service hears nothing";
        recording.editor = world.item(QStringLiteral("live.notesEditor"));
        ASSERT_NE(recording.editor, nullptr);
        // The call being recorded: the one in the library without an end.
        for (const Call& call : library.allCalls())
            if (!call.endedAt)
                recording.callID = call.id;
        ASSERT_FALSE(recording.callID.isNull()) << "the library file holds no call being recorded";
    }();
    return recording;
}

TEST(Journey, TypedRoughNotesAreKeptWhileTypingAfterTheStopAndOnQuittingDuringACall) {
    const QString missing = JourneyWorld::missingServices();
    if (!missing.isEmpty()) {
        if (test::pulse::inCi())
            GTEST_FAIL() << "missing: " << missing.toStdString() << " (run the tests through scripts/test)";
        GTEST_SKIP() << "missing: " << missing.toStdString();
    }
    JourneyWorld world;
    FakeLiveListenServer listen;
    ASSERT_TRUE(listen.listen());
    listen.setTranscribeSpeech(true);
    FakeMessagesServer messages;
    ASSERT_TRUE(messages.listen());
    // While set, the notes request is held unanswered: the notes are being written.
    bool holdNotes = false;
    messages.setHandler([&holdNotes](const test::RecordedRequest& request) {
        const QString system = request.json().value(QStringLiteral("system")).toString();
        if (holdNotes && system.startsWith(QStringLiteral("Sei un assistente")))
            return test::ScriptedResponse::hold();
        return test::journey::answerNotesAndTitle(request);
    });

    const NolariApplication::Options options = ownKeysOptions(listen, messages);
    ASSERT_TRUE(world.launch(options));

    ASSERT_NO_FATAL_FAILURE(firstRunWithOwnKeys(world));

    // The library file as another program reads it, on a connection of its own.
    const std::unique_ptr<CallRepository> library = CallRepository::onDisk(world.libraryFile());
    ASSERT_NE(library, nullptr);

    // 1. A call in which the user types steadily, a key about every 300 ms, never pausing: the
    //    rough notes typed so far reach the library file while typing goes on.
    const Recording first = startCall(world, listen, *library);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(focusEditorAtEnd(world, first.editor));
    // The line is long enough for about 12 s of typing; what is typed stops a few keys after
    // the library first holds some of it.
    const QString line = QStringLiteral("- budget pilota gennaio, dieci persone, comitato");
    QString typed;
    std::optional<QString> storedWhileTyping;
    int keysAfterStored = 0;
    for (const QChar c : line) {
        typeKey(first.editor->window(), c);
        typed += c;
        QTest::qWait(300);
        if (storedWhileTyping && ++keysAfterStored == 3)
            break;
        if (storedWhileTyping)
            continue;
        const std::optional<QString> stored = storedRoughNotes(*library, first.callID);
        if (stored && !stored->isEmpty())
            storedWhileTyping = stored;
    }
    ASSERT_TRUE(storedWhileTyping) << "after " << typed.size()
                                   << " keystrokes without a pause nothing typed is in the library";
    EXPECT_TRUE(typed.startsWith(*storedWhileTyping)) << storedWhileTyping->toStdString();
    EXPECT_EQ(textOf(first.editor).toStdString(), typed.toStdString());

    // 2. "Interrompi"; while the notes are being written the user adds a line to the rough notes.
    holdNotes = true;
    world.click(QStringLiteral("live.stop"));
    ASSERT_TRUE(JourneyWorld::waitFor([&] { return messages.heldCount() == 1; }))
        << "the notes were never asked for";
    ASSERT_TRUE(shown(world, "live.notesEditor"))
        << "the recording window is gone while the notes are written";
    const QString afterStop = QStringLiteral("- IMPORTANTE: richiamare Marco lunedi");
    ASSERT_NO_FATAL_FAILURE(focusEditorAtEnd(world, first.editor));
    world.pressKey(first.editor, Qt::Key_Return);
    for (const QChar c : afterStop)
        typeKey(first.editor->window(), c);
    const QString firstNotes = typed + QLatin1Char('\n') + afterStop;
    EXPECT_EQ(textOf(first.editor).toStdString(), firstNotes.toStdString());
    holdNotes = false;
    ASSERT_TRUE(messages.releaseHeld(test::ScriptedResponse::text(test::journey::kNotes)));
    ASSERT_TRUE(JourneyWorld::waitFor([&] {
        QQuickItem* notes = world.find(QStringLiteral("notesReady.notes"));
        return notes && notes->isVisible() && textOf(notes) == test::journey::kNotes;
    })) << "the notes never showed";
    ASSERT_TRUE(JourneyWorld::waitFor([&] {
        const std::optional<LoadedCall> loaded = library->loadCall(first.callID);
        return loaded && loaded->call.title == test::journey::kTitle;
    })) << "the title was never stored";
    {
        const std::optional<LoadedCall> loaded = library->loadCall(first.callID);
        ASSERT_TRUE(loaded && loaded->note);
        EXPECT_EQ(loaded->note->rawBullets.toStdString(), firstNotes.toStdString())
            << "the line typed after \"Interrompi\" was dropped";
        EXPECT_EQ(loaded->note->enhanced, test::journey::kNotes);
        EXPECT_TRUE(loaded->call.endedAt.has_value());
    }
    world.click(QStringLiteral("notesReady.done"));
    ASSERT_TRUE(JourneyWorld::waitFor([&] { return !shown(world, "notesReady.notes"); }));

    // 3. A second call: both speakers talk, the user types a line and at once quits with Ctrl+Q,
    //    answering "Esci comunque".
    const Recording second = startCall(world, listen, *library);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(second.callID, first.callID);
    {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const test::pulse::Speech user =
            test::pulse::makeSpeech(dir.path(), QStringLiteral("user"),
                                    QStringLiteral("Possiamo fare un pilota a gennaio su dieci persone."));
        const test::pulse::Speech other = test::pulse::makeSpeech(
            dir.path(), QStringLiteral("other"),
            QStringLiteral("Mandateci una proposta aggiornata entro venerdì, così la portiamo al comitato."));
        test::pulse::Playback userSpeaks(user.wavPath, QStringLiteral("ci_mic_feed"));
        test::pulse::Playback otherSpeaks(other.wavPath, QStringLiteral("ci_speakers"));
        EXPECT_TRUE(userSpeaks.wait());
        EXPECT_TRUE(otherSpeaks.wait());
    }
    const int firstSocket = second.firstConnection;
    ASSERT_TRUE(JourneyWorld::waitFor([&] {
        return !listen.connection(firstSocket).transcribed.isEmpty() &&
               !listen.connection(firstSocket + 1).transcribed.isEmpty();
    })) << "no speech heard on both sockets";
    ASSERT_TRUE(JourneyWorld::waitFor([&] {
        QQuickItem* transcript = world.find(QStringLiteral("live.transcript"));
        return transcript && QQmlProperty::read(transcript, QStringLiteral("count")).toInt() >= 2;
    })) << "the live transcript shows no final rows";
    ASSERT_NO_FATAL_FAILURE(focusEditorAtEnd(world, second.editor));

    const QString secondNotes = QStringLiteral("- proposta entro venerdi, poi comitato");
    QuitQuestions asked;
    // As in main(): the event loop runs until the quit ends it. The line is typed and Ctrl+Q
    // pressed with no event processed in between, so nothing but the quit itself can have stored
    // what was typed.
    const int exitCode = runUntilQuit(
        [&] {
            for (const QChar c : secondNotes)
                typeKey(second.editor->window(), c);
            QTest::keyClick(second.editor->window(), Qt::Key_Q, Qt::ControlModifier);
        },
        asked);
    ASSERT_EQ(exitCode, 0) << "the application did not quit";
    EXPECT_EQ(asked.count, 1);
    EXPECT_EQ(asked.title, QStringLiteral("Una call è in corso"));
    EXPECT_EQ(asked.buttons, (QStringList{QStringLiteral("Annulla"), QStringLiteral("Esci comunque")}));
    EXPECT_TRUE(asked.text.contains(QStringLiteral("appunti e trascrizione vengono conservati")))
        << asked.text.toStdString();
    // main() returns: the application goes.
    world.quit();

    {
        const std::optional<LoadedCall> loaded = library->loadCall(second.callID);
        ASSERT_TRUE(loaded);
        EXPECT_TRUE(loaded->call.endedAt.has_value());
        ASSERT_TRUE(loaded->note);
        EXPECT_EQ(loaded->note->rawBullets.toStdString(), secondNotes.toStdString())
            << "the notes typed just before quitting were dropped";
        int mine = 0;
        int theirs = 0;
        for (const TranscriptSegment& segment : loaded->segments) {
            EXPECT_TRUE(segment.isFinal);
            (segment.speaker == Speaker::me ? mine : theirs) += 1;
        }
        EXPECT_GE(mine, 1) << "no words of the user";
        EXPECT_GE(theirs, 1) << "no words of the other party";
    }

    // The same profile started again: the library, with both calls, without the first run.
    ASSERT_TRUE(world.launch(options));
    ASSERT_TRUE(JourneyWorld::waitFor([&] {
        const int screen = world.shownScreen();
        return screen == JourneyWorld::FirstRun || screen == JourneyWorld::Library;
    }));
    EXPECT_EQ(world.shownScreen(), JourneyWorld::Library);
    EXPECT_TRUE(JourneyWorld::waitFor([&] {
        QQuickItem* row = world.find(QStringLiteral("row.call.") + uuidText(second.callID));
        return row && row->isVisible();
    })) << "the library does not list the call recorded when quitting";
    const std::shared_ptr<CallRepository> repo = world.app().container().repo();
    ASSERT_NE(repo, nullptr);
    const std::optional<LoadedCall> reopened = repo->loadCall(second.callID);
    ASSERT_TRUE(reopened && reopened->note);
    EXPECT_EQ(reopened->note->rawBullets.toStdString(), secondNotes.toStdString());
    const std::optional<LoadedCall> firstReopened = repo->loadCall(first.callID);
    ASSERT_TRUE(firstReopened && firstReopened->note);
    EXPECT_EQ(firstReopened->note->rawBullets.toStdString(), firstNotes.toStdString());
}

// A line added to the rough notes while the notes are being written, and then the notes request
// fails (the service answers HTTP 500): when the window says "appunti salvati" the line is in the
// library file. In a second call the user adds a line while the notes are written and at once
// quits with Ctrl+Q: no question (the call itself is stored), and the line is stored before the
// application ends. The next start on the same profile holds both lines.
TEST(Journey, ALineTypedWhileTheNotesAreWrittenIsKeptWhenTheNotesFailAndOnAPlainQuit) {
    const QString missing = JourneyWorld::missingServices();
    if (!missing.isEmpty()) {
        if (test::pulse::inCi())
            GTEST_FAIL() << "missing: " << missing.toStdString() << " (run the tests through scripts/test)";
        GTEST_SKIP() << "missing: " << missing.toStdString();
    }
    JourneyWorld world;
    FakeLiveListenServer listen;
    ASSERT_TRUE(listen.listen());
    FakeMessagesServer messages;
    ASSERT_TRUE(messages.listen());
    // How the service answers the notes request: with the notes, not yet (held), or with an error.
    enum class Notes { Answer, Hold, Fail };
    Notes notes = Notes::Answer;
    messages.setHandler([&notes](const test::RecordedRequest& request) {
        const QString system = request.json().value(QStringLiteral("system")).toString();
        if (system.startsWith(QStringLiteral("Sei un assistente"))) {
            if (notes == Notes::Hold)
                return test::ScriptedResponse::hold();
            if (notes == Notes::Fail)
                return test::ScriptedResponse::apiError(500, QStringLiteral("api_error"),
                                                        QStringLiteral("Errore interno"));
        }
        return test::journey::answerNotesAndTitle(request);
    });

    const NolariApplication::Options options = ownKeysOptions(listen, messages);
    ASSERT_TRUE(world.launch(options));
    ASSERT_NO_FATAL_FAILURE(firstRunWithOwnKeys(world));
    const std::unique_ptr<CallRepository> library = CallRepository::onDisk(world.libraryFile());
    ASSERT_NE(library, nullptr);

    // 1. "Interrompi", a line added while the notes are written, then the notes request fails.
    const Recording first = startCall(world, listen, *library);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(focusEditorAtEnd(world, first.editor));
    const QString before = QStringLiteral("- budget pilota");
    for (const QChar c : before)
        typeKey(first.editor->window(), c);
    notes = Notes::Hold;
    world.click(QStringLiteral("live.stop"));
    ASSERT_TRUE(JourneyWorld::waitFor([&] { return messages.heldCount() == 1; }))
        << "the notes were never asked for";
    const QString added = QStringLiteral("- IMPORTANTE: richiamare Marco lunedi");
    ASSERT_NO_FATAL_FAILURE(focusEditorAtEnd(world, first.editor));
    world.pressKey(first.editor, Qt::Key_Return);
    for (const QChar c : added)
        typeKey(first.editor->window(), c);
    const QString firstNotes = before + QLatin1Char('\n') + added;
    ASSERT_EQ(textOf(first.editor).toStdString(), firstNotes.toStdString());
    notes = Notes::Fail;
    ASSERT_TRUE(messages.releaseHeld(test::ScriptedResponse::apiError(500, QStringLiteral("api_error"),
                                                                      QStringLiteral("Errore interno"))));
    ASSERT_TRUE(JourneyWorld::waitFor([&] { return shown(world, "notice.message"); }))
        << "no notice after the failed notes request";
    const QString notice = textOf(world.item(QStringLiteral("notice.message")));
    EXPECT_TRUE(notice.startsWith(QStringLiteral("Fusione note fallita (appunti salvati): ")))
        << notice.toStdString();
    {
        // What the notice says holds as it is shown.
        const std::optional<LoadedCall> loaded = library->loadCall(first.callID);
        ASSERT_TRUE(loaded && loaded->note);
        EXPECT_EQ(loaded->note->rawBullets.toStdString(), firstNotes.toStdString())
            << "the notice says \"appunti salvati\", the library lacks the line typed after \"Interrompi\"";
        EXPECT_FALSE(loaded->note->enhanced);
        EXPECT_TRUE(loaded->call.endedAt.has_value());
    }
    world.click(QStringLiteral("notice.action")); // "Chiudi"
    ASSERT_TRUE(JourneyWorld::waitFor([&] { return !shown(world, "notice.message"); }));
    notes = Notes::Answer;

    // 2. A second call: "Interrompi", a line added while the notes are written, and at once Ctrl+Q.
    const Recording second = startCall(world, listen, *library);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(focusEditorAtEnd(world, second.editor));
    const QString secondBefore = QStringLiteral("- proposta entro venerdi");
    for (const QChar c : secondBefore)
        typeKey(second.editor->window(), c);
    notes = Notes::Hold;
    world.click(QStringLiteral("live.stop"));
    ASSERT_TRUE(JourneyWorld::waitFor([&] { return messages.heldCount() == 1; }))
        << "the notes were never asked for";
    // The call's end, notes and transcript are stored: quitting needs no question any more.
    ASSERT_TRUE(JourneyWorld::waitFor([&] { return !world.app().container().quitNeedsConfirmation(); }));
    ASSERT_NO_FATAL_FAILURE(focusEditorAtEnd(world, second.editor));
    const QString secondAdded = QStringLiteral("- poi comitato");
    const QString secondNotes = secondBefore + QLatin1Char('\n') + secondAdded;
    QuitQuestions asked;
    // The line is typed and Ctrl+Q pressed with no event processed in between, so nothing but the
    // quit itself can store what was typed.
    const int exitCode = runUntilQuit(
        [&] {
            world.pressKey(second.editor, Qt::Key_Return);
            for (const QChar c : secondAdded)
                typeKey(second.editor->window(), c);
            QTest::keyClick(second.editor->window(), Qt::Key_Q, Qt::ControlModifier);
        },
        asked);
    ASSERT_EQ(exitCode, 0) << "the application did not quit";
    EXPECT_EQ(asked.count, 0) << asked.title.toStdString();
    {
        // As the event loop ends, before anything else runs.
        const std::optional<LoadedCall> loaded = library->loadCall(second.callID);
        ASSERT_TRUE(loaded && loaded->note);
        EXPECT_EQ(loaded->note->rawBullets.toStdString(), secondNotes.toStdString())
            << "the line typed just before Ctrl+Q was dropped";
        EXPECT_TRUE(loaded->call.endedAt.has_value());
    }
    // The notes request still open ends here, so that nothing waits on it when the application
    // goes (as the process's end would take it along).
    ASSERT_TRUE(messages.releaseHeld(test::ScriptedResponse::text(test::journey::kNotes)));
    ASSERT_TRUE(JourneyWorld::waitFor([&] {
        const std::optional<LoadedCall> loaded = library->loadCall(second.callID);
        return loaded && loaded->call.title == test::journey::kTitle;
    }));
    world.quit();

    // The same profile started again.
    ASSERT_TRUE(world.launch(options));
    ASSERT_TRUE(world.reaches(JourneyWorld::Library));
    const std::shared_ptr<CallRepository> repo = world.app().container().repo();
    ASSERT_NE(repo, nullptr);
    const std::optional<LoadedCall> firstReopened = repo->loadCall(first.callID);
    ASSERT_TRUE(firstReopened && firstReopened->note);
    EXPECT_EQ(firstReopened->note->rawBullets.toStdString(), firstNotes.toStdString());
    const std::optional<LoadedCall> secondReopened = repo->loadCall(second.callID);
    ASSERT_TRUE(secondReopened && secondReopened->note);
    EXPECT_EQ(secondReopened->note->rawBullets.toStdString(), secondNotes.toStdString());
}

} // namespace
} // namespace nolari
