// The settings window's tabs as a user sees and drives them, over fakes of the container's
// settings, the calendar, the sync controller and the permission probe. Writes PNGs to
// build/<preset>/screens/settings.
#include "Design/UrlOpener.h"
#include "app/Views/Settings/SettingsModels.h"
#include "app/Views/Settings/SettingsRules.h"
#include "platform/desktop/ProgramRun.h"
#include "support/Desktop/StandInProgram.h"
#include "support/Gui/Contrast.h"
#include "support/Gui/QuickHarness.h"
#include "support/Settings/FakeCalendarPort.h"
#include "support/Settings/FakeSettingsPort.h"
#include "support/Settings/FakeSyncPort.h"
#include "support/Settings/PermissionFakes.h"
#include "support/Settings/Settle.h"

#include <QAccessible>
#include <QQuickItem>
#include <functional>
#include <gtest/gtest.h>

namespace nolari {
namespace {

using test::QuickHarness;
using test::shownRings;
using SyncState = SyncPort::State;

// The settings view is loaded from the Qt resource system.
const QUrl kSettingsView(QStringLiteral("qrc:/qt/qml/Nolari/Views/Settings/SettingsView.qml"));
// The tab bar over the 500 × 450 pages.
const QSize kWindow(500, 62 + 450);

// The settings window's content over fakes. The harness goes first, then the models, then the
// fakes they use.
struct Settings : test::PermissionServiceFakes {
    // The models hold pointers to these ports, so they must outlive the models.
    test::FakeSettingsPort settings;
    test::FakeCalendarPort calendar;
    test::FakeSyncPort sync;
    std::unique_ptr<SettingsModels> models;
    // Declared last, so even by default it would be destroyed before the models and fakes. The
    // destructor makes that order explicit.
    std::unique_ptr<QuickHarness> gui = std::make_unique<QuickHarness>();
    // The desktop's own launcher in place of the recording one, when set.
    std::shared_ptr<SettingsLauncher> desktopLauncher;

    // With this snapshot the mic row shows no button and the screen row offers "Apri
    // Impostazioni", as the permissions test below expects.
    Settings() {
        probe->snapshot = AudioDeviceSnapshot{true, true, false};
        calendar.calendarList = {{"a", "Casa"}, {"b", "Lavoro"}, {"c", "Sport"}};
    }
    // The QML scene holds the models, and the models point at the fakes. Tearing down the harness,
    // then the models, keeps every pointer valid until its user is gone.
    ~Settings() {
        gui.reset();
        models.reset();
    }

    void load() {
        SettingsModels::Services services;
        services.settings = &settings;
        services.calendar = &calendar;
        services.sync = &sync;
        services.probe = probe;
        services.requester = requester;
        // Uses the desktop launcher when a test set one, otherwise the fixture's recording
        // launcher converted to the base pointer type.
        services.launcher = desktopLauncher ? desktopLauncher : std::shared_ptr<SettingsLauncher>(launcher);
        // No hosted service here: the usage section says it is unavailable.
        services.usageClient = []() -> RestClient* { return nullptr; };
        // A fixed clock keeps anything the usage section derives from the time the same on every
        // run.
        services.usageClock = [] { return QDateTime(QDate(2024, 5, 15), QTime(12, 0), Qt::UTC); };
        // An Italian locale, so formatted values match the Italian texts the tests expect.
        services.locale = QLocale(QLocale::Italian, QLocale::Italy);
        models = std::make_unique<SettingsModels>(services);
        // The models object reaches the QML as its "models" property, in a window of the fixed 500
        // × 512 size.
        ASSERT_NE(gui->load(kSettingsView, {{QStringLiteral("models"), QVariant::fromValue(models.get())}},
                            kWindow),
                  nullptr);
        gui->settle();
    }
    // Tab buttons are named "tab." followed by the page name.
    void openTab(const char* name) {
        gui->click(find(QStringLiteral("tab.") + QString::fromLatin1(name)));
        gui->settle();
    }
    // Records a failure naming the item, but still returns null, so callers that dereference it
    // must only use names that exist.
    QQuickItem* find(const QString& name) const {
        QQuickItem* item = gui->find(name);
        EXPECT_NE(item, nullptr) << name.toStdString();
        return item;
    }
    // findChild searches all descendants, so the name only has to be unique inside the parent.
    QQuickItem* child(const QString& parent, const char* name) const {
        QQuickItem* item = find(parent)->findChild<QQuickItem*>(QString::fromLatin1(name));
        EXPECT_NE(item, nullptr) << parent.toStdString() << "/" << name;
        return item;
    }
    // Looks the item up without recording a failure, so a missing item simply counts as not shown.
    // An item that is more than half faded out also counts as hidden.
    bool shows(const QString& name) const {
        QQuickItem* item = gui->find(name);
        return item && item->isVisible() && item->opacity() > 0.5;
    }
    QString text(const QString& name) const { return find(name)->property("text").toString(); }
    // An empty string stands for a row with no button, because a hidden button's text is ignored.
    QString rowButton(const QString& row) const {
        QQuickItem* button = child(row, "actionButton");
        return button && button->isVisible() ? button->property("text").toString() : QString();
    }
    void click(const QString& name) {
        gui->click(find(name));
        gui->settle();
    }
    void clickIn(const QString& parent, const char* name) {
        gui->click(child(parent, name));
        gui->settle();
    }
    // The click focuses the field, and the typed text lands after what the field already holds, as
    // the transcription test shows.
    void typeInto(const QString& field, const QString& text) {
        gui->click(find(field));
        gui->typeText(text);
        gui->settle(50);
    }
    // Whether the item lies wholly inside the page area (under the tab bar, inside the window).
    bool inPage(QQuickItem* item) const {
        // 62 is the height of the tab bar, so the page area starts there and ends at the window's
        // bottom.
        const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return box.left() >= 0 && box.right() <= kWindow.width() && box.top() >= 62 &&
               box.bottom() <= kWindow.height();
    }
    // Whether the item is wholly in sight on the tab `tab`: in the page and not under the row that
    // stays at the page's bottom (unless it belongs to that row).
    bool inSight(const QString& tab, QQuickItem* item) const {
        if (!item || !item->isVisible() || !inPage(item))
            return false;
        // A page without a visible footer has nothing that could cover the item.
        QQuickItem* footer = find(tab)->findChild<QQuickItem*>(QStringLiteral("pageFooter"));
        if (!footer || !footer->isVisible())
            return true;
        // Items inside the footer are always in sight; the footer cannot cover them.
        for (QQuickItem* up = item; up; up = up->parentItem())
            if (up == footer)
                return true;
        const qreal bottom = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).bottom();
        // The item's bottom must not pass the footer's top edge in scene coordinates.
        return bottom <= footer->mapToScene(QPointF(0, 0)).y();
    }
};

// Returns an empty string when the item has no accessible interface.
QString accessible(QQuickItem* item, QAccessible::Text kind) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(item);
    return iface ? iface->text(kind) : QString();
}

TEST(SettingsScreens, SixTabsInOrderOpeningOnThePermissions) {
    Settings s;
    s.load();
    const QStringList expected{"Permessi", "Trascrizione", "Template", "Sync", "Chiavi API", "Info"};
    QStringList titles;
    qreal lastX = -1;
    for (const char* name : {"permissions", "transcription", "templates", "sync", "keys", "about"}) {
        QQuickItem* tab = s.find(QStringLiteral("tab.") + QString::fromLatin1(name));
        titles << tab->property("text").toString();
        const qreal x = tab->mapToScene(QPointF()).x();
        // Strictly growing x positions prove that the tabs stand left to right in the listed
        // order.
        EXPECT_GT(x, lastX) << name;
        lastX = x;
    }
    EXPECT_EQ(titles, expected);
    EXPECT_TRUE(s.find("tab.permissions")->property("checked").toBool());
    EXPECT_TRUE(s.find("permissionsTab")->isVisible());
    QQuickItem* pages = s.find("pages");
    EXPECT_EQ(QSizeF(pages->width(), pages->height()), QSizeF(500, 450));

    s.openTab("sync");
    EXPECT_TRUE(s.find("syncTab")->isVisible());
    EXPECT_FALSE(s.find("permissionsTab")->isVisible());
    EXPECT_FALSE(s.find("tab.permissions")->property("checked").toBool());
}

TEST(SettingsScreens, ThePermissionsTabReadsWhileShownAndChoosesCalendars) {
    Settings s;
    s.calendar.currentAccess = CalendarAccess::Denied;
    s.load();
    // Read as soon as the tab shows.
    EXPECT_GT(s.probe->reads, 0);
    EXPECT_EQ(s.rowButton("micRow"), QString());
    EXPECT_EQ(s.rowButton("screenRow"), QStringLiteral("Apri Impostazioni"));
    EXPECT_EQ(s.rowButton("calendarRow"), QStringLiteral("Apri Impostazioni"));
    EXPECT_FALSE(s.find("calendarSelection")->isVisible());
    // The one-line explanation keeps its line beside the status and the widest button.
    EXPECT_EQ(s.child("screenRow", "subtitle")->property("lineCount").toInt(), 1);
    EXPECT_EQ(s.child("micRow", "subtitle")->property("lineCount").toInt(), 1);
    s.clickIn("screenRow", "actionButton");
    s.clickIn("calendarRow", "actionButton");
    // Panes are recorded in click order: the screen row opens the system audio settings, the
    // calendar row opens the calendar settings.
    EXPECT_EQ(s.launcher->opened, (QList<SettingsPane>{SettingsPane::SystemAudio, SettingsPane::Calendar}));

    // Access given in the desktop's settings: the next tick offers "Collega", which turns the
    // calendar on and shows the calendars, every one ticked while none is chosen.
    s.calendar.currentAccess = CalendarAccess::Granted;
    // Waits up to 2500 ms, longer than one 1500 ms tick, so that a tick can read the new access.
    ASSERT_TRUE(
        s.gui->waitFor([&] { return s.rowButton("calendarRow") == QStringLiteral("Collega"); }, 2500));
    EXPECT_FALSE(s.find("calendarSelection")->isVisible()) << "access without the switch";
    s.clickIn("calendarRow", "actionButton");
    // The enable request waits on the gate; the button becomes "Disattiva" only after the release.
    test::release(*s.calendar.enableGate);
    s.gui->settle();
    EXPECT_EQ(s.rowButton("calendarRow"), QStringLiteral("Disattiva"));
    ASSERT_TRUE(s.find("calendarSelection")->isVisible());
    QQuickItem* work = s.find("calendar.b");
    EXPECT_EQ(accessible(work, QAccessible::Name), QStringLiteral("Lavoro"));
    EXPECT_EQ(accessible(work, QAccessible::Description), QStringLiteral("Incluso"));

    // Unticking one keeps the others.
    s.click("calendar.b");
    // Clicking a calendar forwards a single toggle with its id to the port.
    EXPECT_EQ(s.calendar.log.last(), QStringLiteral("toggle b"));
    EXPECT_EQ(s.calendar.selection, (QSet<QString>{"a", "c"}));
    EXPECT_FALSE(s.find("calendar.b")->property("checked").toBool());
    EXPECT_EQ(accessible(s.find("calendar.b"), QAccessible::Description), QStringLiteral("Escluso"));
    EXPECT_TRUE(s.find("calendar.a")->property("checked").toBool());
    s.gui->writeScreens("settings", "permissions");

    // "Disattiva": the list goes at once.
    s.clickIn("calendarRow", "actionButton");
    EXPECT_FALSE(s.find("calendarSelection")->isVisible());
    EXPECT_EQ(s.rowButton("calendarRow"), QStringLiteral("Collega"));

    // Another tab: no more reads.
    s.openTab("about");
    // Leaving the tab stops the ticker.
    EXPECT_FALSE(s.models->permissions()->ticker().isActive());
    const int reads = s.probe->reads;
    // 1700 ms is longer than a 1500 ms tick, so a ticker still running would have read at least
    // once.
    s.gui->settle(1700);
    EXPECT_EQ(s.probe->reads, reads);
    s.openTab("permissions");
    EXPECT_GT(s.probe->reads, reads) << "read again at once when shown again";
}

// "Apri Impostazioni" runs the desktop's settings program (here a stand-in of the test's, alone on
// the PATH, on a desktop with no settings of its own). Where none is installed, or it ends with a
// failure, a line under the rows says that nothing opened them; one that ends well says nothing.
TEST(SettingsScreens, SettingsThatDoNotOpenSaySo) {
    struct Case {
        const char* name;
        QString program;
        int exitStatus;
        const char* row;
        QString message;
    };
    const QString calendar = QStringLiteral(
        "Impossibile aprire le impostazioni del calendario: nessun programma del desktop le ha aperte.");
    const QString audio = QStringLiteral(
        "Impossibile aprire le impostazioni dell'audio: nessun programma del desktop le ha aperte.");
    const QList<Case> cases{
        {"calendar, no program", QString(), 0, "calendarRow", calendar},
        {"calendar, the program fails", QStringLiteral("gnome-calendar"), 1, "calendarRow", calendar},
        {"system audio, the mixer fails", QStringLiteral("pavucontrol"), 2, "screenRow", audio},
        {"system audio, the mixer opens", QStringLiteral("pavucontrol"), 0, "screenRow", QString()},
    };
    // The environment variable is saved here and put back after the loop, so later tests see the
    // desktop they started with.
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
    qputenv("XDG_CURRENT_DESKTOP", "XFCE");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty program name means no settings program is installed. Otherwise the named
        // program exits with the case's status.
        const test::StandInProgram program(c.program, c.exitStatus, true);
        Settings s;
        s.calendar.currentAccess = CalendarAccess::Denied;
        s.desktopLauncher = std::make_shared<DesktopSettingsLauncher>();
        s.load();
        ASSERT_EQ(s.rowButton(QString::fromLatin1(c.row)), QStringLiteral("Apri Impostazioni"));
        s.clickIn(QString::fromLatin1(c.row), "actionButton");
        // A case with a program first waits until it has run exactly once.
        if (!c.program.isEmpty()) {
            ASSERT_TRUE(s.gui->waitFor([&] { return program.runs().size() == 1; }));
        }
        // Waits until no launched program is still running, so its exit status has been seen
        // before the line is checked.
        ASSERT_TRUE(s.gui->waitFor([&] { return runningPrograms() == 0; }));
        s.gui->settle();
        QQuickItem* line = s.gui->find(QStringLiteral("permissions.openError"));
        ASSERT_NE(line, nullptr);
        // After a successful open the line exists but is not shown.
        if (c.message.isEmpty()) {
            EXPECT_FALSE(s.shows("permissions.openError"));
            continue;
        }
        ASSERT_TRUE(s.gui->waitFor([&] { return s.shows("permissions.openError"); }));
        EXPECT_EQ(line->findChild<QQuickItem*>(QStringLiteral("errorText"))->property("text").toString(),
                  c.message);
        EXPECT_TRUE(s.inPage(line));
        if (c.row == std::string("calendarRow"))
            s.gui->writeScreens("settings", "permissions-open-failed");
        // Another try that does not open them says so again.
        s.clickIn(QString::fromLatin1(c.row), "actionButton");
        ASSERT_TRUE(s.gui->waitFor([&] { return runningPrograms() == 0; }));
        s.gui->settle();
        EXPECT_TRUE(s.shows("permissions.openError"));
    }
    qputenv("XDG_CURRENT_DESKTOP", desktop);
}

// Every permission row keeps its button inside its card, whichever button it offers.
TEST(SettingsScreens, EveryRowKeepsItsButtonInsideItsCard) {
    // Each case puts every row in another state, so every kind of button text gets measured.
    struct Case {
        const char* name;
        std::optional<AudioDeviceSnapshot> audio;
        CalendarAccess calendarAccess;
        bool calendarOn;
    };
    for (const Case& c :
         {Case{"nothing decided", std::nullopt, CalendarAccess::NotDetermined, false},
          Case{"refused", AudioDeviceSnapshot{true, false, false}, CalendarAccess::Denied, false},
          Case{"granted", AudioDeviceSnapshot{true, true, true}, CalendarAccess::Granted, true}}) {
        SCOPED_TRACE(c.name);
        Settings s;
        s.probe->snapshot = c.audio;
        s.calendar.currentAccess = c.calendarAccess;
        s.calendar.enabled = c.calendarOn;
        s.load();
        for (const char* row : {"micRow", "screenRow", "calendarRow"}) {
            SCOPED_TRACE(row);
            QQuickItem* card = s.find(QString::fromLatin1(row));
            QQuickItem* button = s.child(QString::fromLatin1(row), "actionButton");
            // A row with no button has nothing to measure.
            if (!button->isVisible())
                continue;
            // Both boxes are in scene coordinates, so containment compares positions in the same
            // space.
            const QRectF cardBox = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
            const QRectF buttonBox = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
            EXPECT_TRUE(cardBox.contains(buttonBox))
                << button->property("text").toString().toStdString() << " reaches " << buttonBox.right()
                << ", the card ends at " << cardBox.right();
        }
        if (c.calendarAccess == CalendarAccess::Denied) {
            s.gui->writeScreens("settings", "permissions-refused");
        }
    }
}

TEST(SettingsScreens, TheGrantButtonsAskAndReadAgainWhenAnswered) {
    Settings s;
    s.probe->snapshot.reset(); // the sound server has not answered yet: nothing decided
    s.load();
    EXPECT_EQ(s.rowButton("micRow"), QStringLiteral("Concedi"));
    EXPECT_EQ(s.rowButton("screenRow"), QStringLiteral("Concedi"));
    s.clickIn("micRow", "actionButton");
    s.clickIn("screenRow", "actionButton");
    EXPECT_EQ(s.requester->micRequests, 1);
    EXPECT_EQ(s.requester->screenRequests, 1);
    s.probe->snapshot = AudioDeviceSnapshot{true, true, true};
    // Releasing the gate answers both requests. The reads that follow see the granted snapshot,
    // and both buttons go away.
    test::release(*s.requester->gate);
    s.gui->settle(50);
    EXPECT_EQ(s.rowButton("micRow"), QString());
    EXPECT_EQ(s.rowButton("screenRow"), QString());
}

TEST(SettingsScreens, TheTranscriptionTabSavesKeyTermsAndWritesTheRestAtOnce) {
    Settings s;
    s.settings.storedKeyterms = {"Velzio"};
    s.settings.customTemplates = {NoteTemplate{"c1", "Retrospettiva", "", false}};
    s.load();
    s.openTab("transcription");
    EXPECT_EQ(s.text("keytermsField"), QStringLiteral("Velzio"));

    // Return in the field saves what was typed and shows "Salvato"; the field keeps the text.
    s.typeInto("keytermsField", ", Fiume Corse ,,x,");
    // Return in the field saves.
    s.gui->pressKey(Qt::Key_Return);
    s.gui->settle();
    // The typed text is parsed as key terms: blanks and empty pieces drop out, leaving three
    // terms.
    EXPECT_EQ(s.settings.storedKeyterms, (QStringList{"Velzio", "Fiume Corse", "x"}));
    // The field keeps the raw text exactly as typed, not the parsed form.
    EXPECT_EQ(s.text("keytermsField"), QStringLiteral("Velzio, Fiume Corse ,,x,"));
    EXPECT_TRUE(s.shows("keytermsSaved"));
    s.gui->writeScreens("settings", "transcription");
    // The "Salvato" mark hides again within 2500 ms.
    EXPECT_TRUE(s.gui->waitFor([&] { return !s.find("keytermsSaved")->isVisible(); }, 2500));

    // Typed and not saved: the tab shows the stored terms when it comes back.
    s.typeInto("keytermsField", "zzz");
    s.openTab("templates");
    s.openTab("transcription");
    // The field is refilled from the stored terms, joined with ", ", and the unsaved "zzz" is
    // discarded.
    EXPECT_EQ(s.text("keytermsField"), QStringLiteral("Velzio, Fiume Corse, x"));

    // The picker: every template, the default chosen; a choice is stored, a reload of the
    // templates is not.
    QQuickItem* picker = s.find("templatePicker");
    EXPECT_EQ(picker->property("displayText").toString(), QStringLiteral("Generale"));
    EXPECT_LE(picker->width(), 220);
    s.click("templatePicker");
    // The five built-ins take indices 0 to 4, so the user's own template is at index 5.
    ASSERT_NE(s.gui->find("choice.5"), nullptr) << "built-ins, then the user's own";
    EXPECT_EQ(s.gui->find("choice.5")->property("name").toString(), QStringLiteral("Retrospettiva"));
    // The third built-in is the sales template; choosing it stores its id as the default.
    s.click("choice.2");
    EXPECT_EQ(s.settings.defaultId, NoteTemplate::sales().id);
    EXPECT_EQ(picker->property("displayText").toString(), NoteTemplate::sales().name);
    s.settings.log.clear();
    s.settings.customTemplates.append(NoteTemplate{"c2", "Demo", "", false});
    // A reload of the templates must keep the chosen default on show without storing it again.
    emit s.settings.templatesChanged();
    s.gui->settle();
    EXPECT_EQ(s.settings.log, QStringList()) << "a new list stores no default";
    EXPECT_EQ(picker->property("displayText").toString(), NoteTemplate::sales().name);

    // The switches are written as they are clicked.
    s.click("coachSwitch");
    s.click("echoSwitch");
    s.click("liveNotesSwitch");
    s.click("echoSwitch");
    EXPECT_EQ(s.settings.log, (QStringList{"proactiveCoach=1", "echoCancellation=1", "realtimeNotes=1",
                                           "echoCancellation=0"}));
    EXPECT_TRUE(s.find("coachSwitch")->property("checked").toBool());
    EXPECT_FALSE(s.find("echoSwitch")->property("checked").toBool());
}

TEST(SettingsScreens, TheTemplatesTabCreatesEditsAndDeletes) {
    Settings s;
    s.load();
    s.openTab("templates");
    EXPECT_FALSE(s.find("customs")->isVisible()) << "no templates of the user's own";
    EXPECT_EQ(s.text("builtInLine"), QStringLiteral("Generale · 1:1 · Vendita · Standup · Intervista"));
    QQuickItem* commit = s.find("commitButton");
    EXPECT_EQ(s.text("heading"), QStringLiteral("Nuovo template"));
    EXPECT_EQ(commit->property("text").toString(), QStringLiteral("Aggiungi"));
    EXPECT_FALSE(s.find("cancelButton")->isVisible());
    EXPECT_FALSE(commit->isEnabled());
    // A name of spaces only keeps "Aggiungi" disabled.
    s.typeInto("nameField", "  ");
    EXPECT_FALSE(commit->isEnabled()) << "spaces are no name";
    s.typeInto("nameField", "Demo");
    EXPECT_TRUE(commit->isEnabled());
    s.click("commitButton");
    // The fake logs each creation with the name and the instructions separated by "|".
    EXPECT_EQ(s.settings.log.last(), QStringLiteral("create   Demo|"));
    EXPECT_EQ(s.text("nameField"), QString()) << "the form empties";
    ASSERT_TRUE(s.find("customs")->isVisible());
    // The first template created shows as custom.T1 and the second as custom.T2, so the later
    // steps address them by those names.
    EXPECT_FALSE(s.child("custom.T1", "addendum")->isVisible()) << "empty instructions: the name alone";

    s.typeInto("nameField", "Retro");
    s.typeInto("addendumField", "Obiettivi");
    s.click("commitButton");
    EXPECT_EQ(s.settings.log.last(), QStringLiteral("create Retro|Obiettivi"));
    EXPECT_TRUE(s.child("custom.T2", "addendum")->isVisible());

    // "Modifica" fills the form with that template, replacing what it held.
    s.typeInto("nameField", "half typed");
    // Editing replaces the half-typed name with the template's own values.
    s.clickIn("custom.T2", "edit");
    EXPECT_EQ(s.text("heading"), QStringLiteral("Modifica template"));
    EXPECT_EQ(s.text("nameField"), QStringLiteral("Retro"));
    EXPECT_EQ(s.text("addendumField"), QStringLiteral("Obiettivi"));
    EXPECT_EQ(commit->property("text").toString(), QStringLiteral("Salva"));
    EXPECT_TRUE(s.find("cancelButton")->isVisible());
    s.gui->writeScreens("settings", "templates");

    // Deleting another template keeps the form; deleting the one being edited resets it.
    s.clickIn("custom.T1", "delete");
    EXPECT_EQ(s.text("nameField"), QStringLiteral("Retro"));
    s.clickIn("custom.T2", "delete");
    EXPECT_EQ(s.text("heading"), QStringLiteral("Nuovo template"));
    EXPECT_EQ(s.text("nameField"), QString());
    EXPECT_EQ(s.text("addendumField"), QString());
    EXPECT_FALSE(s.find("customs")->isVisible());
}

// The template form worked with the keyboard alone. Tab, and Ctrl+Tab, leave the instructions
// as they leave every field, typing nothing; Shift+Tab goes back. A button that goes away under
// the keyboard ("Aggiungi" and "Salva" empty the form and disable themselves, "Annulla" hides,
// "Elimina" takes its row) leaves the keyboard on the name field, with its ring.
TEST(SettingsScreens, TheTemplateFormIsWorkedWithTheKeyboardAlone) {
    Settings s;
    s.load();
    s.openTab("templates");
    QQuickWindow* window = s.gui->window();
    const auto focusedName = [&] {
        QQuickItem* focused = window->activeFocusItem();
        return focused ? focused->objectName() : QStringLiteral("<none>");
    };
    // Presses Tab up to 40 times until the named item has focus. Returns false if it is never
    // reached.
    const auto tabTo = [&](const QString& name) {
        for (int i = 0; i < 40 && focusedName() != name; ++i)
            s.gui->pressKey(Qt::Key_Tab);
        return focusedName() == name;
    };

    ASSERT_TRUE(tabTo(QStringLiteral("nameField")));
    s.gui->typeText(QStringLiteral("Retro"));
    s.gui->pressKey(Qt::Key_Tab);
    ASSERT_EQ(focusedName(), QStringLiteral("addendumField"));
    s.gui->typeText(QStringLiteral("Obiettivi"));
    // Both plain Tab and Ctrl+Tab must move on to the commit button without typing a tab into the
    // instructions.
    for (const Qt::KeyboardModifiers modifiers :
         {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
        SCOPED_TRACE(modifiers == Qt::NoModifier ? "Tab" : "Ctrl+Tab");
        s.gui->pressKey(Qt::Key_Tab, modifiers);
        EXPECT_EQ(focusedName(), QStringLiteral("commitButton"));
        EXPECT_EQ(s.text("addendumField"), QStringLiteral("Obiettivi")) << "a tab was typed";
        s.gui->pressKey(Qt::Key_Backtab);
        EXPECT_EQ(focusedName(), QStringLiteral("addendumField"));
    }
    s.gui->pressKey(Qt::Key_Backtab);
    EXPECT_EQ(focusedName(), QStringLiteral("nameField"));

    // The cases build on one another. "Aggiungi" creates T1; "Salva" edits it; "Annulla" opens the
    // edit and cancels, so the last log entry stays the previous update. "Elimina" then deletes
    // T1, leaving no templates of the user's own.
    const struct {
        const char* what;
        // Brings the form to the state the button acts on.
        std::function<void()> prepare;
        QString button;
        QString stored;
    } cases[] = {
        {"Aggiungi", [] {}, QStringLiteral("commitButton"), QStringLiteral("create Retro|Obiettivi")},
        {"Salva",
         [&] {
             ASSERT_TRUE(tabTo(QStringLiteral("edit")));
             s.gui->pressKey(Qt::Key_Return);
             ASSERT_EQ(s.text("heading"), QStringLiteral("Modifica template"));
         },
         QStringLiteral("commitButton"), QStringLiteral("update T1 Retro|Obiettivi")},
        {"Annulla",
         [&] {
             ASSERT_TRUE(tabTo(QStringLiteral("edit")));
             // Space opens the edit just as Return did in the previous case.
             s.gui->pressKey(Qt::Key_Space);
             ASSERT_EQ(s.text("heading"), QStringLiteral("Modifica template"));
         },
         QStringLiteral("cancelButton"), QStringLiteral("update T1 Retro|Obiettivi")},
        {"Elimina", [] {}, QStringLiteral("delete"), QStringLiteral("delete T1")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        // An ASSERT inside the prepare lambda returns only from the lambda, so this stops the case
        // if prepare failed.
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(tabTo(c.button));
        s.gui->pressKey(Qt::Key_Space);
        EXPECT_EQ(s.settings.log.last(), c.stored);
        // Each button that goes away must hand the keyboard to the name field.
        EXPECT_TRUE(s.gui->waitFor([&] { return focusedName() == QLatin1String("nameField"); }))
            << "the keyboard is on " << focusedName().toStdString();
        EXPECT_TRUE(test::focusRingSeenSettled(window));
        if (c.what == std::string("Aggiungi"))
            s.gui->writeScreens("settings", "templates-after-add");
    }
    EXPECT_FALSE(s.find("customs")->isVisible());
}

// What the sync section shows of each state of the controller.
TEST(SettingsScreens, TheSyncSectionShowsThePartOfEachState) {
    struct Case {
        const char* name;
        SyncState state;
        bool busy;
        std::optional<QString> error;
        std::optional<QDateTime> lastSync;
        QStringList shown;
        QString suffix;
    };
    const QString longError = QStringLiteral(
        "Sync non riuscito: il server ha rifiutato la richiesta perché la sessione è scaduta; accedi di "
        "nuovo e riprova tra qualche minuto.");
    // Visible parts are collected in this order, so each case lists its expected parts in the same
    // order.
    const QStringList parts{"unavailableCaption", "setupCaption",  "passphraseField", "confirmField",
                            "activateButton",     "lockedCaption", "unlockField",     "unlockButton",
                            "statusLine",         "readyButtons",  "busyLine",        "syncError"};
    // A last sync at 14:05 local time gives the suffix "· ultimo 14:05".
    const QDateTime last(QDate(2024, 5, 15), QTime(14, 5), Qt::LocalTime);
    const QList<Case> cases{
        {"unavailable", SyncState::Unavailable, false, {}, {}, {"unavailableCaption"}, {}},
        {"setup",
         SyncState::NeedsSetup,
         false,
         {},
         {},
         {"setupCaption", "passphraseField", "confirmField", "activateButton"},
         {}},
        {"locked-error",
         SyncState::Locked,
         false,
         QStringLiteral("Passphrase errata."),
         {},
         {"lockedCaption", "unlockField", "unlockButton", "syncError"},
         {}},
        {"ready", SyncState::Ready, false, {}, {}, {"statusLine", "readyButtons"}, {}},
        {"ready-busy-error",
         SyncState::Ready,
         true,
         longError,
         last,
         {"statusLine", "readyButtons", "busyLine", "syncError"},
         QStringLiteral("· ultimo 14:05")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings s;
        s.sync.currentState = c.state;
        s.sync.busy = c.busy;
        s.sync.error = c.error;
        s.sync.lastSync = c.lastSync;
        s.load();
        s.openTab("sync");
        QStringList shown;
        for (const QString& part : parts)
            if (s.shows(part))
                shown << part;
        EXPECT_EQ(shown, c.shown);
        // Only a Ready state has the status line. A run under way disables "Sync ora", while
        // deactivation stays possible.
        if (c.state == SyncState::Ready) {
            EXPECT_EQ(s.text("statusLabel"), QStringLiteral("Attivo su questo computer"));
            EXPECT_EQ(s.shows("statusSuffix"), !c.suffix.isEmpty());
            EXPECT_EQ(s.text("statusSuffix"), c.suffix);
            EXPECT_EQ(s.find("syncNowButton")->isEnabled(), !c.busy);
            EXPECT_TRUE(s.find("deactivateButton")->isEnabled());
        }
        if (c.error) {
            QQuickItem* error = s.child("syncError", "errorText");
            EXPECT_EQ(error->property("text").toString(), *c.error);
            // A long error must wrap, not be cut, and must stay inside the page.
            EXPECT_FALSE(error->property("truncated").toBool());
            EXPECT_TRUE(s.inPage(error));
        }
        s.gui->writeScreens("settings", QStringLiteral("sync-") + QString::fromLatin1(c.name));
    }
}

TEST(SettingsScreens, SettingUpSyncTakesThePassphraseAsTypedAndEmptiesTheFields) {
    Settings s;
    // The setup call ends in Ready with no error.
    s.sync.outcome = {{SyncState::Ready, std::nullopt}};
    s.load();
    s.openTab("sync");
    QQuickItem* activate = s.find("activateButton");
    // The confirmation lacks the last "f", so the texts differ until the next line types it.
    s.typeInto("passphraseField", " abc def");
    s.typeInto("confirmField", " abc de");
    EXPECT_FALSE(activate->isEnabled()) << "not the same text";
    s.typeInto("confirmField", "f");
    EXPECT_TRUE(activate->isEnabled());
    // Return submits nothing.
    s.gui->pressKey(Qt::Key_Return);
    s.gui->settle(50);
    EXPECT_TRUE(s.sync.calls.isEmpty());

    s.click("activateButton");
    EXPECT_EQ(s.sync.calls, QStringList{"setup: abc def"});
    EXPECT_TRUE(s.shows("busyLine"));
    EXPECT_FALSE(activate->isEnabled()) << "disabled while it runs";
    // The setup waits on the gate. Once released, the state becomes Ready and both fields are
    // emptied.
    test::release(*s.sync.gate);
    s.gui->settle();
    EXPECT_TRUE(s.shows("statusLine"));
    EXPECT_FALSE(s.shows("busyLine"));
    EXPECT_EQ(s.models->sync()->passphrase(), QString());
    EXPECT_EQ(s.models->sync()->confirm(), QString());

    // "Disattiva qui" during a run: the unlock part at once, the busy line until the run ends.
    s.sync.gate->close();
    s.click("syncNowButton");
    EXPECT_FALSE(s.find("syncNowButton")->isEnabled());
    // Deactivating during a run switches the view to the unlock part at once. The busy line stays
    // until the run is released.
    s.click("deactivateButton");
    EXPECT_TRUE(s.shows("unlockField"));
    EXPECT_FALSE(s.shows("readyButtons"));
    EXPECT_TRUE(s.shows("busyLine"));
    test::release(*s.sync.gate);
    s.gui->settle();
    EXPECT_FALSE(s.shows("busyLine"));
    // All three calls reach the port in the order they were made.
    EXPECT_EQ(s.sync.calls, (QStringList{"setup: abc def", "syncNow", "deactivate"}));
}

// A build without the hosted account cannot use the proxy: the switch is off, cannot be turned
// on, says why, and no usage shows.
TEST(SettingsScreens, WithoutTheHostedAccountTheProxySwitchIsOffAndSaysWhy) {
    Settings s;
    // The stored mode says proxy, but without the hosted account the switch must show off.
    s.settings.mode = SettingsPort::ApiMode::Proxy; // stored, but not what is in effect
    s.settings.hasProxy = false;
    s.load();
    s.openTab("keys");
    QQuickItem* proxy = s.find("proxySwitch");
    EXPECT_FALSE(proxy->property("checked").toBool());
    EXPECT_FALSE(proxy->isEnabled());
    // Clicking the disabled switch changes nothing and writes nothing.
    s.click("proxySwitch");
    EXPECT_FALSE(proxy->property("checked").toBool());
    EXPECT_EQ(s.settings.log, QStringList{});
    EXPECT_FALSE(s.shows("usageSection"));
    EXPECT_EQ(
        s.text("proxyHint"),
        QStringLiteral("Questa versione di Nolari non include l’account Nolari che autorizza il proxy: usa "
                       "le tue chiavi API qui sotto."));
    s.gui->writeScreens("settings", "keys-without-proxy");
}

TEST(SettingsScreens, TheKeysTabShowsTheUsageWithTheProxyAndSavesFilledKeys) {
    Settings s;
    s.settings.mode = SettingsPort::ApiMode::Proxy;
    s.load();
    s.openTab("keys");
    ASSERT_TRUE(s.shows("usageSection"));
    EXPECT_TRUE(s.shows("unavailableText")) << "no hosted service: unavailable";
    QQuickItem* save = s.find("keysSaveButton");
    EXPECT_FALSE(save->isEnabled());

    // Only the Anthropic key typed: only that one is written; then the second write fails.
    s.typeInto("anthropicEntry", "");
    s.gui->click(s.child("anthropicEntry", "field"));
    s.gui->typeText("ant-1");
    s.gui->settle(50);
    EXPECT_TRUE(save->isEnabled());
    s.click("keysSaveButton");
    EXPECT_TRUE(s.gui->waitFor([&] { return s.shows("keysSaved"); }));
    // Only the key that was typed is written, and a saved field is emptied.
    EXPECT_EQ(s.settings.secretsStore.writes, QStringList{"anthropic=ant-1"});
    EXPECT_EQ(s.child("anthropicEntry", "field")->property("text").toString(), QString());

    // With the Anthropic write failing, the Deepgram key is still written first and the error then
    // shows. The Deepgram field keeps its text.
    s.settings.secretsStore.failing = {SecretKey::anthropic};
    s.gui->click(s.child("deepgramEntry", "field"));
    s.gui->typeText("dg-2");
    s.gui->click(s.child("anthropicEntry", "field"));
    s.gui->typeText("ant-2");
    s.click("keysSaveButton");
    EXPECT_TRUE(s.gui->waitFor([&] { return s.shows("keyError"); }));
    EXPECT_EQ(s.settings.secretsStore.writes, (QStringList{"anthropic=ant-1", "deepgram=dg-2"}));
    EXPECT_EQ(s.text("keyError"),
              QStringLiteral("Salvataggio fallito: si è verificato un errore imprevisto."));
    EXPECT_EQ(s.child("deepgramEntry", "field")->property("text").toString(), QStringLiteral("dg-2"));
    // Either the save button lies inside the page, or the page is taller than 450 and scrolls.
    EXPECT_TRUE(s.inPage(save) || s.find("keysTab")->property("contentHeight").toReal() > 450)
        << "the page scrolls when it is taller than the window";
    s.gui->writeScreens("settings", "keys");

    // The links lead to the consoles.
    QList<QUrl> opened;
    // The handler is swapped so that clicks record their URLs instead of opening them. The
    // previous one is put back right after.
    const UrlOpener::Handler previous = UrlOpener::setHandler([&](const QUrl& url) {
        opened << url;
        return true;
    });
    s.gui->click(s.child("deepgramEntry", "link"));
    s.gui->click(s.child("anthropicEntry", "link"));
    UrlOpener::setHandler(previous);
    EXPECT_EQ(opened, (QList<QUrl>{deepgramConsoleUrl(), anthropicKeysUrl()}));

    // The usage section goes with the proxy and comes back, loading again, with it.
    s.settings.log.clear();
    // Turning the proxy off writes the mode and then refreshes whether keys are stored.
    s.click("proxySwitch");
    EXPECT_EQ(s.settings.log, (QStringList{"apiMode=ownKeys", "refreshHasKeys"}));
    // The usage section is removed from the scene, not just hidden.
    EXPECT_EQ(s.gui->find("usageSection"), nullptr);
    s.gui->writeScreens("settings", "keys-own");
    s.click("proxySwitch");
    EXPECT_TRUE(s.shows("usageSection"));
}

// A tab opens with what it needs to be used in sight, its "Salva" above all, within the window's
// fixed size.
TEST(SettingsScreens, EachTabOpensWithItsFieldsAndItsSaveInSight) {
    struct Case {
        const char* tab;
        const char* page;
        SettingsPort::ApiMode mode;
        QStringList needed;
    };
    const Case cases[] = {
        {"transcription",
         "transcriptionTab",
         SettingsPort::ApiMode::Proxy,
         {"keytermsField", "keytermsSaveButton"}},
        {"keys",
         "keysTab",
         SettingsPort::ApiMode::OwnKeys,
         {"deepgramEntry", "anthropicEntry", "keysSaveButton"}},
        {"keys", "keysTab", SettingsPort::ApiMode::Proxy, {"proxySwitch", "keysSaveButton"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.tab << (c.mode == SettingsPort::ApiMode::Proxy ? ", proxy" : ""));
        Settings s;
        s.settings.mode = c.mode;
        s.load();
        s.openTab(c.tab);
        // Each needed item must be in sight on the page as it first opens, without any scrolling.
        for (const QString& name : c.needed)
            EXPECT_TRUE(s.inSight(QString::fromLatin1(c.page), s.find(name))) << name.toStdString();
        s.gui->writeScreens("settings", QStringLiteral("opened-") + QString::fromLatin1(c.tab) +
                                            (c.mode == SettingsPort::ApiMode::Proxy ? "-proxy" : ""));
    }
}

// Tab goes through the tab bar and every control of the shown tab, each drawing the one focus
// ring while focused; Return presses the focused button.
TEST(SettingsScreens, TabReachesEveryControlOfATabWithItsRing) {
    Settings s;
    s.load();
    s.openTab("transcription");
    QQuickWindow* window = s.gui->window();
    QStringList reached;
    // The walk stops at the first name reached twice, so it covers one full cycle, capped at 30
    // presses.
    for (int i = 0; i < 30; ++i) {
        s.gui->pressKey(Qt::Key_Tab);
        QQuickItem* focused = window->activeFocusItem();
        ASSERT_NE(focused, nullptr);
        const QString name = focused->objectName();
        if (reached.contains(name))
            break;
        reached.append(name);
        // Exactly one focus ring is drawn at a time.
        EXPECT_EQ(shownRings(window->contentItem()).size(), 1) << name.toStdString();
        EXPECT_TRUE(s.inSight(QStringLiteral("transcriptionTab"), focused) ||
                    name.startsWith(QStringLiteral("tab.")))
            << name.toStdString() << " scrolled into sight";
    }
    const QStringList expected{"tab.permissions", "tab.transcription", "tab.templates",
                               "tab.sync",        "tab.keys",          "tab.about",
                               "keytermsField",   "templatePicker",    "coachSwitch",
                               "echoSwitch",      "liveNotesSwitch",   "keytermsSaveButton"};
    // The cycle from the bar's first tab (the click on "Trascrizione" left the focus there).
    const qsizetype first = reached.indexOf(QStringLiteral("tab.permissions"));
    ASSERT_GE(first, 0);
    // The walk starts after "tab.transcription", where the click left the focus. Rotating it to
    // start at "tab.permissions" makes it comparable with the expected order.
    const QStringList cycle = reached.mid(first) + reached.mid(0, first);
    EXPECT_EQ(cycle.join(QLatin1Char(' ')).toStdString(), expected.join(QLatin1Char(' ')).toStdString());

    // Tabs round to the save button, so the following Return acts on it.
    while (window->activeFocusItem()->objectName() != QStringLiteral("keytermsSaveButton"))
        s.gui->pressKey(Qt::Key_Tab);
    s.gui->writeScreens("settings", "focus-ring");
    s.gui->pressKey(Qt::Key_Return);
    EXPECT_TRUE(s.gui->waitFor([&] { return s.shows("keytermsSaved"); })) << "Return saved the key terms";
}

// Tab walks each tab of the window; every control it reaches draws a ring that stands at least
// 3:1 against both of its sides, in light and dark.
TEST(SettingsScreens, EveryRingOfEveryTabCanBeSeenInLightAndDark) {
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        Settings s;
        s.settings.mode = SettingsPort::ApiMode::OwnKeys;
        s.gui->setDark(dark);
        s.load();
        QQuickWindow* window = s.gui->window();
        for (const char* tab : {"permissions", "transcription", "templates", "sync", "keys", "about"}) {
            SCOPED_TRACE(tab);
            s.openTab(tab);
            QStringList reached;
            // Stops after one cycle of the tab, or 40 presses at most.
            for (int i = 0; i < 40; ++i) {
                s.gui->pressKey(Qt::Key_Tab);
                QQuickItem* focused = window->activeFocusItem();
                ASSERT_NE(focused, nullptr);
                const QString name = focused->objectName();
                if (reached.contains(name))
                    break;
                reached.append(name);
                // A short settle lets the ring be drawn before the window is grabbed.
                s.gui->settle(30);
                EXPECT_TRUE(test::focusRingSeen(s.gui->grab(), window->contentItem())) << name.toStdString();
            }
        }
    }
}

// The template picker opens from the keyboard (Space); the arrows move a highlight that stands
// at least 3:1 against the list with its text readable on it (4.5:1); Escape closes the list and
// the picker still shows its ring.
TEST(SettingsScreens, TheTemplatePickerOpensFromTheKeyboardWithAVisibleHighlight) {
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        Settings s;
        s.gui->setDark(dark);
        s.load();
        s.openTab("transcription");
        QQuickWindow* window = s.gui->window();
        QQuickItem* picker = s.find(QStringLiteral("templatePicker"));
        // Reaches the picker within 20 Tab presses; the ASSERT below fails the case otherwise.
        for (int i = 0; i < 20 && window->activeFocusItem() != picker; ++i)
            s.gui->pressKey(Qt::Key_Tab);
        ASSERT_EQ(window->activeFocusItem(), picker);
        QObject* popup = picker->property("popup").value<QObject*>();
        ASSERT_NE(popup, nullptr);
        s.gui->pressKey(Qt::Key_Space);
        ASSERT_TRUE(s.gui->waitFor([&] { return popup->property("opened").toBool(); }));
        const int before = picker->property("highlightedIndex").toInt();
        // Moves down unless the highlight sits on the last entry, then up, so the highlight always
        // changes.
        s.gui->pressKey(before + 1 < picker->property("count").toInt() ? Qt::Key_Down : Qt::Key_Up);
        const int index = picker->property("highlightedIndex").toInt();
        ASSERT_NE(index, before);
        s.gui->settle();
        QQuickItem* entry = s.gui->find(QStringLiteral("choice.%1").arg(index));
        ASSERT_NE(entry, nullptr);
        const QImage image = s.gui->grab();
        // The fill is sampled 2 px inside the entry's left edge and the list 2 px outside it, both
        // at mid-height.
        const QColor fill = test::pixelAt(image, entry, QPointF(2, entry->height() / 2));
        const QColor list = test::pixelAt(image, entry, QPointF(-2, entry->height() / 2));
        EXPECT_GE(test::contrastRatio(fill, list), 3.0)
            << fill.name().toStdString() << " on " << list.name().toStdString();
        QQuickItem* label = entry->findChild<QQuickItem*>(QStringLiteral("label"));
        ASSERT_NE(label, nullptr);
        // The label's strongest contrast against the fill must reach 4.5, so its text stays
        // readable on the highlight.
        EXPECT_GE(test::strongestContrastIn(
                      image, label->mapRectToScene(QRectF(0, 0, label->width(), label->height())), fill),
                  4.5);
        if (!dark)
            s.gui->writeScreens("settings", "template-picker-keyboard");

        // Escape closes only the list; focus stays on the picker, and its ring must still show.
        s.gui->pressKey(Qt::Key_Escape);
        ASSERT_TRUE(s.gui->waitFor([&] { return !popup->property("visible").toBool(); }));
        EXPECT_EQ(window->activeFocusItem(), picker);
        s.gui->settle(30);
        EXPECT_TRUE(test::focusRingSeen(s.gui->grab(), window->contentItem()));
    }
}

TEST(SettingsScreens, TheInformationTabLinksToTheSource) {
    Settings s;
    s.load();
    s.openTab("about");
    EXPECT_EQ(s.text("name"), QStringLiteral("Nolari"));
    EXPECT_EQ(s.text("version"), QStringLiteral("Versione 0.1.0"));
    EXPECT_EQ(s.text("tagline"), QStringLiteral("Trasforma le tue call in note pronte."));
    EXPECT_EQ(s.text("sourceLink"), addressWithoutScheme(sourceRepositoryUrl()));
    // The link's text drops the scheme, while the click below opens the full URL.
    EXPECT_FALSE(s.text("sourceLink").contains(QStringLiteral("://")));
    QList<QUrl> opened;
    const UrlOpener::Handler previous = UrlOpener::setHandler([&](const QUrl& url) {
        opened << url;
        return true;
    });
    s.click("sourceLink");
    UrlOpener::setHandler(previous);
    EXPECT_EQ(opened, QList<QUrl>{sourceRepositoryUrl()});
    s.gui->writeScreens("settings", "about");
}

} // namespace
} // namespace nolari
