// What the container brings back at start-up from a run that could not save: recovery files
// imported into the library, recordings cut short closed at their last segment.
#include "ContainerWorld.h"
#include "core/Persistence/DbQueue.h"
#include "core/Persistence/RecoveryFolder.h"
#include "core/Persistence/SyncPayload.h"
#include "core/Text/Log.h"
#include "core/Text/Uuid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace nolari;
using namespace nolari::test;

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray payloadJson(const SyncPayload& payload) {
    return QJsonDocument(toJson(payload)).toJson();
}

TEST(StartupRecovery, RecoveryFilesAreImportedAndCutShortCallsClosed) {
    ContainerWorld world;
    const QDateTime start = world.now->addSecs(-7200);
    const QString recovery = QDir(world.dataPath()).filePath(QStringLiteral("Nolari/recovery"));
    // 1: its save failed at the stop; the row written at the start and one segment are stored,
    //    the file holds the whole call. 2: only the file (the row never reached the disk).
    //    3: a crash mid-call, no file. 4: a file that is not a call.
    const SyncPayload first{
        Call{uuid(1), QStringLiteral("Salvataggio fallito"), start, start.addSecs(900)},
        Note{uuid(101), uuid(1), QStringLiteral("- appunti"), std::nullopt},
        {TranscriptSegment{uuid(111), uuid(1), Speaker::me, QStringLiteral("uno"), 0, true},
         TranscriptSegment{uuid(112), uuid(1), Speaker::remote, QStringLiteral("due"), 800, true}}};
    const SyncPayload second{Call{uuid(2), QStringLiteral("Solo nel file"), start, start.addSecs(60)},
                             Note{uuid(201), uuid(2), QStringLiteral("- altro"), std::nullopt},
                             {}};
    {
        auto repo = world.openLibrary();
        repo->beginRecording(Call{uuid(1), first.call.title, start, std::nullopt});
        repo->appendSegment(first.segments[0]);
        repo->beginRecording(Call{uuid(3), QStringLiteral("Interrotta"), start, std::nullopt});
        repo->appendSegment(
            TranscriptSegment{uuid(311), uuid(3), Speaker::me, QStringLiteral("tre"), 42000, true});
    }
    writeFile(recovery + QStringLiteral("/") + uuidText(uuid(1)) + QStringLiteral(".json"),
              payloadJson(first));
    writeFile(recovery + QStringLiteral("/") + uuidText(uuid(2)) + QStringLiteral(".json"),
              payloadJson(second));
    writeFile(recovery + QStringLiteral("/rotto.json"), "{\"call\": 3");

    QStringList logged;
    const LogSink previous = setLogSink([&](const QString& line) { logged.append(line); });
    const auto container = world.start();
    setLogSink(previous);

    EXPECT_EQ(container->recoveredCalls(), 3);
    CallRepository& repo = *container->repo();
    for (const SyncPayload& payload : {first, second}) {
        const auto loaded = repo.loadCall(payload.call.id);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->call, payload.call);
        EXPECT_EQ(loaded->note, payload.note);
        EXPECT_EQ(loaded->segments, payload.segments);
    }
    const auto third = repo.loadCall(uuid(3));
    ASSERT_TRUE(third);
    EXPECT_EQ(third->call.endedAt, start.addMSecs(42000));
    EXPECT_EQ(container->calls().size(), 3);
    // None is held back as still being recorded: the next sync sends all three.
    EXPECT_EQ(repo.callsForSync().size(), 3);

    // Imported files move aside; the one that holds no call is set aside too, named to the user
    // where it lies now, and logged.
    EXPECT_TRUE(QDir(recovery).entryList({QStringLiteral("*.json")}, QDir::Files).isEmpty());
    EXPECT_EQ(QDir(recovery + QStringLiteral("/imported")).entryList(QDir::Files).size(), 2);
    const QString setAside = recovery + QStringLiteral("/damaged/rotto.json");
    EXPECT_EQ(container->damagedRecoveryFiles(), QStringList{setAside});
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [&](const QString& line) {
        return line.startsWith(QStringLiteral("[Nolari] ")) && line.contains(setAside);
    }));

    // The next start finds nothing more to recover.
    const auto again = world.start();
    EXPECT_EQ(again->recoveredCalls(), 0);
    EXPECT_EQ(again->calls().size(), 3);
}

// A recovery file that cannot be moved aside once imported is read again at every start; that
// never undoes what the user did to the call meanwhile (a rename, notes written, a deletion), nor
// counts it as recovered again.
TEST(StartupRecovery, AFileLeftInPlaceNeverUndoesLaterWork) {
    ContainerWorld world;
    const QDateTime start = world.now->addSecs(-7200);
    const QString recovery = QDir(world.dataPath()).filePath(QStringLiteral("Nolari/recovery"));
    const SyncPayload file{
        Call{uuid(1), QStringLiteral("Call del 1 mar"), start, start.addSecs(900)},
        Note{uuid(101), uuid(1), QStringLiteral("- budget"), std::nullopt},
        {TranscriptSegment{uuid(111), uuid(1), Speaker::me, QStringLiteral("uno"), 0, true}}};
    {
        auto repo = world.openLibrary();
        repo->beginRecording(Call{uuid(1), file.call.title, start, std::nullopt});
    }
    writeFile(recovery + QStringLiteral("/") + uuidText(uuid(1)) + QStringLiteral(".json"),
              payloadJson(file));
    // "imported" cannot be made a folder: the move aside fails.
    writeFile(recovery + QStringLiteral("/imported"), "");

    auto first = world.start();
    EXPECT_EQ(first->recoveredCalls(), 1);
    *world.now = world.now->addSecs(60);
    first->rename(uuid(1), QStringLiteral("Budget Q2"));
    first->saveEnhancedNote(uuid(1), QStringLiteral("## Budget"));
    const auto edited = first->repo()->callsForSync();
    first.reset();

    *world.now = world.now->addSecs(60);
    auto second = world.start();
    EXPECT_EQ(second->recoveredCalls(), 0);
    EXPECT_EQ(second->repo()->callsForSync(), edited) << "not stamped again";
    const auto loaded = second->repo()->loadCall(uuid(1));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->call.title, QStringLiteral("Budget Q2"));
    ASSERT_TRUE(loaded->note);
    EXPECT_EQ(loaded->note->enhanced, QStringLiteral("## Budget"));
    EXPECT_EQ(loaded->segments, file.segments);
    second->deleteCall(uuid(1));
    second.reset();

    *world.now = world.now->addSecs(60);
    auto third = world.start();
    EXPECT_EQ(third->recoveredCalls(), 0);
    EXPECT_EQ(third->repo()->loadCall(uuid(1)), std::nullopt) << "a deleted call stays deleted";
    EXPECT_TRUE(third->calls().isEmpty());
}

// Files that hold no call are named to the user once, where they lie: they are set aside, so the
// next start neither reads nor names them again. A file far larger than any call is not read.
TEST(StartupRecovery, DamagedFilesAreNamedOnceAndLargeOnesAreNotRead) {
    ContainerWorld world;
    const QDateTime start = world.now->addSecs(-7200);
    const QString recovery = QDir(world.dataPath()).filePath(QStringLiteral("Nolari/recovery"));
    const SyncPayload good{
        Call{uuid(1), QStringLiteral("Buona"), start, start.addSecs(60)}, std::nullopt, {}};
    const SyncPayload padded{
        Call{uuid(2), QStringLiteral("Troppo grande"), start, start.addSecs(60)}, std::nullopt, {}};
    writeFile(recovery + QStringLiteral("/") + uuidText(uuid(1)) + QStringLiteral(".json"),
              payloadJson(good));
    const QStringList damaged{QStringLiteral("anno.json"), QStringLiteral("binario.json"),
                              QStringLiteral("grande.json"), QStringLiteral("tipi.json"),
                              QStringLiteral("troncato.json")};
    // Read whole, but holding a date the library cannot store: never importable, so named too.
    const QDateTime farOff(QDate(12000, 1, 1), QTime(9, 0), Qt::UTC);
    writeFile(recovery + QStringLiteral("/anno.json"),
              payloadJson(SyncPayload{Call{uuid(3), QStringLiteral("Anno 12000"), farOff, farOff.addSecs(60)},
                                      std::nullopt,
                                      {}}));
    writeFile(recovery + QStringLiteral("/troncato.json"), payloadJson(good).left(40));
    writeFile(recovery + QStringLiteral("/binario.json"), QByteArray("\x00\xff\x13\x37\x00", 5));
    writeFile(recovery + QStringLiteral("/tipi.json"), R"({"call": {"id": 7, "title": ["x"]}})");
    // A whole call followed by blanks, past the limit: read whole, it would be imported.
    writeFile(recovery + QStringLiteral("/grande.json"),
              payloadJson(padded) + QByteArray(int(RecoveryFolder::maxFileBytes), ' '));

    const auto container = world.start();
    EXPECT_EQ(container->recoveredCalls(), 1);
    QStringList named = container->damagedRecoveryFiles();
    std::sort(named.begin(), named.end());
    QStringList expected;
    for (const QString& name : damaged)
        expected.append(QDir(recovery).filePath(QStringLiteral("damaged/") + name));
    EXPECT_EQ(named, expected);
    for (const QString& path : expected)
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    EXPECT_TRUE(container->repo()->loadCall(uuid(1)));
    EXPECT_FALSE(container->repo()->loadCall(uuid(2)));
    EXPECT_TRUE(QDir(recovery).entryList({QStringLiteral("*.json")}, QDir::Files).isEmpty());

    container->dismissRecoveredCalls();
    EXPECT_TRUE(container->damagedRecoveryFiles().isEmpty());
    const auto again = world.start();
    EXPECT_EQ(again->recoveredCalls(), 0);
    EXPECT_TRUE(again->damagedRecoveryFiles().isEmpty());
}

// A library another program holds locked cannot take a file now: the file stays where it is, not
// named as damaged, and a later start imports it.
TEST(StartupRecovery, ALockedLibraryLeavesTheFileForALaterStart) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("nolari.sqlite"));
    const auto repo = CallRepository::onDisk(path);
    const QString recovery = dir.filePath(QStringLiteral("recovery"));
    const QString file = recovery + QStringLiteral("/") + uuidText(uuid(1)) + QStringLiteral(".json");
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-3600);
    writeFile(file,
              payloadJson(SyncPayload{
                  Call{uuid(1), QStringLiteral("Bloccata"), start, start.addSecs(60)}, std::nullopt, {}}));

    std::unique_ptr<DbQueue> lock = DbQueue::open(path);
    lock->withoutTransaction([](Db& db) { db.executeScript("BEGIN IMMEDIATE"); });
    const RecoveryFolder::Result locked =
        RecoveryFolder::import(*repo, recovery, RecoveryFolder::maxFileBytes);
    EXPECT_EQ(locked.recovered, 0);
    EXPECT_TRUE(locked.damaged.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(file));

    lock->withoutTransaction([](Db& db) { db.executeScript("ROLLBACK"); });
    const RecoveryFolder::Result later =
        RecoveryFolder::import(*repo, recovery, RecoveryFolder::maxFileBytes);
    EXPECT_EQ(later.recovered, 1);
    EXPECT_TRUE(repo->loadCall(uuid(1)));
}

// A library that fails for its own reasons (a read-only file, a damaged page, a stored row it
// cannot read) refuses the file through no fault of the file's: the file stays where it is, not
// named as damaged, and a library that works imports it whole.
TEST(StartupRecovery, ALibraryFailingForItsOwnReasonsLeavesTheFileForALaterStart) {
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-3600);
    const SyncPayload payload{
        Call{uuid(1), QStringLiteral("Intatta"), start, start.addSecs(60)},
        Note{uuid(101), uuid(1), QStringLiteral("- appunti"), std::nullopt},
        {TranscriptSegment{uuid(111), uuid(1), Speaker::me, QStringLiteral("uno"), 0, true}}};
    struct Case {
        const char* name;
        // The library as this start finds it, at `path`.
        std::function<std::unique_ptr<CallRepository>(const QString& path)> open;
    };
    const Case cases[] = {
        {"read-only",
         [](const QString& path) {
             CallRepository::onDisk(path);
             return std::make_unique<CallRepository>(DbQueue::openForReading(path));
         }},
        {"damaged page",
         [](const QString& path) {
             int page = 0;
             int pageSize = 0;
             {
                 const auto repo = CallRepository::onDisk(path);
                 repo->dbQueue().read([&](Db& db) {
                     page = db.fetchTexts("SELECT rootpage FROM sqlite_schema WHERE name = 'call'")
                                .front()
                                ->toInt();
                     pageSize = db.fetchTexts("PRAGMA page_size").front()->toInt();
                 });
             }
             // The call table's first page overwritten (the log was copied back at the close).
             QFile file(path);
             EXPECT_TRUE(file.open(QIODevice::ReadWrite));
             file.seek(qint64(page - 1) * pageSize);
             file.write(QByteArray(64, '\xff'));
             file.close();
             return CallRepository::onDisk(path);
         }},
        {"unreadable row",
         [](const QString& path) {
             auto repo = CallRepository::onDisk(path);
             repo->dbQueue().write([](Db& db) {
                 db.execute("INSERT INTO call (id, title, startedAt, updatedAt, deleted) "
                            "VALUES (?, 'x', '2026-03-01 09:00:00.000', 'ieri', 0)",
                            {uuidText(uuid(1))});
             });
             return repo;
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString recovery = dir.filePath(QStringLiteral("recovery"));
        const QString file = recovery + QStringLiteral("/") + uuidText(uuid(1)) + QStringLiteral(".json");
        writeFile(file, payloadJson(payload));

        {
            const std::unique_ptr<CallRepository> failing =
                test.open(dir.filePath(QStringLiteral("nolari.sqlite")));
            const RecoveryFolder::Result refused =
                RecoveryFolder::import(*failing, recovery, RecoveryFolder::maxFileBytes);
            EXPECT_EQ(refused.recovered, 0);
            EXPECT_TRUE(refused.damaged.isEmpty()) << refused.damaged.join(u' ').toStdString();
            EXPECT_TRUE(QFileInfo::exists(file));
        }

        const auto working = CallRepository::onDisk(dir.filePath(QStringLiteral("riparata.sqlite")));
        const RecoveryFolder::Result later =
            RecoveryFolder::import(*working, recovery, RecoveryFolder::maxFileBytes);
        EXPECT_EQ(later.recovered, 1);
        const auto loaded = working->loadCall(uuid(1));
        if (!loaded) {
            ADD_FAILURE() << "not imported";
            continue;
        }
        EXPECT_EQ(loaded->call, payload.call);
        EXPECT_EQ(loaded->note, payload.note);
        EXPECT_EQ(loaded->segments, payload.segments);
    }
}

} // namespace
