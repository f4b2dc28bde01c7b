// The search index of an older library is filled in after the window shows, off the main thread,
// with its progress under the search field; searches answer the same meanwhile.
#include "LibraryWorld.h"
#include "OlderLibrary.h"
#include "app/Views/Library/LibraryController.h"
#include "core/Persistence/CallRepository.h"
#include "core/Text/Uuid.h"

#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>

using namespace nolari;
using namespace nolari::test;

namespace {

// The prefix of the progress text while a fill runs. The percentage and a trailing '%' follow it,
// which is the form the parsing below depends on.
const QString kFilling = QStringLiteral("Preparazione della ricerca… ");

// Reduces a search result to identifier texts, so results compare as plain string lists and print
// readably on failure.
QStringList idsOf(const QList<Call>& calls) {
    QStringList ids;
    for (const Call& call : calls)
        ids.append(uuidText(call.id));
    return ids;
}

// Waits (event loop running) until the container's fill has ended.
void waitForTheFill(AppContainer& container) {
    // The spy exists before the loop, so a change emitted between two checks is still caught. Each
    // wait returns on a signal or after 100 ms, and the loop gives up after 600 rounds.
    QSignalSpy changes(&container, &AppContainer::searchIndexChanged);
    for (int i = 0; i < 600 && container.searchIndexBuilding(); ++i)
        changes.wait(100);
    ASSERT_FALSE(container.searchIndexBuilding());
}

TEST(SearchIndexFill, AnOlderLibraryIsIndexedAfterStartWithItsProgressShown) {
    // 30 calls with 8 segments each are written before the container starts, so its index opens
    // empty.
    LibraryWorld world([](ContainerWorld& w) { writeOlderLibrary(w, 30, 8); });
    AppContainer& container = world.container();
    LibraryController controller;
    controller.setContainer(&container);
    ASSERT_FALSE(world.repo().searchIndexProgress().complete());
    // The window opens on the library before any of it is indexed.
    EXPECT_EQ(container.calls().size(), 30);
    EXPECT_FALSE(container.searchIndexBuilding());
    EXPECT_EQ(controller.searchIndexText(), QString());
    // A search made before any fill already finds call 1. This same list is the expected answer
    // once the fill is done.
    const QStringList scanned = idsOf(world.repo().searchCalls(QStringLiteral("trifoglio")));
    ASSERT_EQ(scanned, QStringList{uuidText(uuid(1))});

    QStringList shown;
    QObject::connect(&controller, &LibraryController::searchIndexChanged, &controller,
                     [&] { shown.append(controller.searchIndexText()); });
    bool changesOnTheMainThread = true;
    // Flags any change delivered on a thread other than the container's.
    QObject::connect(&container, &AppContainer::searchIndexChanged, &container, [&] {
        if (QThread::currentThread() != container.thread())
            changesOnTheMainThread = false;
    });
    container.startSearchIndexFill(40);
    EXPECT_TRUE(container.searchIndexBuilding());
    // The first progress text must be there at once, without running the event loop, so starting
    // the fill reports by itself.
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_TRUE(shown.first().startsWith(kFilling)) << shown.first().toStdString();
    waitForTheFill(container);

    EXPECT_TRUE(changesOnTheMainThread);
    EXPECT_TRUE(world.repo().searchIndexProgress().complete());
    EXPECT_DOUBLE_EQ(container.searchIndexProgress(), 1.0);
    EXPECT_EQ(controller.searchIndexText(), QString());
    EXPECT_EQ(shown.last(), QString());
    // Every batch reported, in order: the percentages shown rise from 0 towards 99.
    QList<int> percents;
    for (const QString& text : shown) {
        if (text.isEmpty())
            continue;
        ASSERT_TRUE(text.startsWith(kFilling) && text.endsWith(u'%')) << text.toStdString();
        // Strips the prefix and the '%': a text ending in "42%" gives 42.
        percents.append(text.mid(kFilling.size()).chopped(1).toInt());
    }
    EXPECT_GE(percents.size(), 3);
    // is_sorted allows repeated percentages. The next check makes sure the values actually rose.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_LT(percents.first(), percents.last());
    EXPECT_EQ(idsOf(world.repo().searchCalls(QStringLiteral("trifoglio"))), scanned);
}

TEST(SearchIndexFill, NothingRunsWhenTheIndexIsComplete) {
    LibraryWorld world;
    // The test counts on a call added to a fresh library leaving the index complete, so starting a
    // fill must emit no change.
    world.addCall(1, QStringLiteral("Nuova"), 10);
    LibraryController controller;
    controller.setContainer(&world.container());
    QSignalSpy changes(&world.container(), &AppContainer::searchIndexChanged);
    world.container().startSearchIndexFill();
    EXPECT_FALSE(world.container().searchIndexBuilding());
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(controller.searchIndexText(), QString());
}

TEST(SearchIndexFill, QuittingMidwayStopsItAndTheNextStartCarriesOn) {
    ContainerWorld world;
    // 60 calls with 40 segments each make the fill long enough to still be running when the first
    // container is destroyed at the end of the block.
    writeOlderLibrary(world, 60, 40);
    {
        const auto first = world.start();
        first->startSearchIndexFill(1);
        EXPECT_TRUE(first->searchIndexBuilding());
        // The container goes while its fill runs: the fill stops and its thread is joined.
    }
    // The second container opens the same library and must list every call and still find call 1
    // while its index is only partly filled.
    const auto second = world.start();
    EXPECT_EQ(second->calls().size(), 60);
    EXPECT_EQ(idsOf(second->repo()->searchCalls(QStringLiteral("trifoglio"))),
              QStringList{uuidText(uuid(1))});
    second->startSearchIndexFill();
    // The restarted fill may have nothing left to do and not build at all, so the wait only runs
    // when it does.
    if (second->searchIndexBuilding())
        waitForTheFill(*second);
    EXPECT_TRUE(second->repo()->searchIndexProgress().complete());
    EXPECT_EQ(idsOf(second->repo()->searchCalls(QStringLiteral("trifoglio"))),
              QStringList{uuidText(uuid(1))});
    // uuid(60) holds call index 59, because writeOlderLibrary gives call c+1 the segments of call
    // c. Its text "della call 59" is matched only once the index covers the rows written after the
    // interruption.
    EXPECT_EQ(idsOf(second->repo()->searchCalls(QStringLiteral("della call 59"))),
              QStringList{uuidText(uuid(60))});
}

} // namespace
