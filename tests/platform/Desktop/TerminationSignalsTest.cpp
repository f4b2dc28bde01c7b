#include "core/Persistence/CallRepository.h"
#include "core/Persistence/DbQueue.h"
#include "core/Persistence/SyncPayload.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <ostream>
#include <signal.h>

using namespace nolari;

namespace {

struct Case {
    const char* name;
    int signalNumber;

    friend void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }
};

class TerminationSignalsTest : public ::testing::TestWithParam<Case> {};

// A recording process told to end by the desktop, the terminal or a logout keeps the call: its
// end, every final segment (also the one the service sends after the close) and the rough notes;
// the notes are not generated on the way out.
TEST_P(TerminationSignalsTest, ARecordingProcessStoresItsCallBeforeItEnds) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString library = dir.filePath(QStringLiteral("nolari.sqlite"));

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(NOLARI_RECORDING_CHILD), {library});
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return child.canReadLine() || child.state() == QProcess::NotRunning; }, 30000));
    ASSERT_TRUE(child.readLine().startsWith("recording "));

    ASSERT_EQ(::kill(pid_t(child.processId()), GetParam().signalNumber), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << "ended by the signal itself";
    EXPECT_EQ(child.exitCode(), 0);

    const std::unique_ptr<CallRepository> repo = CallRepository::onDisk(library);
    const QList<Call> calls = repo->allCalls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_TRUE(calls.first().endedAt.has_value());
    const std::optional<LoadedCall> loaded = repo->loadCall(calls.first().id);
    ASSERT_TRUE(loaded.has_value());
    QStringList texts;
    for (const TranscriptSegment& segment : loaded->segments)
        texts.append(segment.text);
    EXPECT_EQ(texts,
              (QStringList{QStringLiteral("Il preventivo è pronto."), QStringLiteral("Perfetto, lo guardo."),
                           QStringLiteral("Ci sentiamo venerdì.")}));
    ASSERT_TRUE(loaded->note.has_value());
    EXPECT_EQ(loaded->note->rawBullets, QStringLiteral("- preventivo\n- consegna a marzo"));
    EXPECT_FALSE(loaded->note->enhanced.has_value());
    EXPECT_EQ(repo->attendees(calls.first().id), QStringList{QStringLiteral("Anna")});
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignalsTest,
                         ::testing::Values(Case{"SIGTERM", SIGTERM}, Case{"SIGINT", SIGINT},
                                           Case{"SIGHUP", SIGHUP}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

} // namespace

namespace {

// Another program holds the library's write lock for longer than any write would wait for it
// (the child's connections wait as long as it is held): a SIGTERM still ends the recording process
// without waiting for the lock, and the call, with its end, every final segment and the rough
// notes, is in the recovery file.
TEST(TerminationUnderALock, TheProcessEndsWithoutWaitingAndKeepsTheCallInTheRecoveryFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString library = dir.filePath(QStringLiteral("nolari.sqlite"));
    const QString recovery = dir.filePath(QStringLiteral("recovery"));

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(NOLARI_RECORDING_CHILD), {library, recovery});
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return child.canReadLine() || child.state() == QProcess::NotRunning; }, 30000));
    const QByteArray line = child.readLine().trimmed();
    ASSERT_TRUE(line.startsWith("recording ")) << line.toStdString();
    const QString id = QString::fromLatin1(line.mid(10));

    std::unique_ptr<DbQueue> lock = DbQueue::open(library);
    lock->withoutTransaction([](Db& db) { db.executeScript("BEGIN IMMEDIATE"); });
    ASSERT_EQ(::kill(pid_t(child.processId()), SIGTERM), 0);
    // Released only once the child has ended (or, should it never end, after a long while).
    const bool endedWhileLocked =
        QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, 120000);
    lock->withoutTransaction([](Db& db) { db.executeScript("ROLLBACK"); });
    ASSERT_TRUE(endedWhileLocked) << "the way out waited for the lock";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 5) << "the library could not hold the call";

    QFile file(recovery + u'/' + id.toUpper() + QStringLiteral(".json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "no recovery file";
    const SyncPayload payload = syncPayloadFromJson(QJsonDocument::fromJson(file.readAll()).object());
    EXPECT_TRUE(payload.call.endedAt.has_value());
    QStringList texts;
    for (const TranscriptSegment& segment : payload.segments)
        texts.append(segment.text);
    EXPECT_EQ(texts,
              (QStringList{QStringLiteral("Il preventivo è pronto."), QStringLiteral("Perfetto, lo guardo."),
                           QStringLiteral("Ci sentiamo venerdì.")}));
    ASSERT_TRUE(payload.note.has_value());
    EXPECT_EQ(payload.note->rawBullets, QStringLiteral("- preventivo\n- consegna a marzo"));
}

} // namespace
