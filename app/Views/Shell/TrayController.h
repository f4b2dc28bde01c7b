#pragma once

#include "core/Session/CallState.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace nolari {

// What the tray menu's entries do; each is called once per click, on the main thread.
struct TrayActions {
    // Brings the main window forward.
    std::function<void()> open;
    // Asks the library for a new call (sets the container's newCallRequested).
    std::function<void()> requestNewCall;
    // Shows the one settings window.
    std::function<void()> openSettings;
    // Asks to quit; the quit guard decides.
    std::function<void()> quit;
};

// The tray item: its icon and its menu, built from (hasKeys, recordingActive) through the menu
// mode. Top to bottom, by mode:
//   setup:     "Apri Nolari per iniziare"
//   idle:      "Nuova call" (open, then the request), "Apri Nolari"
//   recording: "● Call in corso" (disabled, not an action), "Apri Nolari"
// then in every mode a separator, "Impostazioni…" and "Esci da Nolari". No shortcuts. The icon
// is the filled waveform while a call is recorded.
class TrayController : public QObject {
    Q_OBJECT

public:
    explicit TrayController(TrayActions actions, QObject* parent = nullptr);
    ~TrayController() override;

    // Rebuilds the menu and sets the icon for these inputs; call it whenever either changes.
    void update(bool hasKeys, bool recordingActive);

    MenuBarMode mode() const { return m_mode; }
    QMenu* menu() const;
    // "waveform.circle" or "waveform.circle.fill".
    QString iconName() const;
    QIcon icon() const;
    static QString iconPath(const QString& iconName);

    // Puts the icon in the desktop's tray; false when the desktop shows no tray (GNOME without
    // the AppIndicator extension, for one), in which case nothing is shown.
    bool showInTray();
    bool inTray() const;

signals:
    // The menu was rebuilt (the previous actions are gone).
    void menuChanged();

private:
    void rebuild();

    TrayActions m_actions;
    MenuBarMode m_mode = MenuBarMode::Setup;
    std::unique_ptr<QMenu> m_menu;
    QPointer<QSystemTrayIcon> m_trayIcon;
};

} // namespace nolari
