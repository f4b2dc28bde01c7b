/*
 * Drives one live call end to end through the application's own controller, session, audio
 * pipeline and QML window, with loopback fakes standing in for the sound server, the live-listen
 * service and the Messages service. Control runs from recording start, through a sound-server
 * restart, real speech playback and injected transcription results, to typed notes, a coach
 * request, stopping and reading back the stored call. The fake servers record what they receive,
 * and the test checks that against the GUI, the controller and the repository. Later steps depend
 * on earlier ones, because the socket identified by audio correlation is reused when sending
 * transcripts.
 */
#include "Views/LiveCall/LiveCallController.h"
#include "app/App/ContainerWorld.h"
#include "app/Audio/AudioPipeline.h"
#include "core/Notes/AnthropicEnhancementBackend.h"
#include "core/Notes/AnthropicTitleBackend.h"
#include "core/Persistence/CallRepository.h"
#include "core/Session/CallSession.h"
#include "core/Text/Uuid.h"
#include "core/Transcription/DeepgramTranscriptionBackend.h"
#include "support/Audio/PulseTestServer.h"
#include "support/FakeLiveListenServer.h"
#include "support/FakeMessagesServer.h"
#include "support/Gui/QuickHarness.h"

#include <QJsonArray>
#include <QQmlProperty>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace nolari;
using namespace nolari::test;
using namespace std::chrono_literals;

namespace {

namespace pulse = nolari::test::pulse;

// The canned enhancement reply doubles as the expected value, so the notes screen and the stored
// note must show this text unchanged.
const QString kNotes = QStringLiteral("## Sintesi\nPilota a gennaio su dieci persone.\n\n## Prossimi passi\n"
                                      "- [ ] Inviare la proposta entro venerdi");
// Canned title reply, expected later both in the repository and in the library listing.
const QString kTitle = QStringLiteral("Pilota di gennaio");

QString textOf(QObject* item) {
    return item ? QQmlProperty::read(item, QStringLiteral("text")).toString() : QStringLiteral("<none>");
}

// The Messages service: notes, title and coach told apart by their system prompt.
ScriptedResponse answer(const RecordedRequest& request) {
    // A request without a "system" field reads as an empty string and falls through to the notes
    // reply.
    const QString system = request.json().value(QStringLiteral("system")).toString();
    // Title and coach are matched by prefix, and anything else, including the enhancement request,
    // gets the notes text.
    if (system.startsWith(QStringLiteral("Genera un titolo")))
        return ScriptedResponse::text(kTitle);
    if (system.startsWith(QStringLiteral("Sei un coach")))
        return ScriptedResponse::text(QStringLiteral("- Chiedi chi decide il budget."));
    return ScriptedResponse::text(kNotes);
}

// The binary frames are joined in arrival order before decoding as signed 16-bit little-endian, so
// a sample split across two frames is still decoded correctly.
std::vector<float> audioOf(const FakeLiveListenServer::Connection& connection) {
    QByteArray joined;
    for (const QByteArray& payload : connection.binaryPayloads())
        joined += payload;
    return pulse::samplesFromS16le(joined);
}

// The whole road of a recording with the application's own objects: a container on a temporary
// library, the audio pipeline on the test sound server, the live transcription client against
// the loopback live-listen service and the Messages clients against the loopback Messages
// service, in the recording window.
TEST(LiveCallEndToEnd, RecordTranscribeTypeStopAndFindTheCallInTheLibrary) {
    NOLARI_REQUIRE_PULSE();
    pulse::resetServer();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The two speakers say different sentences, which lets waveform correlation tell their sockets
    // apart later.
    const pulse::Speech user =
        pulse::makeSpeech(dir.path(), QStringLiteral("user"),
                          QStringLiteral("Possiamo fare un pilota a gennaio su dieci persone."));
    const pulse::Speech other = pulse::makeSpeech(
        dir.path(), QStringLiteral("other"),
        QStringLiteral("Mandateci una proposta aggiornata entro venerdì, così la portiamo al comitato."));

    FakeLiveListenServer listen;
    ASSERT_TRUE(listen.listen());
    // Received audio is kept so that audioOf can rebuild each socket's samples after playback.
    listen.setKeepAudio(true);
    FakeMessagesServer messages;
    ASSERT_TRUE(messages.listen());
    messages.setHandler(answer);

    // The container reaches the Messages service through the relay address (coach and preview).
    ContainerWorld world;
    // These defaults are written before start() so the container's Messages config and coach
    // setting pick them up.
    world.defaults->put(QStringLiteral("nolari.proxyBaseURL"), messages.baseUrl().toString());
    world.defaults->put(QStringLiteral("nolari.proactiveCoach"), true);
    auto container = world.start();
    ASSERT_NE(container->repo(), nullptr);
    const std::optional<AnthropicClientConfig> anthropic = container->anthropicConfig();
    ASSERT_TRUE(anthropic);

    // The call's graph as the container builds it, its sockets pointed at the loopback service.
    DeepgramClientConfig deepgram = DeepgramClientConfig::directKey(QStringLiteral("dg-test"));
    deepgram.base = listen.url();
    auto transcription = std::make_shared<DeepgramTranscriptionBackend>(
        deepgram, QStringLiteral("multi"), QStringList{}, 16000, ReconnectPolicy{0.5, 2, 8, 6});
    auto session = std::make_shared<CallSession>(
        container->repo(), transcription,
        std::make_shared<AnthropicEnhancementBackend>(*anthropic, QString::fromLatin1(AppContainer::model),
                                                      container->network().get()),
        std::make_shared<AnthropicTitleBackend>(*anthropic, QString::fromLatin1(AppContainer::model),
                                                container->network().get()),
        [] { return QDateTime::currentDateTimeUtc(); }, NoteTemplate::general(), QStringList{});
    // The pipeline feeds the same transcription backend the session holds, so captured audio and
    // results share one client.
    ActiveCall call{newUuid(), session, std::make_shared<AudioPipeline>(transcription, false)};

    auto controller = LiveCallController::create(container.get(), call, std::nullopt);
    // Before any title exists, the controller shows its default "Call del" prefix.
    ASSERT_TRUE(controller->title().startsWith(QStringLiteral("Call del ")));
    QuickHarness gui;
    auto* window = qobject_cast<QQuickWindow*>(
        gui.load(QUrl(QStringLiteral("qrc:/qt/qml/Nolari/Views/LiveCall/LiveCallWindow.qml")),
                 {{QStringLiteral("controller"), QVariant::fromValue(controller.get())}}, QSize(1040, 560)));
    ASSERT_NE(window, nullptr);

    // "Avvio…", then the pill once both captures run and the sockets are open.
    ASSERT_TRUE(gui.waitFor([&] { return controller->recordingStart().has_value(); }, 15000));
    EXPECT_TRUE(container->recordingActive());
    // Two connections are expected, one per capture; their order is not fixed, which is why the
    // user's socket is identified by correlation below.
    ASSERT_TRUE(listen.waitForConnections(2, 10000));
    // Requiring more than five frames on each socket checks that audio actually flows, not only
    // that the sockets opened.
    ASSERT_TRUE(gui.waitFor(
        [&] { return listen.connection(0).binaryFrames > 5 && listen.connection(1).binaryFrames > 5; },
        10000));
    EXPECT_TRUE(gui.find(QStringLiteral("live.status.pill"))->isVisible());
    EXPECT_FALSE(gui.find(QStringLiteral("live.audioInterrupted"))->isVisible());

    // The sound server restarts: the window says the audio is interrupted until it flows again,
    // and both sockets carry audio again.
    {
        pulse::ServerBackOnExit serverBack;
        ASSERT_TRUE(pulse::controlServer(QStringLiteral("stop")));
        ASSERT_TRUE(gui.waitFor(
            [&] { return gui.find(QStringLiteral("live.audioInterrupted"))->isVisible(); }, 5000));
        // Counts are taken after the stop so the next check needs five fresh frames per socket
        // after the restart.
        const int framesBefore[2] = {listen.connection(0).binaryFrames, listen.connection(1).binaryFrames};
        ASSERT_TRUE(pulse::controlServer(QStringLiteral("start")));
        EXPECT_TRUE(gui.waitFor(
            [&] {
                return listen.connection(0).binaryFrames > framesBefore[0] + 5 &&
                       listen.connection(1).binaryFrames > framesBefore[1] + 5;
            },
            5000));
        EXPECT_TRUE(gui.waitFor(
            [&] { return !gui.find(QStringLiteral("live.audioInterrupted"))->isVisible(); }, 5000));
    }

    // Both speakers talk; each socket carries only its own speaker.
    {
        // Both recordings play at the same time into separate devices, and each wait must succeed.
        pulse::Playback userPlays(user.wavPath, QStringLiteral("ci_mic_feed"));
        pulse::Playback otherPlays(other.wavPath, QStringLiteral("ci_speakers"));
        ASSERT_TRUE(userPlays.wait());
        ASSERT_TRUE(otherPlays.wait());
    }
    // A short spin lets the last frames reach the fake before the audio is read back.
    pulse::spin(400ms);
    const auto first = audioOf(listen.connection(0));
    const auto second = audioOf(listen.connection(1));
    // The socket whose audio correlates better with the user's reference is taken as the user's;
    // for example, 0.9 on socket 0 against 0.1 on socket 1 gives userSocket 0.
    const bool firstIsUser = pulse::bestMatch(first, user.samples16k).correlation >
                             pulse::bestMatch(second, user.samples16k).correlation;
    const int userSocket = firstIsUser ? 0 : 1;
    const int otherSocket = 1 - userSocket;
    // Each socket must match its own speaker above 0.8.
    EXPECT_GT(pulse::bestMatch(audioOf(listen.connection(userSocket)), user.samples16k).correlation, 0.8);
    EXPECT_GT(pulse::bestMatch(audioOf(listen.connection(otherSocket)), other.samples16k).correlation, 0.8);
    // The user's socket may carry the other speaker only below 0.2, which bounds crosstalk between
    // captures.
    EXPECT_LT(pulse::bestMatch(audioOf(listen.connection(userSocket)), other.samples16k).correlation, 0.2);

    // The service's results appear: interim in place, then final rows.
    ASSERT_TRUE(listen.sendResult(otherSocket, QStringLiteral("Mandateci una proposta"), 0.2, false));
    ASSERT_TRUE(gui.waitFor([&] {
        return textOf(gui.find(QStringLiteral("live.transcript.interim"))
                          ->findChild<QObject*>(QStringLiteral("text"))) ==
               QStringLiteral("Mandateci una proposta");
    }));
    EXPECT_TRUE(gui.find(QStringLiteral("live.transcript.interim"))->isVisible());
    // The other speaker's final result arrives before the user's, yet the repository check below
    // expects the user's segment first.
    ASSERT_TRUE(listen.sendResult(
        otherSocket, QStringLiteral("Mandateci una proposta aggiornata entro venerdì."), 0.2, true));
    ASSERT_TRUE(
        listen.sendResult(userSocket, QStringLiteral("Possiamo fare un pilota a gennaio."), 0.1, true));
    // Two final rows means both finals were accepted; settle then lets the QML bindings hide the
    // interim row.
    ASSERT_TRUE(gui.waitFor([&] { return controller->finals()->rowCount() == 2; }));
    gui.settle();
    EXPECT_FALSE(gui.find(QStringLiteral("live.transcript.interim"))->isVisible());
    EXPECT_EQ(
        QQmlProperty::read(gui.find(QStringLiteral("live.transcript")), QStringLiteral("count")).toInt(), 2);

    // The user types rough notes; the coach answers over the Messages service.
    gui.click(gui.find(QStringLiteral("live.notesEditor")));
    gui.typeText(QStringLiteral("- pilota gennaio"));
    gui.pressKey(Qt::Key_Return);
    gui.typeText(QStringLiteral("- proposta entro venerdi"));
    // Return between the two lines reaches the session as a newline, so the bullets match the
    // typed text exactly.
    EXPECT_EQ(session->bullets(), QStringLiteral("- pilota gennaio\n- proposta entro venerdi"));
    // Asking the coach sends a request with the "Sei un coach" prompt; the tip comes back without
    // its leading "- ".
    gui.click(gui.find(QStringLiteral("live.coach.ask")));
    ASSERT_TRUE(gui.waitFor(
        [&] { return controller->coachView() == LiveCallController::CoachView::CoachReady; }, 10000));
    EXPECT_EQ(controller->coachTips(), QStringList{QStringLiteral("Chiedi chi decide il budget.")});

    // "Interrompi": the sockets are closed, the call saved, the notes written.
    gui.click(gui.find(QStringLiteral("live.stop")));
    // Recording ends right away while the save is still running, which is why quitting needs
    // confirmation.
    EXPECT_FALSE(container->recordingActive());
    EXPECT_TRUE(container->quitNeedsConfirmation()); // the save is pending
    ASSERT_TRUE(gui.waitFor(
        [&] { return controller->content() == LiveCallController::Content::NotesReadyScreen; }, 15000));
    // Each socket must receive exactly one close-stream message.
    EXPECT_EQ(listen.connection(0).closeStreams, 1);
    EXPECT_EQ(listen.connection(1).closeStreams, 1);
    ASSERT_TRUE(gui.waitFor([&] {
        QQuickItem* notes = gui.find(QStringLiteral("notesReady.notes"));
        return notes && notes->isVisible() && textOf(notes) == kNotes;
    }));
    // No capture stream remains open for this process after stopping.
    EXPECT_TRUE(pulse::ownSourceOutputs().isEmpty()); // capture stopped

    // The automatic title arrives behind the notes-ready screen.
    const QUuid id = *controller->callID();
    CallRepository& repo = *container->repo();
    // The title arrives after the notes, and quitting needs no confirmation only once it is
    // stored.
    ASSERT_TRUE(gui.waitFor([&] { return storedTitle(repo, id) == kTitle; }, 10000));
    EXPECT_FALSE(container->quitNeedsConfirmation());

    // In the library: the call, its notes, its transcript and its title.
    container->refreshCalls(QString());
    ASSERT_EQ(container->calls().size(), 1);
    EXPECT_EQ(container->calls()[0].id, id);
    EXPECT_EQ(container->calls()[0].title, kTitle);
    const std::optional<LoadedCall> loaded = repo.loadCall(id);
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(loaded->note);
    EXPECT_EQ(loaded->note->rawBullets, QStringLiteral("- pilota gennaio\n- proposta entro venerdi"));
    EXPECT_EQ(loaded->note->enhanced, kNotes);
    // Stored in the order of their start on the call's timeline.
    ASSERT_EQ(loaded->segments.size(), 2);
    // The user's segment comes first even though its final result was sent second.
    EXPECT_EQ(loaded->segments[0].speaker, Speaker::me);
    EXPECT_EQ(loaded->segments[0].text, QStringLiteral("Possiamo fare un pilota a gennaio."));
    EXPECT_EQ(loaded->segments[1].speaker, Speaker::remote);
    EXPECT_EQ(loaded->segments[1].text, QStringLiteral("Mandateci una proposta aggiornata entro venerdì."));
    EXPECT_TRUE(loaded->call.endedAt.has_value());

    // The notes sent for the enhancement were the typed ones with the transcript.
    bool sawNotesRequest = false;
    // Only requests whose system prompt starts with "Sei un assistente" are inspected, and the
    // last one seen decides the result.
    for (const RecordedRequest& request : messages.requests()) {
        const QJsonObject body = request.json();
        if (!body.value(QStringLiteral("system")).toString().startsWith(QStringLiteral("Sei un assistente")))
            continue;
        // The first message's content is read as a plain string, which is where the typed notes
        // and the transcript are expected.
        const QString user = body.value(QStringLiteral("messages"))
                                 .toArray()
                                 .at(0)
                                 .toObject()
                                 .value(QStringLiteral("content"))
                                 .toString();
        // The transcript line must carry the remote speaker label "Interlocutore:" alongside the
        // typed bullet.
        sawNotesRequest = user.contains(QStringLiteral("- pilota gennaio")) &&
                          user.contains(QStringLiteral("Interlocutore: Mandateci una proposta"));
    }
    EXPECT_TRUE(sawNotesRequest);

    // Pressing done on the notes screen must close the recording window.
    gui.click(gui.find(QStringLiteral("notesReady.done")));
    EXPECT_TRUE(gui.waitFor([&] { return !window->isVisible(); }));
}

} // namespace
