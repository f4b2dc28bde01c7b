// The library window while the search index of an older library is being filled in.
#include "LibraryWorld.h"
#include "OlderLibrary.h"
#include "app/Views/Library/LibraryController.h"
#include "core/Persistence/CallRepository.h"
#include "support/Gui/QuickHarness.h"

#include <QQuickItem>
#include <future>
#include <gtest/gtest.h>

using namespace nolari;
using namespace nolari::test;

namespace {

TEST(SearchIndexScreen, TheProgressLineShowsWhileTheIndexIsFilledAndGoesAtTheEnd) {
    LibraryWorld world([](ContainerWorld& w) { writeOlderLibrary(w, 12, 4); });
    QuickHarness gui;
    QObject* view = gui.load(
        QUrl(QStringLiteral("qrc:/qt/qml/Nolari/Views/Library/LibraryView.qml")),
        {{QStringLiteral("detailSource"), QUrl::fromLocalFile(QStringLiteral(NOLARI_DETAIL_STAND_IN))}},
        QSize(1000, 680));
    ASSERT_NE(view, nullptr);
    QQuickItem* line = gui.find(QStringLiteral("sidebar.searchIndex"));
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->isVisible());
    QQuickItem* sections = gui.find(QStringLiteral("sidebar.sections"));
    ASSERT_NE(sections, nullptr);
    gui.settle();
    const qreal sectionsTop = sections->mapToScene(QPointF(0, 0)).y();

    // The fill waits before its first batch until the picture is taken.
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    world.container().startSearchIndexFill(5, [opened] { opened.wait(); });
    ASSERT_TRUE(gui.waitFor([&] { return line->isVisible(); }));
    EXPECT_EQ(line->property("text").toString(), QStringLiteral("Preparazione della ricerca… 0%"));
    gui.settle();
    EXPECT_GT(sections->mapToScene(QPointF(0, 0)).y(), sectionsTop) << "the line takes its room";
    gui.writeScreens(QStringLiteral("library"), QStringLiteral("search-index-filling"));

    gate.set_value();
    ASSERT_TRUE(gui.waitFor([&] { return !world.container().searchIndexBuilding(); }, 10000));
    EXPECT_TRUE(world.repo().searchIndexProgress().complete());
    EXPECT_FALSE(line->isVisible());
    gui.settle();
    // No blank band is left for the rest of the session: the room goes with the line.
    EXPECT_EQ(sections->mapToScene(QPointF(0, 0)).y(), sectionsTop) << "the room goes with the line";
    gui.writeScreens(QStringLiteral("library"), QStringLiteral("search-index-done"));
}

} // namespace
