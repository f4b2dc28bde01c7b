/*
 * Picks the program that shows one settings pane from the desktop name and the installed programs,
 * then starts it through a replaceable starter and logs what happened. chooseSettingsPanel() gets
 * the desktop value and the installation check as arguments; open() supplies XDG_CURRENT_DESKTOP
 * and a PATH lookup on each call. open() calls `failed` either at once, when nothing fits, or
 * later through the starter's callback, when the chosen program fails.
 */
#include "platform/desktop/SettingsLauncher.h"

#include "core/Text/Log.h"
#include "platform/desktop/ProgramRun.h"

#include <QStandardPaths>

namespace nolari {

namespace {

// Each ':'-separated part is trimmed and compared without case, so "ubuntu:GNOME" matches GNOME on
// its second part; an empty value matches nothing.
bool isDesktop(QStringView currentDesktop, QLatin1String name) {
    for (const QStringView part : currentDesktop.split(u':', Qt::SkipEmptyParts)) {
        if (part.trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Used only in the log line; the empty string is reached only by a value outside the enum.
const char* paneName(SettingsPane pane) {
    switch (pane) {
    case SettingsPane::Microphone:
        return "microphone";
    case SettingsPane::SystemAudio:
        return "system audio";
    case SettingsPane::Calendar:
        return "calendar";
    }
    return "";
}

} // namespace

std::optional<PanelCommand> chooseSettingsPanel(SettingsPane pane, QStringView currentDesktop,
                                                const std::function<bool(const QString&)>& isInstalled) {
    const QString gnomeSettings = QStringLiteral("gnome-control-center");
    const QString kdeSettings = QStringLiteral("systemsettings");
    const bool calendar = pane == SettingsPane::Calendar;
    // GNOME is checked before KDE, so "GNOME:KDE" with both installed gives gnome-control-center.
    // A desktop whose own panel is missing falls through to the generic programs below.
    if (isDesktop(currentDesktop, QLatin1String("GNOME")) && isInstalled(gnomeSettings))
        return PanelCommand{gnomeSettings,
                            {calendar ? QStringLiteral("online-accounts") : QStringLiteral("sound")}};
    if (isDesktop(currentDesktop, QLatin1String("KDE")) && isInstalled(kdeSettings))
        return PanelCommand{kdeSettings,
                            {calendar ? QStringLiteral("kcm_kaccounts") : QStringLiteral("kcm_pulseaudio")}};
    // The calendar pane never falls back to the mixer: gnome-calendar first, then evolution, else
    // nothing.
    if (calendar) {
        if (isInstalled(QStringLiteral("gnome-calendar")))
            return PanelCommand{QStringLiteral("gnome-calendar"), {}};
        if (isInstalled(QStringLiteral("evolution")))
            return PanelCommand{QStringLiteral("evolution"),
                                {QStringLiteral("-c"), QStringLiteral("calendar")}};
        return std::nullopt;
    }
    // The mixer's tabs count from 1: 3 is the output devices, 4 the input devices.
    if (isInstalled(QStringLiteral("pavucontrol")))
        return PanelCommand{QStringLiteral("pavucontrol"),
                            {QStringLiteral("-t"),
                             pane == SettingsPane::Microphone ? QStringLiteral("4") : QStringLiteral("3")}};
    return std::nullopt;
}

DesktopSettingsLauncher::DesktopSettingsLauncher()
    : DesktopSettingsLauncher([](const QString& program, const QStringList& arguments,
                                 std::function<void(const QString&)> failed) {
          runProgram(program, arguments, std::move(failed));
      }) {}

DesktopSettingsLauncher::DesktopSettingsLauncher(Starter starter) : m_start(std::move(starter)) {}

void DesktopSettingsLauncher::open(SettingsPane pane, Failed failed) {
    const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    // A program counts as installed when findExecutable finds it on PATH.
    const auto command = chooseSettingsPanel(pane, desktop, [](const QString& program) {
        return !QStandardPaths::findExecutable(program).isEmpty();
    });
    // Here `failed` runs before open() returns, not later from the event loop.
    if (!command) {
        logLine(QString::asprintf(
            "[Nolari] SettingsLauncher: no settings program for the %s on this desktop (%s)", paneName(pane),
            qPrintable(desktop)));
        if (failed)
            failed();
        return;
    }
    // trimmed() drops the trailing space left by an empty argument list, so "gnome-calendar " is
    // logged as "gnome-calendar".
    const QString line =
        (command->program + QLatin1Char(' ') + command->arguments.join(QLatin1Char(' '))).trimmed();
    logLine(QStringLiteral("[Nolari] SettingsLauncher: started ") + line);
    // `line` and `failed` are captured by value because the callback may run after open() has
    // returned.
    m_start(command->program, command->arguments, [line, failed = std::move(failed)](const QString& reason) {
        logLine(QStringLiteral("[Nolari] SettingsLauncher: %1: %2").arg(line, reason));
        if (failed)
            failed();
    });
}

} // namespace nolari
