/*
 * Shared steps for the journey tests: a scripted Messages handler, the recording of a two-speaker
 * call through the live screen, and checks on the stored and listed call. recordConversation
 * drives the app through JourneyWorld clicks and typing. PulseAudio playback feeds the test
 * microphone and loudspeakers, and the FakeLiveListenServer's per-connection counters show whether
 * audio reached the service. describe turns those counters into failure text. The journeys call
 * expectStoredCall only after the application has quit, since it reopens the library file on a
 * repository of its own.
 */
#include "JourneySpeech.h"

#include "app/App/AppContainer.h"
#include "core/Persistence/CallRepository.h"
#include "support/Audio/PulseTestServer.h"

#include <QQmlProperty>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace nolari::test::journey {

namespace {

// A null item reads as an empty string, so a comparison inside waitFor simply fails and polling
// goes on.
QString textOf(QObject* item) {
    return item ? QQmlProperty::read(item, QStringLiteral("text")).toString() : QString();
}

// An item not found yet counts as hidden, so waitFor keeps polling until it exists and shows.
bool shown(JourneyWorld& world, const char* name) {
    QQuickItem* item = world.find(QString::fromLatin1(name));
    return item && item->isVisible();
}

// The recording as far as it got, for a failure's message.
std::string describe(const FakeLiveListenServer& listen, int first) {
    // One line per connection from `first` on, for example "socket 3: 40 audio messages (0 empty),
    // 2 results, open".
    std::string text;
    for (int i = first; i < listen.connectionCount(); ++i) {
        const auto& connection = listen.connection(i);
        text += "socket " + std::to_string(i) + ": " + std::to_string(connection.binaryFrames) +
                " audio messages (" + std::to_string(connection.emptyBinaryFrames) + " empty), " +
                std::to_string(connection.transcribed.size()) + " results, " +
                (connection.open ? "open" : "closed") + "\n";
    }
    return text;
}

} // namespace

// The reply is chosen by the start of the system prompt: the title prompt gets kTitle and the
// notes prompt gets kNotes. Any other prompt, such as the coach's, gets a fixed bullet.
ScriptedResponse answerNotesAndTitle(const RecordedRequest& request) {
    const QString system = request.json().value(QStringLiteral("system")).toString();
    if (system.startsWith(QStringLiteral("Genera un titolo")))
        return ScriptedResponse::text(kTitle);
    if (system.startsWith(QStringLiteral("Sei un assistente")))
        return ScriptedResponse::text(kNotes);
    return ScriptedResponse::text(QStringLiteral("- Chiedi chi decide il budget."));
}

Conversation recordConversation(JourneyWorld& world, FakeLiveListenServer& listen) {
    QTemporaryDir dir;
    EXPECT_TRUE(dir.isValid());
    const pulse::Speech user =
        pulse::makeSpeech(dir.path(), QStringLiteral("user"),
                          QStringLiteral("Possiamo fare un pilota a gennaio su dieci persone."));
    const pulse::Speech other = pulse::makeSpeech(
        dir.path(), QStringLiteral("other"),
        QStringLiteral("Mandateci una proposta aggiornata entro venerdì, così la portiamo al comitato."));

    // Connections opened before this call are counted, so the call's two sockets are exactly
    // `first` and `first + 1`, even after earlier calls in the same test.
    const Conversation conversation{listen.connectionCount()};
    const int first = conversation.firstConnection;
    world.click(QStringLiteral("sidebar.newCall.start"));
    // ASSERT_* can only return from a void function, so the fatal checks run inside a lambda.
    // HasFatalFailure afterwards stops the remaining steps, and the Conversation is still
    // returned.
    [&] {
        ASSERT_TRUE(JourneyWorld::waitFor([&] { return shown(world, "live.status.pill"); }))
            << "capture never started";
        // Both sockets must carry more than five audio messages before any speech is played, so
        // each voice is played into a stream that is already flowing.
        ASSERT_TRUE(JourneyWorld::waitFor([&] {
            return listen.connectionCount() >= first + 2 && listen.connection(first).binaryFrames > 5 &&
                   listen.connection(first + 1).binaryFrames > 5;
        })) << "the live-listen service hears nothing:\n"
            << describe(listen, first);
    }();
    if (::testing::Test::HasFatalFailure())
        return conversation;

    {
        // Both voices play at once: the user into the microphone feed, the other party into the
        // loudspeaker sink.
        pulse::Playback userSpeaks(user.wavPath, QStringLiteral("ci_mic_feed"));
        pulse::Playback otherSpeaks(other.wavPath, QStringLiteral("ci_speakers"));
        EXPECT_TRUE(userSpeaks.wait());
        EXPECT_TRUE(otherSpeaks.wait());
    }
    // Each speaker's words come back as final rows of the live transcript.
    [&] {
        // Final results on both sockets are awaited first, then at least two rows on screen, one
        // per speaker.
        ASSERT_TRUE(JourneyWorld::waitFor([&] {
            return listen.connectionCount() >= first + 2 && !listen.connection(first).transcribed.isEmpty() &&
                   !listen.connection(first + 1).transcribed.isEmpty();
        })) << "no speech heard on both sockets:\n"
            << describe(listen, first);
        ASSERT_TRUE(JourneyWorld::waitFor([&] {
            QQuickItem* transcript = world.find(QStringLiteral("live.transcript"));
            return transcript && QQmlProperty::read(transcript, QStringLiteral("count")).toInt() >= 2;
        })) << "the live transcript shows no final rows";

        QQuickItem* editor = world.item(QStringLiteral("live.notesEditor"));
        ASSERT_NE(editor, nullptr);
        // The two lines with a Return between them make up kRoughNotes exactly, which
        // expectStoredCall compares against.
        world.type(editor, QStringLiteral("- pilota gennaio"));
        world.pressKey(editor, Qt::Key_Return);
        world.type(editor, QStringLiteral("- proposta entro venerdi"));

        world.click(QStringLiteral("live.stop"));
        // The notes screen must show kNotes, which answerNotesAndTitle returns for the notes
        // prompt.
        ASSERT_TRUE(JourneyWorld::waitFor([&] {
            QQuickItem* notes = world.find(QStringLiteral("notesReady.notes"));
            return notes && notes->isVisible() && textOf(notes) == kNotes;
        })) << "the notes never showed";
        // The title follows the notes.
        ASSERT_TRUE(JourneyWorld::waitFor([&] {
            // The repository may not exist yet; an empty list just keeps the wait going.
            const auto& repo = world.app().container().repo();
            const QList<Call> calls = repo ? repo->allCalls() : QList<Call>();
            return calls.size() == 1 && calls.first().title == kTitle;
        })) << "the title was never stored";
        world.click(QStringLiteral("notesReady.done"));
        ASSERT_TRUE(JourneyWorld::waitFor([&] { return !shown(world, "notesReady.notes"); }));
    }();

    // One socket per speaker for the whole call, each ended by the call itself.
    EXPECT_EQ(listen.connectionCount(), first + 2) << describe(listen, first);
    for (int i = first; i < listen.connectionCount(); ++i) {
        SCOPED_TRACE("socket " + std::to_string(i));
        // An empty audio message would end the stream at the service, so each socket must close
        // only through the call's own single CloseStream.
        EXPECT_EQ(listen.connection(i).emptyBinaryFrames, 0) << "an empty audio message ends the stream";
        EXPECT_EQ(listen.connection(i).closeStreams, 1);
    }
    return conversation;
}

void expectStoredCall(const QString& libraryFile) {
    const std::unique_ptr<CallRepository> repo = CallRepository::onDisk(libraryFile);
    const QList<Call> calls = repo->allCalls();
    // Exactly one call is expected, so a library holding any other call fails here.
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls.first().title, kTitle);
    EXPECT_TRUE(calls.first().endedAt.has_value());
    const std::optional<LoadedCall> loaded = repo->loadCall(calls.first().id);
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(loaded->note);
    EXPECT_EQ(loaded->note->rawBullets, kRoughNotes);
    EXPECT_EQ(loaded->note->enhanced, kNotes);
    // Every segment not spoken by the user counts toward the other party's total.
    int mine = 0;
    int theirs = 0;
    for (const TranscriptSegment& segment : loaded->segments) {
        EXPECT_TRUE(segment.isFinal);
        EXPECT_TRUE(segment.text.startsWith(QStringLiteral("Frase di "))) << segment.text.toStdString();
        (segment.speaker == Speaker::me ? mine : theirs) += 1;
    }
    EXPECT_GE(mine, 1) << "no words of the user";
    EXPECT_GE(theirs, 1) << "no words of the other party";
}

void expectListedCall(JourneyWorld& world) {
    ASSERT_TRUE(JourneyWorld::waitFor([&] {
        // The row is found by its name prefix, since its full name varies. The wait lasts until
        // its "title" child reads kTitle.
        QQuickItem* row = world.findByPrefix(QStringLiteral("row.call."));
        return row && row->isVisible() &&
               textOf(row->findChild<QQuickItem*>(QStringLiteral("title"))) == kTitle;
    })) << "the library does not list the call";
}

} // namespace nolari::test::journey
