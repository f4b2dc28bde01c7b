// A process ended by a signal keeps the text the user typed and had not saved yet: the notes
// being corrected, the key terms and a template's form are stored before it ends.
#include "App/Defaults.h"
#include "core/Persistence/CallRepository.h"

#include <QDir>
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

class SignalKeepsTextTest : public ::testing::TestWithParam<Case> {};

TEST_P(SignalKeepsTextTest, TypedTextIsStoredBeforeTheProcessEnds) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString settingsFile = dir.filePath(QStringLiteral("Nolari.conf"));

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(NOLARI_UNSAVED_TEXT_CHILD), {dir.path(), settingsFile});
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return child.canReadLine() || child.state() == QProcess::NotRunning; }, 30000));
    const QByteArray line = child.readLine().trimmed();
    ASSERT_TRUE(line.startsWith("editing ")) << line.toStdString() << " exit " << child.exitCode();
    const QUuid id = QUuid::fromString(QString::fromLatin1(line.mid(8)));

    ASSERT_EQ(::kill(pid_t(child.processId()), GetParam().signalNumber), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);

    const auto repo =
        CallRepository::onDisk(QDir(dir.path()).filePath(QStringLiteral("Nolari/nolari.sqlite")));
    const auto loaded = repo->loadCall(id);
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(loaded->note);
    EXPECT_EQ(loaded->note->enhanced, QStringLiteral("## Budget\n- [ ] richiamare Marco lunedì"));
    const QList<NoteTemplate> templates = repo->customTemplates();
    ASSERT_EQ(templates.size(), 1);
    EXPECT_EQ(templates.front().name, QStringLiteral("Vendite"));
    EXPECT_EQ(templates.front().addendum, QStringLiteral("Elenca le obiezioni del cliente."));
    EXPECT_EQ(SettingsDefaults(settingsFile).textList(QStringLiteral("nolari.keyterms")),
              (QStringList{QStringLiteral("Nolari"), QStringLiteral("Marco")}));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalKeepsTextTest,
                         ::testing::Values(Case{"SIGTERM", SIGTERM}, Case{"SIGINT", SIGINT},
                                           Case{"SIGHUP", SIGHUP}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
