/*
 * Tests of the library window: each test fills a LibraryWorld, loads LibraryView.qml over it in a
 * QuickHarness through Screen, then drives the window with clicks, keys, drags and direct
 * controller calls. It checks what the items show and what the world's container and repository
 * hold afterwards. Screen takes the LibraryController from the view's "controller" property and
 * sets the controller's clock to the world's time. It also swaps the recording hook, so each
 * started call becomes a LiveCallController built over the Screen's own session, capture and
 * permission objects. The fill helpers build libraries of set shapes, and many tests also save
 * screenshots through writeScreens.
 */
#include "../LiveCall/LiveCallFakes.h"
#include "LibraryWorld.h"
#include "app/Design/DateText.h"
#include "app/Views/Library/LibraryController.h"
#include "core/Calendar/MeetingEvent.h"
#include "core/Coach/CallCoach.h"
#include "core/Models/Note.h"
#include "core/Notes/EnhancementBackend.h"
#include "core/Persistence/CallRepository.h"
#include "core/Persistence/CallSearch.h"
#include "core/Persistence/SyncPayload.h"
#include "core/Session/CallSession.h"
#include "core/Text/Uuid.h"
#include "support/Gui/QuickHarness.h"
#include "support/TaskOutcome.h"

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QJsonDocument>
#include <QMimeData>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

using namespace nolari;
using namespace nolari::test;

namespace {

// The view every Screen loads; its objectNames ("sidebar.callList", "row.call.…", "alert.…") are
// what the tests look items up by.
const QUrl kLibraryView(QStringLiteral("qrc:/qt/qml/Nolari/Views/Library/LibraryView.qml"));
// Default window size; the sidebar test compares the detail's width with its width, so the two
// must stay in step.
const QSize kWindow(1000, 680);

// Row objectNames are a prefix plus the id's text, e.g. "row.folder." and the Clienti folder's id
// give "row.folder.<that id's text>"; calls added as number n are found as uuid(n).
QString rowName(const char* prefix, const QUuid& id) {
    return QString::fromLatin1(prefix) + uuidText(id);
}

// The library window on a world's container, the call detail played by a stand-in.
class Screen {
public:
    // StandIn sets the view's detailSource to the local file named by NOLARI_DETAIL_STAND_IN; Real
    // passes no initial properties, so the view loads whatever detail it loads by default.
    enum class Detail { StandIn, Real };
    // The world is held by reference, so it must be declared before the Screen and outlive it.
    // Construction order is load, then controller, then clock, then hooks. If loading fails or the
    // view has no controller, the constructor returns early and leaves controller null, which is
    // why tests open with ASSERT_NE(screen.controller, nullptr).
    explicit Screen(LibraryWorld& world, Detail detail = Detail::StandIn, QSize size = kWindow)
        : world(world) {
        // Initial properties for the QML root; empty when the real detail is wanted.
        QVariantMap properties;
        if (detail == Detail::StandIn)
            properties.insert(QStringLiteral("detailSource"),
                              QUrl::fromLocalFile(QStringLiteral(NOLARI_DETAIL_STAND_IN)));
        view = gui.load(kLibraryView, properties, size);
        // gui.load gives null when the QML could not be built, so the controller lookup is skipped
        // and controller stays null.
        if (view)
            controller = view->property("controller").value<LibraryController*>();
        if (!controller)
            return;
        // The lambda reads *world.world.now at each call rather than copying it, so the controller
        // always sees the world's current time, the same one addCall and meeting() measure from.
        controller->setClock([&world] { return *world.world.now; });
        // Recordings run over scripted fakes: a test never reaches a sound server or a remote
        // service.
        LibraryHooks hooks = controller->hooks();
        // The hook captures this, so every recording the controller starts shares this Screen's
        // session, capture and permissions. Tests can therefore read session->states and
        // session->titles, or set session->stopFailure, for whichever call the window began. The
        // ActiveCall argument is unused; only the title reaches LiveCallController::create.
        hooks.makeRecording = [this, &world](const ActiveCall&, const QString& title) {
            LiveCallController::Services services;
            services.session = session;
            services.capture = capture;
            services.permissions = permissions;
            // The coach and enhancement factories hand back empty pointers, so no recording built
            // here is given a coach or an enhancement backend.
            services.makeCoach = [] { return std::shared_ptr<CallCoach>(); };
            services.makeEnhancement = [] { return std::shared_ptr<EnhancementBackend>(); };
            services.clock = clock.clock();
            // The recording is created over the world's container, so recordingActive() and the
            // call list reflect it.
            return LiveCallController::create(&world.container(), std::move(services), title);
        };
        // The local is a copy of the controller's hooks, so the changed makeRecording takes effect
        // only once it is set back here.
        controller->setHooks(hooks);
    }

    // Null when no item has that objectName; tests that call a member straight on the result count
    // on the view having built it.
    QQuickItem* item(const QString& name) const { return gui.find(name); }
    // Looks up `child` under the object named `name`. It tries the object's contentItem first,
    // where popups and dialogs keep their visual children, then all of the object's children. A
    // missing parent gives null.
    QQuickItem* item(const QString& name, const QString& child) const {
        QObject* parent = gui.findObject(name);
        if (!parent)
            return nullptr;
        if (auto* content = parent->property("contentItem").value<QQuickItem*>())
            if (auto* found = content->findChild<QQuickItem*>(child))
                return found;
        // QObject::findChild searches recursively by default, so this finds the first matching
        // descendant at any depth.
        return parent->findChild<QQuickItem*>(child);
    }
    QString text(const QString& name, const QString& child) const {
        QQuickItem* found = item(name, child);
        return found ? found->property("text").toString() : QStringLiteral("<none>");
    }
    // A missing alert reads as closed, so a waitFor on alertOpen just times out rather than
    // crashing.
    bool alertOpen(const QString& name) const {
        QObject* alert = gui.findObject(name);
        return alert && alert->property("opened").toBool();
    }
    // An attached property of `item` ("Drag.mimeData"), read in its own context.
    static QVariant attached(QQuickItem* item, const QString& expression) {
        // The expression runs in the item's own QML context with the item as scope, so an attached
        // property such as Drag resolves against that item. evaluate() gives an invalid QVariant
        // on error, which reads as an empty string or 0 in the checks.
        QQmlExpression read(qmlContext(item), item, expression);
        return read.evaluate();
    }
    // Moves the mouse first so hover state is in place before the press, then right-clicks at the
    // same scene point.
    void rightClick(QQuickItem* target) {
        const QPoint point = QuickHarness::scenePoint(target);
        QTest::mouseMove(gui.window(), point);
        QTest::mouseClick(gui.window(), Qt::RightButton, Qt::NoModifier, point);
    }
    // Right-clicks the row named `rowObjectName` until `menu` opens. After a change the list
    // rebuilds its rows on a later frame, so the row is looked up afresh on each attempt.
    bool openMenuOn(const QString& rowObjectName, QObject* menu) {
        // Up to five right-clicks; each attempt waits for the row afresh.
        for (int attempt = 0; attempt < 5; ++attempt) {
            QQuickItem* row = nullptr;
            // `row` is reassigned at every poll; a null, hidden or zero-height row counts as not
            // laid out yet.
            if (!gui.waitFor([&] {
                    row = item(rowObjectName);
                    return row && row->isVisible() && row->height() > 0;
                }))
                return false;
            rightClick(row);
            // The open is waited for with a bounded 1500 timeout, so a click that did not take
            // leaves time for the next attempt.
            if (gui.waitFor([&] { return menu->property("opened").toBool(); }, 1500))
                return true;
            // Still opening on a slow machine: another click would close it again.
            if (menu->property("visible").toBool())
                return gui.waitFor([&] { return menu->property("opened").toBool(); });
        }
        // Five attempts ended with the menu neither opened nor opening.
        return false;
    }
    // A drag of `text` entering the window over `target`, then dropped there when `drop`;
    // whether the window took it.
    bool dragText(QQuickItem* target, const QString& text, bool drop = true) {
        // The mime data lives on the stack for the whole call; each event only points at it, so
        // all three events are sent before it goes.
        QMimeData mime;
        mime.setText(text);
        const QPoint point = QuickHarness::scenePoint(target);
        // Enter then move at the same point, as a real drag arrives. With drop false only the
        // move's acceptance is reported, and that is what tests read as "the row would take it".
        QDragEnterEvent enter(point, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(gui.window(), &enter);
        QDragMoveEvent move(point, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(gui.window(), &move);
        if (!drop)
            return move.isAccepted();
        // The drop goes to the same point; its isAccepted() after delivery is what tests read as
        // "the window took it".
        QDropEvent dropped(QPointF(point), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(gui.window(), &dropped);
        return dropped.isAccepted();
    }
    // Ends a drag left hanging by dragText(…, false), so targeted rows lose their outline.
    void dragLeave() {
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(gui.window(), &leave);
    }

    // Borrowed; see the constructor about lifetime.
    LibraryWorld& world;
    // Shared with every LiveCallController the recording hook builds; the Screen keeps its own
    // reference so tests can inspect and script it.
    std::shared_ptr<ScriptedSession> session = std::make_shared<ScriptedSession>();
    std::shared_ptr<FakeCapture> capture = std::make_shared<FakeCapture>();
    std::shared_ptr<FakePermissions> permissions = std::make_shared<FakePermissions>();
    // Its clock() goes to the recordings' services only; the controller reads the world's time
    // instead.
    FakeClock clock;
    // Declared after the session, capture and permissions, so it is destroyed before them, as
    // members are destroyed in reverse order.
    QuickHarness gui;
    // Both pointers are borrowed from the loaded window and null when loading failed; nothing here
    // deletes them.
    QObject* view = nullptr;
    LibraryController* controller = nullptr;
};

// Builds a calendar event lasting `minutes`: e.g. 15 gives an end 900 s after start. A video
// meeting gets a meeting link and others none; the last two fields are the same fixed calendar id
// and name for every event.
MeetingEvent meeting(const QString& id, const QString& title, const QDateTime& start, int minutes, bool video,
                     const QStringList& attendees = {}) {
    return MeetingEvent{id,
                        title,
                        start,
                        start.addSecs(60 * minutes),
                        attendees,
                        video ? std::optional<QUrl>(QUrl(QStringLiteral("https://meet.example.com/abc")))
                              : std::nullopt,
                        QStringLiteral("cal"),
                        QStringLiteral("Lavoro")};
}

// A library with folders, people, meetings and calls, as a user sees it.
void fillLibrary(LibraryWorld& world) {
    // The Clienti id is kept so call 5 can be filed in it; every other call stays unfiled.
    const QUuid clienti = world.addFolder(QStringLiteral("Clienti"));
    world.addFolder(QStringLiteral("R&D"));
    // A name long enough to be cut on its row, which the first test checks.
    world.addFolder(QStringLiteral("Progetto «Orione» con un nome davvero molto lungo da tagliare"));
    // The third argument is how many minutes before now the call took place (call 3, at 60 * 26,
    // is dated 26 hours back), so a smaller number sorts nearer the top.
    world.addCall(1, QStringLiteral("Allineamento settimanale del team prodotto e design"), 35, std::nullopt,
                  {QStringLiteral("Marco Rossi"), QStringLiteral("Giulia Bianchi")});
    world.addCall(2, QStringLiteral("Colloquio con Giulia"), 60 * 5, std::nullopt,
                  {QStringLiteral("Giulia Bianchi")});
    // Markup and an ampersand in a title, to show that titles are displayed as typed and not
    // interpreted.
    world.addCall(3, QStringLiteral("Demo cliente <b>Acme</b> & partner"), 60 * 26, std::nullopt,
                  {QStringLiteral("Marco Rossi")});
    world.addCall(4, QStringLiteral("Call del 27 feb 2026, 10:15"), 60 * 48);
    world.addCall(5, QStringLiteral("Offerta Acme"), 60 * 50, clienti, {QStringLiteral("Anna Verdi")});
    const QDateTime now = *world.world.now;
    // m-now began 300 s ago and lasts 15 minutes, so it is under way; m-next starts in two hours.
    world.showMeetings(
        {meeting(QStringLiteral("m-now"), QStringLiteral("Stand-up quotidiano"), now.addSecs(-300), 15, true),
         meeting(QStringLiteral("m-next"), QStringLiteral("Revisione contratto"), now.addSecs(3600 * 2), 60,
                 false)});
}

TEST(LibraryScreens, ALibraryWithCallsFoldersPeopleAndMeetings) {
    LibraryWorld world;
    fillLibrary(world);
    Screen screen(world);
    ASSERT_NE(screen.controller, nullptr);
    screen.gui.settle();

    // With calls and attendees the list and the people section show; with meetings shown the
    // calendar link is hidden in favour of the meetings.
    EXPECT_TRUE(screen.item("sidebar.callList")->isVisible());
    EXPECT_FALSE(screen.item("sidebar.emptyList")->isVisible());
    EXPECT_TRUE(screen.item("sidebar.people")->isVisible());
    EXPECT_TRUE(screen.item("sidebar.meetings")->isVisible());
    EXPECT_FALSE(screen.item("sidebar.connectCalendar")->isVisible());
    // No call is selected yet, so the detail area shows its empty state with the "choose a call"
    // title.
    EXPECT_TRUE(screen.item("library.empty")->isVisible());
    EXPECT_EQ(screen.text("library.empty", "title"), QStringLiteral("Seleziona una call"));

    // The sidebar's width and the window's minimum size.
    QQuickItem* sidebar = screen.item("library.sidebar");
    // 270 is the sidebar width the layout keeps; 860x560 is the smallest window, also used as the
    // minimum size by the sidebar tests.
    EXPECT_EQ(sidebar->width(), 270);
    EXPECT_EQ(screen.gui.window()->minimumSize(), QSize(860, 560));

    // Names from data as stored, on one line; the markup in a title is text.
    QQuickItem* longFolder = nullptr;
    // The long folder's id is generated, so it is found through its name.
    for (const Folder& folder : world.container().folders())
        if (folder.name.startsWith(QStringLiteral("Progetto")))
            longFolder = screen.item(rowName("row.folder.", folder.id), QStringLiteral("name"));
    ASSERT_NE(longFolder, nullptr);
    EXPECT_TRUE(longFolder->property("truncated").toBool());
    EXPECT_EQ(longFolder->property("lineCount").toInt(), 1);
    EXPECT_EQ(screen.text(rowName("row.call.", uuid(3)), QStringLiteral("title")),
              QStringLiteral("Demo cliente <b>Acme</b> & partner"));
    // Call 3 is 26 hours old, so its row shows nolariShort of now minus 93600 s.
    EXPECT_EQ(screen.text(rowName("row.call.", uuid(3)), QStringLiteral("date")),
              nolariShort(world.world.now->addSecs(-60 * 60 * 26)));
    // Giulia Bianchi attends calls 1 and 2, hence the count "2".
    EXPECT_EQ(screen.text("row.person.Giulia Bianchi", QStringLiteral("count")), QStringLiteral("2"));

    // The meeting under way reads "adesso" and shows its record symbol; the next one does not.
    EXPECT_EQ(screen.text("row.meeting.m-now", QStringLiteral("when")), QStringLiteral("adesso"));
    // The record symbol stays in the layout and is shown or hidden through opacity only.
    EXPECT_EQ(screen.item("row.meeting.m-now", QStringLiteral("record"))->opacity(), 1.0);
    EXPECT_EQ(screen.item("row.meeting.m-next", QStringLiteral("record"))->opacity(), 0.0);
    // A meeting with a video link gets "video.fill", one without gets "calendar".
    EXPECT_EQ(screen.item("row.meeting.m-now", QStringLiteral("icon"))->property("name"),
              QStringLiteral("video.fill"));
    EXPECT_EQ(screen.item("row.meeting.m-next", QStringLiteral("icon"))->property("name"),
              QStringLiteral("calendar"));
    screen.gui.writeScreens(QStringLiteral("library"), QStringLiteral("library"));

    // A call shown in the detail.
    screen.gui.click(screen.item(rowName("row.call.", uuid(1))));
    // A chosen call loads the detail file, whose root item is named "detailStandIn".
    ASSERT_TRUE(screen.gui.waitFor([&] { return screen.item("detailStandIn") != nullptr; }));
    EXPECT_FALSE(screen.item("library.empty")->isVisible());
    screen.gui.writeScreens(QStringLiteral("library"), QStringLiteral("library-selected"));

    // Without the sidebar.
    screen.gui.click(screen.item("library.sidebarToggle"));
    screen.gui.settle();
    // With the sidebar hidden the detail spans the whole 1000-wide window.
    EXPECT_FALSE(sidebar->isVisible());
    EXPECT_EQ(screen.item("library.detail")->width(), kWindow.width());
    screen.gui.writeScreens(QStringLiteral("library"), QStringLiteral("library-no-sidebar"));
    screen.gui.click(screen.item("library.sidebarToggle"));
    // A second click on the same toggle brings the sidebar back.
    EXPECT_TRUE(screen.gui.waitFor([&] { return sidebar->isVisible(); }));
}

TEST(LibraryScreens, AnEmptyLibrary) {
    LibraryWorld world;
    Screen screen(world);
    ASSERT_NE(screen.controller, nullptr);
    screen.gui.settle();
    // No calls: the list hides and its empty state shows the tray symbol and text.
    EXPECT_FALSE(screen.item("sidebar.callList")->isVisible());
    EXPECT_TRUE(screen.item("sidebar.emptyList")->isVisible());
    EXPECT_EQ(screen.item("sidebar.emptyList", QStringLiteral("symbol"))->property("name"),
              QStringLiteral("tray"));
    EXPECT_EQ(screen.text("sidebar.emptyList", QStringLiteral("text")),
              QStringLiteral("Ancora nessuna call"));
    // No attendees, so no people section; the calendar is not on, so its link shows and the
    // meetings do not.
    EXPECT_FALSE(screen.item("sidebar.people")->isVisible());
    EXPECT_TRUE(screen.item("sidebar.connectCalendar")->isVisible());
    EXPECT_FALSE(screen.item("sidebar.meetings")->isVisible());
    // An empty library gets its own title in the detail's empty state, in place of "Seleziona una
    // call".
    EXPECT_EQ(screen.text("library.empty", "title"), QStringLiteral("Registra la tua prima call"));
    QQuickItem* explanation = screen.item("library.empty", QStringLiteral("explanation"));
    // The explanation is held to 380 wide and wraps to more than one line.
    EXPECT_LE(explanation->width(), 380);
    EXPECT_GT(explanation->property("lineCount").toInt(), 1);
    screen.gui.writeScreens(QStringLiteral("library"), QStringLiteral("empty"));

    // Blanks in the search field already count as a search.
    screen.gui.click(screen.item("sidebar.search"));
    screen.gui.typeText(QStringLiteral("   "));
    // The controller keeps the three blanks as typed, and the list's empty state switches from "no
    // calls yet" to "no results".
    EXPECT_EQ(screen.controller->search(), QStringLiteral("   "));
    EXPECT_EQ(screen.item("sidebar.emptyList", QStringLiteral("symbol"))->property("name"),
              QStringLiteral("magnifyingglass"));
    EXPECT_EQ(screen.text("sidebar.emptyList", QStringLiteral("text")), QStringLiteral("Nessun risultato"));

    // With the calendar on and no meeting, nothing stands between the people and the list.
    world.showMeetings({});
    EXPECT_FALSE(screen.item("sidebar.connectCalendar")->isVisible());
    EXPECT_FALSE(screen.item("sidebar.meetings")->isVisible());
}

TEST(LibraryScreens, TypingSearchesAtEveryKeystroke) {
    LibraryWorld world;
    world.addCall(1, QStringLiteral("Alfa"), 10);
    world.addCall(2, QStringLiteral("Alba"), 20);
    world.addCall(3, QStringLiteral("Beta"), 30);
    Screen screen(world);
    // callsChanged fires once per answer the container takes, so counting it counts the searches
    // that reached the list.
    QSignalSpy reloads(&world.container(), &AppContainer::callsChanged);
    screen.gui.click(screen.item("sidebar.search"));
    screen.gui.typeText(QStringLiteral("a"));
    // "a" matches Alfa, Alba and Beta, so the first answer still lists all three.
    EXPECT_TRUE(screen.gui.waitFor([&] { return reloads.count() == 1; })) << "one search per keystroke";
    EXPECT_EQ(world.container().calls().size(), 3);
    screen.gui.typeText(QStringLiteral("lf"));
    // "alf" leaves only Alfa.
    EXPECT_TRUE(screen.gui.waitFor([&] { return world.container().calls().size() == 1; }));
    EXPECT_NE(screen.item(rowName("row.call.", uuid(1))), nullptr);
    // Three keystrokes allow at most three reloads; an answer for a text already changed again is
    // skipped.
    EXPECT_LE(reloads.count(), 3) << "an answer superseded by a newer keystroke is never shown";
    screen.gui.pressKey(Qt::Key_Backspace);
    // Backspace gives "al", which matches Alfa and Alba.
    EXPECT_TRUE(screen.gui.waitFor([&] { return world.container().calls().size() == 2; }));

    // A recording that ends clears the field.
    screen.controller->callFinished();
    EXPECT_EQ(screen.item("sidebar.search")->property("text").toString(), QString());
}

// A search that takes long shows the rows that fill the list first, in any window: the list,
// not its empty state, and no empty room below the rows. The whole answer then grows below them,
// with the shown call and the scroll position kept.
TEST(LibraryScreens, TheFirstRowsOfAnAnswerFillTheListUntilTheRestFollows) {
    // Run at the usual size and at a 2800-high window, where the first page of rows must be tall
    // enough to fill a much longer list.
    for (const QSize size : {kWindow, QSize(1000, 2800)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        LibraryWorld world;
        // 80 calls, all of which contain "De".
        for (int n = 1; n <= 80; ++n)
            world.addCall(n, QStringLiteral("Demo %1").arg(n), 10 * n);
        Screen screen(world, Screen::Detail::StandIn, size);
        ASSERT_NE(screen.controller, nullptr);
        // The test plays the search's two answers itself by emitting the CallSearch's signals, so
        // it can check the window between them.
        auto* search = screen.controller->findChild<CallSearch*>();
        ASSERT_NE(search, nullptr);
        // Call 2 is selected before searching, to check later that the full answer keeps it.
        screen.controller->setSelection(uuid(2));
        screen.gui.click(screen.item("sidebar.search"));
        screen.gui.typeText(QStringLiteral("De"));
        // Waits for the real search of "De" to finish so that its own answer does not land after
        // the emitted ones.
        ASSERT_TRUE(screen.gui.waitFor([&] { return screen.controller->searchIdle(); }));
        screen.gui.settle();
        const QList<Call> whole = world.container().calls();
        ASSERT_EQ(whole.size(), 80);
        QQuickItem* list = screen.item("sidebar.callList");
        // Mean row height with all 80 rows shown, e.g. 3200 of content gives 40 per row.
        const qreal rowHeight = list->property("contentHeight").toReal() / 80;
        // The controller's count of rows for a first answer; fewer than 80, or the two answers
        // would not differ.
        const int rows = screen.controller->pageRows();
        ASSERT_LT(rows, 80);

        // A partial answer for the same text, with only the first `rows` calls.
        emit search->firstResults(QStringLiteral("De"), whole.mid(0, rows));
        screen.gui.settle();
        EXPECT_TRUE(list->isVisible());
        EXPECT_FALSE(screen.item("sidebar.emptyList")->isVisible());
        // As many rows as fill the list, and not many more (each costs the search time).
        EXPECT_GE(list->property("contentHeight").toReal(), list->height()) << rows << " rows";
        EXPECT_LE(list->property("contentHeight").toReal(), list->height() + 3 * rowHeight)
            << rows << " rows";
        if (size == kWindow)
            screen.gui.writeScreens(QStringLiteral("library"), QStringLiteral("library-search-first-rows"));
        // The scroll position before the full answer; it must not move when the rest arrives.
        const qreal top = list->property("contentY").toReal();

        emit search->results(QStringLiteral("De"), whole);
        screen.gui.settle();
        // After the full answer the container lists all 80 calls and call 2 is still selected.
        EXPECT_EQ(world.container().calls(), whole);
        EXPECT_EQ(list->property("contentY").toReal(), top);
        EXPECT_EQ(screen.controller->selection(), uuid(2));
    }
}

TEST(LibraryScreens, ScopeRowsSelectExactlyOneRow) {
    LibraryWorld world;
    const QUuid clienti = world.addFolder(QStringLiteral("Clienti"));
    world.addCall(1, QStringLiteral("Demo"), 10, clienti, {QStringLiteral("Anna")});
    Screen screen(world);
    const QStringList rows{QStringLiteral("row.folder.all"), QStringLiteral("row.folder.unfiled"),
                           rowName("row.folder.", clienti), QStringLiteral("row.person.Anna")};
    // Names of the scope rows whose isSelected is true, so exactly one must come back each time.
    auto selected = [&] {
        QStringList names;
        for (const QString& row : rows)
            if (screen.item(row)->property("isSelected").toBool())
                names.append(row);
        return names;
    };
    // At start the unfiled row is the selected one.
    EXPECT_EQ(selected(), QStringList{QStringLiteral("row.folder.unfiled")});
    for (const QString& row : rows) {
        screen.gui.click(screen.item(row));
        EXPECT_EQ(selected(), QStringList{row});
    }
    // Clicking the person already shown drops the person scope and goes back to the unfiled row.
    screen.gui.click(screen.item(QStringLiteral("row.person.Anna")));
    EXPECT_EQ(selected(), QStringList{QStringLiteral("row.folder.unfiled")}) << "the shown person again";
}

// A call dragged from the list carries its identifier as text, offered for copying only.
TEST(LibraryDragAndDrop, ACallRowOffersItsIdentifierForCopying) {
    LibraryWorld world;
    world.addCall(1, QStringLiteral("Demo"), 10);
    Screen screen(world);
    // The row's drag payload item, read through its attached Drag properties.
    QQuickItem* payload = screen.item(rowName("row.call.", uuid(1)), QStringLiteral("dragPayload"));
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(Screen::attached(payload, QStringLiteral("Drag.mimeData['text/plain']")).toString(),
              uuidText(uuid(1)));
    EXPECT_EQ(Screen::attached(payload, QStringLiteral("Drag.supportedActions")).toInt(),
              int(Qt::CopyAction));
    // Checked as the integer 1, which the message names as Drag.Automatic.
    EXPECT_EQ(Screen::attached(payload, QStringLiteral("Drag.dragType")).toInt(), 1) << "Drag.Automatic";
}

TEST(LibraryDragAndDrop, DroppingACallOnAFolderMovesIt) {
    LibraryWorld world;
    const QUuid clienti = world.addFolder(QStringLiteral("Clienti"));
    world.addCall(1, QStringLiteral("Demo"), 10);
    world.addCall(2, QStringLiteral("Offerta"), 20, clienti);
    Screen screen(world);
    // With Clienti as the scope its row is the selected one, so the drag hover is seen on a
    // selected row.
    world.container().setScope(LibraryScope::folder(clienti));
    QQuickItem* folderRow = screen.item(rowName("row.folder.", clienti));
    QQuickItem* outline = screen.item(rowName("row.folder.", clienti), QStringLiteral("outline"));

    // While a drag is over the selected folder it keeps its background and gains the outline.
    EXPECT_TRUE(screen.dragText(folderRow, uuidText(uuid(1)).toLower(), false));
    EXPECT_TRUE(folderRow->property("isTargeted").toBool());
    EXPECT_TRUE(outline->isVisible());
    // While targeted the row keeps the selected row's accentSoft background and adds the outline
    // on top.
    EXPECT_EQ(folderRow->property("rowStyle").toMap().value(QStringLiteral("background")),
              QStringLiteral("accentSoft"));
    screen.dragLeave();
    EXPECT_FALSE(folderRow->property("isTargeted").toBool());
    EXPECT_FALSE(outline->isVisible());

    // The drop moves call 1 into Clienti and clears the target state.
    EXPECT_TRUE(screen.dragText(folderRow, uuidText(uuid(1))));
    EXPECT_FALSE(folderRow->property("isTargeted").toBool());
    EXPECT_EQ(world.repo().folderID(uuid(1)), clienti);
    // The folder's list is reloaded and now holds both calls.
    EXPECT_EQ(world.container().calls().size(), 2) << "the folder's list reloaded";

    // Out of every folder through "Senza cartella".
    EXPECT_TRUE(screen.dragText(screen.item("row.folder.unfiled"), uuidText(uuid(2))));
    EXPECT_EQ(world.repo().folderID(uuid(2)), std::nullopt);
}

TEST(LibraryDragAndDrop, RowsRefuseWhatIsNoCallAndAllCallsTakesNoDrop) {
    LibraryWorld world;
    const QUuid clienti = world.addFolder(QStringLiteral("Clienti"));
    world.addCall(1, QStringLiteral("Demo"), 10);
    Screen screen(world);
    QQuickItem* folderRow = screen.item(rowName("row.folder.", clienti));
    // Text that is not an id, and an id wrapped in braces, are both refused, so only the bare id
    // form is taken.
    EXPECT_FALSE(screen.dragText(folderRow, QStringLiteral("not-a-uuid")));
    EXPECT_FALSE(screen.dragText(folderRow, QLatin1Char('{') + uuidText(uuid(1)) + QLatin1Char('}')));
    EXPECT_FALSE(folderRow->property("isTargeted").toBool());
    // The "all" row takes no drop: it refuses during the hover, is never marked, and refuses the
    // drop.
    QQuickItem* all = screen.item("row.folder.all");
    EXPECT_FALSE(screen.dragText(all, uuidText(uuid(1)), false));
    EXPECT_FALSE(all->property("isTargeted").toBool());
    EXPECT_FALSE(screen.dragText(all, uuidText(uuid(1))));
    // Ends any drag state before the repository is checked: call 1 stayed unfiled throughout.
    screen.dragLeave();
    EXPECT_EQ(world.repo().folderID(uuid(1)), std::nullopt);
}

TEST(LibraryMenus, ACallsMenuRenamesMovesAndDeletes) {
    LibraryWorld world;
    const QUuid rd = world.addFolder(QStringLiteral("R&D"));
    world.addCall(1, QStringLiteral("Demo"), 10);
    world.addCall(2, QStringLiteral("Altro"), 20);
    Screen screen(world);
    QObject* menu = screen.gui.findObject(QStringLiteral("menu.call"));
    ASSERT_NE(menu, nullptr);

    // Right-clicking the row opens menu.call for call 1.
    ASSERT_TRUE(screen.openMenuOn(rowName("row.call.", uuid(1)), menu));
    QObject* moveMenu = screen.gui.findObject(QStringLiteral("menu.call.moveTo"));
    ASSERT_NE(moveMenu, nullptr);
    EXPECT_EQ(moveMenu->property("title").toString(), QStringLiteral("Sposta in…"));
    // The move submenu has three entries, per the message: no folder, a separator and R&D.
    EXPECT_EQ(moveMenu->property("count").toInt(), 3) << "no folder, a separator, R&D";
    // The R&D entry is found inside the submenu's contentItem by its "menu.call.moveTo.<id>" name.
    QQuickItem* rdItem = screen.item(QStringLiteral("menu.call.moveTo"), rowName("menu.call.moveTo.", rd));
    ASSERT_NE(rdItem, nullptr);
    EXPECT_EQ(rdItem->property("text").toString(), QStringLiteral("R&D"));
    // Both the entry's text and its label read "R&D" with the ampersand kept.
    EXPECT_EQ(rdItem->findChild<QQuickItem*>(QStringLiteral("label"))->property("text").toString(),
              QStringLiteral("R&D"));
    screen.gui.writeScreens(QStringLiteral("library"), QStringLiteral("call-menu"));
    // Invokes the entry's triggered signal directly, which moves the call without a click; the
    // menu is then closed with Escape.
    QMetaObject::invokeMethod(rdItem, "triggered");
    EXPECT_EQ(world.repo().folderID(uuid(1)), rd);
    screen.gui.pressKey(Qt::Key_Escape);
    ASSERT_TRUE(screen.gui.waitFor([&] { return !menu->property("visible").toBool(); }));

    ASSERT_TRUE(screen.openMenuOn(rowName("row.call.", uuid(2)), menu));
    QQuickItem* rename = screen.item("menu.call.rename");
    // The rename entry is clicked only once the popup has laid it out (visible, with width and y ≥
    // 0), and after a short settle, so the click lands on it.
    ASSERT_TRUE(
        screen.gui.waitFor([&] { return rename->isVisible() && rename->width() > 0 && rename->y() >= 0; }));
    screen.gui.settle(50);
    screen.gui.click(rename);
    EXPECT_TRUE(screen.controller->renameCallShown());
    // Rename opens with the call's current title filled in.
    EXPECT_EQ(screen.controller->renameText(), QStringLiteral("Altro"));
}

TEST(LibraryMenus, TheTemplateMenuListsTheTemplatesInOrderAndStartsWithOne) {
    LibraryWorld world;
    // A template created before the window, to appear last in the menu.
    world.container().createTemplate(QStringLiteral("Cliente & partner"),
                                     QStringLiteral("Note per il cliente."));
    Screen screen(world);
    screen.gui.click(screen.item("sidebar.newCall.menu"));
    QObject* menu = screen.gui.findObject(QStringLiteral("sidebar.newCall.templates"));
    ASSERT_TRUE(screen.gui.waitFor([&] { return menu->property("opened").toBool(); }));
    QStringList shown;
    // Reads every entry through the menu's itemAt; a null entry is recorded as an empty string, so
    // the list comparison fails.
    for (int i = 0; i < menu->property("count").toInt(); ++i) {
        QQuickItem* entry = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, i));
        shown.append(entry ? entry->property("text").toString() : QString());
    }
    QStringList expected;
    for (const NoteTemplate& t : world.container().templates())
        expected.append(t.name);
    // The menu lists the container's templates in the container's order.
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(shown.last(), QStringLiteral("Cliente & partner"));
    screen.gui.writeScreens(QStringLiteral("library"), QStringLiteral("template-menu"));

    // Choosing the "standup" entry starts a call with that template.
    screen.gui.click(screen.item("template.standup"));
    ASSERT_TRUE(screen.controller->hasActiveCall());
    EXPECT_EQ(screen.controller->activeCall()->session->noteTemplate().id, QStringLiteral("standup"));
}

TEST(LibraryMenus, ThePrimaryClickStartsWithTheDefaultTemplate) {
    LibraryWorld world;
    Screen screen(world);
    screen.gui.click(screen.item("sidebar.newCall.start"));
    ASSERT_TRUE(screen.controller->hasActiveCall());
    // The main button starts with the "general" template, titled "Call del " plus the short date
    // of now.
    EXPECT_EQ(screen.controller->activeCall()->session->noteTemplate().id, QStringLiteral("general"));
    EXPECT_EQ(screen.controller->activeCallTitle(),
              QStringLiteral("Call del ") + nolariShort(*world.world.now));
}

TEST(LibraryMeetingRows, AClickRecordsTheMeetingAndHoverShowsTheRecordSymbolInPlace) {
    LibraryWorld world;
    const QDateTime now = *world.world.now;
    world.showMeetings({meeting(QStringLiteral("m1"), QStringLiteral("Revisione"), now.addSecs(3600), 30,
                                true, {QStringLiteral("Anna")})});
    Screen screen(world);
    QQuickItem* row = screen.item("row.meeting.m1");
    QQuickItem* record = screen.item("row.meeting.m1", QStringLiteral("record"));
    QQuickItem* title = screen.item("row.meeting.m1", QStringLiteral("title"));
    // A meeting not yet under way shows its start time.
    EXPECT_EQ(screen.text("row.meeting.m1", QStringLiteral("when")), nolariTime(now.addSecs(3600)));
    const QSizeF size(row->width(), row->height());
    const qreal titleWidth = title->width();
    EXPECT_EQ(record->opacity(), 0.0);
    screen.gui.hover(row);
    // The record symbol fades in on hover.
    EXPECT_TRUE(screen.gui.waitFor([&] { return record->opacity() == 1.0; }));
    // Row size and title width are the same before and after, so the symbol occupies space
    // reserved for it.
    EXPECT_EQ(QSizeF(row->width(), row->height()), size);
    EXPECT_EQ(title->width(), titleWidth) << "the symbol keeps its place";
    // The hover shows the shared tooltip with the record hint.
    QObject* tip = screen.gui.findObject(QStringLiteral("toolTip"));
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->property("text").toString(), QStringLiteral("Registra questa call"));

    // A click on the row starts a recording titled after the meeting.
    screen.gui.click(row);
    ASSERT_TRUE(screen.controller->hasActiveCall());
    EXPECT_EQ(screen.controller->activeCallTitle(), QStringLiteral("Revisione"));
}

// One alert to check: its objectName, how to open it, and the texts it must show. An empty message
// means no message is shown, and an empty action means no action button.
struct AlertCase {
    const char* alert;
    std::function<void(LibraryController&, LibraryWorld&)> open;
    QString title;
    QString message;
    QString field;
    QString cancel;
    QString action;
};

// Every alert is opened and closed with Escape, and at the end the library must be unchanged.
TEST(LibraryAlertScreens, EachAlertShowsItsTextsAndButtons) {
    LibraryWorld world;
    const QUuid folder = world.addFolder(QStringLiteral("Clienti"));
    world.addCall(1, QStringLiteral("Demo"), 10);
    Screen screen(world);
    const QString id = uuidText(uuid(1));
    const QString folderId = uuidText(folder);
    // Call and folder alerts are opened through the controller with the ids as text; the error
    // alert is opened by setting the container's opError.
    const QList<AlertCase> cases{
        {"alert.renameCall", [&](LibraryController& c, LibraryWorld&) { c.requestRenameCall(id); },
         QStringLiteral("Rinomina call"), QString(), QStringLiteral("Demo"), QStringLiteral("Annulla"),
         QStringLiteral("Salva")},
        {"alert.newFolder", [](LibraryController& c, LibraryWorld&) { c.requestNewFolder(); },
         QStringLiteral("Nuova cartella"), QString(), QString(), QStringLiteral("Annulla"),
         QStringLiteral("Crea")},
        {"alert.renameFolder", [&](LibraryController& c, LibraryWorld&) { c.requestRenameFolder(folderId); },
         QStringLiteral("Rinomina cartella"), QString(), QStringLiteral("Clienti"), QStringLiteral("Annulla"),
         QStringLiteral("Salva")},
        {"alert.deleteCall", [&](LibraryController& c, LibraryWorld&) { c.requestDeleteCall(id); },
         QStringLiteral("Eliminare la call?"),
         QStringLiteral("«Demo» e la sua trascrizione verranno eliminate definitivamente."), QString(),
         QStringLiteral("Annulla"), QStringLiteral("Elimina")},
        {"alert.deleteFolder", [&](LibraryController& c, LibraryWorld&) { c.requestDeleteFolder(folderId); },
         QStringLiteral("Eliminare la cartella?"),
         QStringLiteral("La cartella «Clienti» verrà eliminata. Le call NON verranno cancellate."), QString(),
         QStringLiteral("Annulla"), QStringLiteral("Elimina")},
        {"alert.opError",
         [](LibraryController&, LibraryWorld& w) {
             // The markup in the error is expected to come back verbatim as the message text.
             w.container().setOpError(QStringLiteral("Spostamento call non riuscito: <i>disco</i> pieno"));
         },
         QStringLiteral("Operazione non riuscita"),
         QStringLiteral("Spostamento call non riuscito: <i>disco</i> pieno"), QString(), QStringLiteral("OK"),
         QString()},
    };
    for (const AlertCase& c : cases) {
        const QString name = QString::fromLatin1(c.alert);
        c.open(*screen.controller, world);
        // ASSERT stops the whole test at the first alert that does not open.
        ASSERT_TRUE(screen.gui.waitFor([&] { return screen.alertOpen(name); })) << c.alert;
        EXPECT_EQ(screen.text(name, QStringLiteral("title")), c.title) << c.alert;
        QQuickItem* message = screen.item(name, QStringLiteral("message"));
        // The message item shows only when a message is expected.
        EXPECT_EQ(message->isVisible(), !c.message.isEmpty()) << c.alert;
        EXPECT_EQ(message->property("text").toString(), c.message) << c.alert;
        QQuickItem* field = screen.item(name, QStringLiteral("field"));
        // Only the rename and new-folder alerts have a field, told apart by title: e.g. "Rinomina
        // cartella" has one, "Eliminare la call?" does not.
        const bool hasField =
            c.title.startsWith(QStringLiteral("Rinomina")) || c.title == QStringLiteral("Nuova cartella");
        EXPECT_EQ(field->isVisible(), hasField) << c.alert;
        if (hasField) {
            // The field holds the current name (empty for a new folder) and has the keyboard.
            EXPECT_EQ(field->property("text").toString(), c.field) << c.alert;
            EXPECT_TRUE(field->hasActiveFocus()) << c.alert;
        }
        EXPECT_EQ(screen.text(name, QStringLiteral("cancel")), c.cancel) << c.alert;
        // The error alert has no action button, so a missing item compares as the empty string.
        QQuickItem* action = screen.item(name, QStringLiteral("action"));
        EXPECT_EQ(action ? action->property("text").toString() : QString(), c.action) << c.alert;
        screen.gui.writeScreens(QStringLiteral("library"), name);

        // Escape is the cancel button: the alert closes and nothing changes.
        screen.gui.pressKey(Qt::Key_Escape);
        EXPECT_TRUE(screen.gui.waitFor([&] { return !screen.alertOpen(name); })) << c.alert;
    }
    // After all the Escapes there is still one call and one folder named Clienti, and no error is
    // pending.
    EXPECT_EQ(world.container().calls().size(), 1);
    EXPECT_EQ(world.container().folders().size(), 1);
    EXPECT_EQ(world.container().folders()[0].name, QStringLiteral("Clienti"));
    EXPECT_EQ(world.container().opError(), std::nullopt);
}

TEST(LibraryAlertScreens, TypingANameAndReturnCreatesTheFolder) {
    LibraryWorld world;
    Screen screen(world);
    screen.gui.click(screen.item("sidebar.newFolder"));
    ASSERT_TRUE(screen.gui.waitFor([&] { return screen.alertOpen(QStringLiteral("alert.newFolder")); }));
    screen.gui.typeText(QStringLiteral("Clienti"));
    // The controller follows the field as it is typed in.
    EXPECT_EQ(screen.controller->newFolderName(), QStringLiteral("Clienti"));
    // Return confirms the alert and creates the folder, and the folder gets its row.
    screen.gui.pressKey(Qt::Key_Return);
    EXPECT_TRUE(screen.gui.waitFor([&] { return !screen.alertOpen(QStringLiteral("alert.newFolder")); }));
    ASSERT_EQ(world.container().folders().size(), 1);
    EXPECT_EQ(world.container().folders()[0].name, QStringLiteral("Clienti"));
    EXPECT_NE(screen.item(rowName("row.folder.", world.container().folders()[0].id)), nullptr);
}

TEST(LibraryAlertScreens, TheStartErrorShowsAndOkClosesIt) {
    LibraryWorld world;
    // In OwnKeys mode, in this world, "Nuova call" fails at once and shows the start error.
    world.container().setApiMode(AppContainer::ApiMode::OwnKeys);
    Screen screen(world);
    screen.gui.click(screen.item("sidebar.newCall.start"));
    ASSERT_TRUE(screen.gui.waitFor([&] { return screen.alertOpen(QStringLiteral("alert.startError")); }));
    EXPECT_EQ(screen.text(QStringLiteral("alert.startError"), QStringLiteral("message")),
              QStringLiteral("Chiavi API mancanti o non valide. Aprile in Impostazioni."));
    screen.gui.writeScreens(QStringLiteral("library"), QStringLiteral("alert.startError"));
    // The alert's only button is its cancel, labelled OK in other alerts; closing it also clears
    // startErrorShown.
    screen.gui.click(screen.item(QStringLiteral("alert.startError"), QStringLiteral("cancel")));
    EXPECT_TRUE(screen.gui.waitFor([&] { return !screen.alertOpen(QStringLiteral("alert.startError")); }));
    EXPECT_FALSE(screen.controller->startErrorShown());
}

TEST(LibraryAlertScreens, CallsRecoveredAtStartUpAreAnnouncedOnce) {
    // The setup runs on the world before the container reads the library, so the container finds
    // two recordings that were begun and never stopped.
    LibraryWorld world([](ContainerWorld& w) {
        // Two recordings an earlier run never stopped.
        auto repo = w.openLibrary();
        repo->beginRecording(
            Call{uuid(1), QStringLiteral("Interrotta"), w.now->addSecs(-3600), std::nullopt});
        // Only the first call has a transcript segment; the second is empty.
        repo->appendSegment(
            TranscriptSegment{uuid(11), uuid(1), Speaker::me, QStringLiteral("uno"), 5000, true});
        repo->beginRecording(
            Call{uuid(2), QStringLiteral("Anche questa"), w.now->addSecs(-600), std::nullopt});
    });
    // Both calls are counted as recovered before any window exists.
    EXPECT_EQ(world.container().recoveredCalls(), 2);
    Screen screen(world);
    const QString name = QStringLiteral("alert.recovered");
    // The announcement opens by itself once the window is built.
    ASSERT_TRUE(screen.gui.waitFor([&] { return screen.alertOpen(name); }));
    EXPECT_EQ(screen.text(name, QStringLiteral("title")), QStringLiteral("Call recuperate"));
    EXPECT_EQ(
        screen.text(name, QStringLiteral("message")),
        QStringLiteral("2 call interrotte prima di essere salvate sono state recuperate: le trovi nella "
                       "libreria con quanto era stato registrato."));
    EXPECT_EQ(screen.text(name, QStringLiteral("cancel")), QStringLiteral("OK"));
    screen.gui.writeScreens(QStringLiteral("library"), name);
    screen.gui.click(screen.item(name, QStringLiteral("cancel")));
    // OK consumes the announcement: the count goes to 0 while both calls stay listed.
    EXPECT_TRUE(screen.gui.waitFor([&] { return !screen.alertOpen(name); }));
    EXPECT_EQ(world.container().recoveredCalls(), 0);
    EXPECT_EQ(world.container().calls().size(), 2);
}

// A recovery file that holds no call is named in the same announcement, with the place it lies
// now, so that the user knows a call could not be brought back and where its remains are.
TEST(LibraryAlertScreens, ADamagedRecoveryFileIsNamedWhereItLies) {
    QString recovery;
    // Writes into the data path's recovery folder one whole payload and one file cut short.
    LibraryWorld world([&](ContainerWorld& w) {
        recovery = QDir(w.dataPath()).filePath(QStringLiteral("Nolari/recovery"));
        QDir().mkpath(recovery);
        const SyncPayload kept{
            Call{uuid(1), QStringLiteral("Salvata dal file"), w.now->addSecs(-3600), w.now->addSecs(-1800)},
            std::nullopt,
            {}};
        QFile good(QDir(recovery).filePath(uuidText(uuid(1)) + QStringLiteral(".json")));
        good.open(QIODevice::WriteOnly);
        // The kept file is a whole SyncPayload in JSON, so its call can be read back.
        good.write(QJsonDocument(toJson(kept)).toJson());
        QFile cut(QDir(recovery).filePath(uuidText(uuid(2)) + QStringLiteral(".json")));
        cut.open(QIODevice::WriteOnly);
        // JSON cut off in mid-string, which cannot be parsed.
        cut.write(R"({"call": {"id": ")");
    });
    Screen screen(world);
    const QString name = QStringLiteral("alert.recovered");
    ASSERT_TRUE(screen.gui.waitFor([&] { return screen.alertOpen(name); }));
    // One call recovered, so the title is singular.
    EXPECT_EQ(screen.text(name, QStringLiteral("title")), QStringLiteral("Call recuperata"));
    // The message names the damaged file at its new place, a "damaged" folder inside the recovery
    // folder under the same file name.
    EXPECT_EQ(
        screen.text(name, QStringLiteral("message")),
        QStringLiteral("Una call interrotta prima di essere salvata è stata recuperata: la trovi nella "
                       "libreria con quanto era stato registrato.\n\nUn file di recupero è danneggiato e "
                       "la call che conteneva non è stata recuperata. Il file è in:\n") +
            QDir(recovery).filePath(QStringLiteral("damaged/") + uuidText(uuid(2)) +
                                    QStringLiteral(".json")));
    screen.gui.writeScreens(QStringLiteral("library"), QStringLiteral("alert.recovered.damaged"));
    screen.gui.click(screen.item(name, QStringLiteral("cancel")));
    EXPECT_TRUE(screen.gui.waitFor([&] { return !screen.alertOpen(name); }));
    // Closing the announcement also clears the list of damaged files.
    EXPECT_TRUE(world.container().damagedRecoveryFiles().isEmpty());
}

// In the call list, as in the sidebar's lists, Home and End go to the first and the last call.
TEST(LibraryKeyboard, HomeAndEndGoToTheEndsOfTheCallList) {
    LibraryWorld world;
    for (int n = 1; n <= 4; ++n)
        world.addCall(n, QStringLiteral("Call %1").arg(n), 10 * n);
    Screen screen(world);
    // Starts from a call in the middle of the list.
    screen.gui.click(screen.item(rowName("row.call.", uuid(2))));
    ASSERT_EQ(screen.controller->selection(), uuid(2));
    // Newest first: call 1 (10 minutes ago) heads the list, call 4 ends it.
    screen.gui.pressKey(Qt::Key_End);
    EXPECT_EQ(screen.controller->selection(), uuid(4));
    screen.gui.pressKey(Qt::Key_Home);
    EXPECT_EQ(screen.controller->selection(), uuid(1));
}

// Each change of call builds a new detail item rather than reusing the old one.
TEST(LibraryDetail, EveryShownCallGetsAFreshDetail) {
    LibraryWorld world;
    world.addCall(1, QStringLiteral("Uno"), 10);
    world.addCall(2, QStringLiteral("Due"), 20);
    Screen screen(world);
    screen.gui.click(screen.item(rowName("row.call.", uuid(1))));
    ASSERT_TRUE(screen.gui.waitFor([&] { return screen.item("detailStandIn") != nullptr; }));
    // QPointer becomes null once the old detail is destroyed, which the later wait relies on.
    QPointer<QQuickItem> first = screen.item("detailStandIn");
    EXPECT_EQ(first->property("callId").toString(), uuidText(uuid(1)));

    // Down in the focused list selects the next call, 20 minutes old.
    screen.gui.pressKey(Qt::Key_Down);
    EXPECT_EQ(screen.controller->selection(), uuid(2));
    ASSERT_TRUE(screen.gui.waitFor([&] {
        QQuickItem* detail = screen.item("detailStandIn");
        return detail && detail != first.data();
    }));
    EXPECT_EQ(screen.item("detailStandIn")->property("callId").toString(), uuidText(uuid(2)));
    EXPECT_TRUE(screen.gui.waitFor([&] { return first.isNull(); })) << "the old detail is gone";

    // The shown call deleted: the empty detail again.
    screen.controller->requestDeleteCall(uuidText(uuid(2)));
    screen.controller->confirmDeleteCall();
    EXPECT_TRUE(screen.gui.waitFor([&] { return screen.item("detailStandIn") == nullptr; }));
    EXPECT_TRUE(screen.item("library.empty")->isVisible());
}

// The window of a recording over scripted fakes: opened over the library for the started call,
// one at a time; once it has gone the library lists the unfiled calls and shows the newest.
TEST(LibraryRecordingWindow, OpensForTheStartedCallAndAfterItTheNewestCallIsShown) {
    LibraryWorld world;
    const QUuid folder = world.addFolder(QStringLiteral("Clienti"));
    world.addCall(1, QStringLiteral("Senza cartella"), 60);
    world.addCall(2, QStringLiteral("In cartella"), 30, folder);
    Screen screen(world);
    const std::shared_ptr<ScriptedSession>& session = screen.session;
    // A folder and a search are set first, to see both reset once the recording ends.
    screen.controller->selectFolder(uuidText(folder));
    screen.controller->setSearch(QStringLiteral("cartella"));

    // The click opens the recording window, one dialog found under the view.
    screen.gui.click(screen.item("sidebar.newCall.start"));
    auto* window = screen.gui.findObject(QStringLiteral("liveCall.dialog"));
    ASSERT_NE(window, nullptr);
    QPointer<QObject> open = window;
    const QString title = QStringLiteral("Call del ") + nolariShort(*world.world.now);
    // The session's first state shows the window has begun the call.
    ASSERT_TRUE(screen.gui.waitFor([&] { return session->states.size() == 1; }))
        << "the window began the call";
    EXPECT_EQ(window->property("title").toString(), title);
    EXPECT_EQ(session->titles, QStringList{title});
    EXPECT_TRUE(screen.gui.waitFor([&] { return world.container().recordingActive(); }));
    // The recording window is transient for the library window.
    EXPECT_EQ(qobject_cast<QWindow*>(window)->transientParent(), screen.gui.window());

    // One recording at a time.
    screen.gui.click(screen.item("sidebar.newCall.start"));
    // A second click while recording opens no second window.
    EXPECT_EQ(screen.view->findChildren<QWindow*>().size(), 1);

    // The call ends in the error notice, and "Chiudi" closes the window.
    session->stopFailure = QStringLiteral("Salvataggio fallito: disco pieno");
    screen.controller->recording()->stop();
    ASSERT_TRUE(screen.gui.waitFor([&] {
        return screen.controller->recording()->content() == LiveCallController::Content::ErrorNotice;
    }));
    // Closing after the error ends the active call and destroys the window.
    screen.controller->recording()->closeAfterError();
    ASSERT_TRUE(screen.gui.waitFor([&] { return !screen.controller->hasActiveCall(); }));
    EXPECT_TRUE(screen.gui.waitFor([&] { return open.isNull(); })) << "the window is gone";
    EXPECT_FALSE(world.container().recordingActive());
    // Afterwards the search is cleared, the scope is unfiled, and the newest unfiled call (call 1;
    // call 2 is in the folder) is selected.
    EXPECT_EQ(screen.controller->search(), QString());
    EXPECT_EQ(screen.item("sidebar.search")->property("text").toString(), QString());
    EXPECT_EQ(world.container().scope(), LibraryScope::unfiled());
    EXPECT_EQ(screen.controller->selection(), uuid(1));
}

// "Nuova call" asked for before the library was on screen starts nothing when it appears, and the
// next request opens the recording window.
TEST(LibraryRecordingWindow, AStaleRequestIsDroppedWhenTheLibraryAppearsAndTheNextOneWorks) {
    LibraryWorld world;
    // The request is raised before the window exists.
    world.container().setNewCallRequested(true);
    Screen screen(world);
    // Building the window clears the old request without starting anything.
    EXPECT_FALSE(world.container().newCallRequested());
    EXPECT_FALSE(screen.controller->hasActiveCall());
    EXPECT_EQ(screen.gui.findObject(QStringLiteral("liveCall.dialog")), nullptr);

    // A request raised while the window is up is cleared and answered at once with a recording.
    world.container().setNewCallRequested(true);
    EXPECT_FALSE(world.container().newCallRequested());
    ASSERT_TRUE(screen.controller->hasActiveCall());
    EXPECT_NE(screen.gui.findObject(QStringLiteral("liveCall.dialog")), nullptr);
}

// The real detail screen: built for the chosen call, and built afresh (on its first tab) for the
// next one.
TEST(LibraryDetail, TheCallDetailShowsTheChosenCallOnItsFirstTab) {
    LibraryWorld world;
    world.addFolder(QStringLiteral("Clienti"));
    world.addCall(1, QStringLiteral("Allineamento settimanale"), 35, std::nullopt,
                  {QStringLiteral("Marco Rossi"), QStringLiteral("Giulia Bianchi")});
    world.addCall(2, QStringLiteral("Colloquio con Giulia"), 300);
    // The note's last text is the one loadCall later reports as enhanced; it gives the detail
    // content to show.
    world.repo().upsertNote(
        Note{uuid(101), uuid(1), QStringLiteral("budget, scadenze"),
             QStringLiteral("## Decisioni\n- [ ] Inviare il budget entro venerdì\n- [x] Fissare "
                            "la demo\n\n## Prossimi passi\n- Rivedere le scadenze con Marco")});
    Screen screen(world, Screen::Detail::Real);
    screen.gui.click(screen.item(rowName("row.call.", uuid(1))));
    // The real detail is ready once its title shows the chosen call.
    ASSERT_TRUE(screen.gui.waitFor([&] {
        QQuickItem* title = screen.item("detail.title");
        return title && title->property("text").toString() == QStringLiteral("Allineamento settimanale");
    }));
    screen.gui.settle();
    screen.gui.writeScreens(QStringLiteral("library"), QStringLiteral("library-detail"));

    // The detail's view model, reached through the loaded item of library.detailContent.
    QObject* firstModel = screen.item("library.detailContent")
                              ->property("item")
                              .value<QObject*>()
                              ->property("viewModel")
                              .value<QObject*>();
    ASSERT_NE(firstModel, nullptr);
    // The first detail is moved to tab 1, to see that the next call does not inherit it.
    firstModel->setProperty("tab", 1);
    screen.gui.click(screen.item(rowName("row.call.", uuid(2))));
    ASSERT_TRUE(screen.gui.waitFor([&] {
        QQuickItem* title = screen.item("detail.title");
        return title && title->property("text").toString() == QStringLiteral("Colloquio con Giulia");
    }));
    QObject* secondModel = screen.item("library.detailContent")
                               ->property("item")
                               .value<QObject*>()
                               ->property("viewModel")
                               .value<QObject*>();
    // A new model object on tab 0 for the second call.
    EXPECT_NE(secondModel, firstModel);
    EXPECT_EQ(secondModel->property("tab").toInt(), 0) << "\"Note\"";
}

// Notes typed in the detail's editor are not dropped by a click on another call: the library
// asks first ("Annulla" keeps the editor and its text, "Salva" stores it and shows the call
// clicked; "Non salvare" drops it).
TEST(LibraryDetail, ClickingAnotherCallWithTypedNotesAsksFirst) {
    LibraryWorld world;
    world.addCall(1, QStringLiteral("Allineamento settimanale"), 35);
    world.addCall(2, QStringLiteral("Colloquio con Giulia"), 300);
    world.addCall(3, QStringLiteral("Demo prodotto"), 400);
    world.repo().upsertNote(Note{uuid(101), uuid(1), QString(), QStringLiteral("## Decisioni")});
    Screen screen(world, Screen::Detail::Real);
    // Waits until the detail's title shows `title`.
    const auto shown = [&](const QString& title) {
        return screen.gui.waitFor([&] {
            QQuickItem* item = screen.item("detail.title");
            return item && item->property("text").toString() == title;
        });
    };
    const QString leave = QStringLiteral("alert.leaveEdits");
    screen.gui.click(screen.item(rowName("row.call.", uuid(1))));
    ASSERT_TRUE(shown(QStringLiteral("Allineamento settimanale")));
    screen.gui.settle();
    screen.gui.click(screen.item("detail.edit"));
    ASSERT_TRUE(screen.gui.waitFor([&] { return screen.item("detail.editor")->isVisible(); }));
    screen.gui.click(screen.item("detail.editor"));
    // Ctrl+End then Return, so the typed line goes under the note's existing heading.
    screen.gui.pressKey(Qt::Key_End, Qt::ControlModifier);
    screen.gui.pressKey(Qt::Key_Return);
    screen.gui.typeText(QStringLiteral("- Inviare il preventivo"));
    const QString typed = QStringLiteral("## Decisioni\n- Inviare il preventivo");
    ASSERT_EQ(screen.item("detail.editor")->property("text").toString(), typed);

    // Another call clicked with unsaved text raises alert.leaveEdits instead of switching.
    screen.gui.click(screen.item(rowName("row.call.", uuid(2))));
    ASSERT_TRUE(screen.gui.waitFor([&] { return screen.alertOpen(leave); }));
    EXPECT_EQ(screen.text(leave, QStringLiteral("title")), QStringLiteral("Salvare le modifiche alle note?"));
    EXPECT_EQ(screen.text(leave, QStringLiteral("message")),
              QStringLiteral("Se non le salvi, le modifiche andranno perse."));
    EXPECT_EQ(screen.text(leave, QStringLiteral("cancel")), QStringLiteral("Annulla"));
    EXPECT_EQ(screen.text(leave, QStringLiteral("other")), QStringLiteral("Non salvare"));
    EXPECT_EQ(screen.text(leave, QStringLiteral("action")), QStringLiteral("Salva"));
    screen.gui.writeScreens(QStringLiteral("library"), leave);

    // Cancel keeps the first call, the editor and its text.
    screen.gui.click(screen.item(leave, QStringLiteral("cancel")));
    ASSERT_TRUE(screen.gui.waitFor([&] { return !screen.alertOpen(leave); }));
    screen.gui.settle();
    EXPECT_EQ(screen.item("detail.title")->property("text").toString(),
              QStringLiteral("Allineamento settimanale"));
    EXPECT_EQ(screen.item("detail.editor")->property("text").toString(), typed);

    screen.gui.click(screen.item(rowName("row.call.", uuid(2))));
    ASSERT_TRUE(screen.gui.waitFor([&] { return screen.alertOpen(leave); }));
    // Salva stores the text on call 1 and then shows call 2.
    screen.gui.click(screen.item(leave, QStringLiteral("action")));
    ASSERT_TRUE(shown(QStringLiteral("Colloquio con Giulia")));
    EXPECT_EQ(world.repo().loadCall(uuid(1))->note->enhanced, typed);

    // Typed and dropped.
    screen.gui.settle();
    screen.gui.click(screen.item("detail.edit"));
    ASSERT_TRUE(screen.gui.waitFor([&] { return screen.item("detail.editor")->isVisible(); }));
    screen.gui.click(screen.item("detail.editor"));
    screen.gui.typeText(QStringLiteral("bozza"));
    screen.gui.click(screen.item(rowName("row.call.", uuid(3))));
    ASSERT_TRUE(screen.gui.waitFor([&] { return screen.alertOpen(leave); }));
    // "Non salvare" shows call 3 and stores nothing.
    screen.gui.click(screen.item(leave, QStringLiteral("other")));
    ASSERT_TRUE(shown(QStringLiteral("Demo prodotto")));
    const auto second = world.repo().loadCall(uuid(2));
    // Call 2 has no note, or a note without enhanced text.
    EXPECT_TRUE(!second->note || !second->note->enhanced) << "nothing stored for the dropped text";
}

TEST(LibraryAccountRow, ShowsTheUserOpensSettingsAndSignsOut) {
    LibraryWorld world;
    AuthStore* auth = world.container().auth();
    world.signIn();
    Screen screen(world);
    QQuickItem* row = screen.item("sidebar.account");
    // Name and email come from the signed-in user set by signIn.
    EXPECT_EQ(screen.text("sidebar.account", QStringLiteral("name")), QStringLiteral("Utente di prova"));
    EXPECT_EQ(screen.text("sidebar.account", QStringLiteral("email")),
              QStringLiteral("utente.prova@example.com"));
    QSignalSpy settings(screen.view, SIGNAL(openSettings()));

    // The row's click opens its menu; the settings entry raises the view's openSettings signal
    // once.
    screen.gui.click(row);
    screen.gui.click(screen.item("settingsItem"));
    EXPECT_EQ(settings.count(), 1);

    screen.gui.click(row);
    // Signing out takes the state to SignedOut, and the row falls back to the "Account" label.
    screen.gui.click(screen.item("signOutItem"));
    EXPECT_TRUE(screen.gui.waitFor([&] { return auth->state().kind() == AuthState::Kind::SignedOut; }));
    EXPECT_EQ(screen.text("sidebar.account", QStringLiteral("name")), QStringLiteral("Account"));
}

// "Esci" with notes typed in the detail's editor asks first, as quitting does; "Salva" stores them
// and then signs out.
TEST(LibraryAccountRow, SigningOutWithTypedNotesAsksFirst) {
    LibraryWorld world;
    AuthStore* auth = world.container().auth();
    world.signIn();
    world.addCall(1, QStringLiteral("Allineamento settimanale"), 35);
    world.repo().upsertNote(Note{uuid(101), uuid(1), QString(), QStringLiteral("## Decisioni")});
    Screen screen(world, Screen::Detail::Real);
    screen.gui.click(screen.item(rowName("row.call.", uuid(1))));
    ASSERT_TRUE(screen.gui.waitFor([&] {
        QQuickItem* title = screen.item("detail.title");
        return title && title->property("text").toString() == QStringLiteral("Allineamento settimanale");
    }));
    screen.gui.settle();
    screen.gui.click(screen.item("detail.edit"));
    ASSERT_TRUE(screen.gui.waitFor([&] { return screen.item("detail.editor")->isVisible(); }));
    // Leaves typed, unsaved text in the editor before signing out.
    screen.gui.click(screen.item("detail.editor"));
    screen.gui.pressKey(Qt::Key_End, Qt::ControlModifier);
    screen.gui.pressKey(Qt::Key_Return);
    screen.gui.typeText(QStringLiteral("- Inviare il preventivo"));
    const QString typed = QStringLiteral("## Decisioni\n- Inviare il preventivo");

    const QString leave = QStringLiteral("alert.leaveEdits");
    screen.gui.click(screen.item("sidebar.account"));
    // "Esci" with unsaved notes asks first, with a title of its own for leaving.
    screen.gui.click(screen.item("signOutItem"));
    ASSERT_TRUE(screen.gui.waitFor([&] { return screen.alertOpen(leave); }));
    EXPECT_EQ(screen.text(leave, QStringLiteral("title")),
              QStringLiteral("Salvare le modifiche prima di uscire?"));
    EXPECT_EQ(screen.text(leave, QStringLiteral("message")),
              QStringLiteral("Se non le salvi, le modifiche andranno perse."));
    // The user stays signed in while the alert is open.
    EXPECT_TRUE(auth->state().isSignedIn());
    screen.gui.writeScreens(QStringLiteral("library"), QStringLiteral("alert.leaveEdits.signOut"));

    // Salva stores the note and only then signs out.
    screen.gui.click(screen.item(leave, QStringLiteral("action")));
    EXPECT_TRUE(screen.gui.waitFor([&] { return auth->state().kind() == AuthState::Kind::SignedOut; }));
    EXPECT_EQ(world.repo().loadCall(uuid(1))->note->enhanced, typed);
}

// A library as it grows: every attendee ever recorded is a person of the sidebar.
void fillCrowdedLibrary(LibraryWorld& world) {
    // Four folders, eight calls n hours old, and 36 people.
    for (const char* name : {"Clienti", "Fornitori", "Interni", "Archivio"})
        world.addFolder(QString::fromLatin1(name));
    int person = 0;
    for (int n = 1; n <= 8; ++n) {
        QStringList attendees;
        // Five new attendees per call, capped at 36: calls 1 to 7 get five each (35 people) and
        // call 8 gets only "Persona 36". Names are padded to two digits so that they sort in
        // number order.
        for (int i = 0; i < 5 && person < 36; ++i)
            attendees.append(QStringLiteral("Persona %1").arg(++person, 2, 10, QLatin1Char('0')));
        world.addCall(n, QStringLiteral("Call numero %1").arg(n), 60 * n, std::nullopt, attendees);
    }
    const QDateTime now = *world.world.now;
    world.showMeetings(
        {meeting(QStringLiteral("m1"), QStringLiteral("Stand-up"), now.addSecs(3600), 15, true),
         meeting(QStringLiteral("m2"), QStringLiteral("Revisione"), now.addSecs(7200), 30, false)});
}

// Whether `item` lies wholly inside `frame` as drawn.
bool whollyInside(QQuickItem* item, QQuickItem* frame) {
    // Maps the item into the frame and checks only its vertical span, allowing half a pixel for
    // fractional layout; the horizontal extent is not checked.
    const QRectF box = item->mapRectToItem(frame, QRectF(0, 0, item->width(), item->height()));
    return box.top() >= -0.5 && box.bottom() <= frame->height() + 0.5;
}

// The call list is the sidebar's main content: however long the people list, it keeps at least
// half of the column (or shows every call when they need less), and the sections above scroll.
TEST(LibrarySidebarSpace, TheCallListKeepsHalfTheColumnWhileTheSectionsScroll) {
    // A tall window, the usual one and the smallest one, each with the same crowded library.
    for (const QSize size : {QSize(1400, 1000), kWindow, QSize(860, 560)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        LibraryWorld world;
        fillCrowdedLibrary(world);
        Screen screen(world, Screen::Detail::StandIn, size);
        ASSERT_NE(screen.controller, nullptr);
        screen.gui.settle();
        ASSERT_EQ(world.container().calls().size(), 8);
        QQuickItem* sidebar = screen.item("library.sidebar");
        QQuickItem* list = screen.item("sidebar.callList");
        QQuickItem* sections = screen.item("sidebar.sections");
        // The height the eight calls need, plus 8.
        const qreal needs = list->property("contentHeight").toReal() + 8;
        // The list is at least as tall as half the sidebar or its own need, whichever is less;
        // e.g. a 1000-high sidebar needs it ≥ 500 unless the calls need less.
        EXPECT_GE(list->height() + 0.5, std::min(sidebar->height() / 2, needs));
        // With 36 people the sections are taller than their room at every size, so they scroll.
        EXPECT_TRUE(sections->property("interactive").toBool()) << "the people list is taller than its room";
        // Where the list has the room it needs, every call row lies wholly inside it.
        if (needs <= sidebar->height() / 2) {
            for (int n = 1; n <= 8; ++n) {
                QQuickItem* row = screen.item(rowName("row.call.", uuid(n)));
                ASSERT_NE(row, nullptr) << n;
                EXPECT_TRUE(whollyInside(row, list)) << "call " << n;
            }
        }
        if (size == QSize(1400, 1000))
            screen.gui.writeScreens(QStringLiteral("library"), QStringLiteral("library-crowded"));
    }
}

// The library of fillLibrary() with the calendar off and six more people: in the usual window the
// sections are taller than their room and scroll.
void fillScrollingSections(LibraryWorld& world) {
    // With the calendar off its link comes back, and six calls each add one guest, so there are
    // six more people.
    fillLibrary(world);
    world.container().setCalendarEnabled(false);
    for (int n = 10; n < 16; ++n)
        world.addCall(n, QStringLiteral("Riunione %1").arg(n), 60 * n, std::nullopt,
                      {QStringLiteral("Ospite %1").arg(n)});
}

// Where the sections scroll, no row is cut at their lower edge without a fade; at their end the
// last one shows whole.
TEST(LibrarySidebarSpace, TheSectionsFadeWhereMoreFollowsAndEndOnAWholeRow) {
    LibraryWorld world;
    fillScrollingSections(world);
    Screen screen(world);
    ASSERT_NE(screen.controller, nullptr);
    screen.gui.settle();
    QQuickItem* sections = screen.item("sidebar.sections");
    QQuickItem* fade = screen.item("sidebar.sectionsFade");
    QQuickItem* connect = screen.item("sidebar.connectCalendar");
    ASSERT_NE(fade, nullptr);
    ASSERT_TRUE(sections->property("interactive").toBool());
    // At the top the bottom fade shows, over the calendar link that lies beyond the visible part.
    EXPECT_TRUE(fade->isVisible());
    EXPECT_FALSE(whollyInside(connect, sections)) << "the link lies below, under the fade";
    screen.gui.writeScreens(QStringLiteral("library"), QStringLiteral("sections-fade"));

    // Scrolls to the end: contentHeight minus the viewport height.
    sections->setProperty("contentY", sections->property("contentHeight").toReal() - sections->height());
    screen.gui.settle(50);
    // At the end nothing more follows, so the fade goes and the link is wholly inside.
    EXPECT_FALSE(fade->isVisible());
    EXPECT_TRUE(whollyInside(connect, sections));
}

// Where the sections are scrolled, a row that their top edge cuts lies under a fade, as at their
// lower edge; back at the top no fade is drawn. Rows are the sidebar's rows, its section headers
// and its plain buttons.
TEST(LibrarySidebarSpace, NoRowIsCutAtTheSectionsTopWithoutAFade) {
    LibraryWorld world;
    fillScrollingSections(world);
    Screen screen(world);
    ASSERT_NE(screen.controller, nullptr);
    screen.gui.settle();
    QQuickItem* sections = screen.item("sidebar.sections");
    ASSERT_TRUE(sections->property("interactive").toBool());
    QQuickItem* topFade = screen.item("sidebar.sectionsTopFade");
    ASSERT_NE(topFade, nullptr);
    // Unscrolled, nothing lies above, so there is no top fade.
    EXPECT_FALSE(topFade->isVisible()) << "nothing lies above";

    QList<QQuickItem*> rows;
    // Collects every visible row-like item under the sections: rows named "row.…", the two plain
    // buttons, and items whose class name begins with SidebarSectionHeader. The match is by prefix
    // because a QML type's class name may carry a suffix.
    const std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        const QString name = item->objectName();
        if (item->isVisible() &&
            (name.startsWith(QStringLiteral("row.")) || name == QStringLiteral("sidebar.newFolder") ||
             name == QStringLiteral("sidebar.connectCalendar") ||
             QString::fromLatin1(item->metaObject()->className())
                 .startsWith(QStringLiteral("SidebarSectionHeader"))))
            rows.append(item);
        for (QQuickItem* child : item->childItems())
            collect(child);
    };
    collect(sections);
    // More than ten rows, so the walk meets rows at many positions.
    ASSERT_GT(rows.size(), 10);
    const qreal end = sections->property("contentHeight").toReal() - sections->height();
    int cut = 0;
    // Steps of 7 from 3 up to the end, e.g. end 200 gives 3, 10, …, 199; the top fade must show at
    // each scrolled position.
    for (qreal y = 3; y < end; y += 7) {
        sections->setProperty("contentY", y);
        screen.gui.settle(20);
        EXPECT_TRUE(topFade->isVisible()) << "at " << y;
        for (QQuickItem* row : rows) {
            const QRectF box = row->mapRectToItem(sections, QRectF(0, 0, row->width(), row->height()));
            // Only rows cut by the top edge count: starting above it (top < -0.5) and ending below
            // it (bottom > 0.5).
            if (box.top() >= -0.5 || box.bottom() <= 0.5)
                continue;
            ++cut;
            // A cut row must end within the fade's height, so no row is cut in plain sight.
            EXPECT_LE(box.bottom(), topFade->height() + 0.5)
                << row->objectName().toStdString() << " cut at " << y << " below the fade";
        }
        // With steps of 7 only one y falls in this range, so a single screenshot is taken
        // mid-walk.
        if (y > end / 2 && y < end / 2 + 7)
            screen.gui.writeScreens(QStringLiteral("library"), QStringLiteral("sections-scrolled"));
    }
    // Guards against a walk that never met a cut row and so checked nothing.
    EXPECT_GT(cut, 0) << "the walk met rows cut by the edge";
    sections->setProperty("contentY", 0);
    screen.gui.settle(20);
    // Back at the top the top fade goes again.
    EXPECT_FALSE(topFade->isVisible());
}

// The name of the control that has the keyboard focus: the call list for the row inside it that
// holds the list's focus.
std::string focusedControl(QQuickWindow* window) {
    // Any item inside the call list (a row holding its focus) reports as the list; no focus gives
    // an empty string.
    QQuickItem* focused = window->activeFocusItem();
    for (QQuickItem* item = focused; item; item = item->parentItem())
        if (item->objectName() == QLatin1String("sidebar.callList"))
            return "sidebar.callList";
    return focused ? focused->objectName().toStdString() : std::string();
}

// What the keyboard is on: the current row of a focused sidebar list, else the focused item.
QQuickItem* keyboardTarget(QQuickWindow* window) {
    // Sidebar lists expose their current row as "currentRow"; a plain control has no such
    // property, the value reads as null, and the focused item itself is returned.
    QQuickItem* focused = window->activeFocusItem();
    if (!focused)
        return nullptr;
    if (auto* row = focused->property("currentRow").value<QQuickItem*>())
        return row;
    return focused;
}
std::string keyboardRow(QQuickWindow* window) {
    QQuickItem* target = keyboardTarget(window);
    return target ? target->objectName().toStdString() : std::string("<none>");
}

// Exactly one ring is shown, and it is around `target`.
void expectOneRingAround(QQuickWindow* window, QQuickItem* target, const std::string& what) {
    // The ASSERT inside this helper returns from the helper only; the calling test carries on.
    const QList<QQuickItem*> rings = shownRings(window->contentItem());
    ASSERT_EQ(rings.size(), 1) << what;
    const QRectF ring = rings[0]->mapRectToScene(QRectF(0, 0, rings[0]->width(), rings[0]->height()));
    // The ring must contain the target's centre in scene coordinates.
    EXPECT_TRUE(ring.contains(target->mapToScene(QPointF(target->width() / 2, target->height() / 2))))
        << what;
}

// Tab reaches every action of the library in reading order; the one focused draws the ring
// around itself; Space and Return act on it.
TEST(LibraryKeyboard, TabReachesEveryActionInOrderWithItsRing) {
    LibraryWorld world;
    const QUuid clienti = world.addFolder(QStringLiteral("Clienti"));
    world.addCall(1, QStringLiteral("Demo"), 10, std::nullopt, {QStringLiteral("Anna")});
    world.addCall(2, QStringLiteral("Offerta"), 20);
    world.showMeetings({meeting(QStringLiteral("m1"), QStringLiteral("Revisione"),
                                world.world.now->addSecs(3600), 30, true)});
    world.signIn();
    Screen screen(world);
    ASSERT_NE(screen.controller, nullptr);
    screen.gui.settle();
    QQuickWindow* window = screen.gui.window();
    // A ring appears only once the keyboard is used.
    EXPECT_TRUE(shownRings(window->contentItem()).isEmpty()) << "no ring before the keyboard is used";

    // Each sidebar list is one stop; its current row (the selected one, else the first) wears
    // the ring.
    const QList<std::pair<QString, QString>> order{
        {QStringLiteral("sidebar.newCall.start"), {}},
        {QStringLiteral("sidebar.newCall.menu"), {}},
        {QStringLiteral("library.primaryMenu"), {}},
        {QStringLiteral("sidebar.search"), {}},
        {QStringLiteral("sidebar.folderList"), QStringLiteral("row.folder.unfiled")},
        {QStringLiteral("sidebar.newFolder"), {}},
        {QStringLiteral("sidebar.peopleList"), QStringLiteral("row.person.Anna")},
        {QStringLiteral("sidebar.meetingList"), QStringLiteral("row.meeting.m1")},
        {QStringLiteral("sidebar.callList"), {}},
        {QStringLiteral("sidebar.account"), {}},
        {QStringLiteral("library.sidebarToggle"), {}}};
    // Two laps: Tab after the last stop wraps to the first, and the second lap checks the order
    // again from there.
    for (int lap = 0; lap < 2; ++lap) {
        for (const auto& [expected, row] : order) {
            screen.gui.pressKey(Qt::Key_Tab);
            QQuickItem* focused = window->activeFocusItem();
            ASSERT_NE(focused, nullptr) << expected.toStdString();
            EXPECT_EQ(focusedControl(window), expected.toStdString());
            if (!row.isEmpty()) {
                EXPECT_EQ(keyboardRow(window), row.toStdString());
            }
            expectOneRingAround(window, keyboardTarget(window), expected.toStdString());
            if (lap == 0 && expected == QStringLiteral("sidebar.folderList"))
                screen.gui.writeScreens(QStringLiteral("library"), QStringLiteral("focus-ring"));
        }
    }
    // After two laps the focus is on the sidebar toggle, so Backtab goes one stop back, to the
    // account row.
    screen.gui.pressKey(Qt::Key_Backtab);
    EXPECT_EQ(focusedControl(window), "sidebar.account");

    // Space and Return act on the focused row or button.
    auto focusOn = [&](const QString& name) {
        // At most twice the 11 stops, enough to go round once from any stop.
        for (int i = 0; i < 2 * order.size() && focusedControl(window) != name.toStdString(); ++i)
            screen.gui.pressKey(Qt::Key_Tab);
        return focusedControl(window) == name.toStdString();
    };
    ASSERT_TRUE(focusOn(QStringLiteral("sidebar.folderList")));
    // In the folders the current row starts on the selected unfiled row; Down moves it to Clienti
    // without choosing it.
    screen.gui.pressKey(Qt::Key_Down);
    ASSERT_EQ(keyboardRow(window), rowName("row.folder.", clienti).toStdString());
    EXPECT_EQ(world.container().scope(), LibraryScope::unfiled()) << "moving on a row does not choose it";
    // Space chooses the current row and makes Clienti the scope.
    screen.gui.pressKey(Qt::Key_Space);
    EXPECT_EQ(world.container().scope(), LibraryScope::folder(clienti));
    ASSERT_TRUE(focusOn(QStringLiteral("sidebar.peopleList")));
    // Return on the people list chooses Anna.
    screen.gui.pressKey(Qt::Key_Return);
    EXPECT_EQ(world.container().scope(), LibraryScope::person(QStringLiteral("Anna")));
    ASSERT_TRUE(focusOn(QStringLiteral("sidebar.newFolder")));
    screen.gui.pressKey(Qt::Key_Return);
    ASSERT_TRUE(screen.gui.waitFor([&] { return screen.alertOpen(QStringLiteral("alert.newFolder")); }));
    screen.gui.pressKey(Qt::Key_Escape);
    ASSERT_TRUE(screen.gui.waitFor([&] { return !screen.alertOpen(QStringLiteral("alert.newFolder")); }));

    // In the list the arrows choose a call and the menu key opens its menu.
    world.container().setScope(LibraryScope::all());
    ASSERT_TRUE(focusOn(QStringLiteral("sidebar.callList")));
    // Down in a list with nothing selected selects the first, newest call.
    screen.gui.pressKey(Qt::Key_Down);
    EXPECT_EQ(screen.controller->selection(), uuid(1));
    QObject* callMenu = screen.gui.findObject(QStringLiteral("menu.call"));
    screen.gui.pressKey(Qt::Key_Menu);
    ASSERT_TRUE(screen.gui.waitFor([&] { return callMenu->property("opened").toBool(); }));
    screen.gui.pressKey(Qt::Key_Escape);
    ASSERT_TRUE(screen.gui.waitFor([&] { return !callMenu->property("visible").toBool(); }));

    // A click takes no ring with it.
    screen.gui.click(screen.item(rowName("row.call.", uuid(2))));
    EXPECT_EQ(focusedControl(window), "sidebar.callList");
    EXPECT_TRUE(shownRings(window->contentItem()).isEmpty());
}

// A sidebar taller than its room: 12 folders and 32 people (one call each).
void fillLongSidebar(LibraryWorld& world) {
    // 12 folders and 32 calls, each call with its own person, so 32 people; two-digit padding
    // keeps them in number order.
    for (int n = 1; n <= 12; ++n)
        world.addFolder(QStringLiteral("Cartella %1").arg(n, 2, 10, QLatin1Char('0')));
    for (int n = 1; n <= 32; ++n)
        world.addCall(n, QStringLiteral("Call %1").arg(n), 60 * n, std::nullopt,
                      {QStringLiteral("Persona %1").arg(n, 2, 10, QLatin1Char('0'))});
}

// Whether the keyboard's row or button `item` lies wholly inside the sections' viewport and clear
// of the fades over its edges.
void expectInPlainSight(Screen& screen, QQuickItem* item, const std::string& what) {
    // Clear space is below the top fade, when it shows, and above the bottom fade, or the
    // viewport's edge when the fade is hidden. E.g. a fade starting at y 300 requires the row to
    // end at 300.5 or above.
    QQuickItem* sections = screen.item("sidebar.sections");
    QQuickItem* fade = screen.item("sidebar.sectionsFade");
    const QRectF box = item->mapRectToItem(sections, QRectF(0, 0, item->width(), item->height()));
    const qreal clearBottom =
        fade->isVisible() ? fade->mapToItem(sections, QPointF(0, 0)).y() : sections->height();
    QQuickItem* topFade = screen.item("sidebar.sectionsTopFade");
    const qreal clearTop = topFade && topFade->isVisible() ? topFade->height() : 0;
    EXPECT_GE(box.top(), clearTop - 0.5) << what << (clearTop > 0 ? " (under the top fade)" : "");
    EXPECT_LE(box.bottom(), clearBottom + 0.5) << what << (fade->isVisible() ? " (under the fade)" : "");
}

// Tab reaches each sidebar list once; inside, Up, Down, Home and End move its current row, which
// wears the ring and is scrolled clear of the fade and of the edge; Space and Return act on it and
// the menu key opens a folder's menu. Also at the window's minimum size, with the calendar off
// ("Collega il calendario" in sight when reached) and on (the meetings as a list).
TEST(LibraryKeyboard, EachSidebarListIsOneStopWalkedWithTheArrowsInPlainSight) {
    struct Case {
        QSize size;
        bool calendar;
    };
    // The usual and smallest windows without a calendar, and the smallest with three meetings.
    for (const Case c :
         {Case{QSize(1100, 720), false}, Case{QSize(860, 560), false}, Case{QSize(860, 560), true}}) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height()
                                        << (c.calendar ? " calendar" : " no calendar"));
        LibraryWorld world;
        fillLongSidebar(world);
        if (c.calendar) {
            const QDateTime now = *world.world.now;
            world.showMeetings(
                {meeting(QStringLiteral("m1"), QStringLiteral("Stand-up"), now.addSecs(3600), 15, true),
                 meeting(QStringLiteral("m2"), QStringLiteral("Revisione"), now.addSecs(7200), 30, false),
                 meeting(QStringLiteral("m3"), QStringLiteral("Retrospettiva"), now.addSecs(9000), 30,
                         false)});
        }
        Screen screen(world, Screen::Detail::StandIn, c.size);
        ASSERT_NE(screen.controller, nullptr);
        screen.gui.settle();
        QQuickWindow* window = screen.gui.window();
        // The sidebar must scroll here, or the in-sight checks would test nothing.
        ASSERT_TRUE(screen.item("sidebar.sections")->property("interactive").toBool());

        // The all and unfiled rows come first, then the 12 folders in the container's order: 14
        // rows.
        QStringList folderRows{QStringLiteral("row.folder.all"), QStringLiteral("row.folder.unfiled")};
        for (const Folder& folder : world.container().folders())
            folderRows.append(rowName("row.folder.", folder.id));
        QStringList personRows;
        // People in the controller's order: 32 rows.
        for (const PersonCount& person : screen.controller->people())
            personRows.append(QStringLiteral("row.person.") + person.name);
        ASSERT_EQ(folderRows.size(), 14);
        ASSERT_EQ(personRows.size(), 32);

        // One key, then: the focused control, its current row and where that row is drawn.
        auto press = [&](Qt::Key key, const QString& control, const QString& row) {
            // One key, a short settle, then the focused control, its current row, a single ring
            // around that row, and the row clear of both fades. The ASSERT returns from this
            // lambda only.
            screen.gui.pressKey(key);
            screen.gui.settle(20);
            const std::string what = control.toStdString() + " / " + row.toStdString();
            EXPECT_EQ(focusedControl(window), control.toStdString()) << what;
            EXPECT_EQ(keyboardRow(window), row.toStdString()) << what;
            QQuickItem* target = keyboardTarget(window);
            ASSERT_NE(target, nullptr) << what;
            expectOneRingAround(window, target, what);
            expectInPlainSight(screen, target, what);
        };
        // A walk down a list and back: every row, then the ends.
        auto walk = [&](const QString& list, const QStringList& rows) {
            press(Qt::Key_Home, list, rows.first());
            for (const QString& row : rows.mid(1))
                press(Qt::Key_Down, list, row);
            press(Qt::Key_Down, list, rows.last());
            press(Qt::Key_Up, list, rows[rows.size() - 2]);
            press(Qt::Key_Home, list, rows.first());
            press(Qt::Key_Up, list, rows.first());
            press(Qt::Key_End, list, rows.last());
        };

        // Starts from the search field, so the next Tab reaches the folders on the selected
        // unfiled row.
        screen.gui.click(screen.item("sidebar.search"));
        press(Qt::Key_Tab, QStringLiteral("sidebar.folderList"), QStringLiteral("row.folder.unfiled"));
        walk(QStringLiteral("sidebar.folderList"), folderRows);
        if (c.size == QSize(860, 560) && !c.calendar)
            screen.gui.writeScreens(QStringLiteral("library"),
                                    QStringLiteral("keyboard-last-folder-min-size"));
        // A plain button is its own current row, as keyboardTarget falls back to the focused item.
        press(Qt::Key_Tab, QStringLiteral("sidebar.newFolder"), QStringLiteral("sidebar.newFolder"));
        press(Qt::Key_Tab, QStringLiteral("sidebar.peopleList"), personRows.first());
        walk(QStringLiteral("sidebar.peopleList"), personRows);
        if (c.size == QSize(1100, 720))
            screen.gui.writeScreens(QStringLiteral("library"), QStringLiteral("keyboard-last-person"));
        if (c.calendar) {
            const QStringList meetingRows{QStringLiteral("row.meeting.m1"), QStringLiteral("row.meeting.m2"),
                                          QStringLiteral("row.meeting.m3")};
            press(Qt::Key_Tab, QStringLiteral("sidebar.meetingList"), meetingRows.first());
            walk(QStringLiteral("sidebar.meetingList"), meetingRows);
            screen.gui.writeScreens(QStringLiteral("library"),
                                    QStringLiteral("keyboard-last-meeting-min-size"));
        } else {
            press(Qt::Key_Tab, QStringLiteral("sidebar.connectCalendar"),
                  QStringLiteral("sidebar.connectCalendar"));
            if (c.size == QSize(1100, 720))
                screen.gui.writeScreens(QStringLiteral("library"),
                                        QStringLiteral("keyboard-connect-calendar"));
        }
        // folderList, newFolder, peopleList, then meetingList or connectCalendar, then callList.
        screen.gui.pressKey(Qt::Key_Tab);
        EXPECT_EQ(focusedControl(window), "sidebar.callList") << "the fifth stop after the search field";

        // Back into the folders: the keyboard starts on the selected row; Return chooses the
        // current row, the menu key opens its menu.
        for (int i = 0; i < 3; ++i)
            screen.gui.pressKey(Qt::Key_Backtab);
        // Re-entering the folders starts on the selected row again, not on the last row walked.
        press(Qt::Key_Backtab, QStringLiteral("sidebar.folderList"), QStringLiteral("row.folder.unfiled"));
        press(Qt::Key_Down, QStringLiteral("sidebar.folderList"), folderRows[2]);
        press(Qt::Key_Down, QStringLiteral("sidebar.folderList"), folderRows[3]);
        // folderRows[3] is the second folder, folders()[1], because of the two rows before the
        // folders.
        screen.gui.pressKey(Qt::Key_Return);
        EXPECT_EQ(world.container().scope(), LibraryScope::folder(world.container().folders()[1].id));
        EXPECT_EQ(keyboardRow(window), folderRows[3].toStdString());
        QObject* folderMenu = screen.gui.findObject(QStringLiteral("menu.folder"));
        screen.gui.pressKey(Qt::Key_F10, Qt::ShiftModifier);
        ASSERT_TRUE(screen.gui.waitFor([&] { return folderMenu->property("opened").toBool(); }));
        // The menu opened by the key is for the current row's folder.
        EXPECT_EQ(folderMenu->property("folderId").toString(), uuidText(world.container().folders()[1].id));
        screen.gui.pressKey(Qt::Key_Escape);
        ASSERT_TRUE(screen.gui.waitFor([&] { return !folderMenu->property("visible").toBool(); }));
    }
}

// A sidebar control that goes away while the keyboard is on it hands the keyboard on to the next
// stop instead of keeping it hidden: "Collega il calendario" once the calendar is connected, the
// meetings once none is left.
TEST(LibraryKeyboard, AControlThatGoesAwayUnderTheKeyboardHandsItOn) {
    LibraryWorld world;
    world.addCall(1, QStringLiteral("Demo"), 10);
    Screen screen(world);
    ASSERT_NE(screen.controller, nullptr);
    screen.gui.settle();
    QQuickWindow* window = screen.gui.window();
    // The calendar has an event ready, but the sidebar shows none until the calendar is on and the
    // meetings are refreshed.
    world.calendar->eventList = {
        meeting(QStringLiteral("m1"), QStringLiteral("Stand-up"), world.world.now->addSecs(3600), 15, true)};

    screen.gui.click(screen.item("sidebar.search"));
    // From the search field up to six Tabs reach the calendar link.
    for (int i = 0; i < 6 && focusedControl(window) != "sidebar.connectCalendar"; ++i)
        screen.gui.pressKey(Qt::Key_Tab);
    ASSERT_EQ(focusedControl(window), "sidebar.connectCalendar");
    screen.gui.pressKey(Qt::Key_Return);
    ASSERT_TRUE(screen.gui.waitFor([&] { return world.container().calendarEnabled(); }));
    // The link hides once the calendar is on, and the keyboard moves to the call list, the next
    // stop.
    screen.gui.settle(50);
    EXPECT_EQ(focusedControl(window), "sidebar.callList");
    expectOneRingAround(window, keyboardTarget(window), "call list");

    // Refreshing brings the meeting in, and Backtab from the list now reaches the meetings.
    runTask(world.container().refreshMeetings());
    ASSERT_TRUE(screen.gui.waitFor([&] { return screen.item("sidebar.meetings")->isVisible(); }));
    screen.gui.pressKey(Qt::Key_Backtab);
    ASSERT_EQ(focusedControl(window), "sidebar.meetingList");
    world.calendar->eventList = {};
    // With no event left the meeting list goes, and the keyboard returns to the call list.
    runTask(world.container().refreshMeetings());
    screen.gui.settle(50);
    EXPECT_EQ(focusedControl(window), "sidebar.callList");
    screen.gui.pressKey(Qt::Key_Down);
    EXPECT_EQ(screen.controller->selection(), uuid(1)) << "the keys reach the list";
}

// Down or Return in the search field go to its results: the first call is shown and the call list
// has the keyboard, with its ring; with no result the focus stays in the field. Escape empties
// the field (the list shows the scope again); in an empty field it leaves the focus there.
TEST(LibraryKeyboard, TheSearchFieldLeadsToItsResultsAndEscapeEmptiesIt) {
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Return}) {
        SCOPED_TRACE(key == Qt::Key_Down ? "Down" : "Return");
        LibraryWorld world;
        world.addCall(1, QStringLiteral("Altro"), 10);
        world.addCall(2, QStringLiteral("Demo due"), 20);
        world.addCall(3, QStringLiteral("Demo tre"), 30);
        Screen screen(world);
        ASSERT_NE(screen.controller, nullptr);
        screen.gui.settle();
        QQuickWindow* window = screen.gui.window();
        QQuickItem* field = screen.item("sidebar.search");
        auto search = [&](const QString& text) {
            screen.gui.typeText(text);
            // Waits for the search to finish, then processes pending events once; the comma
            // expression makes the second operand true.
            return screen.gui.waitFor([&] { return screen.controller->searchIdle(); }) &&
                   (QCoreApplication::processEvents(), true);
        };

        screen.gui.click(field);
        // "zzz" matches nothing, so the key leaves the focus in the field.
        ASSERT_TRUE(search(QStringLiteral("zzz")));
        ASSERT_FALSE(screen.controller->hasCalls());
        screen.gui.pressKey(key);
        EXPECT_EQ(focusedControl(window), "sidebar.search") << "no result to go to";

        // Three Backspaces empty the field again.
        for (int i = 0; i < 3; ++i)
            screen.gui.pressKey(Qt::Key_Backspace);
        // "Demo" matches "Demo due" and "Demo tre"; the first result is call 2, which is the newer
        // one.
        ASSERT_TRUE(search(QStringLiteral("Demo")));
        ASSERT_EQ(world.container().calls().size(), 2);
        screen.gui.pressKey(key);
        EXPECT_EQ(focusedControl(window), "sidebar.callList");
        EXPECT_EQ(screen.controller->selection(), uuid(2));
        expectOneRingAround(window, window->activeFocusItem(), "call list");
        screen.gui.pressKey(Qt::Key_Down);
        EXPECT_EQ(screen.controller->selection(), uuid(3)) << "the arrows go on from the first result";

        // An answer without calls (the text changed meanwhile) empties the list under the
        // keyboard, which goes back to the field.
        screen.controller->setSearch(QStringLiteral("Demox"));
        ASSERT_TRUE(screen.gui.waitFor([&] { return !screen.controller->hasCalls(); }));
        EXPECT_EQ(focusedControl(window), "sidebar.search");
        screen.gui.typeText(QStringLiteral("y"));
        // Typing continues after "Demox", so the field holds the new text with the cursor at its
        // end.
        EXPECT_EQ(screen.controller->search(), QStringLiteral("Demoxy"));
    }

    LibraryWorld world;
    world.addCall(1, QStringLiteral("Altro"), 10);
    world.addCall(2, QStringLiteral("Demo"), 20);
    Screen screen(world);
    ASSERT_NE(screen.controller, nullptr);
    screen.gui.settle();
    QQuickWindow* window = screen.gui.window();
    QQuickItem* field = screen.item("sidebar.search");
    screen.gui.click(field);
    screen.gui.typeText(QStringLiteral("Demo"));
    ASSERT_TRUE(screen.gui.waitFor([&] { return world.container().calls().size() == 1; }));
    // Escape empties both the field and the search, and the list shows the whole scope again.
    screen.gui.pressKey(Qt::Key_Escape);
    EXPECT_EQ(field->property("text").toString(), QString());
    EXPECT_EQ(screen.controller->search(), QString());
    EXPECT_TRUE(screen.gui.waitFor([&] { return world.container().calls().size() == 2; }));
    EXPECT_EQ(focusedControl(window), "sidebar.search");
    // A second Escape in the empty field keeps the focus there.
    screen.gui.pressKey(Qt::Key_Escape);
    EXPECT_EQ(focusedControl(window), "sidebar.search");
    EXPECT_EQ(screen.controller->search(), QString());
    screen.gui.typeText(QStringLiteral("A"));
    EXPECT_EQ(screen.controller->search(), QStringLiteral("A")) << "the field still takes typing";
}

// The primary menu beside "Nuova call": the application's four commands with their keys.
TEST(LibraryPrimaryMenu, OffersTheFourCommandsWithTheirKeys) {
    LibraryWorld world;
    world.addCall(1, QStringLiteral("Demo"), 10);
    Screen screen(world);
    ASSERT_NE(screen.controller, nullptr);
    QObject* menu = screen.gui.findObject(QStringLiteral("library.commands"));
    ASSERT_NE(menu, nullptr);
    const QList<std::pair<QString, QString>> entries{
        {QStringLiteral("Nuova call"), QStringLiteral("Ctrl+N")},
        {QStringLiteral("Impostazioni…"), QStringLiteral("Ctrl+,")},
        {QStringLiteral("Guida di Nolari"), QStringLiteral("F1")},
        {QStringLiteral("Esci da Nolari"), QStringLiteral("Ctrl+Q")}};
    // objectNames of the four entries, in the same order as `entries`.
    const char* names[] = {"command.newCall", "command.settings", "command.help", "command.quit"};
    QSignalSpy settings(screen.view, SIGNAL(openSettings()));
    QSignalSpy help(screen.view, SIGNAL(openHelp()));
    QSignalSpy quit(screen.view, SIGNAL(quitRequested()));
    // "Nuova call" last: it opens the recording's window.
    for (const int i : {1, 2, 3, 0}) {
        screen.gui.click(screen.item("library.primaryMenu"));
        ASSERT_TRUE(screen.gui.waitFor([&] { return menu->property("opened").toBool(); }));
        QQuickItem* entry = screen.item(QString::fromLatin1(names[i]));
        ASSERT_NE(entry, nullptr) << names[i];
        EXPECT_EQ(entry->property("text").toString(), entries[i].first);
        EXPECT_EQ(screen.text(QString::fromLatin1(names[i]), QStringLiteral("shortcut")), entries[i].second);
        if (i == 1)
            screen.gui.writeScreens(QStringLiteral("library"), QStringLiteral("primary-menu"));
        // The click waits until the entry has been laid out, and then a short settle.
        ASSERT_TRUE(screen.gui.waitFor([&] { return entry->isVisible() && entry->width() > 0; }));
        screen.gui.settle(50);
        screen.gui.click(entry);
        ASSERT_TRUE(screen.gui.waitFor([&] { return !menu->property("visible").toBool(); })) << names[i];
    }
    // "Nuova call" raises the request, which the library answers with a recording.
    EXPECT_TRUE(screen.controller->hasActiveCall());
    EXPECT_FALSE(world.container().newCallRequested());
    // Each of the other three entries raised its view signal exactly once.
    EXPECT_EQ(settings.count(), 1);
    EXPECT_EQ(help.count(), 1);
    EXPECT_EQ(quit.count(), 1);
}

} // namespace
