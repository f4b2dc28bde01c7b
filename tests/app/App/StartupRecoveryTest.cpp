// What the container brings back at start-up from a run that could not save: recovery files
// imported into the library, recordings cut short closed at their last segment.
#include "ContainerWorld.h"
#include "core/Persistence/SyncPayload.h"
#include "core/Text/Log.h"
#include "core/Text/Uuid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <algorithm>
#include <gtest/gtest.h>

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
        repo->createCall(Call{uuid(1), first.call.title, start, std::nullopt});
        repo->appendSegment(first.segments[0]);
        repo->createCall(Call{uuid(3), QStringLiteral("Interrotta"), start, std::nullopt});
        repo->appendSegment(
            TranscriptSegment{uuid(311), uuid(3), Speaker::me, QStringLiteral("tre"), 42000, true});
    }
    writeFile(recovery + QStringLiteral("/") + uuidText(uuid(1)) + QStringLiteral(".json"),
              payloadJson(first));
    writeFile(recovery + QStringLiteral("/") + uuidText(uuid(2)) + QStringLiteral(".json"),
              payloadJson(second));
    const QString broken = recovery + QStringLiteral("/rotto.json");
    writeFile(broken, "{\"call\": 3");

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

    // Imported files move aside; the one that could not be imported stays, and is logged.
    EXPECT_EQ(QDir(recovery).entryList({QStringLiteral("*.json")}, QDir::Files), QStringList{"rotto.json"});
    EXPECT_EQ(QDir(recovery + QStringLiteral("/imported")).entryList(QDir::Files).size(), 2);
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [&](const QString& line) {
        return line.startsWith(QStringLiteral("[Nolari] ")) && line.contains(broken);
    }));

    // The next start finds nothing more to recover.
    const auto again = world.start();
    EXPECT_EQ(again->recoveredCalls(), 0);
    EXPECT_EQ(again->calls().size(), 3);
}

} // namespace
