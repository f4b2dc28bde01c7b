// The settings tabs over the real composition root (in-memory or file settings, a temporary
// library): what they change is stored through the container.
#include "app/App/ContainerWorld.h"
#include "app/Views/Settings/ContainerCalendarPort.h"
#include "app/Views/Settings/ContainerSettingsPort.h"
#include "app/Views/Settings/KeysTabModel.h"
#include "app/Views/Settings/PermissionsTabModel.h"
#include "app/Views/Settings/TemplateEditorModel.h"
#include "app/Views/Settings/TranscriptionTabModel.h"
#include "support/Calendar/FakeCalendarProvider.h"
#include "support/Settings/FakeSettingsPort.h"
#include "support/Settings/PermissionFakes.h"
#include "support/Settings/Settle.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace nolari {
namespace {

using test::ContainerWorld;

// Builds the real container from the given deps and a settings port over it; `port` is declared
// after `container`, so it is destroyed first while the container it refers to still exists.
struct Settings {
    std::unique_ptr<AppContainer> container;
    std::unique_ptr<ContainerSettingsPort> port;

    explicit Settings(ContainerDeps deps)
        : container(std::make_unique<AppContainer>(std::move(deps))),
          port(std::make_unique<ContainerSettingsPort>(*container)) {}
};

// Each switch that changes is written once through the container; setting a switch to the value it
// already holds writes nothing.
TEST(ContainerSettingsTest, SwitchesAreStoredThroughTheContainer) {
    ContainerWorld world;
    Settings settings(world.deps());
    TranscriptionTabModel tab(settings.port.get());
    const qsizetype before = world.defaults->writes().size(); // start-up's own writes
    tab.setProactiveCoach(true);
    tab.setEchoCancellation(true);
    tab.setRealtimeNotes(true);
    tab.setEchoCancellation(false);
    tab.setRealtimeNotes(true); // unchanged: not written again
    // The expected writes list echoCancellation twice, on then off, and realtimeNotes once,
    // because the second `setRealtimeNotes(true)` changes nothing.
    EXPECT_EQ(world.defaults->writes().mid(before),
              (QStringList{"nolari.proactiveCoach", "nolari.echoCancellation", "nolari.realtimeNotes",
                           "nolari.echoCancellation"}));
    EXPECT_EQ(world.defaults->stored("nolari.proactiveCoach"), QVariant(true));
    EXPECT_EQ(world.defaults->stored("nolari.echoCancellation"), QVariant(false));
    EXPECT_TRUE(settings.container->realtimeNotes());

    // A change made elsewhere reaches the tab.
    int coachChanges = 0;
    // Setting the coach directly on the container emits `proactiveCoachChanged` on the tab exactly
    // once, and the tab then reads the new value.
    QObject::connect(&tab, &TranscriptionTabModel::proactiveCoachChanged, [&] { ++coachChanges; });
    settings.container->setProactiveCoach(false);
    EXPECT_EQ(coachChanges, 1);
    EXPECT_FALSE(tab.proactiveCoach());
}

// What is saved comes back the same from the settings file at the next launch, including texts
// the file format treats specially.
TEST(ContainerSettingsTest, KeytermsRoundTripThroughTheSettingsFile) {
    QTemporaryDir dir;
    // `typed` is what goes into the field, `stored` the list the next container reads from the
    // file, and `shown` the field's text after a reload.
    struct Case {
        const char* typed;
        QStringList stored;
        const char* shown;
    };
    for (const Case& c : {
             // Terms are split at commas with surrounding spaces dropped, as in "Fiume Corse ,",
             // while a newline inside a term stays, duplicates stay and blanks alone give no term
             // and an empty field.
             Case{"Velzio", {"Velzio"}, "Velzio"},
             Case{"Velzio, Fiume Corse ,Ferrandolli",
                  {"Velzio", "Fiume Corse", "Ferrandolli"},
                  "Velzio, Fiume Corse, Ferrandolli"},
             Case{"@casa, @@doppio, @Invalid()",
                  {"@casa", "@@doppio", "@Invalid()"},
                  "@casa, @@doppio, @Invalid()"},
             Case{"a;b, x=y, \"tra virgolette\", c:\\d",
                  {"a;b", "x=y", "\"tra virgolette\"", "c:\\d"},
                  "a;b, x=y, \"tra virgolette\", c:\\d"},
             Case{"caffè, naïve, 東京", {"caffè", "naïve", "東京"}, "caffè, naïve, 東京"},
             Case{"riga\n, altra", {"riga\n", "altra"}, "riga\n, altra"},
             Case{"Velzio, Velzio", {"Velzio", "Velzio"}, "Velzio, Velzio"},
             Case{" , ", {}, ""},
         }) {
        SCOPED_TRACE(c.typed);
        const QString file = dir.filePath("Nolari.ini");
        // Removed first so each case starts without the file the previous case wrote.
        QFile::remove(file);
        ContainerWorld world;
        {
            ContainerDeps deps = world.deps();
            deps.defaults = std::make_shared<SettingsDefaults>(file);
            Settings first(std::move(deps));
            TranscriptionTabModel tab(first.port.get());
            tab.setKeytermsText(QString::fromUtf8(c.typed));
            tab.save();
        }
        ContainerDeps deps = world.deps(); // the next launch reads the file
        deps.defaults = std::make_shared<SettingsDefaults>(file);
        Settings next(std::move(deps));
        EXPECT_EQ(next.container->keyterms(), c.stored);
        TranscriptionTabModel tab(next.port.get());
        // After `reload` the tab shows the stored terms joined with ", ", so "Velzio, Fiume Corse
        // ,Ferrandolli" comes back as "Velzio, Fiume Corse, Ferrandolli".
        tab.reload();
        EXPECT_EQ(tab.keytermsText(), QString::fromUtf8(c.shown));
    }
}

// Five built-in choices come first, so a committed custom template becomes index 5; it can be the
// default and keeps that index when renamed.
TEST(ContainerSettingsTest, DefaultTemplateAmongTheUsersTemplates) {
    ContainerWorld world;
    Settings settings(world.deps());
    ASSERT_TRUE(settings.container->repo());
    TranscriptionTabModel picker(settings.port.get());
    TemplateEditorModel editor(settings.port.get());
    EXPECT_EQ(picker.templateChoices()->rowCount(), 5);

    editor.setName("  Retrospettiva ");
    editor.setAddendum("Struttura in: obiettivi, rischi");
    editor.commit();
    ASSERT_EQ(editor.customs()->rowCount(), 1);
    const CustomTemplateRow created = editor.customs()->values().first();
    EXPECT_EQ(created.name, "Retrospettiva"); // trimmed by the container
    ASSERT_EQ(picker.templateChoices()->rowCount(), 6);

    // Index 5 is the first entry after the five built-ins, the template just created.
    picker.chooseDefaultTemplate(5);
    EXPECT_EQ(settings.container->defaultTemplate().id, created.id);
    EXPECT_EQ(world.defaults->stored("nolari.defaultTemplate"), QVariant(created.id));
    EXPECT_EQ(picker.defaultTemplateIndex(), 5);

    editor.startEditing(created.id);
    editor.setName("Retro");
    editor.commit();
    EXPECT_EQ(picker.templateChoices()->values().at(5).name, "Retro");
    EXPECT_EQ(settings.container->defaultTemplate().name, "Retro");
    EXPECT_EQ(picker.defaultTemplateIndex(), 5);
    EXPECT_FALSE(editor.isEditing());

    editor.remove(created.id);
    EXPECT_FALSE(editor.hasCustoms());
    EXPECT_EQ(picker.templateChoices()->rowCount(), 5);
    // Removing the default template falls back to "general" at index 0, and that id is stored as
    // the new default.
    EXPECT_EQ(settings.container->defaultTemplate().id, "general");
    EXPECT_EQ(picker.defaultTemplateIndex(), 0);
    EXPECT_EQ(world.defaults->stored("nolari.defaultTemplate"), QVariant("general"));
}

// Seeding "ownKeys" before the container starts means the tab opens with the proxy off and, with
// no keys stored, no usable keys; turning the proxy on makes keys usable and stores "proxy", and
// off stores "ownKeys" again.
TEST(ContainerSettingsTest, TheProxySwitchDecidesWhetherKeysAreUsable) {
    ContainerWorld world;
    world.defaults->put("nolari.apiMode", "ownKeys");
    Settings settings(world.deps());
    KeysTabModel tab(settings.port.get());
    EXPECT_FALSE(tab.proxyOn());
    EXPECT_FALSE(settings.container->hasKeys()); // no keys: the first-run card shows
    tab.setProxyOn(true);
    EXPECT_TRUE(settings.container->hasKeys());
    EXPECT_EQ(world.defaults->stored("nolari.apiMode"), QVariant("proxy"));
    tab.setProxyOn(false);
    EXPECT_FALSE(settings.container->hasKeys());
    EXPECT_EQ(world.defaults->stored("nolari.apiMode"), QVariant("ownKeys"));

    // Saving both keys in own-keys mode makes keys usable, and the Anthropic key can be read back
    // through the container's secrets.
    tab.setDeepgramKey("dg-1");
    tab.setAnthropicKey("ant-1");
    tab.save();
    EXPECT_TRUE(settings.container->hasKeys());
    EXPECT_EQ(settings.container->secrets()->get(SecretKey::anthropic), "ant-1");
}

// A save that wrote a key recomputes the key state even when a later write failed, so the state
// never claims a key that is not there (here one deleted from the keyring meanwhile).
TEST(ContainerSettingsTest, APartlyFailedSaveRecomputesTheKeyState) {
    ContainerWorld world;
    world.defaults->put("nolari.apiMode", "ownKeys");
    auto secrets = std::make_shared<test::ScriptedSecrets>();
    secrets->put(SecretKey::deepgram, "dg-old");
    secrets->put(SecretKey::anthropic, "ant-old");
    ContainerDeps deps = world.deps();
    deps.secrets = secrets;
    Settings settings(std::move(deps));
    ASSERT_TRUE(settings.container->hasKeys());

    // The Anthropic key is erased from the store without the container knowing, and its writes are
    // set to fail, so after the save only the new Deepgram key is there.
    secrets->erase(SecretKey::anthropic);
    secrets->failing = {SecretKey::anthropic};
    KeysTabModel tab(settings.port.get());
    tab.setDeepgramKey("dg-new");
    tab.setAnthropicKey("ant-new");
    tab.save();
    // The save reports the generic error, the Deepgram write stayed, and the key state reflects
    // the missing Anthropic key rather than the one computed at launch.
    EXPECT_EQ(tab.keyError(), QStringLiteral("Salvataggio fallito: si è verificato un errore imprevisto."));
    EXPECT_EQ(secrets->get(SecretKey::deepgram), "dg-new");
    EXPECT_FALSE(settings.container->hasKeys());
}

// The permission rows over the container's calendar members and a calendar provider.
TEST(ContainerSettingsTest, CalendarRowsOverTheContainer) {
    // The provider starts with access not determined and two calendars; `makeCalendar` hands the
    // container this same provider, so the test can change it afterwards.
    ContainerWorld world;
    auto provider = std::make_shared<test::FakeCalendarProvider>();
    provider->accessState = CalendarAccess::NotDetermined;
    provider->calendarList = {{"a", "Casa"}, {"b", "Lavoro"}};
    ContainerDeps deps = world.deps();
    deps.makeCalendar = [provider] { return provider; };
    Settings settings(std::move(deps));
    ContainerCalendarPort calendar(*settings.container);
    auto probe = std::make_shared<test::FakePermissionProbe>();
    PermissionsTabModel tab({&calendar, probe, std::make_shared<test::FakePermissionRequester>(),
                             std::make_shared<test::RecordingSettingsLauncher>()});
    tab.shown();
    EXPECT_EQ(tab.statuses().cal, PermissionStatus::notDetermined);
    EXPECT_FALSE(tab.showsSelection());

    // After connecting and settling, the container has the calendar enabled, the status is granted
    // and there is one row per provider calendar.
    tab.connectCalendar();
    test::settle();
    EXPECT_TRUE(settings.container->calendarEnabled());
    EXPECT_EQ(tab.statuses().cal, PermissionStatus::granted);
    ASSERT_EQ(tab.calendarRows()->rowCount(), 2);

    // Unticking "b" leaves only "a" selected, and the "b" row shows unticked with "Escluso".
    tab.toggleCalendar("b");
    EXPECT_EQ(settings.container->selectedCalendarIDs(), QSet<QString>{"a"});
    EXPECT_EQ(tab.calendarRows()->values().at(1), (CalendarRow{"b", "Lavoro", false, "Escluso"}));

    // "Disattiva" while a meeting refresh is waiting for the calendar: the off state shows at once
    // and the refresh that returns afterwards brings no meetings back.
    const QDateTime soon = world.now->addSecs(3600);
    provider->eventList = {{"e1-1", "Revisione", soon, soon.addSecs(1800), {}, std::nullopt, "a", "Casa"}};
    // The closed `eventsGate` keeps the provider's events query waiting, so the refresh is still
    // pending when the calendar is disabled.
    provider->eventsGate.close();
    settings.container->startRefreshMeetings();
    tab.disableCalendar();
    EXPECT_FALSE(tab.calendarEnabled());
    EXPECT_EQ(tab.calendarRows()->rowCount(), 0);
    EXPECT_TRUE(settings.container->upcomingMeetings().isEmpty());
    // Releasing the gate lets the late refresh return; its meeting "Revisione" in calendar "a"
    // must still not appear.
    test::release(provider->eventsGate);
    EXPECT_TRUE(settings.container->upcomingMeetings().isEmpty());
    EXPECT_EQ(world.defaults->stored("nolari.calendarEnabled"), QVariant(false));
}

// Unticking a calendar in the tab refreshes the meetings at once: only the chosen calendars'
// meetings remain, without waiting for the library's next refresh.
TEST(ContainerSettingsTest, ChoosingCalendarsRefreshesTheMeetings) {
    ContainerWorld world;
    auto provider = std::make_shared<test::FakeCalendarProvider>();
    provider->calendarList = {{"a", "Casa"}, {"b", "Lavoro"}};
    const QDateTime soon = world.now->addSecs(3600);
    provider->eventList = {
        {"e-a", "Dentista", soon, soon.addSecs(1800), {}, std::nullopt, "a", "Casa"},
        {"e-b", "Revisione", soon.addSecs(600), soon.addSecs(2400), {}, std::nullopt, "b", "Lavoro"}};
    // Enabling the calendar in the settings before start-up lets the first refresh return both
    // meetings, each starting within the next hour or so.
    world.defaults->put("nolari.calendarEnabled", true);
    ContainerDeps deps = world.deps();
    deps.makeCalendar = [provider] { return provider; };
    Settings settings(std::move(deps));
    settings.container->startRefreshMeetings();
    test::settle();
    ASSERT_EQ(settings.container->upcomingMeetings().size(), 2);
    // The query count is noted here so that the toggle can be shown to cause exactly one more
    // events query, leaving only calendar "a"'s "Dentista".
    const int queries = provider->eventsCalls;

    ContainerCalendarPort calendar(*settings.container);
    PermissionsTabModel tab({&calendar, std::make_shared<test::FakePermissionProbe>(),
                             std::make_shared<test::FakePermissionRequester>(),
                             std::make_shared<test::RecordingSettingsLauncher>()});
    tab.shown();
    tab.toggleCalendar("b");
    test::settle();
    EXPECT_EQ(provider->eventsCalls, queries + 1);
    ASSERT_EQ(settings.container->upcomingMeetings().size(), 1);
    EXPECT_EQ(settings.container->upcomingMeetings().first().title, QStringLiteral("Dentista"));
}

} // namespace
} // namespace nolari
