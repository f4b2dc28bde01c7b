// A user who works with the keyboard alone, in the application as main() builds it: an own-keys
// profile as an earlier run leaves it (the keys in the test keyring, the stand-alone sign-in in
// the settings file, a folder and an older call in the library), the test keyring and sound
// server, the two services at loopback stand-ins. Every key goes to the window that has the
// keyboard, as a keyboard's would; nothing is clicked. After each step the control with the
// focus shows it: a ring that stands at least 3:1 against both of its sides in the rendered
// window (light and dark), and, in a text editor, the caret too.
#include "JourneySpeech.h"
#include "JourneyWorld.h"
#include "app/App/AppContainer.h"
#include "core/Persistence/CallRepository.h"
#include "core/Text/Uuid.h"
#include "platform/desktop/AppearanceMonitor.h"
#include "platform/secret/SecretServiceStore.h"
#include "support/Audio/PulseTestServer.h"
#include "support/FakeLiveListenServer.h"
#include "support/FakeMessagesServer.h"
#include "support/Gui/Contrast.h"
#include "support/Gui/QuickHarness.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlProperty>
#include <QQuickWindow>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

namespace nolari {
namespace {

using test::FakeLiveListenServer;
using test::FakeMessagesServer;
using test::JourneyWorld;

const QString kOlderTitle = QStringLiteral("Revisione trimestrale");
const QString kOlderNotes = QStringLiteral("## Sintesi\nConti in ordine.");
const QString kFolder = QStringLiteral("Clienti");

// The profile as an earlier run leaves it: the user signed in with the stand-alone sign-in, both
// keys in the keyring, and in the library a folder and an older call outside it.
void prepareProfile(const JourneyWorld& world) {
    const SecretServiceStore keys(QStringLiteral("srl.velzio.nolari"));
    ASSERT_EQ(keys.replace(QStringLiteral("deepgram"), "dg-own-key"), 0);
    ASSERT_EQ(keys.replace(QStringLiteral("anthropic"), "sk-own-key"), 0);
    {
        QSettings settings(world.settingsFile(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("nolari.standAloneUser"), QStringLiteral("google"));
        settings.sync();
        ASSERT_EQ(settings.status(), QSettings::NoError);
    }
    ASSERT_TRUE(QDir().mkpath(world.dataFolder()));
    const std::unique_ptr<CallRepository> repo = CallRepository::onDisk(world.libraryFile());
    repo->createFolder(kFolder);
    const QDateTime started = QDateTime::currentDateTimeUtc().addDays(-2);
    const Call older{QUuid::createUuid(), kOlderTitle, started, started.addSecs(1800)};
    repo->createCall(Call{older.id, older.title, older.startedAt, std::nullopt});
    repo->finalize(older, Note{QUuid::createUuid(), older.id, QString(), kOlderNotes}, {});
}

QString textOf(QObject* item) {
    return item ? QQmlProperty::read(item, QStringLiteral("text")).toString() : QString();
}

// The keyboard: keys go to the window that has it, as the platform delivers them.
class Keyboard {
public:
    explicit Keyboard(JourneyWorld& world) : m_world(world) {}

    // The window with the keyboard. When the window that had it has gone (a window closed), the
    // window manager gives it to the main window, as a desktop does.
    QQuickWindow* window() const {
        auto* focus = qobject_cast<QQuickWindow*>(QGuiApplication::focusWindow());
        if (focus && focus->isVisible())
            return focus;
        QQuickWindow* main = m_world.app().mainWindow();
        main->requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowActive(main));
        return main;
    }
    QQuickItem* focused() const { return window()->activeFocusItem(); }
    // The name of the control with the focus; the call list for its current row, which holds
    // the focus inside it.
    QString focusedName() const {
        for (QQuickItem* item = focused(); item; item = item->parentItem())
            if (item->objectName() == QLatin1String("sidebar.callList"))
                return item->objectName();
        QQuickItem* item = focused();
        return item ? item->objectName() : QStringLiteral("<none>");
    }

    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const {
        QTest::keyClick(window(), key, modifiers);
    }
    // Latin-1 text, one key per character.
    void type(const QString& text) const {
        for (const QChar c : text) {
            const Qt::Key key =
                c == QLatin1Char('\n') ? Qt::Key_Return : Qt::Key(QTest::asciiToKey(c.toLatin1()));
            QTest::sendKeyEvent(QTest::Click, window(), key, c == QLatin1Char('\n') ? QChar() : c,
                                Qt::NoModifier);
        }
    }
    // Tab until the control named `name` has the focus (at most one round of the window).
    bool tabTo(const QString& name) const {
        for (int i = 0; i < 60 && focusedName() != name; ++i)
            press(Qt::Key_Tab);
        return focusedName() == name;
    }

private:
    JourneyWorld& m_world;
};

// Light or dark, as the desktop would say.
void setDark(bool dark) {
    AppearanceMonitor::shared()->forceDark(dark);
}

// The one ring shown in `window`, on or inside the control with the focus, seen at least 3:1
// against both of its sides in light and in dark (waited for: colours change with an animation).
void expectRingOnFocus(QQuickWindow* window, const std::string& what) {
    SCOPED_TRACE(what);
    QQuickItem* focused = window->activeFocusItem();
    ASSERT_NE(focused, nullptr) << "nothing has the focus";
    const QRectF focusBox = focused->mapRectToScene(QRectF(0, 0, focused->width(), focused->height()));
    const QList<QQuickItem*> rings = test::shownRings(window->contentItem());
    ASSERT_EQ(rings.size(), 1) << "rings shown, focus on " << focused->objectName().toStdString();
    QQuickItem* ring = rings.constFirst();
    EXPECT_TRUE(ring->mapRectToScene(QRectF(0, 0, ring->width(), ring->height())).intersects(focusBox))
        << "the ring is not on " << focused->objectName().toStdString();
    for (const bool dark : {false, true}) {
        setDark(dark);
        ::testing::AssertionResult seen = ::testing::AssertionFailure();
        JourneyWorld::waitFor(
            [&] {
                seen = test::focusRingSeen(window->grabWindow(), window->contentItem());
                return bool(seen);
            },
            5000);
        EXPECT_TRUE(seen) << (dark ? "dark" : "light");
    }
    setDark(false);
}

// A text editor shows the focus with its caret, in sight.
void expectCaretIn(QQuickWindow* window, const QString& editorName) {
    QQuickItem* editor = window->activeFocusItem();
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->objectName(), editorName);
    EXPECT_TRUE(editor->property("cursorVisible").toBool()) << editorName.toStdString();
    const QRectF caret = editor->mapRectToScene(editor->property("cursorRectangle").toRectF());
    EXPECT_TRUE(QRectF(0, 0, window->width(), window->height()).contains(caret.center()))
        << editorName.toStdString();
}

// The window's PNGs for review, light and dark.
void writeScreens(QQuickWindow* window, const QString& name) {
    const QDir dir(test::QuickHarness::screensDir() + QStringLiteral("/journey"));
    QDir().mkpath(dir.path());
    for (const bool dark : {false, true}) {
        setDark(dark);
        QTest::qWait(400); // the colour animations end
        const QString path =
            dir.filePath(name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")));
        EXPECT_TRUE(window->grabWindow().save(path)) << path.toStdString();
    }
    setDark(false);
}

// The entry a menu's keyboard highlight is on stands at least 3:1 against the menu, in light and
// in dark.
void expectHighlightSeen(QQuickItem* entry) {
    ASSERT_NE(entry, nullptr);
    for (const bool dark : {false, true}) {
        setDark(dark);
        QColor fill;
        QColor menu;
        const auto seen = [&] {
            const QImage image = entry->window()->grabWindow();
            fill = test::pixelAt(image, entry, QPointF(3, entry->height() / 2));
            menu = test::pixelAt(image, entry, QPointF(-2, entry->height() / 2));
            return test::contrastRatio(fill, menu) >= 3.0;
        };
        EXPECT_TRUE(JourneyWorld::waitFor(seen, 5000))
            << entry->objectName().toStdString() << (dark ? " dark: " : " light: ")
            << fill.name().toStdString() << " on " << menu.name().toStdString();
    }
    setDark(false);
}

QQuickItem* menuEntry(QObject* menu, int index) {
    QQuickItem* entry = nullptr;
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, index));
    return entry;
}

TEST(Journey, WithTheKeyboardAloneRecordFindEditOpenEveryMenuAndSeeTheFocus) {
    const QString missing = JourneyWorld::missingServices();
    if (!missing.isEmpty()) {
        if (test::pulse::inCi())
            GTEST_FAIL() << "missing: " << missing.toStdString() << " (run the tests through scripts/test)";
        GTEST_SKIP() << "missing: " << missing.toStdString();
    }
    JourneyWorld world;
    prepareProfile(world);
    ASSERT_FALSE(HasFatalFailure());
    FakeLiveListenServer listen;
    ASSERT_TRUE(listen.listen());
    FakeMessagesServer messages;
    ASSERT_TRUE(messages.listen());
    messages.setHandler(test::journey::answerNotesAndTitle);

    NolariApplication::Options options;
    options.endpoints.liveListen = listen.url();
    options.endpoints.messages = messages.messagesUrl();
    options.endpoints.hosted = std::nullopt;
    ASSERT_TRUE(world.launch(options));
    ASSERT_TRUE(world.reaches(JourneyWorld::Library)) << "the prepared profile was not taken";
    const Keyboard keys(world);
    QQuickWindow* main = world.app().mainWindow();
    const auto detailTitle = [&] { return textOf(world.find(QStringLiteral("detail.title"))); };

    // 1. Ctrl+N records a call: the notes editor has the keyboard once the recording runs, the
    // typed notes go in, Tab reaches "Interrompi" and Space stops; the notes-ready screen goes
    // with the keyboard too.
    keys.press(Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(JourneyWorld::waitFor([&] {
        QQuickItem* pill = world.find(QStringLiteral("live.status.pill"));
        return pill && pill->isVisible();
    })) << "the recording never started";
    QQuickWindow* live =
        qobject_cast<QQuickWindow*>(world.item(QStringLiteral("live.status.pill"))->window());
    ASSERT_NE(live, nullptr);
    ASSERT_TRUE(JourneyWorld::waitFor([&] {
        return keys.focusedName() == QLatin1String("live.notesEditor");
    })) << "the keyboard is on "
        << keys.focusedName().toStdString();
    EXPECT_EQ(keys.window(), live);
    expectCaretIn(live, QStringLiteral("live.notesEditor"));
    expectRingOnFocus(live, "Appunti");
    keys.type(test::journey::kRoughNotes);
    EXPECT_EQ(textOf(world.item(QStringLiteral("live.notesEditor"))), test::journey::kRoughNotes);
    writeScreens(live, QStringLiteral("keyboard-recording-notes"));
    ASSERT_TRUE(keys.tabTo(QStringLiteral("live.stop"))) << keys.focusedName().toStdString();
    EXPECT_EQ(textOf(world.item(QStringLiteral("live.notesEditor"))), test::journey::kRoughNotes)
        << "Tab typed into the notes";
    expectRingOnFocus(live, "Interrompi");
    writeScreens(live, QStringLiteral("keyboard-recording-stop"));
    keys.press(Qt::Key_Space);
    ASSERT_TRUE(JourneyWorld::waitFor([&] {
        QQuickItem* notes = world.find(QStringLiteral("notesReady.notes"));
        return notes && notes->isVisible() && textOf(notes) == test::journey::kNotes;
    })) << "the notes never showed";
    ASSERT_TRUE(JourneyWorld::waitFor([&] {
        const auto& repo = world.app().container().repo();
        const QList<Call> calls = repo ? repo->allCalls() : QList<Call>();
        return calls.size() == 2 && calls.first().title == test::journey::kTitle;
    })) << "the title was never stored";
    ASSERT_TRUE(keys.tabTo(QStringLiteral("notesReady.done"))) << keys.focusedName().toStdString();
    expectRingOnFocus(live, "Fatto");
    keys.press(Qt::Key_Return);
    ASSERT_TRUE(JourneyWorld::waitFor([&] { return !world.find(QStringLiteral("notesReady.notes")); }))
        << "the notes-ready screen stays";
    ASSERT_TRUE(JourneyWorld::waitFor([&] { return detailTitle() == test::journey::kTitle; }))
        << "the library does not show the new call";

    // The call list: Tab reaches it, End goes to the older call.
    ASSERT_TRUE(keys.tabTo(QStringLiteral("sidebar.callList"))) << keys.focusedName().toStdString();
    expectRingOnFocus(main, "the call list");
    keys.press(Qt::Key_End);
    ASSERT_TRUE(JourneyWorld::waitFor([&] { return detailTitle() == kOlderTitle; }))
        << "End shows the older call";

    // 2. The search field: a word of the new call's title, Down goes to the results and shows
    // the call found.
    ASSERT_TRUE(keys.tabTo(QStringLiteral("sidebar.search"))) << keys.focusedName().toStdString();
    expectRingOnFocus(main, "the search field");
    keys.type(QStringLiteral("gennaio"));
    QQuickItem* callList = world.item(QStringLiteral("sidebar.callList"));
    ASSERT_TRUE(JourneyWorld::waitFor([&] { return callList->property("count").toInt() == 1; }))
        << "the search lists " << callList->property("count").toInt() << " calls";
    keys.press(Qt::Key_Down);
    ASSERT_TRUE(JourneyWorld::waitFor([&] {
        return keys.focusedName() == QLatin1String("sidebar.callList");
    })) << "Down left the keyboard on "
        << keys.focusedName().toStdString();
    ASSERT_TRUE(JourneyWorld::waitFor([&] { return detailTitle() == test::journey::kTitle; }))
        << "the call found is not shown";
    expectRingOnFocus(main, "the results");
    writeScreens(main, QStringLiteral("keyboard-search-results"));
    // Back in the field, Escape empties it: the list holds every call again, the found one still
    // shown.
    keys.press(Qt::Key_Backtab);
    ASSERT_TRUE(keys.tabTo(QStringLiteral("sidebar.search"))) << keys.focusedName().toStdString();
    keys.press(Qt::Key_Escape);
    EXPECT_EQ(textOf(world.item(QStringLiteral("sidebar.search"))), QString());
    ASSERT_TRUE(JourneyWorld::waitFor([&] { return callList->property("count").toInt() == 2; }))
        << "the list holds " << callList->property("count").toInt() << " calls";
    EXPECT_EQ(detailTitle(), test::journey::kTitle);
    expectRingOnFocus(main, "the emptied search field");

    // 3. "Modifica le note" by Tab and Return: the caret is in the editor after the notes, with
    // the editor's ring; the typed text goes in, "Salva" by Space stores it and the keyboard is
    // back on "Modifica le note". Opened again, Ctrl+S saves what was typed; a third time, Escape
    // leaves the editor and drops what was typed. Each time the keyboard is back on "Modifica le
    // note".
    const auto storedNotes = [&] {
        const std::unique_ptr<CallRepository> file = CallRepository::onDisk(world.libraryFile());
        std::optional<LoadedCall> stored;
        for (const Call& call : file->allCalls())
            if (call.title == test::journey::kTitle)
                stored = file->loadCall(call.id);
        EXPECT_TRUE(stored && stored->note);
        if (stored && stored->note) {
            EXPECT_EQ(stored->note->rawBullets, test::journey::kRoughNotes);
        }
        return stored && stored->note ? stored->note->enhanced.value_or(QString()) : QString();
    };
    const auto openEditor = [&](const std::string& what) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(keys.tabTo(QStringLiteral("detail.edit"))) << keys.focusedName().toStdString();
        expectRingOnFocus(main, "Modifica le note");
        keys.press(Qt::Key_Return);
        ASSERT_TRUE(JourneyWorld::waitFor([&] {
            return keys.focusedName() == QLatin1String("detail.editor");
        })) << "the keyboard is on "
            << keys.focusedName().toStdString();
        expectCaretIn(main, QStringLiteral("detail.editor"));
        QQuickItem* editor = keys.focused();
        EXPECT_EQ(editor->property("cursorPosition").toInt(), editor->property("length").toInt())
            << "the caret is not after the notes";
        expectRingOnFocus(main, "the notes editor");
    };
    const auto backOnEdit = [&](const std::string& what) {
        ASSERT_TRUE(JourneyWorld::waitFor([&] { return keys.focusedName() == QLatin1String("detail.edit"); }))
            << what << ": the keyboard is on " << keys.focusedName().toStdString();
        expectRingOnFocus(main, "Modifica le note after " + what);
    };
    openEditor("Salva");
    ASSERT_FALSE(HasFatalFailure());
    const QString added = QStringLiteral(" Rivisto a mano.");
    keys.type(added);
    ASSERT_TRUE(keys.tabTo(QStringLiteral("detail.save"))) << keys.focusedName().toStdString();
    expectRingOnFocus(main, "Salva");
    writeScreens(main, QStringLiteral("keyboard-detail-save"));
    keys.press(Qt::Key_Space);
    backOnEdit("Salva");
    EXPECT_EQ(storedNotes(), test::journey::kNotes + added);

    openEditor("Ctrl+S");
    ASSERT_FALSE(HasFatalFailure());
    const QString more = QStringLiteral(" Da richiamare.");
    keys.type(more);
    writeScreens(main, QStringLiteral("keyboard-detail-editor"));
    keys.press(Qt::Key_S, Qt::ControlModifier);
    backOnEdit("Ctrl+S");
    EXPECT_EQ(storedNotes(), test::journey::kNotes + added + more);

    openEditor("Escape");
    ASSERT_FALSE(HasFatalFailure());
    keys.type(QStringLiteral(" Da scartare."));
    keys.press(Qt::Key_Escape);
    backOnEdit("Escape");
    EXPECT_EQ(storedNotes(), test::journey::kNotes + added + more);
    EXPECT_EQ(textOf(world.find(QStringLiteral("detail.notes"))), test::journey::kNotes + added + more);

    // 4. Every menu of the library opens from the keyboard, shows where the keyboard is in it,
    // and Escape closes it with the keyboard back on its opener.
    struct MenuCase {
        const char* opener;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const MenuCase menus[] = {
        {"library.primaryMenu", Qt::Key_Return, Qt::NoModifier},
        {"sidebar.newCall.menu", Qt::Key_Space, Qt::NoModifier},
        {"sidebar.folderList", Qt::Key_F10, Qt::ShiftModifier},
        {"sidebar.callList", Qt::Key_Menu, Qt::NoModifier},
        {"sidebar.account", Qt::Key_Return, Qt::NoModifier},
    };
    const QString folderRow =
        QStringLiteral("row.folder.") + uuidText(world.app().container().folders().first().id);
    for (const MenuCase& c : menus) {
        const QString opener = QString::fromLatin1(c.opener);
        SCOPED_TRACE(c.opener);
        ASSERT_TRUE(keys.tabTo(opener)) << keys.focusedName().toStdString();
        if (opener == QLatin1String("sidebar.folderList")) {
            // The arrows go to the folder, whose menu it is.
            QQuickItem* list = world.item(opener);
            const auto current = [&] {
                auto* row = list->property("currentRow").value<QQuickItem*>();
                return row ? row->objectName() : QString();
            };
            for (int i = 0; i < 6 && current() != folderRow; ++i)
                keys.press(Qt::Key_Down);
            ASSERT_EQ(current(), folderRow);
        }
        expectRingOnFocus(main, opener.toStdString() + " before its menu");
        keys.press(c.key, c.modifiers);
        QObject* menu = nullptr;
        ASSERT_TRUE(JourneyWorld::waitFor([&] {
            for (QObject* candidate : main->findChildren<QObject*>()) {
                if (candidate->inherits("QQuickPopup") && candidate->property("opened").toBool()) {
                    menu = candidate;
                    return true;
                }
            }
            return false;
        })) << "no menu opened";
        // The first entry the keyboard goes to stands out.
        if (opener == QLatin1String("sidebar.account")) {
            keys.press(Qt::Key_Tab);
            ASSERT_TRUE(JourneyWorld::waitFor([&] {
                return keys.focusedName() == QLatin1String("settingsItem");
            })) << keys.focusedName().toStdString();
            expectHighlightSeen(keys.focused());
        } else {
            keys.press(Qt::Key_Down);
            ASSERT_TRUE(JourneyWorld::waitFor([&] { return menu->property("currentIndex").toInt() >= 0; }));
            expectHighlightSeen(menuEntry(menu, menu->property("currentIndex").toInt()));
        }
        if (opener == QLatin1String("sidebar.callList"))
            writeScreens(main, QStringLiteral("keyboard-call-menu"));
        keys.press(Qt::Key_Escape);
        ASSERT_TRUE(JourneyWorld::waitFor([&] { return !menu->property("visible").toBool(); }))
            << "Escape left the menu open";
        ASSERT_TRUE(JourneyWorld::waitFor([&] { return keys.focusedName() == opener; }))
            << "the keyboard is on " << keys.focusedName().toStdString();
        expectRingOnFocus(main, opener.toStdString() + " after its menu");
    }

    // Settings: Ctrl+, opens the window, Escape closes it, and the keyboard is back where it was
    // with its ring.
    const QString before = keys.focusedName();
    keys.press(Qt::Key_Comma, Qt::ControlModifier);
    QQuickWindow* settings = nullptr;
    ASSERT_TRUE(JourneyWorld::waitFor([&] {
        settings = qobject_cast<QQuickWindow*>(QGuiApplication::focusWindow());
        return settings && settings->objectName() == QLatin1String("settingsWindow") && settings->isVisible();
    })) << "the settings window does not have the keyboard";
    keys.press(Qt::Key_Tab);
    expectRingOnFocus(settings, "the settings window's first stop");
    writeScreens(settings, QStringLiteral("keyboard-settings"));

    // A template typed in "Template": Tab leaves the instructions as it leaves the name, Return
    // on "Aggiungi" stores it and the keyboard is on the emptied name field.
    ASSERT_TRUE(keys.tabTo(QStringLiteral("tab.templates"))) << keys.focusedName().toStdString();
    keys.press(Qt::Key_Space);
    ASSERT_TRUE(keys.tabTo(QStringLiteral("nameField"))) << keys.focusedName().toStdString();
    keys.type(QStringLiteral("Retrospettiva"));
    keys.press(Qt::Key_Tab);
    ASSERT_EQ(keys.focusedName(), QStringLiteral("addendumField"));
    expectRingOnFocus(settings, "the instructions");
    keys.type(QStringLiteral("Obiettivi, rischi"));
    keys.press(Qt::Key_Tab);
    ASSERT_EQ(keys.focusedName(), QStringLiteral("commitButton"));
    expectRingOnFocus(settings, "Aggiungi");
    keys.press(Qt::Key_Return);
    ASSERT_TRUE(JourneyWorld::waitFor([&] { return keys.focusedName() == QLatin1String("nameField"); }))
        << "the keyboard is on " << keys.focusedName().toStdString();
    expectRingOnFocus(settings, "the name field after Aggiungi");
    writeScreens(settings, QStringLiteral("keyboard-settings-template-added"));
    {
        std::optional<NoteTemplate> added;
        for (const NoteTemplate& t : world.app().container().templates())
            if (!t.isBuiltIn && t.name == QLatin1String("Retrospettiva"))
                added = t;
        ASSERT_TRUE(added) << "the template was not stored";
        EXPECT_EQ(added->addendum, QStringLiteral("Obiettivi, rischi"));
    }
    keys.press(Qt::Key_Escape);
    ASSERT_TRUE(JourneyWorld::waitFor([&] { return !settings->isVisible(); })) << "Escape left settings open";
    ASSERT_TRUE(JourneyWorld::waitFor([&] { return keys.window() == main && keys.focusedName() == before; }))
        << "the keyboard is on " << keys.focusedName().toStdString();
    expectRingOnFocus(main, "after settings");
}

} // namespace
} // namespace nolari
