// The main of the tests of core/: a QCoreApplication and the Qt message log, nothing of the
// application, its QML module or the platform layers.
#include "support/QtMessageLog.h"

#include <QCoreApplication>
#include <QSslConfiguration>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("NolariTests"));
    QCoreApplication::setOrganizationName(QStringLiteral("NolariTests"));
    QCoreApplication app(argc, argv);
    nolari::test::QtMessageLog::install();
    // The TLS backend is set up here, on the main thread, as in the application (whose network
    // session lives there). Set up first by a socket on a worker thread that later ends, it
    // leaves OpenSSL's random state of that thread behind, which LeakSanitizer reports.
    QSslConfiguration::defaultConfiguration();
    return RUN_ALL_TESTS();
}
