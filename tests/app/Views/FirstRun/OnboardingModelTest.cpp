// The first-run card's rules over a fake account store, probe, requester, launcher and settings.
#include "app/Views/FirstRun/OnboardingModel.h"

#include "support/Settings/FakeAuthPort.h"
#include "support/Settings/FakeCalendarPort.h"
#include "support/Settings/FakeSettingsPort.h"
#include "support/Settings/PermissionFakes.h"
#include "support/Settings/Settle.h"

#include <QSignalSpy>
#include <functional>
#include <gtest/gtest.h>

namespace nolari {
namespace {

using Step = OnboardingModel::Step;
using Kind = OnboardingModel::SignInKind;
using test::FakeAuthPort;
using test::FakeSettingsPort;

const AuthUser someone{QStringLiteral("A1"), QStringLiteral("Ada"), std::nullopt, std::nullopt};
const AudioDeviceSnapshot allThere{true, true, true};
// The generic error text as it goes on after a colon.
const QString genericError = QStringLiteral("si è verificato un errore imprevisto.");

struct Card : test::PermissionServiceFakes {
    FakeAuthPort auth;
    FakeSettingsPort settings;
    test::FakeCalendarPort calendar;
    std::unique_ptr<OnboardingModel> model;

    explicit Card(bool signedIn = false) {
        if (signedIn)
            auth.currentState = AuthState::signedIn(someone);
        probe->snapshot = allThere;
        calendar.currentAccess = CalendarAccess::Denied;
        model = std::make_unique<OnboardingModel>(
            OnboardingModel::Services{&auth, &settings, &calendar, probe, requester, launcher});
    }

    // Runs a sign-in to its end with the given outcome.
    void signIn(Kind kind, std::optional<QString> failure = std::nullopt) {
        auth.nextError = std::move(failure);
        model->startSignIn(kind);
        test::release(*auth.gate);
        auth.gate->close();
    }
};

TEST(OnboardingModelTest, StepMachine) {
    struct Case {
        const char* name;
        bool signedInAtStart;
        std::function<void(Card&)> act;
        Step step;
        int probeReads;
    };
    const QList<Case> cases{
        {"appear while signed in", true, [](Card&) {}, Step::Permissions, 0},
        {"appear signed out", false, [](Card&) {}, Step::Auth, 0},
        {"signed in at the auth step: one read, then permissions", false,
         [](Card& c) { c.auth.assignState(AuthState::signedIn(someone)); }, Step::Permissions, 1},
        {"the same state assigned again is no change", false,
         [](Card& c) {
             c.auth.assignState(AuthState::signedOut());
             c.auth.assignState(AuthState::signedIn(someone));
             c.auth.assignState(AuthState::signedIn(someone));
         },
         Step::Permissions, 1},
        {"a sign-in through the buttons", false, [](Card& c) { c.signIn(Kind::Apple); }, Step::Permissions,
         1},
        {"a failed sign-in stays", false, [](Card& c) { c.signIn(Kind::Google, "Accesso annullato."); },
         Step::Auth, 0},
        {"state changes at the keys step do nothing", true,
         [](Card& c) {
             c.model->continueToKeys();
             c.auth.assignState(AuthState::signedOut());
             c.auth.assignState(AuthState::signedIn(someone));
         },
         Step::Keys, 0},
        {"signing out does not go back", true, [](Card& c) { c.auth.assignState(AuthState::signedOut()); },
         Step::Permissions, 0},
        {"Continua with nothing granted", true,
         [](Card& c) {
             c.probe->snapshot = AudioDeviceSnapshot{};
             c.model->tick();
             c.model->continueToKeys();
         },
         Step::Keys, 1},
        {"Indietro", true,
         [](Card& c) {
             c.model->continueToKeys();
             c.model->back();
         },
         Step::Permissions, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Card card(c.signedInAtStart);
        card.model->appear();
        c.act(card);
        EXPECT_EQ(card.model->step(), c.step);
        EXPECT_EQ(card.probe->reads, c.probeReads);
    }
}

TEST(OnboardingModelTest, AFailedSignInShowsTheStoresMessage) {
    Card card;
    card.model->appear();
    QSignalSpy changes(card.model.get(), &OnboardingModel::signInChanged);
    card.signIn(Kind::Google, "Accesso annullato.");
    EXPECT_EQ(card.model->authErrorText(), "Accesso annullato.");
    EXPECT_EQ(card.model->signingIn(), Kind::None);
    EXPECT_FALSE(card.model->signInDisabled());
    EXPECT_GE(changes.count(), 1);
}

TEST(OnboardingModelTest, SignInButtons) {
    struct Case {
        bool busy;
        Kind signingIn;
        Kind button;
        OnboardingModel::ButtonState expected;
    };
    for (const Case& c : {
             Case{false, Kind::None, Kind::Apple, {false, false, 1.0}},
             Case{true, Kind::Apple, Kind::Apple, {true, true, 1.0}},
             Case{true, Kind::Apple, Kind::Google, {false, true, 0.6}},
             Case{true, Kind::Google, Kind::Google, {true, true, 1.0}},
             Case{true, Kind::None, Kind::Google, {false, true, 0.6}}, // busy with something else
             Case{false, Kind::Google, Kind::Google, {false, false, 1.0}},
         }) {
        EXPECT_EQ(OnboardingModel::buttonState(c.busy, c.signingIn, c.button), c.expected)
            << c.busy << int(c.signingIn) << int(c.button);
    }

    // While Google's sign-in runs: its button spins at full strength, Apple's dims; a second
    // press starts nothing; both clear when it ends, after success as after failure.
    for (const bool succeeds : {true, false}) {
        Card card;
        card.model->appear();
        card.auth.nextError = succeeds ? std::nullopt : std::optional<QString>("Accesso non riuscito.");
        card.model->startSignIn(Kind::Google);
        EXPECT_EQ(card.model->signingIn(), Kind::Google);
        EXPECT_TRUE(card.model->googleBusy());
        EXPECT_FALSE(card.model->appleBusy());
        EXPECT_TRUE(card.model->signInDisabled());
        EXPECT_DOUBLE_EQ(card.model->googleOpacity(), 1.0);
        EXPECT_DOUBLE_EQ(card.model->appleOpacity(), 0.6);
        card.model->startSignIn(Kind::Apple);
        EXPECT_EQ(card.auth.signIns, QStringList{"google"});
        test::release(*card.auth.gate);
        EXPECT_EQ(card.model->signingIn(), Kind::None) << succeeds;
        EXPECT_FALSE(card.model->googleBusy());
        EXPECT_DOUBLE_EQ(card.model->appleOpacity(), 1.0);
    }
}

// The card goes (the root view replaces it) while a task it started is still waiting.
TEST(OnboardingModelTest, ACardGoneWhileATaskWaits) {
    const QList<std::pair<const char*, std::function<void(Card&)>>> actions{
        {"sign-in", [](Card& c) { c.model->startSignIn(Kind::Apple); }},
        {"microphone grant", [](Card& c) { c.model->grantMic(); }},
        {"calendar connect", [](Card& c) { c.model->connectCalendar(); }},
    };
    for (const auto& [name, start] : actions) {
        SCOPED_TRACE(name);
        Card card(true);
        card.model->appear();
        start(card);
        card.model.reset();
        test::release(*card.auth.gate);
        test::release(*card.requester->gate);
        test::release(*card.calendar.enableGate);
        EXPECT_EQ(card.probe->reads, 0);
    }
}

TEST(OnboardingModelTest, FinishStoresBothKeysAsTyped) {
    Card card(true);
    card.model->appear();
    card.model->continueToKeys();
    EXPECT_FALSE(card.model->canContinue());
    card.model->setDeepgramKey(QStringLiteral("   "));
    EXPECT_FALSE(card.model->canContinue());
    card.model->setAnthropicKey(QStringLiteral(" sk-ant-1 "));
    EXPECT_TRUE(card.model->canContinue());
    card.model->finish();
    EXPECT_EQ(card.settings.secretsStore.writes, (QStringList{"deepgram=   ", "anthropic= sk-ant-1 "}));
    EXPECT_EQ(card.settings.refreshHasKeysCalls, 1);
    EXPECT_FALSE(card.model->hasErrorMessage());
}

TEST(OnboardingModelTest, AFailingKeyWrite) {
    struct Case {
        const char* name;
        SecretKey failing;
        QStringList writes;
        int refreshes;
    };
    for (const Case& c : {
             // The first key stays stored, so the key state is computed again.
             Case{"second write fails", SecretKey::anthropic, {"deepgram=dg-new"}, 1},
             Case{"first write fails", SecretKey::deepgram, {}, 0},
         }) {
        SCOPED_TRACE(c.name);
        Card card(true);
        card.settings.secretsStore.put(SecretKey::anthropic, "ant-old");
        card.settings.secretsStore.failing = {c.failing};
        card.model->appear();
        card.model->continueToKeys();
        card.model->setDeepgramKey("dg-new");
        card.model->setAnthropicKey("ant-new");
        card.model->finish();
        EXPECT_EQ(card.model->errorMessage(),
                  QStringLiteral("Impossibile salvare le chiavi nel portachiavi di sistema: ") +
                      genericError);
        EXPECT_EQ(card.settings.secretsStore.writes, c.writes);
        EXPECT_EQ(card.settings.secretsStore.get(SecretKey::anthropic),
                  "ant-old"); // replaced only on success
        EXPECT_EQ(card.settings.refreshHasKeysCalls, c.refreshes);
        EXPECT_EQ(card.model->step(), Step::Keys);
        EXPECT_EQ(card.model->deepgramKey(), "dg-new");
        EXPECT_EQ(card.model->anthropicKey(), "ant-new");
        EXPECT_TRUE(card.model->canContinue());

        // "Indietro" clears the error and keeps the fields; a later "Inizia" clears it too.
        card.model->back();
        EXPECT_FALSE(card.model->hasErrorMessage());
        EXPECT_EQ(card.model->deepgramKey(), "dg-new");
        card.model->continueToKeys();
        card.settings.secretsStore.failing.clear();
        card.model->finish();
        EXPECT_FALSE(card.model->hasErrorMessage());
        EXPECT_EQ(card.settings.secretsStore.get(SecretKey::anthropic), "ant-new");
    }
}

TEST(OnboardingModelTest, PermissionsAreReadOnTicksOfThePermissionsStepOnly) {
    Card card;
    card.model->appear();
    EXPECT_TRUE(card.model->ticker().isActive());
    EXPECT_EQ(card.model->ticker().interval(), 1500);
    EXPECT_EQ(card.model->ticker().timerType(), Qt::PreciseTimer);

    card.model->tick();
    EXPECT_EQ(card.probe->reads, 0); // auth step
    card.auth.assignState(AuthState::signedIn(someone));
    EXPECT_EQ(card.probe->reads, 1);
    QSignalSpy notified(card.model.get(), &OnboardingModel::statusesChanged);
    card.model->tick();
    card.model->tick();
    EXPECT_EQ(card.probe->reads, 3);
    EXPECT_EQ(notified.count(), 0) << "ticks that read the same statuses notify nothing";
    card.probe->snapshot = AudioDeviceSnapshot{true, false, true};
    card.model->tick();
    EXPECT_EQ(notified.count(), 1);
    card.model->continueToKeys();
    card.model->tick();
    EXPECT_EQ(card.probe->reads, 4); // keys step
}

TEST(OnboardingModelTest, StatusesAndTheHint) {
    using S = PermissionStatus;
    struct Case {
        std::optional<AudioDeviceSnapshot> snapshot;
        CalendarAccess calendar;
        S mic, screen, cal;
        bool hint;
    };
    for (const Case& c : {
             // Nothing from the sound server yet: the audio rows stay as they were.
             Case{std::nullopt, CalendarAccess::NotDetermined, S::notDetermined, S::notDetermined,
                  S::notDetermined, true},
             Case{allThere, CalendarAccess::Denied, S::granted, S::granted, S::denied, false},
             Case{AudioDeviceSnapshot{true, true, false}, CalendarAccess::Granted, S::granted, S::denied,
                  S::granted, true},
             Case{AudioDeviceSnapshot{true, false, true}, CalendarAccess::Granted, S::denied, S::granted,
                  S::granted, true},
             Case{AudioDeviceSnapshot{}, CalendarAccess::Granted, S::denied, S::denied, S::granted, true},
         }) {
        Card card(true);
        card.model->appear();
        card.probe->snapshot = c.snapshot;
        card.calendar.currentAccess = c.calendar;
        card.model->tick();
        EXPECT_EQ(card.model->micStatus(), c.mic);
        EXPECT_EQ(card.model->screenStatus(), c.screen);
        EXPECT_EQ(card.model->calStatus(), c.cal);
        EXPECT_EQ(card.model->showPermissionHint(), c.hint);
    }

    // Once read, a missing snapshot keeps what the rows show.
    Card card(true);
    card.model->appear();
    card.model->tick();
    card.probe->snapshot.reset();
    card.model->tick();
    EXPECT_EQ(card.model->micStatus(), S::granted);
}

TEST(OnboardingModelTest, AGrantReadsAgainAsSoonAsItReturns) {
    Card card(true);
    card.probe->snapshot = AudioDeviceSnapshot{true, false, true};
    card.model->appear();
    card.model->tick();
    ASSERT_EQ(card.model->micStatus(), PermissionStatus::denied);
    card.model->grantMic();
    EXPECT_EQ(card.requester->micRequests, 1);
    card.probe->snapshot = allThere; // the user fixed the input meanwhile
    EXPECT_EQ(card.model->micStatus(), PermissionStatus::denied);
    test::release(*card.requester->gate);
    EXPECT_EQ(card.model->micStatus(), PermissionStatus::granted);
    EXPECT_EQ(card.probe->reads, 2);
}

TEST(OnboardingModelTest, CalendarActions) {
    Card card(true);
    card.model->appear();
    card.calendar.currentAccess = CalendarAccess::NotDetermined;
    card.model->tick();
    EXPECT_EQ(card.model->calStatus(), PermissionStatus::notDetermined);

    card.model->connectCalendar();
    EXPECT_EQ(card.calendar.log, QStringList{"enableCalendar"});
    test::release(*card.calendar.enableGate);
    EXPECT_EQ(card.model->calStatus(), PermissionStatus::granted);
    EXPECT_TRUE(card.model->calendarEnabled());

    card.calendar.log.clear();
    QSignalSpy enabled(card.model.get(), &OnboardingModel::calendarEnabledChanged);
    card.model->disableCalendar();
    EXPECT_EQ(card.calendar.log, (QStringList{"calendarEnabled=0", "upcomingMeetings=[]"}));
    EXPECT_FALSE(card.model->calendarEnabled());
    EXPECT_EQ(enabled.count(), 1);
    EXPECT_EQ(card.calendar.currentAccess, CalendarAccess::Granted); // nothing revoked
}

TEST(OnboardingModelTest, OpenSettingsSendsThePane) {
    Card card(true);
    card.model->openMicrophoneSettings();
    card.model->openSystemAudioSettings();
    card.model->openCalendarSettings();
    EXPECT_EQ(card.launcher->opened, (QList<SettingsPane>{SettingsPane::Microphone, SettingsPane::SystemAudio,
                                                          SettingsPane::Calendar}));
}

} // namespace
} // namespace nolari
