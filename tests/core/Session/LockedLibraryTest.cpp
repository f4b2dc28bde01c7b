// A library locked by another program (a second connection holding its write lock) while a call
// records: the writes wait on a thread of their own, the session's thread goes on.
#include "SessionFakes.h"
#include "core/Persistence/DbQueue.h"
#include "core/Persistence/RecoveryFolder.h"
#include "core/Persistence/StoreError.h"
#include "core/Persistence/SyncPayload.h"
#include "core/Session/CallSession.h"
#include "core/Session/RecordingWriter.h"
#include "core/Text/Uuid.h"
#include "support/TaskOutcome.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <csignal>
#include <future>
#include <gtest/gtest.h>
#include <memory>

using namespace nolari;
using namespace nolari::test;

namespace {

const QDateTime kStart(QDate(2026, 3, 1), QTime(9, 0, 0, 0), Qt::UTC);
const QDateTime kEnd(QDate(2026, 3, 1), QTime(9, 42, 10, 250), Qt::UTC);

TEST(LockedLibrary, ALockDelaysTheStorageNeverTheSessionNorItsStop) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("nolari.sqlite"));
    auto repo = std::shared_ptr<CallRepository>(CallRepository::onDisk(path));
    // Told, on the writer's thread, each time a write begins to wait for the lock.
    auto lockWaits = std::make_shared<std::atomic<int>>(0);
    QStringList lines;
    CallSessionOptions options;
    options.recoveryFolder = dir.filePath(QStringLiteral("recovery"));
    options.log = [&lines](const QString& line) { lines.append(line); };
    options.notesSaveDelayMs = 0;
    options.writer = RecordingWriter::onOwnThread([path, lockWaits] {
        std::shared_ptr<CallRepository> own = CallRepository::onDisk(path);
        own->dbQueue().setOnLockWait([lockWaits] { ++*lockWaits; });
        return own;
    });
    auto transcription = std::make_shared<FakeTranscription>();
    transcription->endOnFinish = true;
    auto enhancement = std::make_shared<FakeEnhancement>();
    CallSession session(repo, transcription, enhancement, nullptr, SteppingClock({kStart, kEnd}).clock(),
                        NoteTemplate::general(), QStringList{}, options);
    runTask(session.start(QStringLiteral("Call")));
    ASSERT_EQ(session.state(), CallState::recording());
    const QUuid id = *session.currentCallID();

    std::unique_ptr<DbQueue> lock = DbQueue::open(path);
    lock->withoutTransaction([](Db& db) { db.executeScript("BEGIN IMMEDIATE"); });
    transcription->push(Speaker::remote, QStringLiteral("Buongiorno"), 0, true);
    session.setBullets(QStringLiteral("- budget"));
    // A write waits for the lock; this thread goes on meanwhile.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lockWaits->load() > 0; }, 10000));
    transcription->push(Speaker::me, QStringLiteral("Tutto bene"), 900, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.transcript()->finals().size() == 2; }, 5000));

    // "Interrompi" takes effect at once: the transcription is closed now, not once the lock goes.
    QCoro::Task<void> stopping = session.stop();
    EXPECT_EQ(session.state(), CallState::enhancing());
    EXPECT_EQ(transcription->finishCalls, 1);
    EXPECT_TRUE(repo->loadCall(id)->segments.isEmpty()) << "nothing gets past the lock";

    lock->withoutTransaction([](Db& db) { db.executeScript("ROLLBACK"); });
    ASSERT_FALSE(runTask(std::move(stopping)).failed());
    EXPECT_EQ(session.state(), CallState::saved());
    const auto loaded = repo->loadCall(id);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->call.endedAt, kEnd);
    EXPECT_EQ(loaded->segments, session.transcript()->finals());
    ASSERT_TRUE(loaded->note);
    EXPECT_EQ(loaded->note->rawBullets, QStringLiteral("- budget"));
    EXPECT_EQ(loaded->note->enhanced, enhancement->answer);
    EXPECT_TRUE(lines.filter(QStringLiteral("non salvat")).isEmpty()) << lines.join(u'\n').toStdString();
}

// A second way out while the first waits for the library (a session that ends and then a
// termination signal, the computer going to sleep and then shutting down) must not return before
// the call is stored or kept in the recovery file: the process ends when it returns.
TEST(LockedLibrary, ASecondWayOutReturnsOnlyOnceTheCallIsKept) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("nolari.sqlite"));
    auto repo = std::shared_ptr<CallRepository>(CallRepository::onDisk(path));
    CallSessionOptions options;
    options.recoveryFolder = dir.filePath(QStringLiteral("recovery"));
    options.log = [](const QString&) {};
    options.notesSaveDelayMs = 0;
    // The writes give up on the lock soon; the way out itself would wait far longer.
    options.exitStoreWaitMs = 60000;
    options.writer = RecordingWriter::onOwnThread(
        [path] { return std::make_shared<CallRepository>(DbQueue::open(path, 200)); });
    auto transcription = std::make_shared<FakeTranscription>();
    transcription->endOnFinish = true;
    CallSession session(repo, transcription, std::make_shared<FakeEnhancement>(), nullptr,
                        SteppingClock({kStart, kEnd}).clock(), NoteTemplate::general(), QStringList{},
                        options);
    runTask(session.start(QStringLiteral("Call")));
    ASSERT_EQ(session.state(), CallState::recording());
    const QString recoveryFile =
        QDir(options.recoveryFolder).filePath(uuidText(*session.currentCallID()) + QStringLiteral(".json"));
    transcription->push(Speaker::remote, QStringLiteral("Buongiorno"), 0, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.transcript()->finals().size() == 1; }, 5000));
    session.setBullets(QStringLiteral("- budget"));

    std::unique_ptr<DbQueue> lock = DbQueue::open(path);
    lock->withoutTransaction([](Db& db) { db.executeScript("BEGIN IMMEDIATE"); });
    QCoro::Task<void> first = session.stopForExit();
    bool returned = false;
    bool keptWhenReturned = false;
    auto second = [](CallSession* session, QString recoveryFile, bool* returned,
                     bool* kept) -> QCoro::Task<void> {
        QCoro::Task<void> leaving = session->stopForExit();
        co_await std::move(leaving);
        *kept = session->callStored() || QFile::exists(recoveryFile);
        *returned = true;
    }(&session, recoveryFile, &returned, &keptWhenReturned);
    ASSERT_TRUE(QTest::qWaitFor([&] { return returned; }, 30000));
    EXPECT_TRUE(keptWhenReturned) << "the second way out returned with the call only in memory";
    runTask(std::move(first));
    EXPECT_TRUE(QFile::exists(recoveryFile));
    lock->withoutTransaction([](Db& db) { db.executeScript("ROLLBACK"); });
}

// Giving up (on the way out, before sleep) drops what is queued then; a write posted afterwards
// is written, even when the write under way does not end at once (a slow disk, not a lock).
TEST(LockedLibrary, AWritePostedAfterTheWriterGaveUpIsWritten) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("nolari.sqlite"));
    auto repo = std::shared_ptr<CallRepository>(CallRepository::onDisk(path));
    const std::shared_ptr<RecordingWriter> writer = RecordingWriter::onOwnThread(
        [path] { return std::shared_ptr<CallRepository>(CallRepository::onDisk(path)); });
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    const std::shared_ptr<RecordingWriter::Outcome> slow =
        writer->run(RecordingWriter::Kind::once, [&entered, released](CallStore&) {
            entered.set_value();
            released.wait();
        });
    entered.get_future().wait();

    writer->abandon();
    const Call call{QUuid::createUuid(), QStringLiteral("Call"), kStart, kEnd};
    const std::shared_ptr<RecordingWriter::Outcome> later =
        writer->run(RecordingWriter::Kind::once, [call](CallStore& store) { store.createCall(call); });
    release.set_value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return slow->isDone() && later->isDone(); }, 10000));
    EXPECT_TRUE(later->written()) << later->failure().value_or(QString()).toStdString();
    EXPECT_TRUE(repo->loadCall(call.id));
}

// Segment writes that a lock holds queue up while the call goes on; the stop's save stands in
// for them. It is the next write to wait for the lock, however long each of them would wait.
TEST(LockedLibrary, TheStopsSaveIsTriedAtOnceBehindSegmentWritesWaitingForTheLock) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("nolari.sqlite"));
    auto repo = std::shared_ptr<CallRepository>(CallRepository::onDisk(path));
    auto lockWaits = std::make_shared<std::atomic<int>>(0);
    // A lock held longer than anyone waits for it: each write would wait the whole ten minutes.
    const std::shared_ptr<RecordingWriter> writer = RecordingWriter::onOwnThread([path, lockWaits] {
        auto own = std::make_shared<CallRepository>(DbQueue::open(path, 10 * 60 * 1000));
        own->dbQueue().setOnLockWait([lockWaits] { ++*lockWaits; });
        return own;
    });
    const Call call{QUuid::createUuid(), QStringLiteral("Call"), kStart, std::nullopt};
    ASSERT_TRUE(QTest::qWaitFor([created = writer->run(RecordingWriter::Kind::once,
                                                       [call](CallStore& store) {
                                                           store.beginRecording(call);
                                                       })] { return created->written(); },
                                10000));

    std::unique_ptr<DbQueue> lock = DbQueue::open(path);
    lock->withoutTransaction([](Db& db) { db.executeScript("BEGIN IMMEDIATE"); });
    QList<TranscriptSegment> finals;
    QList<std::shared_ptr<RecordingWriter::Outcome>> appended;
    for (int i = 0; i < 3; ++i) {
        finals.append(TranscriptSegment{QUuid::createUuid(), call.id, Speaker::me,
                                        QStringLiteral("frase %1").arg(i), 1000 * i, true});
        appended.append(
            writer->run(RecordingWriter::Kind::progress,
                        [segment = finals.last()](CallStore& store) { store.appendSegment(segment); }));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return lockWaits->load() == 1; }, 10000));

    const Note note{QUuid::createUuid(), call.id, QStringLiteral("- appunti"), std::nullopt};
    const std::shared_ptr<RecordingWriter::Outcome> saved =
        writer->run(RecordingWriter::Kind::complete, [call, note, finals](CallStore& store) {
            store.finalize(call.ended(kEnd), note, finals);
        });
    ASSERT_TRUE(QTest::qWaitFor([&] { return lockWaits->load() == 2; }, 60000))
        << "the stop's save still waits behind the segment writes";

    lock->withoutTransaction([](Db& db) { db.executeScript("ROLLBACK"); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved->isDone(); }, 10000));
    EXPECT_TRUE(saved->written()) << saved->failure().value_or(QString()).toStdString();
    for (const auto& outcome : appended) {
        ASSERT_TRUE(outcome->isDone());
        EXPECT_FALSE(outcome->failure()) << "left to the save, not failed";
    }
    const auto loaded = repo->loadCall(call.id);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->call.endedAt, kEnd);
    EXPECT_EQ(loaded->segments, finals);
    EXPECT_EQ(lockWaits->load(), 2);
}

// "Interrompi" while another process has held the library's lock since long before: the call
// goes into the recovery file one busy time after the stop, whatever was queued in front of the
// save, and a kill -9 from then on keeps it whole. The child is killed as soon as the stop has
// returned, or as soon as a segment write waits for the lock ahead of the stop's save (each such
// write waits out the whole busy time while the call is only in memory).
TEST(LockedLibrary, AKillAfterAStopUnderALongLockKeepsTheWholeCall) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString library = dir.filePath(QStringLiteral("nolari.sqlite"));
    const QString recovery = dir.filePath(QStringLiteral("recovery"));
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(NOLARI_LOCKED_STOP_CHILD), {library, recovery, QStringLiteral("1000")});
    ASSERT_TRUE(child.waitForStarted(10000));
    const auto nextLine = [&child]() -> QByteArray {
        while (!child.canReadLine()) {
            if (child.state() != QProcess::Running || !child.waitForReadyRead(120000))
                return {};
        }
        return child.readLine().trimmed();
    };

    QByteArray started;
    while (!started.startsWith("started ")) {
        started = nextLine();
        ASSERT_FALSE(started.isEmpty()) << "the child ended or went silent";
    }
    const auto id = QUuid::fromString(QString::fromLatin1(started.mid(8)));
    // Another process takes the library's write lock and keeps it.
    std::unique_ptr<DbQueue> lock = DbQueue::open(library);
    lock->withoutTransaction([](Db& db) { db.executeScript("BEGIN EXCLUSIVE"); });
    child.write("locked\n");

    QByteArray last;
    QByteArray write; // the last write begun
    for (;;) {
        last = nextLine();
        ASSERT_FALSE(last.isEmpty()) << "the child ended or went silent";
        if (last.startsWith("write "))
            write = last;
        if (last.startsWith("kept "))
            break;
        // A segment write waits for the lock ahead of the stop's save: the call is only in memory
        // for the whole busy time.
        if (last == "wait" && write.startsWith("write progress") && write.contains("complete"))
            break;
    }
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(10000));

    QFile file(QDir(recovery).filePath(uuidText(id) + QStringLiteral(".json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly))
        << "killed at \"" << last.toStdString() << "\" with the call only in memory";
    EXPECT_EQ(last,
              QByteArray("kept Salvataggio fallito: ") + StoreError::text(StoreError::Kind::locked).toUtf8());
    const SyncPayload kept = syncPayloadFromJson(QJsonDocument::fromJson(file.readAll()).object());
    EXPECT_EQ(kept.call.id, id);
    EXPECT_EQ(kept.call.endedAt, kEnd);
    ASSERT_EQ(kept.segments.size(), 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(kept.segments[i].text, QStringLiteral("frase %1").arg(i + 1));
    ASSERT_TRUE(kept.note);
    EXPECT_EQ(kept.note->rawBullets, QStringLiteral("- budget 30k\n- decidere entro venerdì"));
    lock->withoutTransaction([](Db& db) { db.executeScript("ROLLBACK"); });
}

// A start that meets another program's lock fails once the library stops waiting; what the user
// typed meanwhile ("Avvio…" is shown) is kept in the recovery file, as the call the user meant to
// record, and the next start puts it into the library. The window says so.
TEST(LockedLibrary, NotesTypedWhileAStartFailsOnALockAreKeptForTheNextStart) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("nolari.sqlite"));
    auto repo = std::shared_ptr<CallRepository>(CallRepository::onDisk(path));
    CallSessionOptions options;
    options.recoveryFolder = dir.filePath(QStringLiteral("recovery"));
    options.log = [](const QString&) {};
    options.writer = RecordingWriter::onOwnThread(
        [path] { return std::make_shared<CallRepository>(DbQueue::open(path, 200)); });
    auto transcription = std::make_shared<FakeTranscription>();
    CallSession session(repo, transcription, std::make_shared<FakeEnhancement>(), nullptr,
                        SteppingClock({kStart, kEnd}).clock(), NoteTemplate::general(), QStringList{},
                        options);

    std::unique_ptr<DbQueue> lock = DbQueue::open(path);
    lock->withoutTransaction([](Db& db) { db.executeScript("BEGIN IMMEDIATE"); });
    QCoro::Task<void> starting = session.start(QStringLiteral("Call del 1 mar"));
    ASSERT_EQ(session.state(), CallState::idle());
    const QString typed = QStringLiteral("- budget pilota, dieci persone");
    session.setBullets(typed);
    ASSERT_FALSE(runTask(std::move(starting)).failed());
    lock->withoutTransaction([](Db& db) { db.executeScript("ROLLBACK"); });

    ASSERT_TRUE(session.state().isError());
    const QString message = session.state().message();
    EXPECT_TRUE(message.startsWith(QStringLiteral("Impossibile creare la call: "))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("appunti")) &&
                message.contains(QStringLiteral("prossimo avvio")))
        << "the notice does not say that the notes were kept: " << message.toStdString();
    EXPECT_TRUE(repo->allCalls().isEmpty());

    const RecoveryFolder::Result imported = RecoveryFolder::import(*repo, options.recoveryFolder);
    EXPECT_EQ(imported.recovered, 1);
    const QList<Call> calls = repo->allCalls();
    ASSERT_EQ(calls.size(), 1) << "the notes typed during the failed start are nowhere";
    EXPECT_EQ(calls.front().title, QStringLiteral("Call del 1 mar"));
    EXPECT_EQ(calls.front().startedAt, kStart);
    EXPECT_EQ(calls.front().endedAt, kEnd);
    const auto loaded = repo->loadCall(calls.front().id);
    ASSERT_TRUE(loaded && loaded->note);
    EXPECT_EQ(loaded->note->rawBullets, typed);
    EXPECT_FALSE(loaded->note->enhanced);
}

// A start undone after its call row was written (a permission refused, the capture failing to
// start) while the user had typed rough notes during "Avvio…": the call is kept, ended, with those
// notes, instead of being deleted with them. It is in the library once the library answers; while
// another program holds the lock it is in the recovery file from the moment of the abort (a kill
// then loses nothing), and the next start imports it. The window says where the notes are.
TEST(LockedLibrary, NotesTypedBeforeAnAbortedStartAreKeptWithTheirCall) {
    const QString reason = QStringLiteral("Avvio della cattura audio fallito: dispositivo occupato");
    for (const bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "another program holds the lock" : "the library is free");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("nolari.sqlite"));
        auto repo = std::shared_ptr<CallRepository>(CallRepository::onDisk(path));
        QStringList lines;
        CallSessionOptions options;
        options.recoveryFolder = dir.filePath(QStringLiteral("recovery"));
        options.log = [&lines](const QString& line) { lines.append(line); };
        options.writer = RecordingWriter::onOwnThread(
            [path] { return std::make_shared<CallRepository>(DbQueue::open(path, 200)); });
        auto transcription = std::make_shared<FakeTranscription>();
        CallSession session(repo, transcription, std::make_shared<FakeEnhancement>(), nullptr,
                            SteppingClock({kStart, kEnd}).clock(), NoteTemplate::general(), QStringList{},
                            options);
        ASSERT_FALSE(runTask(session.start(QStringLiteral("Call del 1 mar"))).failed());
        ASSERT_EQ(session.state(), CallState::recording());
        const QUuid id = *session.currentCallID();
        const QString typed = QStringLiteral("- budget pilota, dieci persone");
        session.setBullets(typed);

        std::unique_ptr<DbQueue> lock = DbQueue::open(path);
        if (locked)
            lock->withoutTransaction([](Db& db) { db.executeScript("BEGIN IMMEDIATE"); });
        session.abortStart(reason);
        ASSERT_TRUE(session.state().isError());
        EXPECT_EQ(session.currentCallID(), std::nullopt);
        const QString recoveryFile =
            QDir(options.recoveryFolder).filePath(uuidText(id) + QStringLiteral(".json"));

        if (!locked) {
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return session.state().message().contains(QStringLiteral("salvati nella libreria")); },
                10000))
                << session.state().message().toStdString();
            EXPECT_TRUE(session.state().message().startsWith(reason + QStringLiteral("\n\n")));
            EXPECT_FALSE(QFile::exists(recoveryFile)) << "a copy the library no longer needs";
        } else {
            ASSERT_TRUE(QFile::exists(recoveryFile)) << "the notes are only in memory while the lock lasts";
            const QString message = session.state().message();
            EXPECT_TRUE(message.startsWith(reason + QStringLiteral("\n\n"))) << message.toStdString();
            EXPECT_TRUE(message.contains(QStringLiteral("prossimo avvio"))) << message.toStdString();
            // The library gives up waiting: the file stays for the next start.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return !lines.filter(QStringLiteral("avvio annullato")).isEmpty(); }, 10000));
            EXPECT_TRUE(QFile::exists(recoveryFile));
            lock->withoutTransaction([](Db& db) { db.executeScript("ROLLBACK"); });
            const RecoveryFolder::Result imported = RecoveryFolder::import(*repo, options.recoveryFolder);
            EXPECT_EQ(imported.recovered, 1);
        }
        const auto loaded = repo->loadCall(id);
        ASSERT_TRUE(loaded) << "the call is deleted with the notes typed for it";
        EXPECT_EQ(loaded->call.title, QStringLiteral("Call del 1 mar"));
        EXPECT_EQ(loaded->call.endedAt, kEnd);
        ASSERT_TRUE(loaded->note);
        EXPECT_EQ(loaded->note->rawBullets, typed);
        EXPECT_FALSE(loaded->note->enhanced);
    }
}

} // namespace
