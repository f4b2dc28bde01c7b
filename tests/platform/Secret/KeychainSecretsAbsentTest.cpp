// GLib's headers have fields named "signals", which Qt would otherwise turn into a keyword.
#define QT_NO_SIGNALS_SLOTS_KEYWORDS

#include "BusName.h"
#include "core/Secrets/KeychainError.h"
#include "core/Text/Error.h"
#include "core/Text/Text.h"
#include "platform/secret/KeychainSecrets.h"
#include "support/PrivateBus.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <memory>

using namespace nolari;
using nolari::test::PrivateBus;

namespace {

// Far below D-Bus's 25 s default timeout that a missing or hung Secret Service would otherwise cost.
constexpr qint64 boundMs = 10000;

// Whether every thread of the process is in the stopped state, waiting up to 5 s for it.
bool waitUntilStopped(qint64 pid) {
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 5000) {
        bool allStopped = true;
        for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stat(tasks.filePath(task + QStringLiteral("/stat")));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            // "pid (name) state ...": the state follows the closing parenthesis.
            const QByteArray line = stat.readAll();
            const qsizetype close = line.lastIndexOf(')');
            if (close < 0 || close + 2 >= line.size() || line.at(close + 2) != 'T')
                allStopped = false;
        }
        if (allStopped)
            return true;
        QThread::msleep(10);
    }
    return false;
}

class KeychainSecretsAbsentTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_bus = std::make_unique<PrivateBus>();
        if (!s_bus->start())
            return;
        qputenv("DBUS_SESSION_BUS_ADDRESS", s_bus->address().toUtf8());
        qunsetenv("SECRET_SERVICE_BUS_NAME");
        // GLib would end the process when the bus goes away at the end of the suite.
        s_connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (s_connection != nullptr)
            g_dbus_connection_set_exit_on_close(s_connection, FALSE);
    }

    static void TearDownTestSuite() {
        if (s_connection != nullptr)
            g_object_unref(s_connection);
        s_connection = nullptr;
        s_bus.reset();
    }

    void SetUp() override {
        ASSERT_NE(s_connection, nullptr) << "could not start a private session bus with dbus-daemon";
    }

    // Within the bound, set raises KeychainError with a status other than success and no text
    // of its own, and get gives nothing.
    static void expectFailsPromptly() {
        KeychainSecrets secrets(QStringLiteral("srl.velzio.nolari.test"));
        QElapsedTimer timer;
        timer.start();
        try {
            secrets.set(QStringLiteral("sk-value"), SecretKey::deepgram);
            ADD_FAILURE() << "set did not raise";
        } catch (const KeychainError& error) {
            EXPECT_NE(error.status(), 0);
            EXPECT_EQ(error.description(), std::nullopt);
            EXPECT_EQ(errorText(error), text::genericErrorText());
        }
        EXPECT_LT(timer.restart(), boundMs) << "set waited for the D-Bus timeout";
        EXPECT_EQ(secrets.get(SecretKey::deepgram), std::nullopt);
        EXPECT_LT(timer.elapsed(), boundMs) << "get waited for the D-Bus timeout";
    }

    static inline std::unique_ptr<PrivateBus> s_bus;
    static inline GDBusConnection* s_connection = nullptr;
};

} // namespace

TEST_F(KeychainSecretsAbsentTest, NoSecretServiceOnTheBus) {
    ASSERT_FALSE(test::busNameOwned(s_connection, "org.freedesktop.secrets"));
    expectFailsPromptly();
}

TEST_F(KeychainSecretsAbsentTest, SecretServiceThatNoLongerAnswers) {
    // A real keyring daemon owns the name and is then stopped, so calls to it are never answered.
    QTemporaryDir home(s_bus->folder() + QStringLiteral("/home-XXXXXX"));
    const QString runtime = home.filePath(QStringLiteral("run"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    QProcess keyring;
    keyring.setProcessEnvironment(environment);
    keyring.setStandardInputFile(QProcess::nullDevice());
    keyring.setStandardOutputFile(QProcess::nullDevice());
    keyring.setStandardErrorFile(QProcess::nullDevice());
    keyring.start(QStringLiteral("gnome-keyring-daemon"),
                  {QStringLiteral("--foreground"), QStringLiteral("--components=secrets")});
    ASSERT_TRUE(keyring.waitForStarted(5000)) << "gnome-keyring-daemon could not be started";
    QElapsedTimer waiting;
    waiting.start();
    while (!test::busNameOwned(s_connection, "org.freedesktop.secrets") && waiting.elapsed() < 10000)
        QThread::msleep(20);
    ASSERT_TRUE(test::busNameOwned(s_connection, "org.freedesktop.secrets"))
        << "the keyring never took its bus name";

    ::kill(static_cast<pid_t>(keyring.processId()), SIGSTOP);
    // The stop takes effect only when each thread of the daemon next runs.
    ASSERT_TRUE(waitUntilStopped(keyring.processId())) << "the keyring daemon did not stop";
    expectFailsPromptly();
    ::kill(static_cast<pid_t>(keyring.processId()), SIGCONT);
    keyring.terminate();
    EXPECT_TRUE(keyring.waitForFinished(5000));
}
