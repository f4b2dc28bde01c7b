#include "platform/websession/CallbackRouter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A lock file left beside the socket by a launch that ended while deciding (killed, or cut short by
// a full disk: empty or partly written), or one naming a process that still runs but is no launch
// (its number was given again): nobody holds the lock, and the next launch runs.
TEST_F(CallbackRouterTest, ALockFileLeftBehindDoesNotKeepTheNextLaunchOut) {
    // What a lock file names when it is written by this very process, which is alive.
    QByteArray living;
    {
        QTemporaryDir elsewhere;
        ASSERT_TRUE(elsewhere.isValid());
        QLockFile own(elsewhere.filePath(QStringLiteral("own.lock")));
        ASSERT_TRUE(own.tryLock(0));
        QFile written(elsewhere.filePath(QStringLiteral("own.lock")));
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        living = written.readAll();
        ASSERT_FALSE(living.isEmpty());
    }
    const struct {
        const char* name;
        QByteArray content;
    } cases[] = {
        {"empty", QByteArray()},
        {"cut short", QByteArray("12")},
        {"naming a process that runs", living},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir runtime;
        ASSERT_TRUE(runtime.isValid());
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        QFile lock(runtime.filePath(QStringLiteral("nolari.sock.lock")));
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        ASSERT_EQ(lock.write(c.content), c.content.size());
        lock.close();

        CallbackRouter router;
        EXPECT_EQ(router.claim({QStringLiteral("nolari")}, 500), CallbackRouter::Claim::Running);
        EXPECT_TRUE(router.isListening());
    }
    qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
}

TEST_F(CallbackRouterTest, OnlyOneInstanceListens) {
    CallbackRouter first;
    ASSERT_TRUE(first.listen());
    CallbackRouter second;
    EXPECT_FALSE(second.listen());
    EXPECT_TRUE(first.isListening());
}

// The socket and its lock always lie in a folder only this user can enter: the runtime directory
// when it is such a folder, else one of this user's own in the user's cache folder, which no other
// user can make first (unlike a name in the shared temporary folder); never in the working
// directory, and never in a folder someone else made or others may write.
TEST(CallbackRouterFolder, TheSocketIsAlwaysInAPrivateFolder) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QByteArray savedTmp = qgetenv("TMPDIR");
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
    qputenv("TMPDIR", temp.path().toUtf8());
    qputenv("XDG_CACHE_HOME", temp.filePath(QStringLiteral("cache")).toUtf8());
    const QString fallback = temp.filePath(QStringLiteral("cache/Nolari/run"));
    // Qt's own fallback exists and is open to everyone, so Qt gives no runtime folder at all.
    const QString qtFallback = temp.filePath(QStringLiteral("runtime-") + qEnvironmentVariable("USER"));
    ASSERT_EQ(::mkdir(qtFallback.toLocal8Bit().constData(), 0777), 0);
    ASSERT_EQ(::chmod(qtFallback.toLocal8Bit().constData(), 0777), 0);
    // The name an earlier version fell back to in the temporary folder, made first by someone else
    // (here: open to everyone): it plays no part.
    const QString taken = temp.filePath(QStringLiteral("nolari-%1").arg(::geteuid()));
    ASSERT_EQ(::mkdir(taken.toLocal8Bit().constData(), 0777), 0);
    ASSERT_EQ(::chmod(taken.toLocal8Bit().constData(), 0777), 0);
    const QString open = temp.filePath(QStringLiteral("aperta"));
    ASSERT_EQ(::mkdir(open.toLocal8Bit().constData(), 0777), 0);
    ASSERT_EQ(::chmod(open.toLocal8Bit().constData(), 0777), 0);
    const QString own = temp.filePath(QStringLiteral("mia"));
    ASSERT_EQ(::mkdir(own.toLocal8Bit().constData(), 0700), 0);

    const struct {
        const char* name;
        std::optional<QString> runtime;
        QString folder;
    } cases[] = {
        {"no runtime directory", std::nullopt, fallback},
        {"a relative one", QStringLiteral("run/user"), fallback},
        {"one others may write", open, fallback},
        {"a private one", own, own},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.runtime)
            qputenv("XDG_RUNTIME_DIR", c.runtime->toUtf8());
        else
            qunsetenv("XDG_RUNTIME_DIR");
        const QString path = CallbackRouter::socketPath();
        EXPECT_EQ(path, QDir(c.folder).filePath(QStringLiteral("nolari.sock")));
        struct stat info {};
        ASSERT_EQ(::lstat(c.folder.toLocal8Bit().constData(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_uid, ::geteuid());
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }

    // Without a runtime directory, a launch runs with its socket in the fallback.
    qunsetenv("XDG_RUNTIME_DIR");
    {
        CallbackRouter router;
        EXPECT_EQ(router.claim({QStringLiteral("nolari")}, 500), CallbackRouter::Claim::Running);
        EXPECT_TRUE(QFileInfo::exists(fallback + QStringLiteral("/nolari.sock")));
    }
    EXPECT_TRUE(QDir(taken).isEmpty());

    // The fallback made by someone else, or opened to others: no socket, and no instance.
    ASSERT_EQ(::chmod(fallback.toLocal8Bit().constData(), 0777), 0);
    EXPECT_EQ(CallbackRouter::socketPath(), QString());
    CallbackRouter router;
    EXPECT_EQ(router.claim({QStringLiteral("nolari")}, 500), CallbackRouter::Claim::Unavailable);
    EXPECT_FALSE(router.isListening());
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("nolari.sock")));

    const auto restore = [](const char* name, const QByteArray& value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    restore("TMPDIR", savedTmp);
    restore("XDG_RUNTIME_DIR", savedRuntime);
    restore("XDG_CACHE_HOME", savedCache);
}

} // namespace
