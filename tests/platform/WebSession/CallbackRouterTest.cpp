#include "platform/websession/CallbackRouter.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <signal.h>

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

    // A launch without such a URL asks the running instance to come forward instead.
    QSignalSpy opened(&router, &CallbackRouter::openRequested);
    EXPECT_EQ(launchSecond({QStringLiteral("https://example.com")}), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() == 1; }, 5000));
    EXPECT_EQ(received.size(), 1);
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

// One launch of the whole instance helper: claims the instance or hands over.
class Launch {
public:
    Launch(const QTemporaryDir& runtime, const QStringList& arguments) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setReadChannel(QProcess::StandardOutput);
        m_process.start(QStringLiteral(NOLARI_INSTANCE_HELPER), arguments);
    }
    ~Launch() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // The lines printed so far.
    QStringList lines() {
        m_output += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_output.split(u'\n', Qt::SkipEmptyParts);
    }
    bool waitForLines(qsizetype count) {
        return QTest::qWaitFor([&] { return lines().size() >= count; }, 20000);
    }
    bool waitForExit() {
        return QTest::qWaitFor([&] { return m_process.state() == QProcess::NotRunning; }, 20000);
    }
    // The exit status; -1 when the process crashed or was killed.
    int exitCode() const {
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    QString m_output;
};

TEST_F(CallbackRouterTest, LaterLaunchesGoToTheRunningInstanceEvenWhileItIsStillStarting) {
    // The running instance claims the socket, then stays busy (as while it opens its library)
    // until the test lets it reach its event loop.
    Launch first(m_runtime, {QStringLiteral("--serve"), QStringLiteral("2"), QStringLiteral("--wait-stdin")});
    ASSERT_TRUE(first.waitForLines(1));
    ASSERT_EQ(first.lines(), QStringList{QStringLiteral("running")});

    const QString url = QStringLiteral("nolari://auth-callback?code=77&state=s");
    Launch plain(m_runtime, {});
    ASSERT_TRUE(plain.waitForExit());
    EXPECT_EQ(plain.exitCode(), 0);
    EXPECT_EQ(plain.lines(), QStringList{QStringLiteral("handed-over")});
    Launch callback(m_runtime, {url});
    ASSERT_TRUE(callback.waitForExit());
    EXPECT_EQ(callback.exitCode(), 0);
    EXPECT_EQ(callback.lines(), QStringList{QStringLiteral("handed-over")});

    first.process().write("\n");
    ASSERT_TRUE(first.waitForExit());
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_EQ(first.lines(),
              (QStringList{QStringLiteral("running"), QStringLiteral("open"), QStringLiteral("url ") + url}));
}

TEST_F(CallbackRouterTest, ALaunchWaitsWhileAnotherIsDecidingToRun) {
    // The first launch has found no instance and is about to listen when the second one starts.
    Launch first(m_runtime,
                 {QStringLiteral("--serve"), QStringLiteral("1"), QStringLiteral("--hold-before-listen")});
    ASSERT_TRUE(first.waitForLines(1));
    ASSERT_EQ(first.lines(), QStringList{QStringLiteral("holding")});
    Launch second(m_runtime, {QStringLiteral("--say-locking")});
    ASSERT_TRUE(second.waitForLines(1));
    ASSERT_EQ(second.lines().first(), QStringLiteral("locking"));
    first.process().write("\n");

    ASSERT_TRUE(second.waitForExit());
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(second.lines(), (QStringList{QStringLiteral("locking"), QStringLiteral("handed-over")}));
    ASSERT_TRUE(first.waitForExit());
    EXPECT_EQ(first.lines(),
              (QStringList{QStringLiteral("holding"), QStringLiteral("running"), QStringLiteral("open")}));
}

TEST_F(CallbackRouterTest, AnInstanceKilledOutrightDoesNotKeepTheNextLaunchOut) {
    Launch killed(m_runtime, {QStringLiteral("--serve"), QStringLiteral("1")});
    ASSERT_TRUE(killed.waitForLines(1));
    ASSERT_EQ(killed.lines().first(), QStringLiteral("running"));
    ::kill(pid_t(killed.process().processId()), SIGKILL);
    ASSERT_TRUE(killed.waitForExit());
    ASSERT_TRUE(QFile::exists(CallbackRouter::socketPath()));

    Launch next(m_runtime, {QStringLiteral("--serve"), QStringLiteral("1")});
    ASSERT_TRUE(next.waitForLines(1));
    EXPECT_EQ(next.lines().first(), QStringLiteral("running"));
    Launch plain(m_runtime, {});
    ASSERT_TRUE(plain.waitForExit());
    EXPECT_EQ(plain.exitCode(), 0);
    ASSERT_TRUE(next.waitForExit());
    EXPECT_EQ(next.lines(), (QStringList{QStringLiteral("running"), QStringLiteral("open")}));
}

TEST_F(CallbackRouterTest, OnlyOneInstanceListens) {
    CallbackRouter first;
    ASSERT_TRUE(first.listen());
    CallbackRouter second;
    EXPECT_FALSE(second.listen());
    EXPECT_TRUE(first.isListening());
}

} // namespace
