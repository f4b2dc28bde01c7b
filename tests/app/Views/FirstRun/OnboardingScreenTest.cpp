// The first-run card as a user sees and drives it, over fakes of the account store, the probe,
// the calendar and the settings. Writes PNGs to build/<preset>/screens/first-run.
#include "Design/UrlOpener.h"
#include "app/Views/FirstRun/OnboardingModel.h"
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
using Kind = OnboardingModel::SignInKind;

const QUrl kView(QStringLiteral("qrc:/qt/qml/Nolari/Views/FirstRun/OnboardingView.qml"));
const QSize kWindow(900, 720);

// The card over fakes; the harness goes before the model and the fakes.
struct Card {
    test::FakeAuthPort auth;
    test::FakeSettingsPort settings;
    test::FakeCalendarPort calendar;
    std::shared_ptr<test::FakePermissionProbe> probe = std::make_shared<test::FakePermissionProbe>();
    std::shared_ptr<test::FakePermissionRequester> requester =
        std::make_shared<test::FakePermissionRequester>();
    std::shared_ptr<test::RecordingSettingsLauncher> launcher =
        std::make_shared<test::RecordingSettingsLauncher>();
    std::unique_ptr<OnboardingModel> model;
    std::unique_ptr<QuickHarness> gui = std::make_unique<QuickHarness>();

    ~Card() {
        gui.reset();
        model.reset();
    }

    void load() {
        model = std::make_unique<OnboardingModel>(
            OnboardingModel::Services{&auth, &settings, &calendar, probe, requester, launcher});
        ASSERT_NE(gui->load(kView, {{QStringLiteral("model"), QVariant::fromValue(model.get())}}, kWindow),
                  nullptr);
        gui->settle();
    }
    QQuickItem* find(const QString& name) const { return gui->find(name); }
};

TEST(OnboardingScreen, EveryStep) {
    Card card;
    card.load();
    card.gui->writeScreens("first-run", "auth");
    card.auth.nextError = QStringLiteral("Accesso annullato.");
    card.gui->click(card.find("googleButton"));
    card.gui->settle();
    card.gui->writeScreens("first-run", "auth-busy");
    test::release(*card.auth.gate);
    card.gui->settle();
    card.gui->writeScreens("first-run", "auth-error");
    card.auth.gate->close();
    card.auth.nextError.reset();
    card.probe->snapshot = AudioDeviceSnapshot{true, true, false};
    card.calendar.currentAccess = CalendarAccess::Granted;
    card.gui->click(card.find("appleButton"));
    test::release(*card.auth.gate);
    card.gui->settle();
    card.gui->writeScreens("first-run", "permissions");
    card.gui->click(card.find("continueButton"));
    card.gui->settle();
    card.settings.secretsStore.failing = {SecretKey::anthropic};
    card.model->setDeepgramKey("dg");
    card.model->setAnthropicKey("an");
    card.gui->click(card.find("startButton"));
    card.gui->settle();
    card.gui->writeScreens("first-run", "keys-error");
}

} // namespace
} // namespace nolari
