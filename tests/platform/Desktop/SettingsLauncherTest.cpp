// Which desktop settings program a permission row opens, and how it is started.
#include "platform/desktop/SettingsLauncher.h"

#include "core/Text/Log.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace nolari {
namespace {

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    // Records whether the variable existed and its old value before overwriting it, so the
    // destructor can restore it exactly.
    ScopedEnv(const char* name, const QByteArray& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_saved(qgetenv(name)) {
        qputenv(name, value);
    }
    ~ScopedEnv() {
        if (m_had)
            qputenv(m_name, m_saved);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    // Tells unset from set-to-empty, which qgetenv alone cannot, since it returns an empty array
    // for both.
    bool m_had;
    QByteArray m_saved;
};

// chooseSettingsPanel picks a command from the pane, the desktop string and a predicate telling
// whether a program is installed.
TEST(SettingsLauncherTest, ChoosesTheDesktopsOwnPanelThenAFallback) {
    using Pane = SettingsPane;
    const QSet<QString> everything{"gnome-control-center", "systemsettings", "pavucontrol", "gnome-calendar",
                                   "evolution"};
    const QSet<QString> noDesktopTools{"pavucontrol", "gnome-calendar", "evolution"};
    struct Case {
        Pane pane;
        const char* desktop;
        QSet<QString> installed;
        std::optional<PanelCommand> expected;
    };
    const PanelCommand gnomeSound{"gnome-control-center", {"sound"}};
    const PanelCommand kdeSound{"systemsettings", {"kcm_pulseaudio"}};
    // The cases show the order of choice. GNOME or KDE named in the desktop list, in any case and
    // as one of its colon-separated names, gets its own panel when that program is installed.
    // Otherwise pavucontrol opens tab 4 for the microphone and tab 3 for system audio. The
    // calendar falls back to gnome-calendar, then to evolution.
    const QList<Case> cases{
        {Pane::Microphone, "GNOME", everything, gnomeSound},
        {Pane::SystemAudio, "ubuntu:GNOME", everything, gnomeSound},
        {Pane::Calendar, "gnome", everything, PanelCommand{"gnome-control-center", {"online-accounts"}}},
        {Pane::Microphone, "KDE", everything, kdeSound},
        {Pane::SystemAudio, "KDE", everything, kdeSound},
        {Pane::Calendar, "KDE", everything, PanelCommand{"systemsettings", {"kcm_kaccounts"}}},
        {Pane::Microphone, "XFCE", everything, PanelCommand{"pavucontrol", {"-t", "4"}}},
        {Pane::SystemAudio, "XFCE", everything, PanelCommand{"pavucontrol", {"-t", "3"}}},
        {Pane::Calendar, "XFCE", everything, PanelCommand{"gnome-calendar", {}}},
        {Pane::Calendar, "", {"evolution"}, PanelCommand{"evolution", {"-c", "calendar"}}},
        // A desktop whose own settings program is missing falls back like any other desktop.
        {Pane::Microphone, "GNOME", noDesktopTools, PanelCommand{"pavucontrol", {"-t", "4"}}},
        {Pane::Calendar, "KDE", noDesktopTools, PanelCommand{"gnome-calendar", {}}},
        // Names are compared whole.
        {Pane::Microphone, "XKDE:GNOMEish", everything, PanelCommand{"pavucontrol", {"-t", "4"}}},
        // Nothing that fits: nothing is started.
        {Pane::Calendar, "XFCE", {"pavucontrol"}, std::nullopt},
        {Pane::SystemAudio, "GNOME", {"gnome-calendar"}, std::nullopt},
        {Pane::Microphone, "", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        // The installed check answers from the case's set, so no real PATH is consulted.
        const auto chosen =
            chooseSettingsPanel(c.pane, QString::fromUtf8(c.desktop),
                                [&](const QString& program) { return c.installed.contains(program); });
        // On a mismatch, prints the pane, the desktop and the command that was chosen.
        EXPECT_EQ(chosen, c.expected)
            << "pane " << int(c.pane) << " on '" << c.desktop << "' gave "
            << (chosen ? (chosen->program + ' ' + chosen->arguments.join(' ')).toStdString()
                       : std::string("nothing"));
    }
}

// The program is found on PATH and gets its arguments one by one, without a shell in between.
TEST(SettingsLauncherTest, StartsTheProgramWithItsArgumentList) {
    // The folder holds a script named pavucontrol and becomes the whole PATH, so that script is
    // what gets started.
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QString out = bin.filePath("argv.txt");
    QFile script(bin.filePath("pavucontrol"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // Writes each argument bracketed on its own line, so arguments split or joined by a shell
    // would show as different lines.
    script.write("#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$NOLARI_TEST_ARGV\"\n");
    script.close();
    // Without the owner's execute bit the script could not be started from PATH.
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);

    const ScopedEnv path("PATH", bin.path().toUtf8());
    // On XFCE the system-audio pane resolves to pavucontrol -t 3.
    const ScopedEnv desktop("XDG_CURRENT_DESKTOP", "XFCE");
    const ScopedEnv argv("NOLARI_TEST_ARGV", out.toUtf8());
    QStringList logged;
    // setLogSink returns the sink it replaces. The started line is logged inside open(), before
    // the sink is restored on the next line.
    const LogSink previous = setLogSink([&](const QString& line) { logged.append(line); });
    DesktopSettingsLauncher().open(SettingsPane::SystemAudio);
    setLogSink(previous);

    // The program runs asynchronously; the file gains content only once the script has written its
    // arguments.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile(out).size() > 0; }, 10000));
    QFile written(out);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("[-t]\n[3]\n"));
    EXPECT_EQ(logged, QStringList{"[Nolari] SettingsLauncher: started pavucontrol -t 3"});
}

TEST(SettingsLauncherTest, NothingInstalledStartsNothingAndSaysSo) {
    QTemporaryDir empty;
    // An empty folder as PATH leaves nothing to find for the calendar on GNOME.
    const ScopedEnv path("PATH", empty.path().toUtf8());
    const ScopedEnv desktop("XDG_CURRENT_DESKTOP", "GNOME");
    int starts = 0;
    int failures = 0;
    QStringList logged;
    const LogSink previous = setLogSink([&](const QString& line) { logged.append(line); });
    // The injected start function only counts calls. Since nothing is chosen it is never called,
    // and the failure callback runs instead.
    DesktopSettingsLauncher([&](const QString&, const QStringList&, std::function<void(const QString&)>) {
        ++starts;
    }).open(SettingsPane::Calendar, [&] { ++failures; });
    setLogSink(previous);
    EXPECT_EQ(starts, 0);
    EXPECT_EQ(failures, 1) << "the screen is told that nothing opened";
    // The log line names the pane and the desktop string.
    EXPECT_EQ(logged,
              QStringList{
                  "[Nolari] SettingsLauncher: no settings program for the calendar on this desktop (GNOME)"});
}

} // namespace
} // namespace nolari
