// The application as launched: one that cannot tell whether Nolari already runs on this library
// does not open it.
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The claim's lock is held by a launch that hangs while deciding: the next launch cannot claim
// the instance, says so in Italian and ends without opening (or creating) the library.
TEST(SecondLaunch, ALaunchThatCannotClaimTheInstanceDoesNotOpenTheLibrary) {
    QTemporaryDir runtime, data, config;
    ASSERT_TRUE(runtime.isValid() && data.isValid() && config.isValid());
    QLockFile held(QDir(runtime.path()).filePath(QStringLiteral("nolari.sock.lock")));
    ASSERT_TRUE(held.tryLock(0));

    QProcess launch;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    launch.setProcessEnvironment(environment);
    launch.start(QStringLiteral(NOLARI_APP_BINARY), {});
    ASSERT_TRUE(launch.waitForStarted(10000));
    const QString library = QDir(data.path()).filePath(QStringLiteral("Nolari/nolari.sqlite"));
    const bool settled = QTest::qWaitFor(
        [&] { return launch.state() == QProcess::NotRunning || QFileInfo::exists(library); }, 60000);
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

} // namespace
