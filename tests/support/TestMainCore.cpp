// The main of the tests of core/: a QCoreApplication and the Qt message log, nothing of the
// application, its QML module or the platform layers.
#include "support/QtMessageLog.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("NolariTests"));
    QCoreApplication::setOrganizationName(QStringLiteral("NolariTests"));
    QCoreApplication app(argc, argv);
    nolari::test::QtMessageLog::install();
    return RUN_ALL_TESTS();
}
