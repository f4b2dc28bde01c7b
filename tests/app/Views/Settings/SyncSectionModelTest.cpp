// The sync section over a fake sync controller.
#include "app/Views/Settings/SyncSectionModel.h"

#include "support/Settings/FakeSyncPort.h"
#include "support/Settings/Settle.h"

#include <gtest/gtest.h>

namespace nolari {
namespace {

using State = SyncPort::State;
using Part = SyncSectionModel::Part;
using test::FakeSyncPort;

// Tests the sync section model against a scripted fake port. Each test sets the fake's state, busy
// flag, error, last run time or queued outcome, then builds the section and checks what it
// exposes. A call that starts work is recorded in the fake's call list, but its result is held
// until the fake's gate is released. That lets a test check the section both while the controller
// works and after it returns. The Italian locale formats the last-run time unless a case passes
// another.
const QLocale italian(QLocale::Italian, QLocale::Italy);

TEST(SyncSectionModelTest, ActivateNeedsEightEqualCharactersAndAnIdleController) {
    FakeSyncPort sync;
    SyncSectionModel section(&sync, italian);
    section.setPassphrase("1234567");
    section.setConfirm("1234567");
    // Seven characters are one short of the eight required, so equal fields are not enough on
    // their own.
    EXPECT_FALSE(section.canActivate());
    section.setPassphrase(QString::fromUtf8("1234567\u00e8"));
    // The passphrase uses the precomposed accented letter, while the confirmation spells it as e
    // plus a combining grave accent. The test expects the two to count as equal and long enough.
    section.setConfirm(QString::fromUtf8("1234567e\u0300"));
    EXPECT_TRUE(section.canActivate());
    // A busy controller disables both set-up and unlocking, even with valid fields.
    sync.setBusy(true);
    EXPECT_FALSE(section.canActivate());
    EXPECT_FALSE(section.canUnlock());
    section.activate(); // disabled: nothing starts
    // Calling activate while it is disabled must not reach the controller at all.
    EXPECT_EQ(sync.calls, QStringList{});
}

// Both fields empty once the controller returns, whatever the outcome; the passphrase reaches it
// exactly as typed.
TEST(SyncSectionModelTest, FieldsAreEmptiedAfterSetUpAndUnlocking) {
    struct Case {
        const char* name;
        State start;
        std::optional<QString> error;
        State after;
        Part part;
    };
    // Each case pairs a starting state with the state and error the controller reports, and the
    // part expected afterwards. The last case shows a Locked controller ending in NeedsSetup.
    for (const Case& c : {
             Case{"set-up succeeds", State::NeedsSetup, std::nullopt, State::Ready, Part::Ready},
             Case{"set-up fails", State::NeedsSetup, "Impossibile attivare il sync: rete", State::NeedsSetup,
                  Part::NeedsSetup},
             Case{"wrong passphrase", State::Locked, "Passphrase errata.", State::Locked, Part::Locked},
             Case{"no key after all", State::Locked, std::nullopt, State::NeedsSetup, Part::NeedsSetup},
         }) {
        SCOPED_TRACE(c.name);
        FakeSyncPort sync;
        sync.currentState = c.start;
        // A single queued outcome, applied when the gate is released.
        sync.outcome = {{c.after, c.error}};
        SyncSectionModel section(&sync, italian);
        // The leading and trailing spaces are part of the passphrase and must survive unchanged
        // into the controller call.
        section.setPassphrase(" la mia frase ");
        section.setConfirm(" la mia frase ");
        // Set-up is used from NeedsSetup and unlock from Locked, matching what each part of the
        // section offers.
        if (c.start == State::NeedsSetup)
            section.activate();
        else
            section.unlock();
        // Before the release, the section shows the controller's work and blocks a second set-up.
        EXPECT_TRUE(section.showsBusy());
        EXPECT_FALSE(section.canActivate());
        EXPECT_EQ(section.passphrase(), " la mia frase "); // kept while the controller works
        test::release(*sync.gate);
        EXPECT_EQ(sync.calls.size(), 1);
        EXPECT_EQ(sync.calls.first(),
                  QString(c.start == State::NeedsSetup ? "setup: la mia frase " : "unlock: la mia frase "));
        EXPECT_EQ(section.passphrase(), "");
        EXPECT_EQ(section.confirm(), "");
        EXPECT_EQ(section.part(), c.part);
        // errorText is empty when the case has no error, so a success shows no message.
        EXPECT_EQ(section.errorText(), c.error.value_or(QString()));
        EXPECT_EQ(section.hasError(), c.error.has_value());
    }

    // Other state changes keep what was typed: the unlock field shows the set-up's text.
    FakeSyncPort sync;
    SyncSectionModel section(&sync, italian);
    section.setPassphrase("frase lunga");
    sync.setState(State::Locked);
    EXPECT_EQ(section.passphrase(), "frase lunga");
    // Unlocking needs no confirmation: only the passphrase field was filled here.
    EXPECT_TRUE(section.canUnlock());
}

TEST(SyncSectionModelTest, PartsByState) {
    // The time is built in local time, so the expected suffix reads 14:05 whatever the machine's
    // time zone.
    const QDateTime lastRun(QDate(2024, 5, 15), QTime(14, 5)); // local time
    struct Case {
        State state;
        bool busy;
        std::optional<QString> error;
        std::optional<QDateTime> last;
        QLocale locale;
        Part part;
        bool canSyncNow;
        QString suffix;
    };
    // Without a last run the suffix is empty. In these cases only a busy controller disables sync
    // now, whatever the state or error.
    for (const Case& c : {
             Case{State::Unavailable, false, std::nullopt, std::nullopt, italian, Part::Unavailable, true,
                  ""},
             Case{State::NeedsSetup, false, std::nullopt, std::nullopt, italian, Part::NeedsSetup, true, ""},
             Case{State::Locked, false, "Passphrase errata.", std::nullopt, italian, Part::Locked, true, ""},
             Case{State::Ready, false, std::nullopt, std::nullopt, italian, Part::Ready, true, ""},
             Case{State::Ready, false, std::nullopt, lastRun, italian, Part::Ready, true, "· ultimo 14:05"},
             Case{State::Ready, false, std::nullopt, lastRun,
                  QLocale(QLocale::English, QLocale::UnitedStates), Part::Ready, true,
                  QString::fromUtf8("· ultimo 2:05\u202fPM")},
             Case{State::Ready, true, "Sync non riuscito: rete", lastRun, italian, Part::Ready, false,
                  "· ultimo 14:05"},
         }) {
        FakeSyncPort sync;
        sync.currentState = c.state;
        sync.busy = c.busy;
        sync.error = c.error;
        sync.lastSync = c.last;
        // The locale passed here picks the time format: 24-hour for Italian, 12-hour with PM for
        // US English. The prefix text stays the same in both.
        SyncSectionModel section(&sync, c.locale);
        EXPECT_EQ(section.part(), c.part);
        EXPECT_EQ(section.showsBusy(), c.busy);
        EXPECT_EQ(section.canSyncNow(), c.canSyncNow);
        EXPECT_EQ(section.errorText(), c.error.value_or(QString()));
        // The locale's own short time; some write a narrow space before AM/PM, some a plain one.
        QString suffix = section.statusSuffix();
        suffix.replace(" PM", QString::fromUtf8("\u202fPM"));
        EXPECT_EQ(suffix, c.suffix);
    }
}

TEST(SyncSectionModelTest, DeactivateDuringARun) {
    FakeSyncPort sync;
    sync.currentState = State::Ready;
    SyncSectionModel section(&sync, italian);
    section.syncNow();
    // The call is recorded at once, before the gate is released.
    EXPECT_EQ(sync.calls, QStringList{"syncNow"});
    EXPECT_FALSE(section.canSyncNow());
    section.syncNow(); // disabled during the run
    EXPECT_EQ(sync.calls.size(), 1);

    section.deactivate();
    EXPECT_EQ(section.part(), Part::Locked); // at once
    EXPECT_TRUE(section.showsBusy());        // the run goes on to its end
    // Releasing the gate ends the run, and the part stays Locked: the end of the run does not
    // bring the section back to Ready.
    test::release(*sync.gate);
    EXPECT_FALSE(section.showsBusy());
    EXPECT_EQ(section.part(), Part::Locked);
}

// The settings window closes while the set-up is still under way.
TEST(SyncSectionModelTest, ASectionClosedWhileSettingUp) {
    FakeSyncPort sync;
    sync.outcome = {{State::Ready, std::nullopt}};
    // The section is held by unique_ptr so it can be destroyed while the fake still holds the
    // set-up call.
    auto section = std::make_unique<SyncSectionModel>(&sync, italian);
    section->setPassphrase("abcdefgh");
    section->setConfirm("abcdefgh");
    section->activate();
    // The section is destroyed before the controller returns, so the release below must not reach
    // it.
    section.reset();
    test::release(*sync.gate);
    // The controller still finishes the set-up, even with no section left to hear of it.
    EXPECT_EQ(sync.currentState, State::Ready);
}

} // namespace
} // namespace nolari
