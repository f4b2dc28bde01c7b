/*
 * Reads a golden file as UTF-8; an unopenable file records a non-fatal test failure and yields
 * empty text.
 */
#include "support/GoldenText.h"

#include <QFile>
#include <gtest/gtest.h>

namespace nolari::test {

QString readGolden(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "golden file missing: " << path.toStdString();
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

} // namespace nolari::test
