/*
 * Drives CallSession through start, live results, stop, abort and destruction with in-memory
 * fakes. RecordingStore logs each write together with the session's state at that moment (through
 * stateProbe) and exposes a repository to read back. FakeTranscription lets the test push results
 * and link changes and end the stream. FakeEnhancement and FakeTitle record their requests and
 * return set answers or failures. Table tests call reset() before each row so no row sees
 * another's fakes, and makeSession must come after the fakes are configured, because it captures
 * them.
 */
#include "core/Session/CallSession.h"

#include "SessionFakes.h"
#include "core/Persistence/SyncPayload.h"
#include "core/Text/Error.h"
#include "core/Text/Text.h"
#include "core/Text/Uuid.h"
#include "support/TaskOutcome.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace nolari;
using namespace nolari::test;
using namespace std::chrono_literals;

namespace {

const QDateTime kStart(QDate(2026, 3, 1), QTime(9, 0, 0, 0), Qt::UTC);
const QDateTime kEnd(QDate(2026, 3, 1), QTime(9, 42, 10, 250), Qt::UTC);

// Turns the state's kind into its enum key through QMetaEnum, giving the "Idle", "Recording",
// "Enhancing" and "Saved" parts of the trace lines.
QString kindName(const CallState& state) {
    return QString::fromLatin1(QMetaEnum::fromType<CallState::Kind>().valueToKey(int(state.kind())));
}

class CallSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Every test starts from fresh fakes, including the ones that never call reset() again.
        reset();
    }

    // Fresh fakes, as for a new recording.
    void reset() {
        store = std::make_shared<RecordingStore>();
        transcription = std::make_shared<FakeTranscription>();
        enhancement = std::make_shared<FakeEnhancement>();
        titles = std::make_shared<FakeTitle>();
        // Clears the collected log lines too, so a table row sees only its own log.
        logLines.clear();
    }

    // Defaults give two attendees and a title backend. With withTitle false a null title backend
    // is passed, and an empty recoveryFolder falls back to the temporary folder's "recovery" path.
    std::unique_ptr<CallSession> makeSession(QStringList attendees = {QStringLiteral("Anna"),
                                                                      QStringLiteral("Bruno")},
                                             bool withTitle = true, QString recoveryFolder = QString()) {
        CallSessionOptions options;
        options.recoveryFolder = recoveryFolder.isEmpty() ? recoveryPath() : recoveryFolder;
        // Collects the session's log lines so the recovery tests can compare them word for word.
        options.log = [this](const QString& line) { logLines.append(line); };
        auto session = std::make_unique<CallSession>(
            store, transcription, enhancement, withTitle ? titles : std::shared_ptr<FakeTitle>(),
            SteppingClock({kStart, kEnd}).clock(), NoteTemplate::sales(), std::move(attendees), options);
        // The QPointer turns null when the session is deleted, so writes made after that are
        // traced with the state "gone" instead of touching a dead object.
        store->stateProbe = [watched = QPointer<CallSession>(session.get())] {
            return watched ? kindName(watched->state()) : QStringLiteral("gone");
        };
        return session;
    }

    QString recoveryPath() const { return dir.filePath(QStringLiteral("recovery")); }

    // The store's writes as "operation@state of the session when it ran".
    QStringList trace() const {
        // Example entry: the first write of a call is traced as "createCall@Idle", because
        // createCall runs before the state leaves Idle.
        QStringList lines;
        for (const auto& op : store->ops)
            lines.append(op.name + u'@' + op.state);
        return lines;
    }

    static bool waitForFinals(const CallSession& session, qsizetype count) {
        // Waits up to 5000 ms for exactly count finals and returns false on timeout. With count 0
        // it is true at once.
        return QTest::qWaitFor([&] { return session.transcript()->finals().size() == count; }, 5000);
    }

    QTemporaryDir dir;
    std::shared_ptr<RecordingStore> store;
    std::shared_ptr<FakeTranscription> transcription;
    std::shared_ptr<FakeEnhancement> enhancement;
    std::shared_ptr<FakeTitle> titles;
    QStringList logLines;
};

TEST_F(CallSessionTest, HappyPathSavesInOrderAndKeepsLateSegments) {
    auto session = makeSession();
    // Bullets set before start belong to no call; the start clears them, as checked just below.
    session->setBullets(QStringLiteral("di una call precedente"));
    // The title keeps its surrounding spaces in the created call; nothing trims it at start.
    runTask(session->start(QStringLiteral("  Call del 1 mar  ")));

    EXPECT_EQ(session->state(), CallState::recording());
    EXPECT_EQ(session->bullets(), QString());
    ASSERT_TRUE(session->currentCallID());
    const QUuid id = *session->currentCallID();
    const Call started{id, QStringLiteral("  Call del 1 mar  "), kStart, std::nullopt};
    EXPECT_EQ(store->createdCall, started);
    EXPECT_EQ(transcription->streamCalls, 1);

    // Interims are not stored. The final "Tutto bene" replaces the user's interim "tutto", so no
    // interim is left afterwards.
    transcription->push(Speaker::me, QStringLiteral("cia"), 100, false);
    transcription->push(Speaker::remote, QStringLiteral("Buongiorno"), 0, true);
    transcription->push(Speaker::me, QStringLiteral("tutto"), 900, false);
    transcription->push(Speaker::me, QStringLiteral("Tutto bene"), 900, true);
    ASSERT_TRUE(waitForFinals(*session, 2));
    EXPECT_FALSE(session->transcript()->interim());
    session->setBullets(QStringLiteral("- budget\n- tempi"));

    // The stop's task is not yet run, but calling stop has already switched the state to enhancing
    // and asked the stream to finish once.
    auto stopping = session->stop();
    EXPECT_EQ(session->state(), CallState::enhancing());
    EXPECT_EQ(transcription->finishCalls, 1);
    // A result the service sends after the close message: once the session has taken it, the
    // stop has run as far as it can before the stream ends, and has stored nothing yet.
    transcription->push(Speaker::remote, QStringLiteral("Ultima cosa"), 2000, true);
    // The late result becomes the third final even though the state is already enhancing.
    ASSERT_TRUE(waitForFinals(*session, 3));
    EXPECT_EQ(store->count(QStringLiteral("finalize")), 0) << "the stop must wait for the stream to end";
    // Ending the stream is what lets the waiting stop continue to finalize.
    transcription->end();
    ASSERT_FALSE(runTask(std::move(stopping)).failed());

    EXPECT_EQ(session->state(), CallState::saved());
    // Segments are appended as each final arrives, the late one while Enhancing. finalize and
    // upsertNote run while Enhancing, and the state is already Saved before setAttendees and
    // renameCall.
    EXPECT_EQ(trace(), (QStringList{"createCall@Idle", "appendSegment@Recording", "appendSegment@Recording",
                                    "appendSegment@Enhancing", "finalize@Enhancing", "upsertNote@Enhancing",
                                    "setAttendees@Saved", "renameCall@Saved"}));

    // finalize gets the call ended at kEnd and a note holding only the raw bullets. upsertNote
    // then writes that note again with the enhanced answer.
    EXPECT_EQ(store->finalizedCall, started.ended(kEnd));
    ASSERT_TRUE(store->finalizedNote);
    EXPECT_EQ(store->finalizedNote->callID, id);
    EXPECT_EQ(store->finalizedNote->rawBullets, QStringLiteral("- budget\n- tempi"));
    EXPECT_EQ(store->finalizedNote->enhanced, std::nullopt);
    const QList<TranscriptSegment>& finals = session->transcript()->finals();
    ASSERT_EQ(finals.size(), 3);
    EXPECT_EQ(store->finalizedSegments, finals);
    // Lines are joined with newlines in final order, with "Interlocutore" for remote and "Io" for
    // me.
    const QString transcriptText =
        QStringLiteral("Interlocutore: Buongiorno\nIo: Tutto bene\nInterlocutore: Ultima cosa");
    EXPECT_EQ(session->transcript()->plainText(), transcriptText);
    for (const auto& segment : finals) {
        EXPECT_EQ(segment.callID, id);
        EXPECT_TRUE(segment.isFinal);
    }

    ASSERT_EQ(enhancement->requests.size(), 1);
    EXPECT_EQ(enhancement->requests[0].bullets, QStringLiteral("- budget\n- tempi"));
    EXPECT_EQ(enhancement->requests[0].transcript, transcriptText);
    EXPECT_EQ(enhancement->requests[0].noteTemplate, NoteTemplate::sales());
    EXPECT_EQ(store->upsertedNote, store->finalizedNote->withEnhanced(enhancement->answer));
    EXPECT_EQ(store->attendeesSet, std::pair(id, QStringList{"Anna", "Bruno"}));
    ASSERT_EQ(titles->requests.size(), 1);
    // The title request is built from the enhanced notes, not from the raw bullets.
    EXPECT_EQ(titles->requests[0].notes, enhancement->answer);
    EXPECT_EQ(titles->requests[0].transcript, transcriptText);
    EXPECT_EQ(store->renamed, std::pair(id, titles->answer));

    // The repository reflects the last write of each kind: the renamed title, the upserted note
    // and all three finals.
    const auto loaded = store->repository().loadCall(id);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->call, (Call{id, titles->answer, kStart, kEnd}));
    EXPECT_EQ(loaded->note, store->upsertedNote);
    EXPECT_EQ(loaded->segments, finals);
    EXPECT_EQ(store->repository().attendees(id), (QStringList{"Anna", "Bruno"}));
}

// One table row: what fails, how, and what the stop must leave behind.
struct FailureRow {
    const char* name = "";
    QString failingOp = {}; // a store write that raises
    // described gives an error carrying the "disco pieno" text. With foreign the message instead
    // ends with the text after the colon of text::genericErrorText().
    FailureKind kind = FailureKind::described;
    std::optional<QString> enhanceFailure = {};
    std::optional<QString> enhanceAnswer = {};
    std::optional<QString> titleFailure = {};
    QString titleAnswer = QStringLiteral("Revisione preventivo");
    QStringList attendees = {QStringLiteral("Anna")};
    bool withTitle = true;
    // The state the stop must end in; its message is compared too.
    CallState expected = {};
    // Names of the store writes the fake logged, in order; a write that raised is still listed.
    QStringList expectedOps = {};
    int enhanceRequests = 1;
    int titleRequests = 1;
};

TEST_F(CallSessionTest, EachFailureGivesItsTextAndSkipsTheLaterSteps) {
    const QString saved = QStringLiteral("createCall,finalize,upsertNote");
    // Failures up to finalize end in an error, and no notes or title are asked for. Enhancement
    // and upsertNote failures keep the "(appunti salvati)" prefix and skip the title. Failures
    // after the note is stored still end Saved. Whitespace-only answers, including U+2029 and
    // U+2028, count as empty: blank notes fail, and a blank title skips renameCall. An empty
    // attendee list skips setAttendees.
    const QList<FailureRow> rows = {
        {.name = "createCall raises",
         .failingOp = "createCall",
         .expected = CallState::error("Impossibile creare la call: disco pieno"),
         .expectedOps = {"createCall"},
         .enhanceRequests = 0,
         .titleRequests = 0},
        {.name = "createCall raises an error without description",
         .failingOp = "createCall",
         .kind = FailureKind::foreign,
         .expected =
             CallState::error("Impossibile creare la call: " + textAfterColon(text::genericErrorText())),
         .expectedOps = {"createCall"},
         .enhanceRequests = 0,
         .titleRequests = 0},
        {.name = "finalize raises",
         .failingOp = "finalize",
         .expected = CallState::error("Salvataggio fallito: disco pieno"),
         .expectedOps = {"createCall", "appendSegment", "finalize"},
         .enhanceRequests = 0,
         .titleRequests = 0},
        {.name = "finalize raises an error without description",
         .failingOp = "finalize",
         .kind = FailureKind::foreign,
         .expected = CallState::error("Salvataggio fallito: " + textAfterColon(text::genericErrorText())),
         .expectedOps = {"createCall", "appendSegment", "finalize"},
         .enhanceRequests = 0,
         .titleRequests = 0},
        {.name = "enhancement raises",
         .enhanceFailure = "Risposta non valida dal servizio.",
         .expected =
             CallState::error("Fusione note fallita (appunti salvati): Risposta non valida dal servizio."),
         .expectedOps = {"createCall", "appendSegment", "finalize"},
         .titleRequests = 0},
        {.name = "blank enhanced notes",
         .enhanceAnswer = " \n\t\u2029",
         .expected = CallState::error("Fusione note fallita (appunti salvati): Risposta Anthropic vuota."),
         .expectedOps = {"createCall", "appendSegment", "finalize"},
         .titleRequests = 0},
        {.name = "upsertNote raises",
         .failingOp = "upsertNote",
         .expected = CallState::error("Fusione note fallita (appunti salvati): disco pieno"),
         .expectedOps = {"createCall", "appendSegment", "finalize", "upsertNote"},
         .titleRequests = 0},
        {.name = "setAttendees raises",
         .failingOp = "setAttendees",
         .expected = CallState::saved(),
         .expectedOps = {"createCall", "appendSegment", "finalize", "upsertNote", "setAttendees",
                         "renameCall"}},
        {.name = "title raises",
         .titleFailure = "Titolo non disponibile.",
         .expected = CallState::saved(),
         .expectedOps = {"createCall", "appendSegment", "finalize", "upsertNote", "setAttendees"}},
        {.name = "renameCall raises",
         .failingOp = "renameCall",
         .expected = CallState::saved(),
         .expectedOps = {"createCall", "appendSegment", "finalize", "upsertNote", "setAttendees",
                         "renameCall"}},
        {.name = "blank title",
         .titleAnswer = " \t\n\u2028",
         .expected = CallState::saved(),
         .expectedOps = {"createCall", "appendSegment", "finalize", "upsertNote", "setAttendees"}},
        {.name = "no attendees",
         .attendees = {},
         .expected = CallState::saved(),
         .expectedOps = {"createCall", "appendSegment", "finalize", "upsertNote", "renameCall"}},
        {.name = "no title backend",
         .withTitle = false,
         .expected = CallState::saved(),
         .expectedOps = {"createCall", "appendSegment", "finalize", "upsertNote", "setAttendees"},
         .titleRequests = 0},
    };

    for (const FailureRow& row : rows) {
        SCOPED_TRACE(row.name);
        reset();
        if (!row.failingOp.isEmpty())
            store->failing.insert(row.failingOp);
        store->failureKind = row.kind;
        enhancement->failure = row.enhanceFailure;
        if (row.enhanceAnswer)
            enhancement->answer = *row.enhanceAnswer;
        titles->failure = row.titleFailure;
        titles->answer = row.titleAnswer;
        // The stream ends as soon as the stop finishes it, so the stop runs through without the
        // test calling end.
        transcription->endOnFinish = true;
        auto session = makeSession(row.attendees, row.withTitle);

        runTask(session->start(QStringLiteral("Call del 1 mar")));
        // Only a successful start pushes a result; the createCall rows are already in error here.
        if (session->state() == CallState::recording()) {
            transcription->push(Speaker::me, QStringLiteral("Parliamo del budget"), 300, true);
            ASSERT_TRUE(waitForFinals(*session, 1));
            session->setBullets(QStringLiteral("- budget"));
        }
        // The stop's task itself never fails; every outcome is reported through the session's
        // state.
        ASSERT_FALSE(runTask(session->stop()).failed());

        EXPECT_EQ(session->state(), row.expected);
        EXPECT_EQ(session->state().message(), row.expected.message());
        EXPECT_EQ(store->opNames(), row.expectedOps);
        EXPECT_EQ(enhancement->requests.size(), row.enhanceRequests);
        EXPECT_EQ(titles->requests.size(), row.titleRequests);

        // A failed createCall opens no stream and keeps no call id, and nothing reaches the
        // repository.
        if (row.failingOp == QStringLiteral("createCall")) {
            EXPECT_EQ(transcription->streamCalls, 0);
            EXPECT_EQ(session->currentCallID(), std::nullopt);
            EXPECT_TRUE(store->repository().allCalls().isEmpty());
            continue;
        }
        // What the store holds for the call after the stop.
        const auto loaded = store->repository().loadCall(*session->currentCallID());
        ASSERT_TRUE(loaded);
        if (row.failingOp == QStringLiteral("finalize")) {
            // What was stored while recording stays; the end is not written.
            EXPECT_EQ(loaded->call.endedAt, std::nullopt);
            EXPECT_EQ(loaded->note, std::nullopt);
            EXPECT_EQ(loaded->segments, session->transcript()->finals());
            continue;
        }
        EXPECT_EQ(loaded->call.endedAt, kEnd);
        ASSERT_TRUE(loaded->note);
        EXPECT_EQ(loaded->note->rawBullets, QStringLiteral("- budget"));
        EXPECT_EQ(loaded->segments, session->transcript()->finals());
        // The enhanced notes are stored only in rows that end Saved, since every error row stops
        // at or before upsertNote.
        const bool enhancedStored = row.expected == CallState::saved();
        EXPECT_EQ(loaded->note->enhanced.has_value(), enhancedStored);
        // The title changes only when renameCall ran and succeeded. For example, "renameCall
        // raises" lists the write but keeps "Call del 1 mar".
        const bool renamed =
            row.expectedOps.contains(QStringLiteral("renameCall")) && row.failingOp != "renameCall";
        EXPECT_EQ(loaded->call.title, renamed ? row.titleAnswer : QStringLiteral("Call del 1 mar"));
        // Likewise, attendees are stored only when setAttendees is listed and did not raise.
        const bool attendeesStored = row.expectedOps.contains(QStringLiteral("setAttendees")) &&
                                     row.failingOp != QStringLiteral("setAttendees");
        EXPECT_EQ(store->repository().attendees(*session->currentCallID()),
                  attendeesStored ? row.attendees : QStringList());
    }
}

// A call in which nothing was transcribed and nothing typed (a refused key, a silent line) has
// nothing to write notes from: no request, the call stored as it is, and the window told.
TEST_F(CallSessionTest, ACallWithNothingToWriteNotesFromAsksForNoNotes) {
    struct Case {
        const char* name;
        QStringList finals;
        QString bullets;
        bool asks;
    };
    const Case cases[] = {
        {"nothing at all", {}, QString(), false},
        {"only blank finals and blank notes",
         {QStringLiteral(" "), QString()},
         QStringLiteral(" \n\t"),
         false},
        {"rough notes only", {}, QStringLiteral("- budget"), true},
        {"transcript only", {QStringLiteral("Buongiorno")}, QString(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        transcription->endOnFinish = true;
        auto session = makeSession({QStringLiteral("Anna")});
        runTask(session->start(QStringLiteral("Call del 1 mar")));
        for (const QString& text : c.finals)
            transcription->push(Speaker::remote, text, 0, true);
        // For the cases with no finals this wait is true at once.
        ASSERT_TRUE(waitForFinals(*session, c.finals.size()));
        session->setBullets(c.bullets);
        ASSERT_FALSE(runTask(session->stop()).failed());

        EXPECT_EQ(enhancement->requests.size(), c.asks ? 1 : 0);
        const auto loaded = store->repository().loadCall(*session->currentCallID());
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->call.endedAt, kEnd);
        EXPECT_EQ(loaded->segments.size(), c.finals.size());
        EXPECT_EQ(store->repository().attendees(loaded->call.id), QStringList{QStringLiteral("Anna")});
        if (c.asks) {
            EXPECT_EQ(session->state(), CallState::saved());
            continue;
        }
        // This error state still comes after a full save: the call has its end time, and the raw
        // bullets and attendees are stored. No title is asked for, so the start title stays.
        EXPECT_EQ(session->state(), CallState::error(QStringLiteral(
                                        "Nessuna trascrizione e nessun appunto: non c'è nulla da cui "
                                        "scrivere le note. La call è stata salvata.")));
        ASSERT_TRUE(loaded->note);
        EXPECT_EQ(loaded->note->rawBullets, c.bullets);
        EXPECT_EQ(loaded->note->enhanced, std::nullopt);
        EXPECT_TRUE(titles->requests.isEmpty());
        EXPECT_EQ(loaded->call.title, QStringLiteral("Call del 1 mar"));
    }
}

TEST_F(CallSessionTest, StartWhileRecordingOrEnhancingChangesNothing) {
    auto session = makeSession();
    runTask(session->start(QStringLiteral("Prima")));
    const auto id = session->currentCallID();
    transcription->push(Speaker::remote, QStringLiteral("Salve"), 0, true);
    transcription->push(Speaker::me, QStringLiteral("sto"), 400, false);
    // Waits for the user's interim so the check after the second start can see that it survived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->transcript()->interim().has_value(); }, 5000));
    session->setBullets(QStringLiteral("appunti"));
    const QList<TranscriptSegment> finals = session->transcript()->finals();

    // Everything visible must match the first call: same state, id, finals, bullets and store
    // writes, and still a single stream.
    const auto unchanged = [&](const CallState& state, const QStringList& ops) {
        EXPECT_EQ(session->state(), state);
        EXPECT_EQ(session->currentCallID(), id);
        EXPECT_EQ(session->transcript()->finals(), finals);
        EXPECT_EQ(session->bullets(), QStringLiteral("appunti"));
        EXPECT_EQ(store->opNames(), ops);
        EXPECT_EQ(transcription->streamCalls, 1);
    };

    runTask(session->start(QStringLiteral("Seconda")));
    unchanged(CallState::recording(), {"createCall", "appendSegment"});
    EXPECT_TRUE(session->transcript()->interim().has_value());

    // Closing the gate holds the notes reply, so the session stays in Enhancing while the third
    // start is tried.
    enhancement->gate.close();
    transcription->endOnFinish = true;
    auto stopping = session->stop();
    // Once the request is made, finalize has run, which is why the expected writes below include
    // it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return enhancement->requests.size() == 1; }, 5000));
    runTask(session->start(QStringLiteral("Terza")));
    unchanged(CallState::enhancing(), {"createCall", "appendSegment", "finalize"});

    // Reopening the gate lets the held reply through, and the first stop then runs to Saved.
    enhancement->gate.open();
    runTask(std::move(stopping));
    EXPECT_EQ(session->state(), CallState::saved());
}

TEST_F(CallSessionTest, ASecondStopWhileTheFirstRunsDoesNothing) {
    auto session = makeSession();
    runTask(session->start(QStringLiteral("Call")));
    session->setBullets(QStringLiteral("- budget"));
    // Both stops are taken before the stream ends. Each step is counted once below, so the second
    // stop did nothing.
    auto first = session->stop();
    auto second = session->stop();
    transcription->end();
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_EQ(session->state(), CallState::saved());
    EXPECT_EQ(store->count(QStringLiteral("finalize")), 1);
    EXPECT_EQ(store->count(QStringLiteral("upsertNote")), 1);
    EXPECT_EQ(transcription->finishCalls, 1);
    EXPECT_EQ(enhancement->requests.size(), 1);
    EXPECT_EQ(titles->requests.size(), 1);
}

TEST_F(CallSessionTest, StopAndAbortOutsideRecordingChangeNothing) {
    transcription->endOnFinish = true;
    struct Row {
        const char* name;
        std::function<void(CallSession&)> reach;
        CallState expected;
    };
    const QList<Row> rows = {
        {"idle", [](CallSession&) {}, CallState::idle()},
        {"saved",
         [](CallSession& s) {
             runTask(s.start("Call"));
             s.setBullets(QStringLiteral("- budget"));
             runTask(s.stop());
         },
         CallState::saved()},
        {"error after a failed start",
         [this](CallSession& s) {
             store->failing = {QStringLiteral("createCall")};
             runTask(s.start("Call"));
             store->failing.clear();
         },
         CallState::error("Impossibile creare la call: disco pieno")},
        {"error after an abort",
         [](CallSession& s) {
             runTask(s.start("Call"));
             s.abortStart("Annullata");
         },
         CallState::error("Annullata")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        reset();
        transcription->endOnFinish = true;
        auto session = makeSession();
        row.reach(*session);
        ASSERT_EQ(session->state(), row.expected);
        const QStringList ops = store->opNames();
        const int finishes = transcription->finishCalls;
        const auto id = session->currentCallID();

        // Both calls are made in each state. Nothing may change: no write, no finish, no new id,
        // and not even the error message.
        runTask(session->stop());
        session->abortStart(QStringLiteral("Permessi mancanti"));

        EXPECT_EQ(session->state(), row.expected);
        EXPECT_EQ(session->state().message(), row.expected.message());
        EXPECT_EQ(store->opNames(), ops);
        EXPECT_EQ(transcription->finishCalls, finishes);
        EXPECT_EQ(session->currentCallID(), id);
    }
}

TEST_F(CallSessionTest, AbortStartDeletesTheCallAndShowsExactlyTheReason) {
    const QString reason = QStringLiteral("Avvio della cattura audio fallito: dispositivo occupato");
    for (const bool deleteFails : {false, true}) {
        SCOPED_TRACE(deleteFails ? "deleteCall raises" : "deleteCall succeeds");
        reset();
        if (deleteFails)
            store->failing = {QStringLiteral("deleteCall")};
        auto session = makeSession();
        runTask(session->start(QStringLiteral("Call")));
        const QUuid id = *session->currentCallID();
        transcription->push(Speaker::me, QStringLiteral("prova"), 0, true);
        ASSERT_TRUE(waitForFinals(*session, 1));
        // Kept to check the stream after the session has dropped it.
        const auto stream = transcription->current;

        session->abortStart(reason);

        EXPECT_EQ(session->state(), CallState::error(reason));
        EXPECT_EQ(session->state().message(), reason);
        EXPECT_EQ(session->currentCallID(), std::nullopt);
        EXPECT_EQ(store->opNames(), (QStringList{"createCall", "appendSegment", "deleteCall"}));
        EXPECT_EQ(store->deleted, id);
        EXPECT_EQ(transcription->finishCalls, 1);
        EXPECT_TRUE(stream->isFinished()) << "the consumer is cancelled";
        EXPECT_EQ(store->repository().loadCall(id).has_value(), deleteFails);

        // Late results of the closed service change nothing (the ended stream drops them: no
        // consumer could ever take one), and a stop has nothing to do.
        transcription->push(Speaker::me, QStringLiteral("tardi"), 100, true);
        // The task yields a value that is an empty optional: the stream has nothing more to give.
        const auto late = runTask(stream->next());
        ASSERT_TRUE(late.value.has_value());
        EXPECT_EQ(*late.value, std::nullopt);
        EXPECT_EQ(session->transcript()->finals().size(), 1);
        // After an abort, the stop writes nothing.
        runTask(session->stop());
        EXPECT_EQ(store->opNames(), (QStringList{"createCall", "appendSegment", "deleteCall"}));
    }
}

TEST_F(CallSessionTest, ASecondStartAfterSavedOrErrorDoesNotHangTheNextStop) {
    transcription->endOnFinish = true;
    auto session = makeSession();
    runTask(session->start(QStringLiteral("Prima")));
    const QUuid first = *session->currentCallID();
    transcription->push(Speaker::me, QStringLiteral("uno"), 0, true);
    ASSERT_TRUE(waitForFinals(*session, 1));
    runTask(session->stop());
    ASSERT_EQ(session->state(), CallState::saved());

    // The new call gets a new id and an empty transcript. The stream the fake holds is already
    // finished, so the stop must not wait for an end that has already come.
    runTask(session->start(QStringLiteral("Seconda")));
    EXPECT_EQ(session->state(), CallState::recording());
    EXPECT_NE(session->currentCallID(), first);
    EXPECT_TRUE(session->transcript()->finals().isEmpty());
    EXPECT_TRUE(transcription->current->isFinished());
    session->setBullets(QStringLiteral("- due"));
    EXPECT_FALSE(runTask(session->stop(), 5s).failed());
    EXPECT_EQ(session->state(), CallState::saved());
    // Two finalizes over both calls. The last one, for the second call, carried no segments.
    EXPECT_EQ(store->count(QStringLiteral("finalize")), 2);
    EXPECT_TRUE(store->finalizedSegments.isEmpty());

    // A start after an abort-caused error also records again, and its stop also completes within
    // the limit.
    runTask(session->start(QStringLiteral("Terza")));
    session->abortStart(QStringLiteral("Annullata"));
    runTask(session->start(QStringLiteral("Quarta")));
    EXPECT_EQ(session->state(), CallState::recording());
    session->setBullets(QStringLiteral("- quattro"));
    EXPECT_FALSE(runTask(session->stop(), 5s).failed());
    EXPECT_EQ(session->state(), CallState::saved());
}

TEST_F(CallSessionTest, AStopUnderWayFinishesWhenTheSessionGoesAway) {
    auto session = makeSession();
    runTask(session->start(QStringLiteral("Call")));
    const QUuid id = *session->currentCallID();
    transcription->push(Speaker::remote, QStringLiteral("uno"), 0, true);
    ASSERT_TRUE(waitForFinals(*session, 1));
    session->setBullets(QStringLiteral("appunti"));

    auto stopping = session->stop();
    session.reset(); // the window closed while the stop waits for the last segments
    // Results that arrive after the session is gone still reach the running stop and are stored.
    transcription->push(Speaker::me, QStringLiteral("due"), 800, true);
    transcription->end();
    ASSERT_FALSE(runTask(std::move(stopping)).failed());

    // Only the first segment was written while the session lived. Every later write, up to the
    // rename, ran with no session, and the stored call carries the title answer.
    EXPECT_EQ(trace(),
              (QStringList{"createCall@Idle", "appendSegment@Recording", "appendSegment@gone",
                           "finalize@gone", "upsertNote@gone", "setAttendees@gone", "renameCall@gone"}));
    const auto loaded = store->repository().loadCall(id);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->call, (Call{id, titles->answer, kStart, kEnd}));
    ASSERT_TRUE(loaded->note);
    EXPECT_EQ(loaded->note->rawBullets, QStringLiteral("appunti"));
    EXPECT_EQ(loaded->note->enhanced, enhancement->answer);
    ASSERT_EQ(loaded->segments.size(), 2);
    EXPECT_EQ(loaded->segments[1].text, QStringLiteral("due"));
}

TEST_F(CallSessionTest, ASessionThatGoesAwayWhileRecordingEndsItsConsumer) {
    auto session = makeSession();
    runTask(session->start(QStringLiteral("Call")));
    const auto stream = transcription->current;
    // Destroying the session while recording finishes its stream. Nothing is written beyond
    // createCall: no finalize and no segments.
    session.reset();
    EXPECT_TRUE(stream->isFinished());
    // The ended stream drops what comes after: nothing is left for any consumer to take.
    transcription->push(Speaker::me, QStringLiteral("dopo"), 0, true);
    const auto late = runTask(stream->next());
    ASSERT_TRUE(late.value.has_value());
    EXPECT_EQ(*late.value, std::nullopt);
    EXPECT_EQ(store->opNames(), QStringList{"createCall"});
}

// The state of each speaker's connection reaches the live transcript in order with the
// results: the interim line of a speaker whose socket ended leaves the live view.
TEST_F(CallSessionTest, ConnectionChangesReachTheTranscriptInOrderWithTheResults) {
    auto session = makeSession();
    runTask(session->start(QStringLiteral("Call")));
    const TranscriptStore& transcript = *session->transcript();
    const auto waitFor = [](const std::function<bool()>& condition) {
        return QTest::qWaitFor(condition, 5000);
    };
    // Link changes are queued on the same stream as results, so they are applied in the order
    // pushed.
    transcription->pushLink(Speaker::me, LinkStatus::open);
    transcription->pushLink(Speaker::remote, LinkStatus::open);
    transcription->push(Speaker::me, QStringLiteral("stavo dic"), 100, false);
    ASSERT_TRUE(waitFor([&] { return transcript.interim().has_value(); }));

    transcription->pushLink(Speaker::me, LinkStatus::connecting);
    transcription->pushLink(Speaker::remote, LinkStatus::refused, QStringLiteral("Chiave rifiutata"));
    // Waiting on the last change pushed is enough, because the user's earlier change to connecting
    // has been applied before it.
    ASSERT_TRUE(waitFor([&] { return transcript.link(Speaker::remote).status == LinkStatus::refused; }));
    // The user's interim "stavo dic" is gone, cleared by their link moving to connecting.
    EXPECT_EQ(transcript.interim(), std::nullopt);
    EXPECT_EQ(transcript.link(Speaker::me).status, LinkStatus::connecting);
    EXPECT_EQ(transcript.link(Speaker::remote).reason, QStringLiteral("Chiave rifiutata"));

    // A result after a change is taken as before.
    transcription->pushLink(Speaker::me, LinkStatus::open);
    transcription->push(Speaker::me, QStringLiteral("Dicevo"), 1000, true);
    ASSERT_TRUE(waitForFinals(*session, 1));
    EXPECT_EQ(transcript.link(Speaker::me).status, LinkStatus::open);
}

TEST_F(CallSessionTest, AFailedSaveLeavesARecoveryFileWithNotesAndEveryFinalSegment) {
    store->failing = {QStringLiteral("finalize")};
    auto session = makeSession();
    runTask(session->start(QStringLiteral("Call del 1 mar")));
    const QUuid id = *session->currentCallID();
    transcription->push(Speaker::me, QStringLiteral("Prima frase"), 0, true);
    transcription->push(Speaker::remote, QStringLiteral("Risposta"), 700, true);
    ASSERT_TRUE(waitForFinals(*session, 2));
    // Quotes, a colon and a non-ASCII letter must survive the JSON round trip unchanged.
    session->setBullets(QStringLiteral("- decisione: sì\n- \"citazione\""));
    auto stopping = session->stop();
    // A final that arrives after stop was called is still in the recovery file.
    transcription->push(Speaker::me, QStringLiteral("Chiusura"), 1500, true);
    transcription->end();
    runTask(std::move(stopping));

    EXPECT_EQ(session->state(), CallState::error("Salvataggio fallito: disco pieno"));
    // The recovery file is named after the call's id, inside the recovery folder.
    const QString path = recoveryPath() + u'/' + uuidText(id) + QStringLiteral(".json");
    EXPECT_EQ(
        logLines,
        QStringList{"[Nolari] CallSession: salvataggio fallito, call, appunti e trascrizione conservati in " +
                    path});
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    ASSERT_EQ(parseError.error, QJsonParseError::NoError);
    const SyncPayload payload = syncPayloadFromJson(document.object());
    // The file holds the call with its start title and its end time, kEnd, even though finalize
    // failed.
    EXPECT_EQ(payload.call, (Call{id, QStringLiteral("Call del 1 mar"), kStart, kEnd}));
    ASSERT_TRUE(payload.note);
    EXPECT_EQ(payload.note->callID, id);
    EXPECT_EQ(payload.note->rawBullets, QStringLiteral("- decisione: sì\n- \"citazione\""));
    EXPECT_EQ(payload.note->enhanced, std::nullopt);
    EXPECT_EQ(payload.segments, session->transcript()->finals());
    ASSERT_EQ(payload.segments.size(), 3);
    EXPECT_EQ(payload.segments[2].text, QStringLiteral("Chiusura"));
}

TEST_F(CallSessionTest, ARecoveryFileThatCannotBeWrittenIsReported) {
    // A plain file named "occupied"; a recovery folder under it cannot be created, so writing the
    // recovery file fails.
    QFile blocker(dir.filePath(QStringLiteral("occupied")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    store->failing = {QStringLiteral("finalize")};
    transcription->endOnFinish = true;
    auto session = makeSession({}, true, blocker.fileName() + QStringLiteral("/recovery"));
    runTask(session->start(QStringLiteral("Call")));
    runTask(session->stop());

    EXPECT_EQ(session->state(), CallState::error("Salvataggio fallito: disco pieno"));
    // Exactly one log line, which starts with a message that includes the folder it could not
    // write to.
    ASSERT_EQ(logLines.size(), 1);
    EXPECT_TRUE(logLines[0].startsWith(
        "[Nolari] CallSession: salvataggio fallito e file di recupero non scritto (" + blocker.fileName()))
        << logLines[0].toStdString();
}

TEST(CallSessionRecoveryFolder, IsInTheApplicationDataFolder) {
    // Saves XDG_DATA_HOME and whether it was set, so the variable can be put back exactly as it
    // was.
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    const bool wasSet = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    const QString folder = CallSession::defaultRecoveryFolder();
    // The variable is restored before checking, so the environment is back as it was whatever the
    // outcome.
    if (wasSet)
        qputenv("XDG_DATA_HOME", saved);
    else
        qunsetenv("XDG_DATA_HOME");
    // The default folder is the data location plus "/Nolari/recovery".
    EXPECT_EQ(folder, data.path() + QStringLiteral("/Nolari/recovery"));
}

} // namespace
