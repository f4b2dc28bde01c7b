// What a recording keeps when it does not reach a clean stop: segments and rough notes stored
// as they come, a call deleted while it records, a save that fails at the stop and is retried.
#include "SessionFakes.h"
#include "core/Persistence/RecoveryFolder.h"
#include "core/Persistence/StoreError.h"
#include "core/Session/CallSession.h"
#include "core/Text/Uuid.h"
#include "support/FullDisk.h"
#include "support/TaskOutcome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>

using namespace nolari;
using namespace nolari::test;

namespace {

const QDateTime kStart(QDate(2026, 3, 1), QTime(9, 0, 0, 0), Qt::UTC);
const QDateTime kEnd(QDate(2026, 3, 1), QTime(9, 42, 10, 250), Qt::UTC);

bool waitForFinals(const CallSession& session, qsizetype count) {
    return QTest::qWaitFor([&] { return session.transcript()->finals().size() == count; }, 5000);
}

class RecordingSafetyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        transcription->endOnFinish = true;
    }

    std::unique_ptr<CallSession> makeSession(std::shared_ptr<CallStore> repo, int notesDelayMs = 0) {
        CallSessionOptions options;
        options.recoveryFolder = recoveryFolder();
        options.log = [this](const QString& line) { logLines.append(line); };
        options.notesSaveDelayMs = notesDelayMs;
        return std::make_unique<CallSession>(std::move(repo), transcription, enhancement, titles,
                                             SteppingClock({kStart, kEnd}).clock(), NoteTemplate::general(),
                                             QStringList{}, options);
    }

    QString recoveryFolder() const { return dir.filePath(QStringLiteral("recovery")); }

    QTemporaryDir dir;
    std::shared_ptr<FakeTranscription> transcription = std::make_shared<FakeTranscription>();
    std::shared_ptr<FakeEnhancement> enhancement = std::make_shared<FakeEnhancement>();
    std::shared_ptr<FakeTitle> titles = std::make_shared<FakeTitle>();
    QStringList logLines;
};

TEST_F(RecordingSafetyTest, SegmentsAndRoughNotesAreStoredWhileRecordingAndTheStopCompletesTheSameRows) {
    auto store = std::make_shared<RecordingStore>();
    auto session = makeSession(store);
    runTask(session->start(QStringLiteral("Call del 1 mar")));
    const QUuid id = *session->currentCallID();
    CallRepository& repo = store->repository();

    transcription->push(Speaker::remote, QStringLiteral("Buongiorno"), 0, true);
    transcription->push(Speaker::me, QStringLiteral("Tutto"), 800, false);
    ASSERT_TRUE(waitForFinals(*session, 1));
    // Only the final segment is stored, as soon as it arrives.
    ASSERT_TRUE(repo.loadCall(id));
    EXPECT_EQ(repo.loadCall(id)->segments, session->transcript()->finals());

    session->setBullets(QStringLiteral("- bud"));
    EXPECT_FALSE(repo.loadCall(id)->note) << "stored once typing pauses, not on every keystroke";
    ASSERT_TRUE(QTest::qWaitFor([&] { return repo.loadCall(id)->note.has_value(); }, 5000));
    const QUuid noteID = repo.loadCall(id)->note->id;
    EXPECT_EQ(repo.loadCall(id)->note->rawBullets, QStringLiteral("- bud"));
    session->setBullets(QStringLiteral("- budget\n- tempi"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return repo.loadCall(id)->note->rawBullets == QStringLiteral("- budget\n- tempi"); }, 5000));
    EXPECT_EQ(repo.loadCall(id)->note->id, noteID) << "one note for the whole call";
    EXPECT_EQ(repo.loadCall(id)->call.endedAt, std::nullopt);

    transcription->push(Speaker::me, QStringLiteral("Tutto bene"), 800, true);
    ASSERT_TRUE(waitForFinals(*session, 2));
    runTask(session->stop());

    ASSERT_EQ(session->state(), CallState::saved());
    const auto loaded = repo.loadCall(id);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->call.endedAt, kEnd);
    EXPECT_EQ(loaded->segments, session->transcript()->finals()) << "no segment twice";
    ASSERT_TRUE(loaded->note);
    EXPECT_EQ(loaded->note->id, noteID);
    EXPECT_EQ(loaded->note->rawBullets, QStringLiteral("- budget\n- tempi"));
    EXPECT_EQ(loaded->note->enhanced, enhancement->answer);
}

TEST_F(RecordingSafetyTest, ACallDeletedWhileItRecordsIsBackWithEverythingAtTheSave) {
    auto store = std::make_shared<RecordingStore>();
    auto session = makeSession(store);
    runTask(session->start(QStringLiteral("Call")));
    const QUuid id = *session->currentCallID();
    transcription->push(Speaker::me, QStringLiteral("prima"), 0, true);
    ASSERT_TRUE(waitForFinals(*session, 1));

    store->repository().deleteCall(id); // from the library, while the window records
    EXPECT_TRUE(store->repository().allCalls().isEmpty());
    transcription->push(Speaker::remote, QStringLiteral("dopo"), 500, true);
    ASSERT_TRUE(waitForFinals(*session, 2));
    session->setBullets(QStringLiteral("- punto"));
    runTask(session->stop());

    ASSERT_EQ(session->state(), CallState::saved());
    const auto loaded = store->repository().loadCall(id);
    ASSERT_TRUE(loaded) << "the window says saved: the call is in the library";
    EXPECT_EQ(loaded->segments, session->transcript()->finals());
    ASSERT_TRUE(loaded->note);
    EXPECT_EQ(loaded->note->rawBullets, QStringLiteral("- punto"));
    EXPECT_EQ(store->repository().allCalls().size(), 1);
}

TEST_F(RecordingSafetyTest, AFailedSaveIsRetriedAndItsRecoveryFileRemoved) {
    auto store = std::make_shared<RecordingStore>();
    store->failing = {QStringLiteral("finalize")};
    auto session = makeSession(store);
    EXPECT_FALSE(session->canRetrySave());
    runTask(session->start(QStringLiteral("Call")));
    const QUuid id = *session->currentCallID();
    transcription->push(Speaker::me, QStringLiteral("uno"), 0, true);
    ASSERT_TRUE(waitForFinals(*session, 1));
    session->setBullets(QStringLiteral("- appunti"));
    runTask(session->stop());

    ASSERT_EQ(session->state(), CallState::error("Salvataggio fallito: disco pieno"));
    EXPECT_FALSE(session->callStored());
    EXPECT_TRUE(session->canRetrySave());
    EXPECT_FALSE(session->unsavedAnywhere()) << "the recovery file holds it";
    const QString recovery = recoveryFolder() + u'/' + uuidText(id) + QStringLiteral(".json");
    EXPECT_TRUE(QFile::exists(recovery));

    // Still failing: the same error again, nothing lost.
    runTask(session->retrySave());
    EXPECT_EQ(session->state(), CallState::error("Salvataggio fallito: disco pieno"));
    EXPECT_TRUE(session->canRetrySave());

    store->failing.clear();
    runTask(session->retrySave());
    EXPECT_EQ(session->state(), CallState::saved());
    EXPECT_TRUE(session->callStored());
    EXPECT_FALSE(session->canRetrySave());
    EXPECT_FALSE(QFile::exists(recovery));
    const auto loaded = store->repository().loadCall(id);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->call.endedAt, kEnd);
    ASSERT_TRUE(loaded->note);
    EXPECT_EQ(loaded->note->rawBullets, QStringLiteral("- appunti"));
    EXPECT_EQ(loaded->note->enhanced, enhancement->answer);
    EXPECT_EQ(loaded->segments, session->transcript()->finals());
    EXPECT_EQ(store->count(QStringLiteral("finalize")), 3);
}

// The library and the recovery folder on one full disk: the save fails with the full-disk text,
// nothing claims to be kept, and once space is freed "Riprova" stores the whole call.
TEST_F(RecordingSafetyTest, AFullDiskAtTheStopIsReportedHonestlyAndRetriedOnceFreed) {
    const auto code = runOnSmallDisk(4 * 1024 * 1024, [this](const QString& folder) {
        auto repo = std::shared_ptr<CallRepository>(
            CallRepository::onDisk(folder + QStringLiteral("/nolari.sqlite")));
        CallSessionOptions options;
        options.recoveryFolder = folder + QStringLiteral("/recovery");
        QStringList lines;
        options.log = [&lines](const QString& line) { lines.append(line); };
        CallSession session(repo, transcription, enhancement, titles, SteppingClock({kStart, kEnd}).clock(),
                            NoteTemplate::general(), QStringList{}, options);
        runTask(session.start(QStringLiteral("Call")));
        if (session.state() != CallState::recording())
            return 1;
        const QUuid id = *session.currentCallID();
        transcription->push(Speaker::me, QStringLiteral("detto prima"), 0, true);
        if (!waitForFinals(session, 1))
            return 2;
        session.setBullets(QString(200 * 1024, QLatin1Char('n')));
        fillDisk(folder);
        runTask(session.stop());
        if (session.state() != CallState::error(QStringLiteral("Salvataggio fallito: ") +
                                                StoreError::text(StoreError::Kind::diskFull)))
            return 3;
        if (!session.unsavedAnywhere() ||
            QFile::exists(options.recoveryFolder + u'/' + uuidText(id) + ".json"))
            return 4;
        if (lines.size() != 1 || !lines[0].contains(QStringLiteral("nulla è stato conservato")) ||
            lines[0].contains(QStringLiteral("conservati in")))
            return 5;

        QFile::remove(folder + QStringLiteral("/filler"));
        runTask(session.retrySave());
        if (session.state() != CallState::saved())
            return 6;
        const auto loaded = repo->loadCall(id);
        if (!loaded || !loaded->note || loaded->note->rawBullets.size() != 200 * 1024 ||
            loaded->segments.size() != 1 || loaded->call.endedAt != kEnd)
            return 7;
        return 0;
    });
    NOLARI_EXPECT_SMALL_DISK_PASSED(code);
}

// The editor stays open while the notes are being written: what is typed then is the user's too.
// It is stored with the call as typing goes on (a crash then keeps it), and the enhanced notes,
// when they come, do not take it back.
TEST_F(RecordingSafetyTest, TextTypedWhileTheNotesAreWrittenIsStoredWithTheCall) {
    auto store = std::make_shared<RecordingStore>();
    auto session = makeSession(store);
    runTask(session->start(QStringLiteral("Call")));
    const QUuid id = *session->currentCallID();
    CallRepository& repo = store->repository();
    transcription->push(Speaker::remote, QStringLiteral("Parliamo del budget"), 0, true);
    ASSERT_TRUE(waitForFinals(*session, 1));
    session->setBullets(QStringLiteral("- budget"));

    enhancement->gate.close();
    auto stopping = session->stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->callStored(); }, 5000));
    ASSERT_EQ(session->state(), CallState::enhancing());
    const QString typed = QStringLiteral("- budget\n- IMPORTANTE: richiamare Marco lunedì");
    session->setBullets(typed);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto loaded = repo.loadCall(id);
            return loaded && loaded->note && loaded->note->rawBullets == typed;
        },
        5000))
        << "typed after the stop took the notes, and never stored";

    enhancement->gate.open();
    ASSERT_FALSE(runTask(std::move(stopping)).failed());
    ASSERT_EQ(session->state(), CallState::saved());
    const auto loaded = repo.loadCall(id);
    ASSERT_TRUE(loaded && loaded->note);
    EXPECT_EQ(loaded->note->rawBullets, typed);
    EXPECT_EQ(loaded->note->enhanced, enhancement->answer);
    EXPECT_EQ(session->bullets(), typed);
}

// The same line when the notes then fail: the service answers an error, or the library takes
// neither the notes nor the line. The line is stored before the window says what became of the
// call, and "appunti salvati" is said only when it is; otherwise it is in the recovery file, which
// the next start imports, and "Riprova" is offered.
TEST_F(RecordingSafetyTest, TextTypedWhileTheNotesAreWrittenIsKeptWhenTheNotesFail) {
    const QString serviceError = QStringLiteral("Anthropic HTTP 500: {\"type\":\"error\"}");
    const struct {
        const char* name;
        bool serviceFails;
        bool libraryRefusesNotes;
    } cases[] = {
        {"the notes request fails", true, false},
        {"the notes request fails and the library takes no notes", true, true},
        {"the notes are written but the library takes no notes", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        auto transcription = std::make_shared<FakeTranscription>();
        transcription->endOnFinish = true;
        auto enhancement = std::make_shared<FakeEnhancement>();
        auto store = std::make_shared<RecordingStore>();
        CallSessionOptions options;
        options.recoveryFolder = folder.filePath(QStringLiteral("recovery"));
        options.log = [](const QString&) {};
        // Typing never pauses long enough here for the line to be stored as it is typed.
        options.notesSaveDelayMs = 10 * 60 * 1000;
        options.notesMaxWaitMs = 10 * 60 * 1000;
        CallSession session(store, transcription, enhancement, std::make_shared<FakeTitle>(),
                            SteppingClock({kStart, kEnd}).clock(), NoteTemplate::general(), QStringList{},
                            options);
        runTask(session.start(QStringLiteral("Call")));
        const QUuid id = *session.currentCallID();
        transcription->push(Speaker::remote, QStringLiteral("Parliamo del budget"), 0, true);
        ASSERT_TRUE(waitForFinals(session, 1));
        session.setBullets(QStringLiteral("- budget"));

        enhancement->gate.close();
        auto stopping = session.stop();
        ASSERT_TRUE(QTest::qWaitFor([&] { return session.callStored(); }, 5000));
        const QString typed = QStringLiteral("- budget\n- IMPORTANTE: richiamare Marco lunedì");
        session.setBullets(typed);
        if (c.serviceFails)
            enhancement->failure = serviceError;
        if (c.libraryRefusesNotes)
            store->failing = {QStringLiteral("upsertNote")};
        enhancement->gate.open();
        ASSERT_FALSE(runTask(std::move(stopping)).failed());

        ASSERT_TRUE(session.state().isError());
        const QString message = session.state().message();
        const auto loaded = store->repository().loadCall(id);
        ASSERT_TRUE(loaded && loaded->note);
        if (!c.libraryRefusesNotes) {
            EXPECT_EQ(
                message.toStdString(),
                (QStringLiteral("Fusione note fallita (appunti salvati): ") + serviceError).toStdString());
            EXPECT_EQ(loaded->note->rawBullets.toStdString(), typed.toStdString())
                << "the line typed while the notes were written";
            EXPECT_FALSE(session.canRetrySave());
            continue;
        }
        EXPECT_TRUE(message.startsWith(QStringLiteral("Fusione note fallita: "))) << message.toStdString();
        EXPECT_FALSE(message.contains(QStringLiteral("appunti salvati"))) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("non sono stati salvati"))) << message.toStdString();
        EXPECT_EQ(loaded->note->rawBullets.toStdString(), "- budget") << "what the stop took";
        EXPECT_TRUE(session.canRetrySave());
        EXPECT_FALSE(session.unsavedAnywhere()) << "the recovery file holds the line";

        // The next start brings the line into the library.
        store->failing.clear();
        const RecoveryFolder::Result imported =
            RecoveryFolder::import(store->repository(), options.recoveryFolder);
        EXPECT_EQ(imported.recovered, 1);
        EXPECT_TRUE(imported.damaged.isEmpty());
        EXPECT_EQ(store->repository().loadCall(id)->note->rawBullets.toStdString(), typed.toStdString());
    }
}

// Steady typing with no pause as long as the pause the store waits for: the notes are stored all
// the same, a bounded while after the first keystroke not yet stored, and again while it goes on.
TEST_F(RecordingSafetyTest, SteadyTypingIsStoredWithinTheLongestWait) {
    auto store = std::make_shared<RecordingStore>();
    CallSessionOptions options;
    options.recoveryFolder = recoveryFolder();
    options.log = [this](const QString& line) { logLines.append(line); };
    options.notesSaveDelayMs = 10 * 60 * 1000; // typing never pauses this long here
    options.notesMaxWaitMs = 50;
    CallSession session(store, transcription, enhancement, titles, SteppingClock({kStart, kEnd}).clock(),
                        NoteTemplate::general(), QStringList{}, options);
    runTask(session.start(QStringLiteral("Call")));
    const QUuid id = *session.currentCallID();
    CallRepository& repo = store->repository();
    const auto stored = [&]() -> QString {
        const auto loaded = repo.loadCall(id);
        return loaded && loaded->note ? loaded->note->rawBullets : QString();
    };

    QString typed;
    for (const QString& round : {QStringLiteral("- preventivo"), QStringLiteral("\n- consegna a marzo")}) {
        const QString before = stored();
        // One keystroke at a time, each well within the pause, until the store has more.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                typed += round.at((typed.size() - before.size()) % round.size());
                session.setBullets(typed);
                QTest::qWait(5);
                return stored().size() > before.size();
            },
            10000))
            << "nothing stored while typing went on";
        EXPECT_TRUE(typed.startsWith(stored()));
    }
}

// The library and the recovery folder on one full disk: the save at the stop fails and nothing
// could be kept aside. Space is freed, then the process is told to end (a signal, the session's
// end, "Esci comunque"): the way out tries the save once more and the whole call is stored.
TEST_F(RecordingSafetyTest, AFailedSaveIsTriedAgainOnTheWayOut) {
    const auto code = runOnSmallDisk(4 * 1024 * 1024, [this](const QString& folder) {
        auto repo = std::shared_ptr<CallRepository>(
            CallRepository::onDisk(folder + QStringLiteral("/nolari.sqlite")));
        CallSessionOptions options;
        options.recoveryFolder = folder + QStringLiteral("/recovery");
        options.log = [](const QString&) {};
        CallSession session(repo, transcription, enhancement, titles, SteppingClock({kStart, kEnd}).clock(),
                            NoteTemplate::general(), QStringList{}, options);
        runTask(session.start(QStringLiteral("Call")));
        const QUuid id = *session.currentCallID();
        transcription->push(Speaker::me, QStringLiteral("detto prima"), 0, true);
        if (!waitForFinals(session, 1))
            return 1;
        session.setBullets(QString(200 * 1024, QLatin1Char('n')));
        fillDisk(folder);
        runTask(session.stop());
        if (!session.state().isError() || !session.unsavedAnywhere())
            return 2;

        QFile::remove(folder + QStringLiteral("/filler"));
        runTask(session.stopForExit());
        if (session.state() != CallState::saved() || session.unsavedAnywhere())
            return 3;
        const auto loaded = repo->loadCall(id);
        if (!loaded || !loaded->note || loaded->note->rawBullets.size() != 200 * 1024 ||
            loaded->segments.size() != 1 || loaded->call.endedAt != kEnd)
            return 4;
        if (!enhancement->requests.isEmpty())
            return 5; // no notes are asked for on the way out
        return 0;
    });
    NOLARI_EXPECT_SMALL_DISK_PASSED(code);
}

// A recording process killed with SIGKILL mid-call: the next open of the library closes the
// call at its last segment and shows what was said and typed.
TEST(RecordingKilled, TheNextOpenShowsItsSegmentsAndRoughNotes) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString library = dir.filePath(QStringLiteral("nolari.sqlite"));
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(NOLARI_RECORDING_CHILD), {library});
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray output;
    while (!output.contains('\n') && child.state() == QProcess::Running) {
        if (child.waitForReadyRead(30000))
            output += child.readAllStandardOutput();
        else
            break;
    }
    ASSERT_TRUE(output.startsWith("ready ")) << output.toStdString();
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    const auto id = QUuid::fromString(QString::fromLatin1(output.mid(6).trimmed()));

    auto repo = CallRepository::onDisk(library);
    EXPECT_EQ(repo->closeUnendedCalls(), QList<QUuid>{id});
    const auto loaded = repo->loadCall(id);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->call.title, QStringLiteral("Call interrotta"));
    EXPECT_EQ(loaded->call.endedAt, loaded->call.startedAt.addMSecs(4700)) << "closed at its last segment";
    QStringList texts;
    for (const auto& segment : loaded->segments)
        texts.append(segment.text);
    EXPECT_EQ(texts, (QStringList{"Buongiorno, partiamo dal budget", "Sì, abbiamo trentamila euro"}));
    ASSERT_TRUE(loaded->note);
    EXPECT_EQ(loaded->note->rawBullets, QStringLiteral("- budget 30k\n- decidere entro venerdì"));
    EXPECT_EQ(repo->allCalls().size(), 1);
    // Closed once: a later open has nothing left to close.
    EXPECT_TRUE(repo->closeUnendedCalls().isEmpty());
}

} // namespace
