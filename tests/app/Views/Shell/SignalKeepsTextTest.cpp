// A process ended by a signal keeps the text the user typed and had not saved yet: the notes
// being corrected, the key terms and a template's form are stored before it ends; notes and a form
// that cannot be stored then (the library locked) are kept for the next start.
#include "App/Defaults.h"
#include "core/Persistence/CallRepository.h"
#include "core/Persistence/DbQueue.h"
#include "core/Persistence/RecoveryFolder.h"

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

// The child holding the typed text, started over the data folder `dir`; the call whose notes it
// is correcting.
QUuid startEditing(QProcess& child, const QTemporaryDir& dir) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(NOLARI_UNSAVED_TEXT_CHILD),
                {dir.path(), dir.filePath(QStringLiteral("Nolari.conf"))});
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return child.canReadLine() || child.state() == QProcess::NotRunning; }, 30000));
    const QByteArray line = child.readLine().trimmed();
    EXPECT_TRUE(line.startsWith("editing ")) << line.toStdString() << " exit " << child.exitCode();
    return QUuid::fromString(QString::fromLatin1(line.mid(8)));
}

class SignalKeepsTextTest : public ::testing::TestWithParam<Case> {};

TEST_P(SignalKeepsTextTest, TypedTextIsStoredBeforeTheProcessEnds) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString settingsFile = dir.filePath(QStringLiteral("Nolari.conf"));

    QProcess child;
    const QUuid id = startEditing(child, dir);
    ASSERT_FALSE(id.isNull());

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

// Another program holds the library's lock when the signal comes: neither the notes being corrected
// nor the template's form can be stored before the process ends. They are kept where the recovery
// copies go, and the next start puts them in place; the key terms (in the settings file) are stored
// as usual.
TEST(SignalKeepsTextUnderALock, TheNotesAndTheTemplateReachTheLibraryAtTheNextStart) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString libraryFile = QDir(dir.path()).filePath(QStringLiteral("Nolari/nolari.sqlite"));

    QProcess child;
    const QUuid id = startEditing(child, dir);
    ASSERT_FALSE(id.isNull());
    std::unique_ptr<DbQueue> lock = DbQueue::open(libraryFile);
    lock->withoutTransaction([](Db& db) { db.executeScript("BEGIN IMMEDIATE"); });
    ASSERT_EQ(::kill(pid_t(child.processId()), SIGTERM), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    lock->withoutTransaction([](Db& db) { db.executeScript("ROLLBACK"); });
    lock.reset();

    const auto repo = CallRepository::onDisk(libraryFile);
    ASSERT_EQ(repo->loadCall(id)->note->enhanced, QStringLiteral("## Budget")) << "stored under the lock?";
    ASSERT_TRUE(repo->customTemplates().isEmpty()) << "stored under the lock?";
    // The next start imports the recovery folder.
    RecoveryFolder::import(*repo, QDir(dir.path()).filePath(QStringLiteral("Nolari/recovery")));
    const auto loaded = repo->loadCall(id);
    ASSERT_TRUE(loaded && loaded->note);
    EXPECT_EQ(loaded->note->enhanced.value_or(QString()).toStdString(),
              "## Budget\n- [ ] richiamare Marco lunedì")
        << "the notes being corrected when the signal came are lost";
    const QList<NoteTemplate> templates = repo->customTemplates();
    ASSERT_EQ(templates.size(), 1) << "the template's form filled in when the signal came is lost";
    EXPECT_EQ(templates.front().name, QStringLiteral("Vendite"));
    EXPECT_EQ(templates.front().addendum, QStringLiteral("Elenca le obiezioni del cliente."));
    EXPECT_EQ(SettingsDefaults(dir.filePath(QStringLiteral("Nolari.conf")))
                  .textList(QStringLiteral("nolari.keyterms")),
              (QStringList{QStringLiteral("Nolari"), QStringLiteral("Marco")}));
}

} // namespace
