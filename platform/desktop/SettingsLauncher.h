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

// Opens the desktop's settings for a pane; what happens is only logged.
class SettingsLauncher {
public:
    virtual ~SettingsLauncher() = default;
    virtual void open(SettingsPane pane) = 0;
};

// The launcher of this desktop: XDG_CURRENT_DESKTOP and the programs on PATH, read at each open,
// the chosen program started detached with its argument list.
class DesktopSettingsLauncher final : public SettingsLauncher {
public:
    // Starts a program detached; true when it started.
    using Starter = std::function<bool(const QString& program, const QStringList& arguments)>;

    DesktopSettingsLauncher();
    // Another way of starting programs (tests).
    explicit DesktopSettingsLauncher(Starter starter);

    void open(SettingsPane pane) override;

private:
    Starter m_start;
};

} // namespace nolari
