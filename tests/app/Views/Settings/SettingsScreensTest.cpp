// The settings window's tabs as a user sees and drives them, over fakes of the container's
// settings, the calendar, the sync controller and the permission probe. Writes PNGs to
// build/<preset>/screens/settings.
#include "Design/UrlOpener.h"
#include "app/Views/Settings/SettingsModels.h"
#include "support/Gui/QuickHarness.h"
#include "support/Settings/FakeCalendarPort.h"
#include "support/Settings/FakeSettingsPort.h"
#include "support/Settings/FakeSyncPort.h"
#include "support/Settings/PermissionFakes.h"
#include "support/Settings/Settle.h"

#include <QAccessible>
#include <QQuickItem>
#include <gtest/gtest.h>

namespace nolari {
namespace {

using test::QuickHarness;

const QUrl kSettingsView(QStringLiteral("qrc:/qt/qml/Nolari/Views/Settings/SettingsView.qml"));
// The tab bar over the 500 × 450 pages.
const QSize kWindow(500, 62 + 450);

// The settings window's content over fakes. The harness goes first, then the models, then the
// fakes they use.
struct Settings {
    test::FakeSettingsPort settings;
    test::FakeCalendarPort calendar;
    test::FakeSyncPort sync;
    std::shared_ptr<test::FakePermissionProbe> probe = std::make_shared<test::FakePermissionProbe>();
    std::shared_ptr<test::FakePermissionRequester> requester =
        std::make_shared<test::FakePermissionRequester>();
    std::shared_ptr<test::RecordingSettingsLauncher> launcher =
        std::make_shared<test::RecordingSettingsLauncher>();
    std::unique_ptr<SettingsModels> models;
    std::unique_ptr<QuickHarness> gui = std::make_unique<QuickHarness>();

    Settings() { probe->snapshot = AudioDeviceSnapshot{true, true, false}; }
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
        services.launcher = launcher;
        services.usageClient = []() -> RestClient* { return nullptr; };
        services.usageClock = [] { return QDateTime(QDate(2024, 5, 15), QTime(12, 0), Qt::UTC); };
        services.locale = QLocale(QLocale::Italian, QLocale::Italy);
        models = std::make_unique<SettingsModels>(services);
        ASSERT_NE(gui->load(kSettingsView, {{QStringLiteral("models"), QVariant::fromValue(models.get())}},
                            kWindow),
                  nullptr);
        gui->settle();
    }
    void openTab(const char* name) {
        gui->click(gui->find(QStringLiteral("tab.") + QString::fromLatin1(name)));
        gui->settle();
    }
    QQuickItem* find(const QString& name) const { return gui->find(name); }
};

TEST(SettingsScreens, EveryTab) {
    Settings s;
    s.calendar.enabled = true;
    s.calendar.currentAccess = CalendarAccess::Granted;
    s.calendar.calendarList = {{"a", "Casa"}, {"b", "Lavoro"}, {"c", "Sport"}};
    s.settings.customTemplates = {
        NoteTemplate{"c1", "Retrospettiva", "Cosa è andato bene, cosa migliorare", false}};
    s.load();
    s.gui->writeScreens("settings", "permissions");
    for (const char* tab : {"transcription", "templates", "sync", "keys", "about"}) {
        s.openTab(tab);
        s.gui->writeScreens("settings", QString::fromLatin1(tab));
    }
}

} // namespace
} // namespace nolari
