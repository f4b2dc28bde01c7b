// What the store does for calls that never reached a clean stop: closing calls left without an
// end, restoring a call kept in a recovery file, and a call deleted while it was recorded.
#include "StoreTestSupport.h"

#include <algorithm>
#include <functional>

using namespace nolari;
using namespace nolari::test;

namespace {

class CrashRecoveryTest : public ::testing::Test {
protected:
    CrashRecoveryTest() : repo(CallRepository::inMemory(clock.clock())) {}

    FixedClock clock;
    std::unique_ptr<CallRepository> repo;
};

TEST_F(CrashRecoveryTest, CallsLeftWithoutAnEndAreClosedAtTheirLastSegment) {
    const QDateTime start = utc(2026, 3, 1, 9);
    repo->createCall(makeCall(1, "Con segmenti", start));
    repo->appendSegment(makeSegment(11, uuid(1), "dopo", 65000));
    repo->appendSegment(makeSegment(12, uuid(1), "prima", 1200));
    repo->upsertNote(Note{uuid(13), uuid(1), "- appunti", std::nullopt});
    repo->createCall(makeCall(2, "Senza segmenti", start.addDays(1)));
    repo->createCall(makeCall(3, "Finita", start, start.addSecs(60)));
    repo->createCall(makeCall(4, "Cancellata", start));
    repo->deleteCall(uuid(4));
    const QString endedBefore =
        scalar(*repo, "SELECT updatedAt || endedAt FROM call WHERE id = ?", {uuidText(uuid(3))});
    const QString tombstoneBefore =
        scalar(*repo, "SELECT updatedAt FROM call WHERE id = ?", {uuidText(uuid(4))});

    clock.set(utc(2026, 3, 5, 8));
    QList<QUuid> closed = repo->closeUnendedCalls();
    std::sort(closed.begin(), closed.end(),
              [](const QUuid& a, const QUuid& b) { return a.toString() < b.toString(); });
    EXPECT_EQ(closed, (QList<QUuid>{uuid(1), uuid(2)}));

    const auto first = repo->loadCall(uuid(1));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->call.endedAt, start.addMSecs(65000));
    EXPECT_EQ(first->segments.size(), 2);
    ASSERT_TRUE(first->note);
    EXPECT_EQ(first->note->rawBullets, QStringLiteral("- appunti"));
    EXPECT_EQ(repo->loadCall(uuid(2))->call.endedAt, start.addDays(1));
    // Closing is a change the sync carries.
    EXPECT_EQ(scalar(*repo, "SELECT updatedAt FROM call WHERE id = ?", {uuidText(uuid(1))}),
              "2026-03-05 08:00:00.000");
    EXPECT_EQ(scalar(*repo, "SELECT updatedAt || endedAt FROM call WHERE id = ?", {uuidText(uuid(3))}),
              endedBefore);
    EXPECT_EQ(scalar(*repo, "SELECT updatedAt FROM call WHERE id = ?", {uuidText(uuid(4))}), tombstoneBefore);
    EXPECT_EQ(scalar(*repo, "SELECT endedAt FROM call WHERE id = ?", {uuidText(uuid(4))}), "NULL");
    EXPECT_TRUE(repo->closeUnendedCalls().isEmpty());
}

TEST_F(CrashRecoveryTest, ARecoveredCallIsStoredWholeWhetherItsRowExistsOrNot) {
    const QDateTime start = utc(2026, 3, 1, 9);
    const auto payloadFor = [&](int n) {
        const QUuid id = uuid(n);
        return SyncPayload{makeCall(n, "Recuperata", start, start.addSecs(600)),
                           Note{uuid(n * 10 + 1), id, "- appunti", std::nullopt},
                           {makeSegment(n * 10 + 2, id, "uno", 0), makeSegment(n * 10 + 3, id, "due", 900)}};
    };
    struct Case {
        const char* name;
        int n;
        std::function<void()> before;
    };
    const Folder folder = repo->createFolder(QStringLiteral("Lavoro"));
    const Case cases[] = {
        {"no row", 1, [] {}},
        {"row written at the start, segments stored while recording, filed", 2,
         [&] {
             repo->createCall(makeCall(2, "Recuperata", start));
             repo->appendSegment(makeSegment(22, uuid(2), "uno", 0));
             repo->setCallFolder(uuid(2), folder.id);
         }},
        {"deleted while recording", 3,
         [&] {
             repo->createCall(makeCall(3, "Recuperata", start));
             repo->deleteCall(uuid(3));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        const SyncPayload payload = payloadFor(c.n);
        repo->restoreRecovered(payload);
        const auto loaded = repo->loadCall(uuid(c.n));
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->call, payload.call);
        EXPECT_EQ(loaded->note, payload.note);
        EXPECT_EQ(loaded->segments, payload.segments);
    }
    EXPECT_EQ(repo->folderID(uuid(2)), folder.id) << "the folder is kept";
    EXPECT_EQ(repo->allCalls().size(), 3);
}

TEST_F(CrashRecoveryTest, FinalizeBringsBackACallDeletedWhileItWasRecorded) {
    const QDateTime start = utc(2026, 3, 1, 9);
    repo->createCall(makeCall(1, "In corso", start));
    repo->appendSegment(makeSegment(11, uuid(1), "uno", 0));
    repo->deleteCall(uuid(1));
    repo->appendSegment(makeSegment(12, uuid(1), "due", 500));
    repo->finalize(makeCall(1, "In corso", start, start.addSecs(60)),
                   Note{uuid(13), uuid(1), "- a", std::nullopt},
                   {makeSegment(11, uuid(1), "uno", 0), makeSegment(12, uuid(1), "due", 500)});
    const auto loaded = repo->loadCall(uuid(1));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->segments.size(), 2);
    EXPECT_TRUE(loaded->note);
    EXPECT_EQ(repo->allCalls().size(), 1);
}

} // namespace
