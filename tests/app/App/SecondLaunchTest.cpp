// The application as launched: one that cannot tell whether Nolari already runs on this library
// does not open it, and what others leave behind (a lock file, a folder in the shared temporary
// folder) never keeps it from telling.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Starts the application as the desktop does, offscreen, with `variables` over this process's
// environment, and waits until it has ended or opened the library at `library`; false when
// neither happened.
bool launchUntilSettled(QProcess& launch, const QList<std::pair<QString, QString>>& variables,
                        const QString& library) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : variables)
        environment.insert(name, value);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    launch.setProcessEnvironment(environment);
    launch.start(QStringLiteral(NOLARI_APP_BINARY), {});
    if (!launch.waitForStarted(10000))
        return false;
    return QTest::qWaitFor(
        [&] { return launch.state() == QProcess::NotRunning || QFileInfo::exists(library); }, 60000);
}

// The claim's lock is held by a launch that hangs while deciding: the next launch cannot claim
// the instance, says so in Italian and ends without opening (or creating) the library.
TEST(SecondLaunch, ALaunchThatCannotClaimTheInstanceDoesNotOpenTheLibrary) {
    QTemporaryDir runtime, data, config;
    ASSERT_TRUE(runtime.isValid() && data.isValid() && config.isValid());
    QLockFile held(QDir(runtime.path()).filePath(QStringLiteral("nolari.sock.lock")));
    ASSERT_TRUE(held.tryLock(0));

    QProcess launch;
    const QString library = QDir(data.path()).filePath(QStringLiteral("Nolari/nolari.sqlite"));
    const bool settled = launchUntilSettled(launch,
                                            {{QStringLiteral("XDG_RUNTIME_DIR"), runtime.path()},
                                             {QStringLiteral("XDG_DATA_HOME"), data.path()},
                                             {QStringLiteral("XDG_CONFIG_HOME"), config.path()}},
                                            library);
    const bool ended = launch.state() == QProcess::NotRunning;
    if (!ended) {
        launch.kill();
        launch.waitForFinished(10000);
    }
    ASSERT_TRUE(settled);
    EXPECT_TRUE(ended) << "it went on and opened the library";
    EXPECT_FALSE(QFileInfo::exists(library));
    EXPECT_EQ(launch.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(launch.exitCode(), 0);
    const QString said = QString::fromUtf8(launch.readAllStandardError());
    EXPECT_TRUE(said.contains(QStringLiteral("Nolari non può avviarsi"))) << said.toStdString();
}

// What is left in the folders by others never keeps the application out: an empty lock file
// beside the socket (a launch killed while deciding), and, without a usable runtime directory, a
// folder by the name an earlier version used in the shared temporary folder, which another user
// could have made first. The launch goes on and opens the library.
TEST(SecondLaunch, WhatIsLeftBehindByOthersDoesNotKeepTheLaunchOut) {
    const struct {
        const char* name;
        bool emptyLockFile;
        bool runtimeUsable;
    } cases[] = {
        {"an empty lock file beside the socket", true, true},
        {"no runtime directory and the temporary folder's name taken", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir runtime, data, config, cache, temp;
        ASSERT_TRUE(runtime.isValid() && data.isValid() && config.isValid() && cache.isValid() &&
                    temp.isValid());
        if (c.emptyLockFile) {
            QFile lock(QDir(runtime.path()).filePath(QStringLiteral("nolari.sock.lock")));
            ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        }
        const QString taken = QDir(temp.path()).filePath(QStringLiteral("nolari-%1").arg(::geteuid()));
        ASSERT_EQ(::mkdir(QFile::encodeName(taken).constData(), 0777), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(taken).constData(), 0777), 0);

        QProcess launch;
        const QString library = QDir(data.path()).filePath(QStringLiteral("Nolari/nolari.sqlite"));
        const bool settled =
            launchUntilSettled(launch,
                               {{QStringLiteral("XDG_RUNTIME_DIR"),
                                 c.runtimeUsable ? runtime.path() : QStringLiteral("run/user")},
                                {QStringLiteral("TMPDIR"), temp.path()},
                                {QStringLiteral("XDG_DATA_HOME"), data.path()},
                                {QStringLiteral("XDG_CONFIG_HOME"), config.path()},
                                {QStringLiteral("XDG_CACHE_HOME"), cache.path()}},
                               library);
        const bool ran = launch.state() != QProcess::NotRunning;
        if (ran) {
            ::kill(pid_t(launch.processId()), SIGTERM);
            if (!launch.waitForFinished(30000)) {
                launch.kill();
                launch.waitForFinished(10000);
            }
        }
        ASSERT_TRUE(settled);
        EXPECT_TRUE(ran) << "the launch ended: "
                         << QString::fromUtf8(launch.readAllStandardError()).toStdString();
        EXPECT_TRUE(QFileInfo::exists(library));
        EXPECT_TRUE(QDir(taken).isEmpty());
    }
}

} // namespace
