// The first-run card over the real composition root and its account store (the stand-alone
// sign-in of a build without a hosted service): what a new user goes through before the library.
#include "app/App/ContainerWorld.h"
#include "app/Views/FirstRun/AuthStorePort.h"
#include "app/Views/FirstRun/OnboardingModel.h"
#include "app/Views/Settings/ContainerSettingsPort.h"
#include "app/Views/Settings/KeysTabModel.h"
#include "support/Settings/FakeCalendarPort.h"
#include "support/Settings/PermissionFakes.h"
#include "support/Settings/Settle.h"

#include <QTest>
#include <gtest/gtest.h>

namespace nolari {
namespace {

using Step = OnboardingModel::Step;

struct FirstRun {
    test::ContainerWorld world;
    std::unique_ptr<AppContainer> container;
    std::unique_ptr<AuthStorePort> auth;
    std::unique_ptr<ContainerSettingsPort> settings;
    test::FakeCalendarPort calendar;
    std::shared_ptr<test::FakePermissionProbe> probe = std::make_shared<test::FakePermissionProbe>();
    std::unique_ptr<OnboardingModel> card;

    // `hosted`: the build has the hosted service whose account token authorises the proxy.
    explicit FirstRun(const char* apiMode, bool hosted = true) {
        world.defaults->put("nolari.apiMode", apiMode);
        ContainerDeps deps = world.deps();
        if (!hosted)
            deps.accessToken = nullptr;
        container = std::make_unique<AppContainer>(std::move(deps));
        // The stored sign-in is restored after start-up: there is none.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return container->auth()->state() == AuthState::signedOut(); }, 5000));
        auth = std::make_unique<AuthStorePort>(*container->auth());
        settings = std::make_unique<ContainerSettingsPort>(*container);
        probe->snapshot = AudioDeviceSnapshot{true, true, true};
        card = std::make_unique<OnboardingModel>(OnboardingModel::Services{
            auth.get(), settings.get(), &calendar, probe, std::make_shared<test::FakePermissionRequester>(),
            std::make_shared<test::RecordingSettingsLauncher>()});
        card->appear();
    }

    // Whether the root view would leave the card for the library.
    bool showsLibrary() const { return container->auth()->state().isSignedIn() && container->hasKeys(); }
};

TEST(FirstRunOverContainerTest, OwnKeys) {
    FirstRun run("ownKeys");
    EXPECT_EQ(run.card->step(), Step::Auth);
    run.card->startSignIn(OnboardingModel::SignInKind::Apple);
    test::settle();
    EXPECT_EQ(run.card->step(), Step::Permissions);
    EXPECT_EQ(run.card->signingIn(), OnboardingModel::SignInKind::None);
    EXPECT_EQ(run.card->micStatus(), PermissionStatus::granted); // read at the transition
    EXPECT_FALSE(run.showsLibrary());

    run.card->continueToKeys();
    run.card->setDeepgramKey("dg-1");
    run.card->setAnthropicKey("ant-1");
    run.card->finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !run.card->isSavingKeys(); }, 10000));
    EXPECT_FALSE(run.card->hasErrorMessage());
    EXPECT_EQ(run.container->secrets()->get(SecretKey::deepgram), "dg-1");
    EXPECT_TRUE(run.showsLibrary());
}

// The default mode: signing in is all it takes.
TEST(FirstRunOverContainerTest, Proxy) {
    FirstRun run("proxy");
    EXPECT_FALSE(run.showsLibrary());
    run.card->startSignIn(OnboardingModel::SignInKind::Google);
    test::settle();
    EXPECT_TRUE(run.showsLibrary());
    // The root view drops the card at this point; nothing it started is left to touch it.
    run.card.reset();
    test::settle();
}

// Without a hosted service the proxy cannot be authorised: whatever mode is stored, a new user
// goes on to the permissions and the keys, and the keys tab's switch is off.
TEST(FirstRunOverContainerTest, WithoutAHostedServiceTheUsersOwnKeysAreNeeded) {
    for (const char* mode : {"proxy", "ownKeys"}) {
        SCOPED_TRACE(mode);
        FirstRun run(mode, /*hosted=*/false);
        EXPECT_FALSE(run.container->hasKeys());
        run.card->startSignIn(OnboardingModel::SignInKind::Google);
        test::settle();
        EXPECT_EQ(run.card->step(), Step::Permissions);
        EXPECT_FALSE(run.showsLibrary());
        EXPECT_EQ(run.container->effectiveApiMode(), AppContainer::ApiMode::OwnKeys);

        KeysTabModel keys(run.settings.get());
        EXPECT_FALSE(keys.proxyAvailable());
        EXPECT_FALSE(keys.proxyOn());
        keys.setProxyOn(true);
        EXPECT_FALSE(keys.proxyOn());
        EXPECT_FALSE(run.container->hasKeys());

        run.card->continueToKeys();
        run.card->setDeepgramKey("dg-1");
        run.card->setAnthropicKey("ant-1");
        run.card->finish();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !run.card->isSavingKeys(); }, 10000));
        EXPECT_TRUE(run.showsLibrary());
    }
}

} // namespace
} // namespace nolari
