// The library window driven by the keyboard alone, judged from the rendered window: every focus
// ring and every menu entry the keyboard is on must be seen (measured against what lies beside
// them), in light and dark, and a menu that closes gives the focus back with its ring.
#include "LibraryWorld.h"
#include "app/Views/Library/LibraryController.h"
#include "core/Calendar/MeetingEvent.h"
#include "core/Text/Uuid.h"
#include "support/Gui/Contrast.h"
#include "support/Gui/QuickHarness.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>

using namespace nolari;
using namespace nolari::test;

namespace {

const QUrl kLibraryView(QStringLiteral("qrc:/qt/qml/Nolari/Views/Library/LibraryView.qml"));

// A library of two folders, a person, a meeting and three calls, in a window of `size`; a
// small one (one folder, three calls) has sections that fit without scrolling.
struct Library {
    LibraryWorld world;
    QUuid clienti;
    QuickHarness gui;
    QObject* view = nullptr;

    explicit Library(bool dark, QSize size = QSize(1100, 720), bool small = false) {
        clienti = world.addFolder(QStringLiteral("Clienti"));
        if (!small)
            world.addFolder(QStringLiteral("Fornitori"));
        world.addCall(1, QStringLiteral("Demo"), 10, std::nullopt,
                      small ? QStringList() : QStringList{QStringLiteral("Anna")});
        world.addCall(2, QStringLiteral("Offerta"), 20);
        world.addCall(3, QStringLiteral("Revisione"), 30);
        const QDateTime start = world.world.now->addSecs(3600);
        if (!small)
            world.showMeetings({MeetingEvent{QStringLiteral("m1"),
                                             QStringLiteral("Riunione"),
                                             start,
                                             start.addSecs(1800),
                                             {},
                                             std::nullopt,
                                             QStringLiteral("cal"),
                                             QStringLiteral("Lavoro")}});
        world.signIn();
        gui.setDark(dark);
        view = gui.load(
            kLibraryView,
            {{QStringLiteral("detailSource"), QUrl::fromLocalFile(QStringLiteral(NOLARI_DETAIL_STAND_IN))}},
            size);
        gui.settle();
    }
    QQuickWindow* window() const { return gui.window(); }
    QQuickItem* focused() const { return window()->activeFocusItem(); }
    // The name of the control with the focus (the call list for a row inside it).
    QString focusedName() const {
        for (QQuickItem* item = focused(); item; item = item->parentItem())
            if (item->objectName() == QLatin1String("sidebar.callList"))
                return item->objectName();
        return focused() ? focused()->objectName() : QString();
    }
    bool tabTo(const QString& name) {
        for (int i = 0; i < 80 && focusedName() != name; ++i)
            gui.pressKey(Qt::Key_Tab);
        return focusedName() == name;
    }
    // The one ring shown, measured in the window as drawn.
    ::testing::AssertionResult ringSeen(const QString& what) {
        gui.settle(30);
        return focusRingSeen(gui.grab(), window()->contentItem()) << " (" << what.toStdString() << ")";
    }
};

// Tab walks the whole window; every control it reaches draws a ring that stands at least 3:1
// against both of its sides: on the panel, on the selected folder row, on the accent of "Nuova
// call" and on the small tab that hides the sidebar. At the window's usual size and at its
// smallest (there with a library whose sections fit, so that no scroll bar lies over a ring),
// light and dark.
TEST(LibraryFocus, EveryRingReachedByTabCanBeSeen) {
    for (const QSize size : {QSize(1100, 720), QSize(860, 560)}) {
        for (bool dark : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << (dark ? "dark " : "light ") << size.width() << "x" << size.height());
            Library library(dark, size, /*small=*/size.width() < 1000);
            ASSERT_NE(library.view, nullptr);
            QStringList reached;
            for (int i = 0; i < 80; ++i) {
                library.gui.pressKey(Qt::Key_Tab);
                const QString name = library.focusedName();
                if (reached.contains(name))
                    break;
                reached.append(name);
                EXPECT_TRUE(library.ringSeen(name));
                if (name == QLatin1String("library.sidebarToggle") ||
                    name == QLatin1String("sidebar.newCall.start") ||
                    name == QLatin1String("sidebar.folderList"))
                    library.gui.writeScreens(
                        QStringLiteral("library"),
                        QStringLiteral("ring-%1-%2x%3").arg(name).arg(size.width()).arg(size.height()));
            }
            for (const char* expected :
                 {"sidebar.newCall.start", "sidebar.newCall.menu", "library.primaryMenu",
                  "sidebar.folderList", "sidebar.callList", "sidebar.account", "library.sidebarToggle"})
                EXPECT_TRUE(reached.contains(QString::fromLatin1(expected))) << expected;
        }
    }
}

// The entry a menu's keyboard highlight is on: its fill against the menu's own surface, and its
// text on that fill.
struct Highlight {
    double fill = 0;
    double text = 0;
};

Highlight measureHighlight(const QImage& image, QQuickItem* entry) {
    Highlight result;
    const QColor fill = pixelAt(image, entry, QPointF(3, entry->height() / 2));
    const QColor menu = pixelAt(image, entry, QPointF(-2, entry->height() / 2));
    result.fill = contrastRatio(fill, menu);
    QQuickItem* label = entry->findChild<QQuickItem*>(QStringLiteral("label"));
    if (label)
        result.text = strongestContrastIn(
            image, label->mapRectToScene(QRectF(0, 0, label->width(), label->height())), fill);
    return result;
}

// The entry of `menu` at `index`.
QQuickItem* entryOf(QObject* menu, int index) {
    QQuickItem* entry = nullptr;
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, index));
    return entry;
}

// Each of the library's menus opens from the keyboard (Return on its button, Shift+F10 or the
// menu key on the row the keyboard is on in a list); the arrows move a highlight that stands at least 3:1
// against the menu with its text readable on it (4.5:1); Escape closes the menu and the control that opened
// it has the focus again with its ring.
TEST(LibraryFocus, EveryMenuOpensFromTheKeyboardWithAVisibleHighlightAndGivesTheRingBack) {
    struct Case {
        const char* opener;
        const char* menu;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        Library library(dark);
        ASSERT_NE(library.view, nullptr);
        const QString folderRow = QStringLiteral("row.folder.") + uuidText(library.clienti);
        QQuickItem* folderList = library.gui.find(QStringLiteral("sidebar.folderList"));
        ASSERT_NE(folderList, nullptr);
        const Case cases[] = {
            {"library.primaryMenu", "library.commands", Qt::Key_Return, Qt::NoModifier},
            {"sidebar.newCall.menu", "sidebar.newCall.templates", Qt::Key_Return, Qt::NoModifier},
            {"sidebar.folderList", "menu.folder", Qt::Key_F10, Qt::ShiftModifier},
            {"sidebar.callList", "menu.call", Qt::Key_Menu, Qt::NoModifier},
        };
        for (const Case& c : cases) {
            const QString opener = QString::fromLatin1(c.opener);
            SCOPED_TRACE(opener.toStdString());
            ASSERT_TRUE(library.tabTo(opener));
            if (opener == QLatin1String("sidebar.callList"))
                library.gui.pressKey(Qt::Key_Down);
            // In the folders the keyboard goes to a folder's row, whose menu Shift+F10 opens.
            const auto currentFolderRow = [&] {
                auto* row = folderList->property("currentRow").value<QQuickItem*>();
                return row ? row->objectName() : QString();
            };
            for (int i = 0;
                 opener == QLatin1String("sidebar.folderList") && i < 6 && currentFolderRow() != folderRow;
                 ++i)
                library.gui.pressKey(Qt::Key_Down);
            if (opener == QLatin1String("sidebar.folderList")) {
                ASSERT_EQ(currentFolderRow(), folderRow);
            }
            ASSERT_EQ(shownRings(library.window()->contentItem()).size(), 1) << "the ring before the menu";
            QObject* menu = library.gui.findObject(QString::fromLatin1(c.menu));
            ASSERT_NE(menu, nullptr);
            library.gui.pressKey(c.key, c.modifiers);
            ASSERT_TRUE(library.gui.waitFor([&] { return menu->property("opened").toBool(); }));
            library.gui.pressKey(Qt::Key_Down);
            ASSERT_TRUE(library.gui.waitFor([&] { return menu->property("currentIndex").toInt() >= 0; }));
            library.gui.settle();
            QQuickItem* entry = entryOf(menu, menu->property("currentIndex").toInt());
            ASSERT_NE(entry, nullptr);
            const Highlight highlight = measureHighlight(library.gui.grab(), entry);
            EXPECT_GE(highlight.fill, 3.0) << "the highlight against the menu";
            EXPECT_GE(highlight.text, 4.5) << "the text on the highlight";
            if (opener == QLatin1String("library.primaryMenu"))
                library.gui.writeScreens(QStringLiteral("library"),
                                         QStringLiteral("menu-keyboard-highlight"));

            library.gui.pressKey(Qt::Key_Escape);
            ASSERT_TRUE(library.gui.waitFor([&] { return !menu->property("visible").toBool(); }));
            EXPECT_EQ(library.focusedName(), opener);
            EXPECT_EQ(shownRings(library.window()->contentItem()).size(), 1) << "the ring after the menu";
            EXPECT_TRUE(library.ringSeen(opener + QStringLiteral(" after the menu")));
        }
    }
}

// On a menu just opened from the keyboard, Up goes to its last entry and Down to its first, as
// in the desktop's own menus.
TEST(LibraryFocus, UpOnAMenuJustOpenedGoesToItsLastEntryAndDownToItsFirst) {
    struct Case {
        const char* opener;
        const char* menu;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* last;
    };
    Library library(false);
    ASSERT_NE(library.view, nullptr);
    QQuickItem* folderList = library.gui.find(QStringLiteral("sidebar.folderList"));
    const Case cases[] = {
        {"library.primaryMenu", "library.commands", Qt::Key_Return, Qt::NoModifier, "command.quit"},
        {"sidebar.folderList", "menu.folder", Qt::Key_F10, Qt::ShiftModifier, "menu.folder.delete"},
        {"sidebar.callList", "menu.call", Qt::Key_Menu, Qt::NoModifier, "menu.call.delete"},
    };
    for (const Case& c : cases) {
        const QString opener = QString::fromLatin1(c.opener);
        SCOPED_TRACE(opener.toStdString());
        ASSERT_TRUE(library.tabTo(opener));
        if (opener == QLatin1String("sidebar.folderList")) {
            for (int i = 0; i < 6; ++i) {
                auto* row = folderList->property("currentRow").value<QQuickItem*>();
                if (row && row->objectName() == QStringLiteral("row.folder.") + uuidText(library.clienti))
                    break;
                library.gui.pressKey(Qt::Key_Down);
            }
        }
        if (opener == QLatin1String("sidebar.callList"))
            library.gui.pressKey(Qt::Key_Down);
        QObject* menu = library.gui.findObject(QString::fromLatin1(c.menu));
        ASSERT_NE(menu, nullptr);
        for (const Qt::Key arrow : {Qt::Key_Up, Qt::Key_Down}) {
            library.gui.pressKey(c.key, c.modifiers);
            ASSERT_TRUE(library.gui.waitFor([&] { return menu->property("opened").toBool(); }));
            library.gui.pressKey(arrow);
            library.gui.settle(30);
            QQuickItem* entry = entryOf(menu, menu->property("currentIndex").toInt());
            EXPECT_EQ(entry ? entry->objectName().toStdString() : std::string("<none>"),
                      arrow == Qt::Key_Up ? std::string(c.last)
                                          : entryOf(menu, 0)->objectName().toStdString());
            library.gui.pressKey(Qt::Key_Escape);
            ASSERT_TRUE(library.gui.waitFor([&] { return !menu->property("visible").toBool(); }));
            ASSERT_EQ(library.focusedName(), opener);
        }
    }
}

// Ctrl+F, the desktop's find key, goes to the search field from anywhere in the window, its text
// selected so that typing replaces it.
TEST(LibraryFocus, TheFindKeyGoesToTheSearchField) {
    Library library(false);
    ASSERT_NE(library.view, nullptr);
    QQuickItem* search = library.gui.find(QStringLiteral("sidebar.search"));
    ASSERT_NE(search, nullptr);
    library.gui.click(search);
    library.gui.typeText(QStringLiteral("Demo"));
    for (const char* from : {"sidebar.callList", "library.primaryMenu", "sidebar.folderList"}) {
        SCOPED_TRACE(from);
        ASSERT_TRUE(library.tabTo(QString::fromLatin1(from)));
        library.gui.pressKey(Qt::Key_F, Qt::ControlModifier);
        EXPECT_EQ(library.focused(), search);
        EXPECT_EQ(search->property("selectedText").toString(), QStringLiteral("Demo"));
    }
    library.gui.typeText(QStringLiteral("Offerta"));
    EXPECT_EQ(search->property("text").toString(), QStringLiteral("Offerta"));
}

} // namespace

namespace {

// The primary menu's button says what it is in the tooltip every icon button shows.
TEST(LibraryFocus, ThePrimaryMenuButtonHasItsTooltip) {
    Library library(false);
    ASSERT_NE(library.view, nullptr);
    QQuickItem* button = library.gui.find(QStringLiteral("library.primaryMenu"));
    ASSERT_NE(button, nullptr);
    QObject* tip = button->findChild<QObject*>(QStringLiteral("library.primaryMenu.toolTip"));
    ASSERT_NE(tip, nullptr) << "the shared tooltip";
    library.gui.hover(button);
    ASSERT_TRUE(library.gui.waitFor([&] { return tip->property("opened").toBool(); }));
    EXPECT_EQ(tip->property("text").toString(), QStringLiteral("Menu principale"));
    library.gui.moveMouseAway();
    EXPECT_TRUE(library.gui.waitFor([&] { return !tip->property("visible").toBool(); }));
}

} // namespace

namespace {

// The account row's menu by keyboard: Return opens it, Tab reaches its entries, the entry the
// keyboard is on is filled with a highlight that can be seen (3:1, its text 4.5:1), and Escape
// gives the row the focus back with its ring.
TEST(LibraryFocus, TheAccountMenuByKeyboard) {
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        Library library(dark);
        ASSERT_NE(library.view, nullptr);
        ASSERT_TRUE(library.tabTo(QStringLiteral("sidebar.account")));
        QObject* menu =
            library.gui.find(QStringLiteral("sidebar.account"))->findChild<QObject*>(QStringLiteral("menu"));
        ASSERT_NE(menu, nullptr);
        library.gui.pressKey(Qt::Key_Return);
        ASSERT_TRUE(library.gui.waitFor([&] { return menu->property("opened").toBool(); }));
        library.gui.pressKey(Qt::Key_Tab);
        QQuickItem* entry = library.focused();
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->objectName(), QStringLiteral("settingsItem"));
        library.gui.settle();
        const QImage image = library.gui.grab();
        const QColor fill = pixelAt(image, entry, QPointF(3, entry->height() / 2));
        const QColor around = pixelAt(image, entry, QPointF(entry->width() / 2, -1.5));
        EXPECT_GE(contrastRatio(fill, around), 3.0)
            << fill.name().toStdString() << " on " << around.name().toStdString();
        QQuickItem* label = entry->findChild<QQuickItem*>(QStringLiteral("label"));
        ASSERT_NE(label, nullptr);
        EXPECT_GE(strongestContrastIn(
                      image, label->mapRectToScene(QRectF(0, 0, label->width(), label->height())), fill),
                  4.5);
        if (!dark)
            library.gui.writeScreens(QStringLiteral("library"), QStringLiteral("account-menu-keyboard"));
        library.gui.pressKey(Qt::Key_Escape);
        ASSERT_TRUE(library.gui.waitFor([&] { return !menu->property("visible").toBool(); }));
        EXPECT_EQ(library.focusedName(), QStringLiteral("sidebar.account"));
        EXPECT_TRUE(library.ringSeen(QStringLiteral("sidebar.account after the menu")));
    }
}

} // namespace

namespace {

// The only call of the list taken out of it from the keyboard, by its menu (moved to a folder,
// or deleted after the question): the emptied list hides, and the keyboard lands on the search
// field with its ring instead of on nothing.
TEST(LibraryFocus, TheLastCallTakenOutOfTheListLeavesTheKeyboardOnTheSearchField) {
    const struct {
        const char* what;
        int downs;
        bool submenu;
    } cases[] = {
        {"moved to a folder", 2, true},
        {"deleted", 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LibraryWorld world;
        world.addFolder(QStringLiteral("Clienti"));
        world.addCall(1, QStringLiteral("Demo"), 10);
        world.signIn();
        QuickHarness gui;
        ASSERT_NE(gui.load(kLibraryView,
                           {{QStringLiteral("detailSource"),
                             QUrl::fromLocalFile(QStringLiteral(NOLARI_DETAIL_STAND_IN))}},
                           QSize(1100, 720)),
                  nullptr);
        gui.settle();
        QQuickWindow* window = gui.window();
        const auto focusedName = [&] {
            for (QQuickItem* item = window->activeFocusItem(); item; item = item->parentItem())
                if (item->objectName() == QLatin1String("sidebar.callList"))
                    return item->objectName();
            QQuickItem* focused = window->activeFocusItem();
            return focused ? focused->objectName() : QStringLiteral("<none>");
        };
        for (int i = 0; i < 40 && focusedName() != QLatin1String("sidebar.callList"); ++i)
            gui.pressKey(Qt::Key_Tab);
        ASSERT_EQ(focusedName(), QStringLiteral("sidebar.callList"));
        QQuickItem* list = gui.find(QStringLiteral("sidebar.callList"));
        ASSERT_EQ(list->property("count").toInt(), 1);
        gui.pressKey(Qt::Key_Down);

        QObject* menu = gui.findObject(QStringLiteral("menu.call"));
        ASSERT_NE(menu, nullptr);
        gui.pressKey(Qt::Key_Menu);
        ASSERT_TRUE(gui.waitFor([&] { return menu->property("opened").toBool(); }));
        for (int i = 0; i < c.downs; ++i)
            gui.pressKey(Qt::Key_Down);
        if (c.submenu) {
            // "Sposta in…", then its last entry, the folder.
            QObject* moveMenu = gui.findObject(QStringLiteral("menu.call.moveTo"));
            ASSERT_NE(moveMenu, nullptr);
            gui.pressKey(Qt::Key_Right);
            ASSERT_TRUE(gui.waitFor([&] { return moveMenu->property("opened").toBool(); }));
            for (int i = 0; i < 3; ++i)
                gui.pressKey(Qt::Key_Down);
        }
        gui.pressKey(Qt::Key_Return);
        if (!c.submenu) {
            QObject* alert = gui.findObject(QStringLiteral("alert.deleteCall"));
            ASSERT_NE(alert, nullptr);
            ASSERT_TRUE(gui.waitFor([&] { return alert->property("opened").toBool(); }));
            gui.settle();
            gui.pressKey(Qt::Key_Return);
        }
        ASSERT_TRUE(gui.waitFor([&] { return !list->isVisible(); })) << "the call is still listed";
        EXPECT_TRUE(gui.waitFor([&] { return focusedName() == QLatin1String("sidebar.search"); }))
            << "the keyboard is on " << focusedName().toStdString();
        EXPECT_TRUE(focusRingSeenSettled(window));
    }
}

} // namespace
