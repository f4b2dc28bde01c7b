// The first-run card as a user sees and drives it, over fakes of the account store, the probe,
// the calendar and the settings. Writes PNGs to build/<preset>/screens/first-run.
#include "Design/UrlOpener.h"
#include "app/Views/FirstRun/OnboardingModel.h"
#include "support/Gui/Contrast.h"
#include "support/Gui/QuickHarness.h"
#include "support/Settings/FakeAuthPort.h"
#include "support/Settings/FakeCalendarPort.h"
#include "support/Settings/FakeSettingsPort.h"
#include "support/Settings/PermissionFakes.h"
#include "support/Settings/Settle.h"

#include <QQuickItem>
#include <gtest/gtest.h>

namespace nolari {
namespace {

using test::QuickHarness;

const QUrl kView(QStringLiteral("qrc:/qt/qml/Nolari/Views/FirstRun/OnboardingView.qml"));
const QSize kWindow(900, 720);
const AuthUser someone{QStringLiteral("A1"), QStringLiteral("Ada"), std::nullopt, std::nullopt};

// The card over fakes; the harness goes before the model and the fakes.
struct Card : test::PermissionServiceFakes {
    test::FakeAuthPort auth;
    test::FakeSettingsPort settings;
    test::FakeCalendarPort calendar;
    std::unique_ptr<OnboardingModel> model;
    std::unique_ptr<QuickHarness> gui = std::make_unique<QuickHarness>();

    ~Card() {
        gui.reset();
        model.reset();
    }

    void load(bool signedIn = false) {
        if (signedIn)
            auth.currentState = AuthState::signedIn(someone);
        model = std::make_unique<OnboardingModel>(
            OnboardingModel::Services{&auth, &settings, &calendar, probe, requester, launcher});
        ASSERT_NE(gui->load(kView, {{QStringLiteral("model"), QVariant::fromValue(model.get())}}, kWindow),
                  nullptr);
        gui->settle();
    }
    QQuickItem* find(const QString& name) const {
        QQuickItem* item = gui->find(name);
        EXPECT_NE(item, nullptr) << name.toStdString();
        return item;
    }
    // The item is on screen: visible and not faded out.
    bool shows(const QString& name) const {
        QQuickItem* item = gui->find(name);
        return item && item->isVisible() && item->opacity() > 0.99;
    }
    QString text(const QString& name) const { return find(name)->property("text").toString(); }
    // The caption of a row's button, or nothing when it has none.
    QString rowButton(const QString& row) const {
        auto* button = find(row)->findChild<QQuickItem*>(QStringLiteral("actionButton"));
        return button && button->isVisible() ? button->property("text").toString() : QString();
    }
    void click(const QString& name) {
        gui->click(find(name));
        gui->settle();
    }
    void clickRowButton(const QString& row) {
        gui->click(find(row)->findChild<QQuickItem*>(QStringLiteral("actionButton")));
        gui->settle();
    }
    // Types into a key field of the keys step.
    void typeKey(const QString& field, const QString& text) {
        gui->click(find(field)->findChild<QQuickItem*>(QStringLiteral("field")));
        gui->typeText(text);
    }
};

TEST(OnboardingScreen, TheSignInButtonsFollowTheAccountStore) {
    Card card;
    card.load();
    EXPECT_TRUE(card.shows("authStep"));
    EXPECT_FALSE(card.shows("authError"));
    card.gui->writeScreens("first-run", "auth");

    // Google's sign-in under way: its spinner at full strength, Apple dimmed, both disabled.
    card.auth.nextError = QStringLiteral("Accesso annullato.");
    card.click("googleButton");
    EXPECT_EQ(card.auth.signIns, QStringList{"google"});
    QQuickItem* apple = card.find("appleButton");
    QQuickItem* google = card.find("googleButton");
    EXPECT_FALSE(apple->isEnabled());
    EXPECT_FALSE(google->isEnabled());
    EXPECT_DOUBLE_EQ(apple->opacity(), 0.6);
    EXPECT_DOUBLE_EQ(google->opacity(), 1.0);
    EXPECT_TRUE(google->findChild<QQuickItem*>("spinner")->isVisible());
    EXPECT_FALSE(apple->findChild<QQuickItem*>("spinner")->isVisible());
    card.click("appleButton");
    EXPECT_EQ(card.auth.signIns, QStringList{"google"}) << "a disabled button starts nothing";
    card.gui->writeScreens("first-run", "auth-busy");

    // Cancelled: the store's message under the buttons, both usable again, still signing in.
    test::release(*card.auth.gate);
    card.gui->settle();
    EXPECT_TRUE(card.shows("authError"));
    EXPECT_EQ(card.find("authError")->findChild<QQuickItem*>("errorText")->property("text").toString(),
              QStringLiteral("Accesso annullato."));
    EXPECT_TRUE(apple->isEnabled());
    EXPECT_DOUBLE_EQ(apple->opacity(), 1.0);
    EXPECT_FALSE(google->findChild<QQuickItem*>("spinner")->isVisible());
    EXPECT_TRUE(card.shows("authStep"));
    card.gui->writeScreens("first-run", "auth-error");

    // Signed in: the permissions step, its statuses read at once.
    card.auth.nextError.reset();
    card.probe->snapshot = AudioDeviceSnapshot{true, true, true};
    card.click("appleButton");
    test::release(*card.auth.gate);
    card.gui->settle();
    EXPECT_TRUE(card.shows("permissionsStep"));
    EXPECT_FALSE(card.shows("authStep"));
    EXPECT_EQ(card.rowButton("micRow"), QString());
    EXPECT_FALSE(card.shows("permissionHint")) << "microphone and system audio granted";
}

// Each step gives the keyboard to its main control when it shows, with a ring seen at least 3:1
// in light and dark: the first sign-in button (and, after a sign-in that failed, the button
// pressed), "Continua" on the permissions, which Return presses, and on the keys step the
// Deepgram key, so that what is typed lands there.
TEST(OnboardingScreen, EachStepGivesTheKeyboardToItsMainControl) {
    Card card;
    card.load();
    QQuickWindow* window = card.gui->window();
    const auto focusedName = [&] {
        QQuickItem* focused = window->activeFocusItem();
        return focused ? focused->objectName().toStdString() : std::string("<none>");
    };
    const auto expectKeyboardOn = [&](QQuickItem* control) {
        ASSERT_NE(control, nullptr);
        ASSERT_TRUE(card.gui->waitFor([&] { return window->activeFocusItem() == control; }))
            << "the keyboard is on " << focusedName();
        for (const bool dark : {false, true}) {
            card.gui->setDark(dark);
            EXPECT_TRUE(test::focusRingSeenSettled(window))
                << control->objectName().toStdString() << (dark ? " dark" : " light");
        }
        card.gui->setDark(false);
    };

    expectKeyboardOn(card.find("appleButton"));
    // A sign-in started from the keyboard fails: its button has the keyboard again.
    card.auth.nextError = QStringLiteral("Accesso annullato.");
    card.gui->pressKey(Qt::Key_Tab);
    ASSERT_EQ(focusedName(), "googleButton");
    card.gui->pressKey(Qt::Key_Return);
    EXPECT_EQ(card.auth.signIns, QStringList{"google"});
    test::release(*card.auth.gate);
    ASSERT_TRUE(card.gui->waitFor([&] { return card.shows("authError"); }));
    expectKeyboardOn(card.find("googleButton"));

    // Signed in: "Continua" has the keyboard and Return goes on to the keys.
    card.auth.nextError.reset();
    card.gui->pressKey(Qt::Key_Return);
    test::release(*card.auth.gate);
    ASSERT_TRUE(card.gui->waitFor([&] { return card.shows("permissionsStep"); }));
    expectKeyboardOn(card.find("continueButton"));
    card.gui->writeScreens("first-run", "permissions-keyboard");
    card.gui->pressKey(Qt::Key_Return);
    ASSERT_TRUE(card.gui->waitFor([&] { return card.shows("keysStep"); }));

    expectKeyboardOn(card.find("deepgramField")->findChild<QQuickItem*>(QStringLiteral("field")));
    card.gui->typeText(QStringLiteral("dg-1"));
    EXPECT_EQ(card.model->deepgramKey(), QStringLiteral("dg-1"));
    card.gui->writeScreens("first-run", "keys-keyboard");

    // Back on the permissions, "Continua" has it again.
    for (int i = 0; i < 6 && focusedName() != "backButton"; ++i)
        card.gui->pressKey(Qt::Key_Tab);
    ASSERT_EQ(focusedName(), "backButton");
    card.gui->pressKey(Qt::Key_Space);
    ASSERT_TRUE(card.gui->waitFor([&] { return card.shows("permissionsStep"); }));
    expectKeyboardOn(card.find("continueButton"));
}

TEST(OnboardingScreen, PermissionRowsTheirButtonsAndTheirRefresh) {
    Card card;
    card.probe->snapshot = AudioDeviceSnapshot{true, false, false};
    card.calendar.currentAccess = CalendarAccess::Granted;
    card.load(/*signedIn=*/true);
    // Already signed in: straight to the permissions step, nothing read until the first tick.
    ASSERT_TRUE(card.shows("permissionsStep"));
    EXPECT_EQ(card.probe->reads, 0);
    EXPECT_EQ(card.rowButton("micRow"), QStringLiteral("Concedi"));
    EXPECT_EQ(card.rowButton("screenRow"), QStringLiteral("Apri Impostazioni"));
    EXPECT_EQ(card.rowButton("calendarRow"), QStringLiteral("Collega"));
    EXPECT_TRUE(card.shows("permissionHint"));

    // The first tick reads them.
    ASSERT_TRUE(card.gui->waitFor([&] { return card.probe->reads > 0; }, 2500));
    card.gui->settle(50);
    EXPECT_EQ(card.rowButton("micRow"), QStringLiteral("Apri Impostazioni"));
    EXPECT_EQ(card.find("micRow")
                  ->findChild<QQuickItem*>("statusPill")
                  ->findChild<QQuickItem*>("statusText")
                  ->property("text")
                  .toString(),
              QStringLiteral("Negato"));
    card.gui->writeScreens("first-run", "permissions-denied");

    card.clickRowButton("micRow");
    card.clickRowButton("screenRow");
    EXPECT_EQ(card.launcher->opened,
              (QList<SettingsPane>{SettingsPane::Microphone, SettingsPane::SystemAudio}));

    // Granted in the desktop's settings: the next tick shows it and the hint goes.
    card.probe->snapshot = AudioDeviceSnapshot{true, true, true};
    ASSERT_TRUE(card.gui->waitFor([&] { return card.rowButton("screenRow").isEmpty(); }, 2500));
    card.gui->settle();
    EXPECT_EQ(card.rowButton("micRow"), QString());
    EXPECT_FALSE(card.shows("permissionHint"));

    // "Collega" turns the calendar on (access granted already), then "Disattiva" turns it off.
    card.clickRowButton("calendarRow");
    test::release(*card.calendar.enableGate);
    card.gui->settle();
    EXPECT_EQ(card.rowButton("calendarRow"), QStringLiteral("Disattiva"));
    card.gui->writeScreens("first-run", "permissions");
    card.clickRowButton("calendarRow");
    EXPECT_EQ(card.rowButton("calendarRow"), QStringLiteral("Collega"));
    EXPECT_EQ(card.calendar.log.mid(card.calendar.log.size() - 2),
              (QStringList{"calendarEnabled=0", "upcomingMeetings=[]"}));

    card.click("continueButton");
    EXPECT_TRUE(card.shows("keysStep"));
    EXPECT_FALSE(card.shows("permissionsStep"));
}

TEST(OnboardingScreen, TheKeysStepStoresWhatWasTypedAndKeepsItOnAFailure) {
    Card card;
    card.settings.mode = SettingsPort::ApiMode::OwnKeys;
    card.load(/*signedIn=*/true);
    card.click("continueButton");
    ASSERT_TRUE(card.shows("keysStep"));
    QQuickItem* start = card.find("startButton");
    EXPECT_FALSE(start->isEnabled());

    // The help links lead to the consoles.
    QList<QUrl> opened;
    const UrlOpener::Handler previous = UrlOpener::setHandler([&](const QUrl& url) {
        opened << url;
        return true;
    });
    card.gui->click(card.find("deepgramField")->findChild<QQuickItem*>("helpLink"));
    card.gui->click(card.find("anthropicField")->findChild<QQuickItem*>("helpLink"));
    UrlOpener::setHandler(previous);
    EXPECT_EQ(opened, (QList<QUrl>{card.model->deepgramConsoleUrl(), card.model->anthropicKeysUrl()}));

    card.typeKey("deepgramField", "dg-1");
    EXPECT_FALSE(start->isEnabled());
    card.typeKey("anthropicField", " ");
    EXPECT_FALSE(start->isEnabled()) << "a key of blanks is no key";
    card.typeKey("anthropicField", " ant-1 ");
    EXPECT_TRUE(start->isEnabled());

    // The second write fails: the first key stays stored, the message is exact, both fields keep
    // what was typed.
    card.settings.secretsStore.failing = {SecretKey::anthropic};
    card.click("startButton");
    EXPECT_TRUE(card.gui->waitFor([&] { return card.shows("keysError"); }));
    EXPECT_EQ(card.settings.secretsStore.writes, QStringList{"deepgram=dg-1"});
    EXPECT_EQ(
        card.find("keysError")->findChild<QQuickItem*>("errorText")->property("text").toString(),
        QStringLiteral("Impossibile salvare le chiavi nel portachiavi di sistema: si è verificato un errore "
                       "imprevisto."));
    EXPECT_EQ(card.model->deepgramKey(), QStringLiteral("dg-1"));
    EXPECT_EQ(card.model->anthropicKey(), QStringLiteral("  ant-1 ")); // as typed, blanks included
    EXPECT_TRUE(start->isEnabled());
    card.gui->writeScreens("first-run", "keys-error");

    // "Indietro" clears the message and keeps the fields; back again, both still hold their keys.
    card.click("backButton");
    EXPECT_TRUE(card.shows("permissionsStep"));
    card.click("continueButton");
    EXPECT_FALSE(card.shows("keysError"));
    EXPECT_EQ(card.find("deepgramField")->findChild<QQuickItem*>("field")->property("text").toString(),
              QStringLiteral("dg-1"));

    card.settings.secretsStore.failing.clear();
    const int refreshesBefore = card.settings.refreshHasKeysCalls;
    card.click("startButton");
    EXPECT_TRUE(card.gui->waitFor([&] { return !card.model->isSavingKeys(); }));
    EXPECT_EQ(card.settings.secretsStore.get(SecretKey::anthropic), QStringLiteral("ant-1")); // no blanks
    EXPECT_EQ(card.settings.refreshHasKeysCalls, refreshesBefore + 1);
    EXPECT_FALSE(card.shows("keysError"));
    card.gui->writeScreens("first-run", "keys");
}

} // namespace
} // namespace nolari
