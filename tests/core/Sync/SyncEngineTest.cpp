#include "core/Sync/SyncEngine.h"

#include "core/Persistence/StoreTestSupport.h"
#include "core/Session/RecordingWriter.h"
#include "core/Sync/SyncPayloadCodec.h"
#include "support/FakeSyncBackend.h"
#include "support/TaskOutcome.h"

#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using namespace nolari;
using namespace nolari::test;

namespace {

SymmetricKey keyOf(char fill) {
    return SymmetricKey(QByteArray(32, fill));
}

QList<CallSyncState> sorted(QList<CallSyncState> states) {
    std::sort(states.begin(), states.end(),
              [](const CallSyncState& a, const CallSyncState& b) { return uuidText(a.id) < uuidText(b.id); });
    return states;
}

// A record as another device of the same account would push it.
EncryptedRow sealed(const SyncPayload& payload, const QDateTime& updatedAt, bool deleted,
                    const SymmetricKey& key) {
    const QByteArray box = NoteCrypto::encrypt(SyncPayloadCodec::encode(payload), key,
                                               SyncEngine::additionalData(payload.call.id, deleted));
    return EncryptedRow{uuidText(payload.call.id), updatedAt, deleted, box};
}

SyncPayload opened(const EncryptedRow& row, const SymmetricKey& key) {
    const QUuid id = *parseUuid(QStringView(row.id));
    return SyncPayloadCodec::decode(
        NoteCrypto::decrypt(row.ciphertext, key, SyncEngine::additionalData(id, row.deleted)));
}

SyncPayload fullPayload(int n, const QString& title) {
    return SyncPayload{
        makeCall(n, title, utc(2026, 2, n), utc(2026, 2, n, 1)),
        Note{uuid(n * 100 + 1), uuid(n), QStringLiteral("- grezzo"), QStringLiteral("## Note")},
        {makeSegment(n * 100 + 11, uuid(n), QStringLiteral("buongiorno"), 0),
         makeSegment(n * 100 + 12, uuid(n), QStringLiteral("salve"), 900, Speaker::remote)}};
}

QString changesSoFar(CallRepository& repo) {
    return scalar(repo, "SELECT total_changes()");
}

class SyncEngineTest : public ::testing::Test {
protected:
    TaskOutcome<void> sync(const std::shared_ptr<CallRepository>& repo, const SymmetricKey& key) {
        SyncEngine engine(repo, backend, key);
        return runTask(engine.sync());
    }
    TaskOutcome<void> sync(const std::shared_ptr<CallRepository>& repo) { return sync(repo, dek); }

    SymmetricKey dek = keyOf('k');
    FixedClock clockA{utc(2026, 3, 1, 9, 0, 0, 0)};
    FixedClock clockB{utc(2026, 3, 1, 9, 0, 0, 0)};
    std::shared_ptr<CallRepository> a = CallRepository::inMemory(clockA.clock());
    std::shared_ptr<CallRepository> b = CallRepository::inMemory(clockB.clock());
    std::shared_ptr<FakeSyncBackend> backend = std::make_shared<FakeSyncBackend>();
};

TEST_F(SyncEngineTest, EmptyOnBothSidesPushesNothing) {
    EXPECT_FALSE(sync(a).failed());
    EXPECT_EQ(backend->pullCount, 1);
    EXPECT_TRUE(backend->pushes.isEmpty());
}

TEST_F(SyncEngineTest, LocalOnlyCallsArePushedSealedWithTheirTimeAndFlag) {
    clockA.set(utc(2026, 3, 1, 9, 0, 0, 123));
    seedFiledCall(*a, 1, QStringLiteral("Viva"), {QStringLiteral("Anna")});
    clockA.set(utc(2026, 3, 2, 10, 0, 0, 7));
    a->createCall(makeCall(2, QStringLiteral("Cancellata"), utc(2026, 1, 2)));
    a->deleteCall(uuid(2));

    ASSERT_FALSE(sync(a).failed());
    ASSERT_EQ(backend->pushes.size(), 1);
    const QList<EncryptedRow> pushed = backend->pushes.front();
    ASSERT_EQ(pushed.size(), 2);
    QList<CallSyncState> sent;
    for (const auto& row : pushed) {
        const QUuid id = *parseUuid(QStringView(row.id));
        EXPECT_EQ(row.id, uuidText(id)); // upper-case
        sent.append({id, row.updatedAt, row.deleted});
        EXPECT_EQ(opened(row, dek), a->syncPayload(id));
        // The flag is bound to the box: the other flag does not open it.
        EXPECT_THROW(NoteCrypto::decrypt(row.ciphertext, dek, SyncEngine::additionalData(id, !row.deleted)),
                     NoteCryptoError);
    }
    EXPECT_EQ(sorted(sent), (QList<CallSyncState>{{uuid(1), utc(2026, 3, 1, 9, 0, 0, 123), false},
                                                  {uuid(2), utc(2026, 3, 2, 10, 0, 0, 7), true}}));
    EXPECT_EQ(opened(pushed[0].id == uuidText(uuid(2)) ? pushed[0] : pushed[1], dek).note, std::nullopt);
}

TEST_F(SyncEngineTest, RemoteOnlyRecordsArriveWithoutFolderAndWithTheirExactTime) {
    const SyncPayload live = fullPayload(1, QStringLiteral("Dal cloud"));
    const SyncPayload gone{makeCall(2, QStringLiteral("Mai vista qui"), utc(2026, 1, 2)), std::nullopt, {}};
    backend->rows = {sealed(live, utc(2026, 5, 6, 7, 8, 9, 123), false, dek),
                     sealed(gone, utc(2026, 5, 7, 0, 0, 0, 999), true, dek)};
    a->createFolder(QStringLiteral("Lavoro"));

    ASSERT_FALSE(sync(a).failed());
    EXPECT_EQ(a->loadCall(uuid(1)), (LoadedCall{live.call, live.note, live.segments}));
    EXPECT_EQ(a->folderID(uuid(1)), std::nullopt);
    EXPECT_EQ(a->loadCall(uuid(2)), std::nullopt);
    EXPECT_EQ(a->syncPayload(uuid(2)), gone);
    EXPECT_EQ(sorted(a->callsForSync()),
              (QList<CallSyncState>{{uuid(1), utc(2026, 5, 6, 7, 8, 9, 123), false},
                                    {uuid(2), utc(2026, 5, 7, 0, 0, 0, 999), true}}));
    EXPECT_TRUE(backend->pushes.isEmpty());
}

TEST_F(SyncEngineTest, TwoDevicesShareCallsAndDeletionsAndASecondRunDoesNothing) {
    a->createCall(makeCall(1, QStringLiteral("Registrata su A"), utc(2026, 3, 1, 8)));
    clockA.set(utc(2026, 3, 1, 9, 30, 0, 1));
    const SyncPayload recorded = fullPayload(1, QStringLiteral("Registrata su A"));
    a->finalize(recorded.call, *recorded.note, recorded.segments);
    ASSERT_FALSE(sync(a).failed());

    ASSERT_FALSE(sync(b).failed());
    EXPECT_EQ(b->loadCall(uuid(1)), a->loadCall(uuid(1)));
    EXPECT_EQ(b->callsForSync(), a->callsForSync());
    EXPECT_EQ(backend->pushes.size(), 1); // B had nothing newer

    clockB.set(utc(2026, 3, 2, 12, 0, 0, 500));
    b->deleteCall(uuid(1));
    ASSERT_FALSE(sync(b).failed());
    ASSERT_EQ(backend->pushes.size(), 2);
    EXPECT_TRUE(backend->pushes.back().front().deleted);
    ASSERT_FALSE(sync(a).failed());
    EXPECT_EQ(a->loadCall(uuid(1)), std::nullopt);
    EXPECT_EQ(a->callsForSync(), (QList<CallSyncState>{{uuid(1), utc(2026, 3, 2, 12, 0, 0, 500), true}}));
    EXPECT_EQ(a->syncPayload(uuid(1)), (SyncPayload{recorded.call, std::nullopt, {}}));

    // Nothing changed anywhere: no write on either side and no push.
    const QString changesA = changesSoFar(*a), changesB = changesSoFar(*b);
    ASSERT_FALSE(sync(a).failed());
    ASSERT_FALSE(sync(b).failed());
    EXPECT_EQ(changesSoFar(*a), changesA);
    EXPECT_EQ(changesSoFar(*b), changesB);
    EXPECT_EQ(backend->pushes.size(), 2);
}

TEST_F(SyncEngineTest, BadRecordsAreSkippedWhileTheOthersApply) {
    const QDateTime t = utc(2026, 6, 1, 10, 0, 0, 0);
    EncryptedRow lowerCase = sealed(fullPayload(3, QStringLiteral("minuscolo")), t, false, dek);
    lowerCase.id = lowerCase.id.toLower();
    EncryptedRow notAnId = sealed(fullPayload(9, QStringLiteral("senza id")), t, false, dek);
    notAnId.id = QStringLiteral("{") + notAnId.id + QStringLiteral("}");
    EncryptedRow flagFlipped = sealed(fullPayload(6, QStringLiteral("flag cambiato")), t, false, dek);
    flagFlipped.deleted = true;
    EncryptedRow empty = sealed(fullPayload(7, QStringLiteral("vuoto")), t, false, dek);
    empty.ciphertext.clear();
    // Sealed for the row of call 11 but holding the local call 10.
    const SyncPayload foreign = fullPayload(10, QStringLiteral("altra call"));
    const EncryptedRow otherCall{uuidText(uuid(11)), t, false,
                                 NoteCrypto::encrypt(SyncPayloadCodec::encode(foreign), dek,
                                                     SyncEngine::additionalData(uuid(11), false))};
    const EncryptedRow notJson{
        uuidText(uuid(8)), t, false,
        NoteCrypto::encrypt("{\"call\":", dek, SyncEngine::additionalData(uuid(8), false))};
    backend->rows = {
        notAnId,
        lowerCase,
        sealed(fullPayload(4, QStringLiteral("prima versione")), t.addSecs(60), false, dek),
        sealed(fullPayload(5, QStringLiteral("altra chiave")), t, false, keyOf('x')),
        flagFlipped,
        empty,
        notJson,
        otherCall,
        sealed(fullPayload(4, QStringLiteral("ultima versione")), t, false, dek),
    };
    a->createCall(makeCall(10, QStringLiteral("Solo qui"), utc(2026, 1, 10)));

    ASSERT_FALSE(sync(a).failed());
    EXPECT_EQ(a->loadCall(uuid(3))->call.title, QStringLiteral("minuscolo"));
    EXPECT_EQ(a->loadCall(uuid(4))->call.title, QStringLiteral("ultima versione"));
    EXPECT_EQ(a->loadCall(uuid(10))->call.title, QStringLiteral("Solo qui"));
    QSet<QUuid> known;
    for (const auto& state : a->callsForSync())
        known.insert(state.id);
    EXPECT_EQ(known, (QSet<QUuid>{uuid(3), uuid(4), uuid(10)}));
    ASSERT_EQ(backend->pushes.size(), 1);
    ASSERT_EQ(backend->pushes.front().size(), 1);
    EXPECT_EQ(backend->pushes.front().front().id, uuidText(uuid(10)));
}

// A first pull of many records is written in several transactions; a record that cannot be
// opened and one whose write fails are each left out alone, wherever they fall.
TEST_F(SyncEngineTest, AFirstPullOfManyRecordsWritesEveryGoodOne) {
    constexpr int count = 600;
    const QDateTime t = utc(2026, 6, 1, 10, 0, 0, 0);
    const int otherKey = 150, clashing = 400;
    const auto payloadOf = [](int n) {
        SyncPayload payload = fullPayload(n, QStringLiteral("Remota %1").arg(n));
        payload.call.startedAt = utc(2026, 1, 1).addSecs(3600 * n);
        payload.call.endedAt = payload.call.startedAt.addSecs(1800);
        payload.segments.front().text = QStringLiteral("parola%1fine").arg(n);
        return payload;
    };
    for (int n = 1; n <= count; ++n)
        backend->rows.append(sealed(payloadOf(n), t.addMSecs(n), false, n == otherKey ? keyOf('x') : dek));
    // The first segment of record `clashing` is already a row of a call of this device.
    a->createCall(makeCall(count + 1, QStringLiteral("Solo qui"), utc(2026, 1, 1)));
    a->appendSegment(makeSegment(clashing * 100 + 11, uuid(count + 1), QStringLiteral("locale"), 0));

    ASSERT_FALSE(sync(a).failed());
    for (int n = 1; n <= count; ++n) {
        if (n == otherKey || n == clashing) {
            EXPECT_EQ(a->syncPayload(uuid(n)), std::nullopt) << n;
            continue;
        }
        ASSERT_EQ(a->syncPayload(uuid(n)), payloadOf(n)) << n;
    }
    EXPECT_EQ(a->callsForSync().size(), count - 2 + 1);
    EXPECT_EQ(a->loadCall(uuid(count + 1))->segments.size(), 1);
    for (int n : {1, 17, 599})
        EXPECT_EQ(a->searchCalls(QStringLiteral("parola%1fine").arg(n)),
                  (QList<Call>{a->loadCall(uuid(n))->call}));
    EXPECT_EQ(scalar(*a, "SELECT count(*) FROM segment_fts_pending"), "0");
}

TEST_F(SyncEngineTest, FailuresOfIndexPullAndPushReachTheCaller) {
    backend->rows = {sealed(fullPayload(1, QStringLiteral("Dal cloud")), utc(2026, 6, 1), false, dek)};
    a->createCall(makeCall(2, QStringLiteral("Da spedire"), utc(2026, 1, 2)));

    backend->pullFailure = QStringLiteral("Rete assente");
    auto outcome = sync(a);
    EXPECT_EQ(outcome.errorText(), QStringLiteral("Rete assente"));
    EXPECT_EQ(a->loadCall(uuid(1)), std::nullopt);
    EXPECT_TRUE(backend->pushes.isEmpty());

    // A failed push leaves what was pulled in place.
    backend->pullFailure.reset();
    backend->pushFailure = QStringLiteral("Rifiutato");
    outcome = sync(a);
    EXPECT_EQ(outcome.errorText(), QStringLiteral("Rifiutato"));
    EXPECT_EQ(a->loadCall(uuid(1))->call.title, QStringLiteral("Dal cloud"));
    EXPECT_EQ(backend->rows.size(), 1);

    // An unreadable local index stops the run before anything is fetched.
    a->dbQueue().write([](Db& db) {
        db.execute(
            "INSERT INTO call (id, title, startedAt, updatedAt, deleted) VALUES (?, ?, ?, ?, ?)",
            {QStringLiteral("non-un-uuid"), QStringLiteral("x"), utc(2026, 1, 1), utc(2026, 1, 1), false});
    });
    const int pullsBefore = backend->pullCount;
    outcome = sync(a);
    EXPECT_TRUE(outcome.errorAs<CallRepositoryError>().has_value());
    EXPECT_EQ(backend->pullCount, pullsBefore);
}

// A call changed here while a run waits for the remote store keeps the change: the pulled
// record was decided on the state read before it.
TEST_F(SyncEngineTest, AnEditDuringTheRunIsNotOverwrittenByItsPull) {
    struct Case {
        const char* name;
        bool existsBefore;
        std::function<void(CallRepository&)> edit;
        std::optional<QString> titleAfter; // nothing: the call is a tombstone
    };
    const Case cases[] = {
        {"renamed", true, [](CallRepository& r) { r.renameCall(uuid(1), QStringLiteral("Rinominata qui")); },
         QStringLiteral("Rinominata qui")},
        {"deleted", true, [](CallRepository& r) { r.deleteCall(uuid(1)); }, std::nullopt},
        {"created", false,
         [](CallRepository& r) { r.createCall(makeCall(1, QStringLiteral("Nata qui"), utc(2026, 1, 1))); },
         QStringLiteral("Nata qui")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixedClock clock(utc(2026, 3, 1));
        std::shared_ptr<CallRepository> repo = CallRepository::inMemory(clock.clock());
        backend = std::make_shared<FakeSyncBackend>();
        if (c.existsBefore)
            repo->createCall(makeCall(1, QStringLiteral("Locale"), utc(2026, 1, 1)));
        backend->rows = {
            sealed(fullPayload(1, QStringLiteral("Remota, più recente")), utc(2026, 4, 1), false, dek)};
        backend->onPull = [&] {
            clock.set(utc(2026, 5, 1));
            c.edit(*repo);
        };

        ASSERT_FALSE(sync(repo).failed());
        const auto loaded = repo->loadCall(uuid(1));
        EXPECT_EQ(loaded ? std::optional(loaded->call.title) : std::nullopt, c.titleAfter);
        EXPECT_EQ(repo->callsForSync().front().updatedAt, utc(2026, 5, 1));

        // The next run finds the local change newer and sends it.
        backend->onPull = nullptr;
        ASSERT_FALSE(sync(repo).failed());
        ASSERT_EQ(backend->rows.size(), 1);
        EXPECT_EQ(backend->rows.front().updatedAt, utc(2026, 5, 1));
        EXPECT_EQ(backend->rows.front().deleted, !c.titleAfter.has_value());
    }
}

// A call being recorded belongs to the device recording it until it is saved: no sync run sends
// its rows, no pulled copy (another device closed an earlier copy of it) is written over it, and
// another device's start has nothing of it to close. Once saved it travels as any other call.
TEST_F(SyncEngineTest, ACallBeingRecordedStaysOnItsDeviceUntilItIsSaved) {
    const Call live = makeCall(1, QStringLiteral("Call del 1 mar"), utc(2026, 3, 1, 9));
    const TranscriptSegment first = makeSegment(11, uuid(1), QStringLiteral("Partiamo dal budget."), 0);
    const Note rough{uuid(12), uuid(1), QStringLiteral("- budget"), std::nullopt};
    clockA.set(utc(2026, 3, 1, 9));
    a->beginRecording(live);
    a->appendSegment(first);
    clockA.set(utc(2026, 3, 1, 9, 5));
    a->upsertNote(rough);
    const LoadedCall recording{live, rough, {first}};

    ASSERT_FALSE(sync(a).failed());
    EXPECT_TRUE(backend->rows.isEmpty()) << "the rows stored while recording are not sent";
    ASSERT_FALSE(sync(b).failed());
    clockB.set(utc(2026, 3, 1, 9, 30));
    EXPECT_TRUE(b->closeUnendedCalls().isEmpty());
    EXPECT_TRUE(b->callsForSync().isEmpty());

    // A copy closed elsewhere and stamped later than the recording's rows.
    backend->rows = {sealed(SyncPayload{live.ended(utc(2026, 3, 1, 9, 1)), std::nullopt, {}},
                            utc(2026, 3, 1, 9, 30), false, dek)};
    ASSERT_FALSE(sync(a).failed());
    EXPECT_EQ(a->loadCall(uuid(1)), recording) << "the live call is not overwritten";
    EXPECT_TRUE(backend->pushes.isEmpty());

    // Saved at the stop: it goes out as recorded, over the closed copy, and reaches B.
    clockA.set(utc(2026, 3, 1, 10));
    const Call ended = live.ended(utc(2026, 3, 1, 9, 58));
    const TranscriptSegment last = makeSegment(13, uuid(1), QStringLiteral("A lunedì."), 3400000);
    a->finalize(ended, rough, {first, last});
    ASSERT_FALSE(sync(a).failed());
    ASSERT_EQ(backend->pushes.size(), 1);
    EXPECT_EQ(backend->pushes.front().front().updatedAt, utc(2026, 3, 1, 10));
    ASSERT_FALSE(sync(b).failed());
    EXPECT_EQ(b->loadCall(uuid(1)), (LoadedCall{ended, rough, {first, last}}));
}

// A start closes the calls this device was recording when it stopped unexpectedly; a call without
// an end that came from elsewhere (a device of an earlier version sends its rows while recording)
// may still be recorded there, and is closed only a day after its start, when no recording can
// still be running.
TEST_F(SyncEngineTest, AStartClosesOnlyTheCallsThisDeviceWasRecording) {
    const Call elsewhere = makeCall(1, QStringLiteral("Registrata altrove"), utc(2026, 3, 1, 9));
    backend->rows = {sealed(
        SyncPayload{elsewhere, std::nullopt, {makeSegment(11, uuid(1), QStringLiteral("Buongiorno."), 1000)}},
        utc(2026, 3, 1, 9, 5), false, dek)};
    ASSERT_FALSE(sync(b).failed());
    clockB.set(utc(2026, 3, 1, 9, 10));
    b->beginRecording(makeCall(2, QStringLiteral("Registrata qui"), utc(2026, 3, 1, 9, 10)));
    b->appendSegment(makeSegment(21, uuid(2), QStringLiteral("Pronto?"), 42000));

    // The process ended without saving; the next start:
    clockB.set(utc(2026, 3, 1, 10));
    EXPECT_EQ(b->closeUnendedCalls(), QList<QUuid>{uuid(2)});
    EXPECT_EQ(b->loadCall(uuid(2))->call.endedAt, utc(2026, 3, 1, 9, 10, 42));
    EXPECT_EQ(b->loadCall(uuid(1))->call.endedAt, std::nullopt);
    EXPECT_EQ(sorted(b->callsForSync()), (QList<CallSyncState>{{uuid(1), utc(2026, 3, 1, 9, 5), false},
                                                               {uuid(2), utc(2026, 3, 1, 10), false}}))
        << "not stamped";

    clockB.set(utc(2026, 3, 2, 9, 0, 0, 1));
    EXPECT_EQ(b->closeUnendedCalls(), QList<QUuid>{uuid(1)});
    EXPECT_EQ(b->loadCall(uuid(1))->call.endedAt, utc(2026, 3, 1, 9, 0, 1));
}

// A first pull of long calls into the library file while a call is recorded: the pull holds the
// library for a bounded number of segments at a time, each call whole, and the recording's
// writes (on a connection of their own, as the application makes them) wait for the
// application's own pull instead of failing as if another program held the library, and go in
// between two of its transactions rather than after the whole pull.
TEST_F(SyncEngineTest, ALargePullHoldsTheLibraryInBoundedStepsAndLetsARecordingIn) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("nolari.sqlite"));
    const auto repo = std::shared_ptr<CallRepository>(CallRepository::onDisk(path, clockA.clock()));
    constexpr int calls = 40;
    constexpr int segmentsEach = 1000;
    for (int n = 1; n <= calls; ++n) {
        SyncPayload payload{makeCall(n, QStringLiteral("Lunga %1").arg(n), utc(2026, 1, 1).addSecs(3600 * n),
                                     utc(2026, 1, 1).addSecs(3600 * n + 1800)),
                            std::nullopt,
                            {}};
        for (int k = 0; k < segmentsEach; ++k)
            payload.segments.append(
                makeSegment(1000000 + n * 1000 + k, uuid(n), QStringLiteral("s%1").arg(k), k));
        backend->rows.append(sealed(payload, utc(2026, 6, 1).addMSecs(n), false, dek));
    }

    // A recording writer that never waits for another program's lock: any wait it counts fails.
    auto lockWaits = std::make_shared<std::atomic<int>>(0);
    const std::shared_ptr<RecordingWriter> writer = RecordingWriter::onOwnThread([path, lockWaits] {
        auto own = std::make_shared<CallRepository>(DbQueue::open(path, 0));
        own->dbQueue().setOnLockWait([lockWaits] { ++*lockWaits; });
        return own;
    });
    const Call recording = makeCall(calls + 1, QStringLiteral("In registrazione"), utc(2026, 6, 2));
    std::shared_ptr<RecordingWriter::Outcome> started;

    // Just before each of the pull's commits, inside its transaction.
    struct Commit {
        int segments = 0; // segments this transaction wrote
        bool everyCallWhole = true;
        bool recordingStored = false;
    };
    QList<Commit> commits;
    int segmentsBefore = 0;
    repo->dbQueue().setBeforeCommit([&](Db& db) {
        SearchIndex::catchUp(db);
        Commit commit;
        const int segments = db.fetchTexts("SELECT count(*) FROM segment").front()->toInt();
        commit.segments = segments - segmentsBefore;
        segmentsBefore = segments;
        commit.everyCallWhole =
            db.fetchTexts("SELECT callID FROM segment GROUP BY callID HAVING count(*) <> ?", {segmentsEach})
                .empty();
        commit.recordingStored =
            !db.fetchTexts("SELECT 1 FROM call WHERE id = ?", {uuidText(recording.id)}).empty();
        if (commits.isEmpty()) {
            // The recording starts while the pull holds the library: its write waits for it.
            started = writer->run(RecordingWriter::Kind::once,
                                  [recording](CallStore& store) { store.beginRecording(recording); });
            for (int i = 0; i < 10000 && lockWaits->load() == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        commits.append(commit);
    });
    const TaskOutcome<void> run = sync(repo);
    repo->dbQueue().setBeforeCommit(SearchIndex::catchUp);
    ASSERT_FALSE(run.failed()) << run.errorText().toStdString();

    ASSERT_TRUE(started);
    ASSERT_TRUE(QTest::qWaitFor([&] { return started->isDone(); }, 10000));
    EXPECT_TRUE(started->written()) << started->failure().value_or(QString()).toStdString();
    EXPECT_GE(lockWaits->load(), 1) << "the recording's write met the pull";
    ASSERT_GE(commits.size(), 2);
    EXPECT_TRUE(commits.last().recordingStored) << "the recording waited for the whole pull";
    for (const Commit& commit : commits) {
        EXPECT_LE(commit.segments, SyncEngine::maxPullSegmentsPerTransaction);
        EXPECT_TRUE(commit.everyCallWhole);
    }
    EXPECT_EQ(segmentsBefore, calls * segmentsEach);
    EXPECT_EQ(repo->callsForSync().size(), calls);
}

TEST(SyncRecordAad, IsTheUpperCaseIdentifierAndTheFlag) {
    const QUuid id = *parseUuid(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
    EXPECT_EQ(SyncEngine::additionalData(id, false), "6F9619FF-8B86-D011-B42D-00C04FC964FF|0");
    EXPECT_EQ(SyncEngine::additionalData(id, true), "6F9619FF-8B86-D011-B42D-00C04FC964FF|1");
}

} // namespace
