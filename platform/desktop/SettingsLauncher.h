#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <optional>

namespace nolari {

// The desktop settings a permission row sends the user to.
enum class SettingsPane { Microphone, SystemAudio, Calendar };

// A program and its arguments, started directly (never through a shell).
struct PanelCommand {
    QString program;
    QStringList arguments;

    bool operator==(const PanelCommand&) const = default;
};

// The program that shows the pane's settings on this desktop. `currentDesktop` is the value of
// XDG_CURRENT_DESKTOP (names separated by ':', compared without case); `isInstalled` tells
// whether a program can be started. GNOME's and KDE's own settings come first on their desktop;
// else the sound server's mixer for the audio panes, and a calendar application for the
// calendar. Nothing when none is installed.
std::optional<PanelCommand> chooseSettingsPanel(SettingsPane pane, QStringView currentDesktop,
                                                const std::function<bool(const QString&)>& isInstalled);

// Opens the desktop's settings for a pane.
class SettingsLauncher {
public:
    // Runs on the main thread when nothing showed the settings.
    using Failed = std::function<void()>;

    virtual ~SettingsLauncher() = default;
    // Opens the settings of `pane`; `failed`, when given, runs when no program shows them: none is
    // installed, or the one chosen could not start or ended with a failure status.
    virtual void open(SettingsPane pane, Failed failed = {}) = 0;
};

// The launcher of this desktop: XDG_CURRENT_DESKTOP and the programs on PATH, read at each open,
// the chosen program started with its argument list and not waited for (runProgram()).
class DesktopSettingsLauncher final : public SettingsLauncher {
public:
    // Starts a program; `failed` runs, with a reason for the log, when it cannot start or ends
    // with a failure status.
    using Starter = std::function<void(const QString& program, const QStringList& arguments,
                                       std::function<void(const QString& reason)> failed)>;

    DesktopSettingsLauncher();
    // Another way of starting programs (tests).
    explicit DesktopSettingsLauncher(Starter starter);

    void open(SettingsPane pane, Failed failed = {}) override;

private:
    Starter m_start;
};

} // namespace nolari
