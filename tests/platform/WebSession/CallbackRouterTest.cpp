#include "platform/websession/CallbackRouter.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace nolari;

namespace {

class CallbackRouterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_runtime.isValid());
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
    }

    // Runs the second launch: the helper process with these arguments; its exit status.
    int launchSecond(const QStringList& arguments) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(NOLARI_HANDOFF_HELPER), arguments);
        // The helper blocks on the socket; this process must keep serving it meanwhile.
        EXPECT_TRUE(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 20000));
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QTemporaryDir m_runtime;
};

TEST_F(CallbackRouterTest, ASecondProcessHandsTheUrlToTheFirstAndExitsZero) {
    CallbackRouter router;
    ASSERT_TRUE(router.listen());
    EXPECT_EQ(CallbackRouter::socketPath(), m_runtime.filePath(QStringLiteral("nolari.sock")));
    QSignalSpy received(&router, &CallbackRouter::callbackReceived);

    const QString url = QStringLiteral("nolari://auth-callback?code=4f1c-9a&state=x%20y");
    EXPECT_EQ(launchSecond({QStringLiteral("--some-flag"), url}), 0);
    ASSERT_TRUE(received.wait(5000) || received.size() == 1);
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.first().first().toUrl(), QUrl(url));

    // A launch without such a URL is not handed off.
    EXPECT_EQ(launchSecond({QStringLiteral("https://example.com")}), 3);
}

TEST_F(CallbackRouterTest, AStaleSocketIsRecovered) {
    // What a crashed instance leaves behind: the socket file, nobody listening.
    const QString path = CallbackRouter::socketPath();
    {
        QFile stale(path);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    // With no instance running the URL is dropped, the stale file removed, and the process starts.
    EXPECT_EQ(launchSecond({QStringLiteral("nolari://auth-callback?code=x")}), 3);
    EXPECT_FALSE(QFile::exists(path));

    QFile again(path);
    ASSERT_TRUE(again.open(QIODevice::WriteOnly));
    again.close();
    CallbackRouter router;
    EXPECT_TRUE(router.listen());
}

TEST_F(CallbackRouterTest, OnlyOneInstanceListens) {
    CallbackRouter first;
    ASSERT_TRUE(first.listen());
    CallbackRouter second;
    EXPECT_FALSE(second.listen());
    EXPECT_TRUE(first.isListening());
}

} // namespace
