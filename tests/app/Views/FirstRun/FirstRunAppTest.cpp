// A whole first run as a user goes through it: the application's own objects (composition root,
// shell, main window) on a fresh data folder, the account service on the loopback hosted backend
// (its tables on the test PostgreSQL), sign-in through a stand-in for the browser that hands the
// redirect back over the desktop's callback socket, the permissions read from the test sound
// server and the keys kept in the test keyring. Writes PNGs to build/<preset>/screens/first-run.
#include "app/App/ContainerWorld.h"
#include "app/Auth/HostedTestSupport.h"
#include "app/Auth/SupabaseAuthProvider.h"
#include "app/Auth/SystemBrowserSignIn.h"
#include "app/Permissions/PermissionGate.h"
#include "app/Sync/SupabaseSyncBackend.h"
#include "app/Views/Shell/Shell.h"
#include "backend/BackendTestDatabase.h"
#include "platform/secret/KeychainSecrets.h"
#include "platform/websession/CallbackRouter.h"
#include "support/Audio/PulseTestServer.h"
#include "support/Gui/QuickHarness.h"

#include <QNetworkReply>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

namespace nolari {
namespace {

using test::FakeHostedBackend;
using test::QuickHarness;

const QUrl kMain(QStringLiteral("qrc:/qt/qml/Nolari/Views/Main.qml"));
enum Screen { Error, Loading, Onboarding, Library };

// Nothing to show while the user signs in in the browser: the waiting dialog is not under test.
class SilentPresenter final : public SignInWaitingPresenter {
public:
    void show(std::function<void()>) override {}
    void close() override {}
};

// What the user's browser does with the authorisation URL: the provider's page signs the user
// in and redirects to "nolari://auth-callback?…", which the desktop hands to the running
// instance by starting the application with it.
QCoro::Task<void> browse(FakeHostedBackend* backend, QUrl url) {
    auto following = backend->followAuthorize(url);
    const QUrl location = co_await std::move(following);
    if (location.isEmpty()) {
        ADD_FAILURE() << "the authorisation URL did not redirect";
        co_return;
    }
    CallbackRouter::handOff({QStringLiteral("nolari"), location.toString(QUrl::FullyEncoded)});
}

class FirstRunApp : public ::testing::Test {
protected:
    void SetUp() override {
        const bool ci = qgetenv("CI") == "true";
        if (!qEnvironmentVariableIsSet("WTS_DIR") || !test::pulse::serverAvailable()) {
            if (ci)
                GTEST_FAIL() << "the test services are missing: run the tests through scripts/test";
            GTEST_SKIP() << "no test services (scripts/with-test-services)";
        }
        const std::string reason = m_backend.attachDatabase();
        if (!reason.empty()) {
            if (test::BackendTestDatabase::underCi())
                GTEST_FAIL() << "PostgreSQL is required under CI: " << reason;
            GTEST_SKIP() << "no PostgreSQL test cluster: " << reason;
        }
        ASSERT_TRUE(m_runtime.isValid());
        m_savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
        ASSERT_TRUE(m_backend.listen());
        ASSERT_TRUE(m_router.listen());
        m_backend.setBrowserUser({QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"),
                                  QStringLiteral("giulia@example.com"),
                                  QJsonObject{{"full_name", "Giulia Neri"}}});
        m_signIn = std::make_unique<SystemBrowserSignIn>(
            [this](const QUrl& url) {
                [[maybe_unused]] auto browsing = browse(&m_backend, url);
                return true;
            },
            std::make_unique<SilentPresenter>());
        QObject::connect(&m_router, &CallbackRouter::callbackReceived, m_signIn.get(),
                         &SystemBrowserSignIn::handleCallback);
        // The keys go to the test keyring, under a service name of this test's own.
        m_secrets = std::make_shared<KeychainSecrets>(QStringLiteral("nolari.test.") +
                                                      QUuid::createUuid().toString(QUuid::WithoutBraces));
    }

    void TearDown() override {
        // A request still on its way when its client goes would leave the task awaiting it
        // suspended for ever (a leak at exit): the library's first sync look-up, for one, may
        // still be waiting for its answer when the test has seen what it wanted.
        if (m_client && m_gui)
            m_gui->waitFor([&] { return m_client->network()->findChildren<QNetworkReply*>().isEmpty(); },
                           10000);
        m_shell.reset();
        m_gui.reset();
        m_container.reset();
        m_client.reset();
        if (!m_savedRuntime.isNull())
            qputenv("XDG_RUNTIME_DIR", m_savedRuntime);
    }

    // Starts the application on a fresh data folder, in `apiMode`.
    void launch(const char* apiMode) {
        m_world.defaults->put(QStringLiteral("nolari.apiMode"), QString::fromLatin1(apiMode));
        m_client = m_stored.launch(m_backend);
        ContainerDeps deps = m_world.deps();
        deps.secrets = m_secrets;
        HostedClient* client = m_client.get();
        deps.makeAuthProvider = [this, client]() -> std::shared_ptr<AuthProvider> {
            return std::make_shared<SupabaseAuthProvider>(
                client, [this](QUrl url) { return m_signIn->present(std::move(url)); });
        };
        deps.makeSyncBackend = [client]() -> std::shared_ptr<SyncBackend> {
            return std::make_shared<SupabaseSyncBackend>(client);
        };
        deps.accessToken = [client] { return client->auth()->accessToken(); };
        m_container = std::make_unique<AppContainer>(deps);
        m_gui = std::make_unique<QuickHarness>();
        Shell::Options options;
        options.showTray = false;
        options.trayHost = false;
        m_shell = std::make_unique<Shell>(m_container.get(), &m_gui->engine(), options);
        ASSERT_NE(m_gui->load(kMain, {}, QSize(1100, 720)), nullptr);
        m_shell->setMainWindow(qobject_cast<QQuickWindow*>(m_gui->root()));
    }

    // The screen the root view shows once its crossfade has ended; -1 while none is.
    int shownScreen() const {
        int shown = -1;
        for (int index = 0; index < 4; ++index) {
            QQuickItem* slot = m_gui->find(QStringLiteral("rootScreen%1").arg(index));
            if (slot && slot->property("current").toBool() && slot->isVisible() && slot->opacity() == 1.0)
                shown = index;
        }
        return shown;
    }
    bool reaches(Screen screen, int timeoutMs = 10000) {
        return m_gui->waitFor([&] { return shownScreen() == screen; }, timeoutMs);
    }
    QQuickItem* find(const char* name) const {
        QQuickItem* item = m_gui->find(QString::fromLatin1(name));
        EXPECT_NE(item, nullptr) << name;
        return item;
    }
    void click(const char* name) {
        m_gui->click(find(name));
        m_gui->settle();
    }
    QString status(const char* row) const {
        return find(row)
            ->findChild<QQuickItem*>("statusPill")
            ->findChild<QQuickItem*>("statusText")
            ->property("text")
            .toString();
    }

    QTemporaryDir m_runtime;
    QByteArray m_savedRuntime;
    FakeHostedBackend m_backend;
    CallbackRouter m_router;
    std::unique_ptr<SystemBrowserSignIn> m_signIn;
    std::shared_ptr<KeychainSecrets> m_secrets;
    test::StoredSession m_stored;
    test::ContainerWorld m_world;
    std::unique_ptr<HostedClient> m_client;
    std::unique_ptr<AppContainer> m_container;
    std::unique_ptr<QuickHarness> m_gui;
    std::unique_ptr<Shell> m_shell;
};

// The default installation: signing in is all it takes to reach the library.
TEST_F(FirstRunApp, SigningInWithTheProxyLeadsStraightToTheLibrary) {
    launch("proxy");
    ASSERT_TRUE(reaches(Onboarding)) << "nobody is signed in on a fresh installation";
    EXPECT_TRUE(find("authStep")->isVisible());
    m_gui->writeScreens("first-run", "app-start");

    click("googleButton");
    ASSERT_TRUE(reaches(Library));
    EXPECT_TRUE(m_container->auth()->state().isSignedIn());
    EXPECT_TRUE(m_container->hasKeys());
    EXPECT_FALSE(m_stored.empty()) << "the session is kept for the next launch";
    EXPECT_EQ(m_backend.count("/auth/v1/token"), 1);
}

// Own keys: after signing in, the permissions as the sound server grants them, then the two keys
// pasted into the card, kept in the keyring, and the library.
TEST_F(FirstRunApp, WithOwnKeysThePermissionsThenTheKeys) {
    launch("ownKeys");
    ASSERT_TRUE(reaches(Onboarding));
    click("appleButton");
    ASSERT_TRUE(m_gui->waitFor([&] { return find("permissionsStep")->isVisible(); }, 10000));
    EXPECT_EQ(shownScreen(), Onboarding) << "signed in, but no keys yet";

    // The test sound server has a microphone and an output with its monitor: both granted
    // within a tick.
    ASSERT_TRUE(m_gui->waitFor(
        [&] {
            return status("micRow") == QStringLiteral("Concesso") &&
                   status("screenRow") == QStringLiteral("Concesso");
        },
        5000));
    m_gui->settle();
    EXPECT_FALSE(find("permissionHint")->isVisible());
    m_gui->writeScreens("first-run", "app-permissions");

    click("continueButton");
    ASSERT_TRUE(find("keysStep")->isVisible());
    m_gui->click(find("deepgramField")->findChild<QQuickItem*>("field"));
    m_gui->typeText(QStringLiteral("dg-key-123"));
    m_gui->click(find("anthropicField")->findChild<QQuickItem*>("field"));
    m_gui->typeText(QStringLiteral("sk-ant-456"));
    m_gui->settle();
    m_gui->writeScreens("first-run", "app-keys");
    click("startButton");

    ASSERT_TRUE(reaches(Library));
    EXPECT_EQ(m_secrets->get(SecretKey::deepgram), QStringLiteral("dg-key-123"));
    EXPECT_EQ(m_secrets->get(SecretKey::anthropic), QStringLiteral("sk-ant-456"));
    EXPECT_TRUE(m_container->hasKeys());
}

} // namespace
} // namespace nolari
