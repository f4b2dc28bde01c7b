/*
 * Writes an older library file with raw SQL, going through the schema migrator only as far as "v5"
 * and never through the repository. The inserted rows therefore reach no search index, and the
 * container opening the file later finds one to fill. Each call gets one note and a run of final
 * transcript segments from the local speaker.
 */
#include "OlderLibrary.h"

#include "core/Persistence/DbQueue.h"
#include "core/Persistence/NolariDatabase.h"
#include "core/Text/Uuid.h"

#include <QDir>

namespace nolari::test {

void writeOlderLibrary(ContainerWorld& world, int calls, int segmentsPerCall) {
    QDir(world.dataPath()).mkpath(QStringLiteral("Nolari"));
    auto queue = DbQueue::open(world.libraryPath());
    // Migration stops at "v5", the schema the INSERT statements below are written against. The
    // migrator's clock reads the world's shared clock.
    NolariDatabase::migrator([now = world.now] { return *now; }).migrate(*queue, QStringLiteral("v5"));
    queue->write([&](Db& db) {
        for (int c = 0; c < calls; ++c) {
            const QString id = uuidText(uuid(c + 1));
            // Call index c starts c+1 hours before the clock, so c=0 (uuid(1)) is the newest and
            // c=29 starts 30 hours back.
            const QDateTime start = world.now->addSecs(-3600 * (c + 1));
            db.execute(
                "INSERT INTO call (id, title, startedAt, endedAt, updatedAt, deleted) VALUES (?, ?, ?, ?, "
                "?, 0)",
                {id, QStringLiteral("Call %1").arg(c), start, start.addSecs(600), start});
            db.execute("INSERT INTO note (id, callID, rawBullets, enhanced) VALUES (?, ?, ?, NULL)",
                       {uuidText(newUuid()), id, QStringLiteral("- punto %1").arg(c)});
            for (int s = 0; s < segmentsPerCall; ++s) {
                // Only segment 1 of the first call carries the word the search tests look for.
                // Every other segment is numbered text.
                const QString text = c == 0 && s == 1
                                         ? QStringLiteral("un trifoglio nel prato")
                                         : QStringLiteral("frase %1 della call %2").arg(s).arg(c);
                db.execute("INSERT INTO segment (id, callID, speaker, text, startMs, isFinal) VALUES (?, ?, "
                           "'me', ?, ?, 1)",
                           {uuidText(newUuid()), id, text, qint64(s * 1000)});
            }
        }
    });
}

} // namespace nolari::test
