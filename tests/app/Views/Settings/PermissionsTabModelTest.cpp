// The permissions tab: the three statuses, when they are read, the calendar switch and the
// choice of calendars.
#include "app/Views/Settings/PermissionsTabModel.h"

#include "support/Settings/FakeCalendarPort.h"
#include "support/Settings/PermissionFakes.h"
#include "support/Settings/Settle.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <functional>
#include <gtest/gtest.h>

namespace nolari {
namespace {

using S = PermissionStatus;

// Fixture for the permissions tab model. Its calendar port starts with three calendars, and its
// audio snapshot starts with every field true, so all audio rows read granted unless a test sets
// another snapshot. The model reads nothing at construction; every case must call shown() before
// it checks statuses.
struct Tab : test::PermissionServiceFakes {
    test::FakeCalendarPort calendar;
    std::unique_ptr<PermissionsTabModel> model;
    // Declared after the model, so it is destroyed first. It watches the model's calendar rows,
    // and with Fatal reporting any inconsistent row signal ends the test on the spot.
    std::unique_ptr<QAbstractItemModelTester> tester;

    Tab() {
        probe->snapshot = AudioDeviceSnapshot{true, true, true};
        calendar.calendarList = {{"a", "Casa"}, {"b", "Lavoro"}, {"c", "Sport"}};
        model = std::make_unique<PermissionsTabModel>(
            PermissionsTabModel::Services{&calendar, probe, requester, launcher});
        tester = std::make_unique<QAbstractItemModelTester>(
            model->calendarRows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }

    // Renders each calendar row as title, tick mark and accessible value, for example "Lavoro [ ]
    // Escluso", so one string comparison checks all three parts of every row.
    QStringList rows() const {
        QStringList list;
        for (const CalendarRow& row : model->calendarRows()->values())
            list.append(row.title + (row.checked ? " [x] " : " [ ] ") + row.accessibleValue);
        return list;
    }
};

TEST(PermissionsTabModelTest, Statuses) {
    struct Case {
        std::optional<AudioDeviceSnapshot> snapshot;
        CalendarAccess access;
        S mic, screen, cal;
    };
    // In the second case only the snapshot's second field is false, and only the mic row reads
    // denied. The default-constructed snapshot denies both audio rows. A missing snapshot leaves
    // both audio rows at notDetermined.
    for (const Case& c : {
             Case{AudioDeviceSnapshot{true, true, true}, CalendarAccess::Granted, S::granted, S::granted,
                  S::granted},
             Case{AudioDeviceSnapshot{true, false, true}, CalendarAccess::Denied, S::denied, S::granted,
                  S::denied},
             Case{AudioDeviceSnapshot{}, CalendarAccess::NotDetermined, S::denied, S::denied,
                  S::notDetermined},
             // No answer from the sound server yet: the audio rows keep their value.
             Case{std::nullopt, CalendarAccess::Denied, S::notDetermined, S::notDetermined, S::denied},
         }) {
        // A fresh fixture per case, so no status or read count carries over from the previous
        // case.
        Tab tab;
        tab.probe->snapshot = c.snapshot;
        tab.calendar.currentAccess = c.access;
        // Statuses are only read here, after the fakes have been set for the case.
        tab.model->shown();
        EXPECT_EQ(tab.model->statuses(), (PermissionRowStatuses{c.mic, c.screen, c.cal}));
    }
}

// The selection shows only while the switch is on and access is Granted. In every other
// combination the row model must also be empty, not just hidden.
TEST(PermissionsTabModelTest, SelectionShowsOnlyWhileOnWithAccess) {
    for (const auto& [enabled, access, shows] : {
             std::tuple{true, CalendarAccess::Granted, true},
             std::tuple{false, CalendarAccess::Granted, false},
             std::tuple{true, CalendarAccess::Denied, false},
             std::tuple{true, CalendarAccess::NotDetermined, false},
         }) {
        Tab tab;
        tab.calendar.enabled = enabled;
        tab.calendar.currentAccess = access;
        tab.model->shown();
        EXPECT_EQ(tab.model->showsSelection(), shows);
        EXPECT_EQ(tab.model->calendarRows()->rowCount(), shows ? 3 : 0);
    }
}

TEST(PermissionsTabModelTest, ChoosingCalendars) {
    Tab tab;
    tab.calendar.enabled = true;
    tab.calendar.currentAccess = CalendarAccess::Granted;
    tab.model->shown();
    // An empty selection means every calendar.
    EXPECT_EQ(tab.rows(), (QStringList{"Casa [x] Incluso", "Lavoro [x] Incluso", "Sport [x] Incluso"}));

    // Unticking one calendar while the selection is empty (meaning all) stores the explicit rest:
    // {"a", "c"}.
    tab.model->toggleCalendar("b");
    EXPECT_EQ(tab.calendar.selection, (QSet<QString>{"a", "c"}));
    EXPECT_EQ(tab.rows(), (QStringList{"Casa [x] Incluso", "Lavoro [ ] Escluso", "Sport [x] Incluso"}));
    // Ticking it again shows every row ticked. The test checks only the rows here, not what the
    // selection holds.
    tab.model->toggleCalendar("b");
    EXPECT_EQ(tab.rows(), (QStringList{"Casa [x] Incluso", "Lavoro [x] Incluso", "Sport [x] Incluso"}));

    // With one calendar, unticking it empties the selection, which again means all.
    Tab single;
    single.calendar.calendarList = {{"a", "Casa"}};
    single.calendar.enabled = true;
    single.calendar.currentAccess = CalendarAccess::Granted;
    single.model->shown();
    // Unticking the only calendar would leave nothing selected. The port stores the empty set,
    // which the rows show as every calendar included.
    single.model->toggleCalendar("a");
    EXPECT_TRUE(single.calendar.selection.isEmpty());
    EXPECT_EQ(single.rows(), QStringList{"Casa [x] Incluso"});

    // Access but no calendars: the header alone.
    Tab none;
    none.calendar.calendarList.clear();
    none.calendar.enabled = true;
    none.calendar.currentAccess = CalendarAccess::Granted;
    none.model->shown();
    EXPECT_TRUE(none.model->showsSelection());
    // The selection still counts as shown with zero rows, so the view can show its header alone.
    EXPECT_EQ(none.model->calendarRows()->rowCount(), 0);
}

TEST(PermissionsTabModelTest, WhenStatusesAreRead) {
    Tab tab;
    tab.calendar.enabled = true;
    tab.calendar.currentAccess = CalendarAccess::Granted;
    // Construction reads nothing.
    EXPECT_EQ(tab.probe->reads, 0);
    tab.model->shown();
    // shown() reads once and starts the ticker: 1500 ms, with a precise timer.
    EXPECT_EQ(tab.probe->reads, 1);
    EXPECT_TRUE(tab.model->ticker().isActive());
    EXPECT_EQ(tab.model->ticker().interval(), 1500);
    EXPECT_EQ(tab.model->ticker().timerType(), Qt::PreciseTimer);
    // Saved so that later ticks can be checked not to fetch the calendar list again.
    const int listReads = tab.calendar.calendarsCalls;

    // Ticks read the statuses but leave the list alone, and notify nothing, while nothing
    // changed.
    QSignalSpy notified(tab.model.get(), &PermissionsTabModel::statusesChanged);
    tab.model->refresh();
    tab.model->refresh();
    // One read from shown() plus two from the refreshes gives 3.
    EXPECT_EQ(tab.probe->reads, 3);
    EXPECT_EQ(tab.calendar.calendarsCalls, listReads);
    EXPECT_EQ(notified.count(), 0);
    // Only the snapshot's last field changes, and that alone is enough for the next refresh to
    // emit exactly one statusesChanged.
    tab.probe->snapshot = AudioDeviceSnapshot{true, true, false};
    tab.model->refresh();
    EXPECT_EQ(notified.count(), 1);
    EXPECT_EQ(tab.calendar.calendarsCalls, listReads) << "an audio change leaves the list alone";

    tab.model->hidden();
    EXPECT_FALSE(tab.model->ticker().isActive());
    tab.model->shown(); // back to the window: everything is read at once
    // Three reads, then one from the refresh after the snapshot change, then one from this
    // shown(): 5.
    EXPECT_EQ(tab.probe->reads, 5);

    // Access withdrawn in the desktop: the next tick hides the list.
    tab.calendar.currentAccess = CalendarAccess::Denied;
    // A plain tick notices the withdrawn access; neither hidden() nor shown() is needed.
    tab.model->refresh();
    EXPECT_FALSE(tab.model->showsSelection());
    EXPECT_EQ(tab.model->calendarRows()->rowCount(), 0);
}

TEST(PermissionsTabModelTest, GrantsReadAgainWhenTheyReturn) {
    Tab tab;
    tab.probe->snapshot = AudioDeviceSnapshot{true, false, false};
    tab.model->shown();
    // Both requests wait on the requester's gate until it is released.
    tab.model->grantMic();
    tab.model->grantScreen();
    EXPECT_EQ(tab.requester->micRequests, 1);
    EXPECT_EQ(tab.requester->screenRequests, 1);
    tab.probe->snapshot = AudioDeviceSnapshot{true, true, true};
    // The snapshot has already changed, but nothing reads it until a request returns, so the mic
    // row still reads denied.
    EXPECT_EQ(tab.model->statuses().mic, S::denied);
    // Releasing the gate lets both requests return. Each one triggers a read, so the count is 1 +
    // 2 = 3.
    test::release(*tab.requester->gate);
    EXPECT_EQ(tab.probe->reads, 3); // one for each returned request
    // Calendar access was never set in this fixture, and its row reads notDetermined.
    EXPECT_EQ(tab.model->statuses(), (PermissionRowStatuses{S::granted, S::granted, S::notDetermined}));
}

TEST(PermissionsTabModelTest, CalendarSwitch) {
    Tab tab;
    tab.calendar.currentAccess = CalendarAccess::Granted; // access given, switch off: "Collega"
    tab.model->shown();
    EXPECT_FALSE(tab.model->showsSelection());
    // The enable call waits on the calendar's enableGate, so the switch only shows on after the
    // release.
    tab.model->connectCalendar();
    test::release(*tab.calendar.enableGate);
    EXPECT_TRUE(tab.model->calendarEnabled());
    EXPECT_TRUE(tab.model->showsSelection());
    EXPECT_EQ(tab.model->calendarRows()->rowCount(), 3);

    // "Disattiva" shows the off state at once, whatever is still under way elsewhere.
    tab.calendar.log.clear();
    tab.model->disableCalendar();
    // Disabling writes the switch off and then clears the upcoming meetings, in that order. It
    // runs at once, without waiting on any gate.
    EXPECT_EQ(tab.calendar.log, (QStringList{"calendarEnabled=0", "upcomingMeetings=[]"}));
    EXPECT_FALSE(tab.model->calendarEnabled());
    EXPECT_FALSE(tab.model->showsSelection());
    EXPECT_EQ(tab.model->calendarRows()->rowCount(), 0);
    // Turning the switch off does not touch the access status.
    EXPECT_EQ(tab.model->statuses().cal, S::granted);
}

// The settings window closes while a request is under way.
TEST(PermissionsTabModelTest, AWindowClosedWhileARequestWaits) {
    Tab tab;
    tab.model->shown();
    tab.model->grantMic();
    tab.model->grantScreen();
    tab.model->connectCalendar();
    // The tester goes first, because it observes rows owned by the model.
    tab.tester.reset();
    tab.model.reset();
    // The gates open only after the model is gone. Their replies must not trigger reads, so the
    // count stays at the single read from shown().
    test::release(*tab.requester->gate);
    test::release(*tab.calendar.enableGate);
    EXPECT_EQ(tab.probe->reads, 1);
}

TEST(PermissionsTabModelTest, OpenSettingsSendsThePane) {
    Tab tab;
    tab.model->openCalendarSettings();
    tab.model->openSystemAudioSettings();
    tab.model->openMicrophoneSettings();
    // The launcher records panes in call order, one per open call.
    EXPECT_EQ(tab.launcher->opened, (QList<SettingsPane>{SettingsPane::Calendar, SettingsPane::SystemAudio,
                                                         SettingsPane::Microphone}));
}

// Settings that did not open are named until the next try shows them, or the tab is left.
TEST(PermissionsTabModelTest, SettingsThatDidNotOpenAreNamedUntilTheNextTryOrTheTabIsLeft) {
    Tab tab;
    QSignalSpy changes(tab.model.get(), &PermissionsTabModel::openErrorTextChanged);
    // With every launch failing, each open call sets the error text. Microphone and system audio
    // share the same audio message.
    tab.launcher->fails = true;
    const QList<std::pair<std::function<void()>, QString>> opens{
        {[&] { tab.model->openCalendarSettings(); },
         QStringLiteral(
             "Impossibile aprire le impostazioni del calendario: nessun programma del desktop le ha "
             "aperte.")},
        {[&] { tab.model->openMicrophoneSettings(); },
         QStringLiteral(
             "Impossibile aprire le impostazioni dell'audio: nessun programma del desktop le ha aperte.")},
        {[&] { tab.model->openSystemAudioSettings(); },
         QStringLiteral(
             "Impossibile aprire le impostazioni dell'audio: nessun programma del desktop le ha aperte.")},
    };
    for (const auto& [open, text] : opens) {
        open();
        EXPECT_EQ(tab.model->openErrorText(), text);
    }
    // A successful open clears the error.
    tab.launcher->fails = false;
    tab.model->openCalendarSettings();
    EXPECT_EQ(tab.model->openErrorText(), QString()) << "the next try that opens them";
    tab.launcher->fails = true;
    tab.model->shown();
    tab.model->openCalendarSettings();
    // Leaving the tab clears an error set while it was shown.
    tab.model->hidden();
    EXPECT_EQ(tab.model->openErrorText(), QString()) << "the tab left";
    // Counted changes: calendar message, audio message (the second, identical audio message adds
    // none), cleared by success, set again, cleared by hidden(). That is 5.
    EXPECT_GE(changes.count(), 5);
}

} // namespace
} // namespace nolari
