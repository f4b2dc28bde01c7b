// The one main of every test executable: an offscreen QApplication, so Qt, QCoro and QML tests
// run in the same runner, and a message log that GUI tests use to fail on QML warnings.
#include "support/QtMessageLog.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>
#include <memory>

Q_IMPORT_QML_PLUGIN(NolariPlugin)

namespace {

void setDefaultEnv(const char* name, const QByteArray& value) {
    if (qEnvironmentVariableIsEmpty(name))
        qputenv(name, value);
}

} // namespace

int main(int argc, char** argv) {
    // Test discovery runs the executable without the test environment, so the defaults that
    // make a GUI test possible without a display are set here.
    setDefaultEnv("QT_QPA_PLATFORM", "offscreen");
    setDefaultEnv("QT_QUICK_BACKEND", "software");
    setDefaultEnv("QT_QUICK_CONTROLS_STYLE", "Basic");
    std::unique_ptr<QTemporaryDir> runtimeDir;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        runtimeDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/nolari-rt-XXXXXX"));
        QFile::setPermissions(runtimeDir->path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtimeDir->path().toLocal8Bit());
    }

    ::testing::InitGoogleTest(&argc, argv);
    QApplication::setApplicationName(QStringLiteral("NolariTests"));
    QApplication::setOrganizationName(QStringLiteral("NolariTests"));
    QApplication app(argc, argv);
    nolari::test::QtMessageLog::install();
    return RUN_ALL_TESTS();
}
