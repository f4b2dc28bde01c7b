// Starting a desktop program without waiting for it, and telling from how it ends whether it did
// its work.
#include "platform/desktop/ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

namespace nolari {
namespace {

// A script in a folder of the test's; its arguments are written to `args` one per line.
QString writeScript(const QTemporaryDir& dir, const char* name, const QByteArray& body) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile script(path);
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" +
                 dir.filePath(QStringLiteral("args")).toUtf8() + "'\n" + body);
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// A program that cannot start, crashes or ends with a failure status is reported once, with a
// reason for the log; one that ends well is not. Its arguments reach it one by one, untouched by
// any shell.
TEST(ProgramRun, TheWayAProgramEndsTellsWhetherItDidItsWork) {
    struct Case {
        const char* name;
        QByteArray body; // empty: no such program
        std::optional<QString> reason;
    };
    const Case cases[] = {
        {"ends well", "exit 0\n", std::nullopt},
        {"ends with a failure status", "exit 4\n", QStringLiteral("ended with status 4")},
        {"crashes", "kill -SEGV $$\n", QStringLiteral("crashed")},
        {"cannot start", QByteArray(), QStringLiteral("could not start")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString program =
            c.body.isEmpty() ? dir.filePath(QStringLiteral("missing")) : writeScript(dir, "opener", c.body);
        QStringList reasons;
        runProgram(program, {QStringLiteral("https://example.com/a b"), QStringLiteral("$HOME; echo x")},
                   [&](const QString& reason) { reasons.append(reason); });
        ASSERT_TRUE(QTest::qWaitFor([] { return runningPrograms() == 0; }, 10000));
        QCoreApplication::processEvents();
        if (!c.reason) {
            EXPECT_TRUE(reasons.isEmpty()) << reasons.join(u',').toStdString();
        } else {
            ASSERT_EQ(reasons.size(), 1);
            EXPECT_TRUE(reasons[0].startsWith(*c.reason)) << reasons[0].toStdString();
        }
        if (!c.body.isEmpty()) {
            QFile args(dir.filePath(QStringLiteral("args")));
            ASSERT_TRUE(args.open(QIODevice::ReadOnly));
            EXPECT_EQ(args.readAll(), QByteArray("[https://example.com/a b]\n[$HOME; echo x]\n"));
        }
    }
}

// The program is found on PATH by its name.
TEST(ProgramRun, AProgramIsFoundOnThePath) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    writeScript(dir, "nolari-test-opener", "exit 3\n");
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", dir.path().toUtf8() + ':' + path);
    QStringList reasons;
    runProgram(QStringLiteral("nolari-test-opener"), {QStringLiteral("x")},
               [&](const QString& reason) { reasons.append(reason); });
    qputenv("PATH", path);
    ASSERT_TRUE(QTest::qWaitFor([] { return runningPrograms() == 0; }, 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(reasons, QStringList{QStringLiteral("ended with status 3")});
}

} // namespace
} // namespace nolari
