/*
 * Tests two settings stores: SettingsDefaults, backed by an INI file, and MemoryDefaults, the
 * in-memory store the container tests seed. The file tests write through one instance and read
 * through a new one, or edit the file by hand under a live instance, so what is checked is what
 * reaches the file and what is read back from it. Reads are typed and strict: a value that does
 * not have the asked type reads as nullopt rather than being converted. MemoryDefaults also keeps
 * a log of the keys written through its setters.
 */
#include "app/App/Defaults.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace nolari;

namespace {

class SettingsDefaultsTest : public ::testing::Test {
protected:
    // One file in a temporary folder per test, so no test sees another test's settings.
    QString path() const { return m_dir.filePath(QStringLiteral("Nolari.ini")); }

    // Writes the file as a person would, with a text editor.
    void writeByHand(const QByteArray& content) {
        QFile file(path());
        // Truncate makes each hand edit replace the whole file rather than append to it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    QTemporaryDir m_dir;
};

TEST_F(SettingsDefaultsTest, ValuesSurviveARoundTripThroughTheFile) {
    // The empty list, a single item, and items with commas, quotes, a backslash, a non-ASCII
    // letter, a leading @, = and ; must all come back unchanged.
    const QList<QStringList> lists = {
        {},
        {QStringLiteral("uno")},
        {QStringLiteral("a, b"), QStringLiteral("c \"d\""), QStringLiteral("e\\f"), QStringLiteral("città")},
        {QStringLiteral("@Invalid()"), QStringLiteral("x=y;z")},
    };
    for (const QStringList& list : lists) {
        // A fresh instance for each write and each read, so the value must survive the file and
        // not only a cache.
        SettingsDefaults(path()).setTextList(QStringLiteral("nolari.keyterms"), list);
        EXPECT_EQ(SettingsDefaults(path()).textList(QStringLiteral("nolari.keyterms")), list)
            << list.join('|').toStdString();
    }
    for (const QString& text :
         {QStringLiteral("ownKeys"), QStringLiteral("a,b"), QStringLiteral("@x"), QString()}) {
        SettingsDefaults(path()).setText(QStringLiteral("nolari.apiMode"), text);
        EXPECT_EQ(SettingsDefaults(path()).text(QStringLiteral("nolari.apiMode")), text);
    }
    for (bool flag : {true, false}) {
        SettingsDefaults(path()).setFlag(QStringLiteral("nolari.proactiveCoach"), flag);
        EXPECT_EQ(SettingsDefaults(path()).flag(QStringLiteral("nolari.proactiveCoach")), flag);
    }
}

TEST_F(SettingsDefaultsTest, MistypedValuesReadAsNothing) {
    // Only the exact lowercase `true` is a flag; yes, 1 and False read as nothing. A single value
    // reads as a one-item list and a comma-separated one as two items, but that same kind of value
    // read as a text is nothing.
    writeByHand("[General]\n"
                "nolari.proactiveCoach=yes\n"
                "nolari.realtimeNotes=true\n"
                "nolari.echoCancellation=1\n"
                "nolari.didMigrateAutoTitles=False\n"
                "nolari.keyterms=solo\n"
                "nolari.selectedCalendars=a, b\n"
                "nolari.proxyBaseURL=http://relay.example,altro\n"
                "nolari.apiMode=ownKeys\n");
    const SettingsDefaults defaults(path());
    EXPECT_EQ(defaults.flag(QStringLiteral("nolari.proactiveCoach")), std::nullopt);
    EXPECT_EQ(defaults.flag(QStringLiteral("nolari.realtimeNotes")), true);
    EXPECT_EQ(defaults.flag(QStringLiteral("nolari.echoCancellation")), std::nullopt);
    EXPECT_EQ(defaults.flag(QStringLiteral("nolari.didMigrateAutoTitles")), std::nullopt);
    EXPECT_EQ(defaults.flag(QStringLiteral("nolari.calendarEnabled")), std::nullopt) << "absent";
    EXPECT_EQ(defaults.textList(QStringLiteral("nolari.keyterms")), QStringList{"solo"});
    EXPECT_EQ(defaults.textList(QStringLiteral("nolari.selectedCalendars")), (QStringList{"a", "b"}));
    EXPECT_EQ(defaults.textList(QStringLiteral("nolari.defaultTemplate")), std::nullopt) << "absent";
    EXPECT_EQ(defaults.text(QStringLiteral("nolari.proxyBaseURL")), std::nullopt) << "a list is not a text";
    EXPECT_EQ(defaults.text(QStringLiteral("nolari.apiMode")), QStringLiteral("ownKeys"));
}

TEST_F(SettingsDefaultsTest, AnEditByHandIsSeenAtTheNextRead) {
    // The instance exists before the file does, and each read must see the latest hand edit,
    // without reopening.
    const SettingsDefaults defaults(path());
    writeByHand("[General]\nnolari.proxyBaseURL=http://127.0.0.1:1\n");
    EXPECT_EQ(defaults.text(QStringLiteral("nolari.proxyBaseURL")), QStringLiteral("http://127.0.0.1:1"));
    writeByHand("[General]\nnolari.proxyBaseURL=https://altro.example.org\n");
    EXPECT_EQ(defaults.text(QStringLiteral("nolari.proxyBaseURL")),
              QStringLiteral("https://altro.example.org"));
}

TEST(SettingsDefaults, TheDesktopFileIsTheApplications) {
    // The default constructor places the file in an application folder named Nolari.
    EXPECT_TRUE(SettingsDefaults().filePath().endsWith(QStringLiteral("/Nolari/Nolari.ini")))
        << SettingsDefaults().filePath().toStdString();
}

TEST(MemoryDefaults, ReadsStrictlyAndLogsWrites) {
    MemoryDefaults defaults;
    // put seeds raw values of any type. The typed readers then accept the text "false" as a flag
    // but refuse a number as a flag, a text as a list and a list as a text.
    defaults.put(QStringLiteral("flag.text"), QStringLiteral("false"));
    defaults.put(QStringLiteral("flag.number"), 1);
    defaults.put(QStringLiteral("list.text"), QStringLiteral("solo"));
    defaults.put(QStringLiteral("text.list"), QStringList{"a"});
    EXPECT_EQ(defaults.flag(QStringLiteral("flag.text")), false);
    EXPECT_EQ(defaults.flag(QStringLiteral("flag.number")), std::nullopt);
    EXPECT_EQ(defaults.textList(QStringLiteral("list.text")), std::nullopt);
    EXPECT_EQ(defaults.text(QStringLiteral("text.list")), std::nullopt);
    EXPECT_TRUE(defaults.writes().isEmpty()) << "seeding is not a write";

    // Setter writes are logged by key in call order, repeats kept, and the last write wins.
    defaults.setFlag(QStringLiteral("b"), true);
    defaults.setText(QStringLiteral("a"), QStringLiteral("x"));
    defaults.setFlag(QStringLiteral("b"), false);
    EXPECT_EQ(defaults.writes(), (QStringList{"b", "a", "b"}));
    EXPECT_EQ(defaults.flag(QStringLiteral("b")), false);
}

} // namespace
