/*
 * Keeps the tray icon and its menu in step with the menu mode. update() resolves the mode from
 * hasKeys and recordingActive and calls rebuild(), which replaces every action, sets the icon and
 * emits menuChanged. The menu exists from construction, but the desktop icon is created only by
 * showInTray(), which gives it that same menu.
 */
#include "Views/Shell/TrayController.h"

#include "Design/Mnemonics.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>

namespace nolari {

TrayController::TrayController(TrayActions actions, QObject* parent)
    : QObject(parent), m_actions(std::move(actions)), m_menu(std::make_unique<QMenu>()) {
    // Builds the setup-mode menu, so menu() has entries before the first update().
    rebuild();
}

TrayController::~TrayController() {
    // Members are destroyed before the QObject base deletes its child icon, so the menu is freed
    // first; the icon is detached from it beforehand.
    if (m_trayIcon)
        m_trayIcon->setContextMenu(nullptr);
}

QMenu* TrayController::menu() const {
    return m_menu.get();
}

void TrayController::update(bool hasKeys, bool recordingActive) {
    m_mode = MenuBarModes::resolve(hasKeys, recordingActive);
    rebuild();
}

QString TrayController::iconName() const {
    return m_mode == MenuBarMode::Recording ? QStringLiteral("waveform.circle.fill")
                                            : QStringLiteral("waveform.circle");
}

QString TrayController::iconPath(const QString& iconName) {
    QString file = iconName;
    // For example, "waveform.circle.fill" becomes
    // ":/qt/qml/Nolari/Resources/waveform-circle-fill.svg".
    file.replace(QLatin1Char('.'), QLatin1Char('-'));
    return QStringLiteral(":/qt/qml/Nolari/Resources/") + file + QStringLiteral(".svg");
}

QIcon TrayController::icon() const {
    return QIcon(iconPath(iconName()));
}

bool TrayController::showInTray() {
    // With no tray area nothing is created, so inTray() stays false.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    if (!m_trayIcon) {
        // Created on the first successful call and kept; later calls only show it again.
        m_trayIcon = new QSystemTrayIcon(icon(), this);
        m_trayIcon->setToolTip(QStringLiteral("Nolari"));
        m_trayIcon->setContextMenu(m_menu.get());
        // A plain click opens the same menu, as a menu-bar item does; hosts that show the
        // context menu on their own never report this click.
        connect(m_trayIcon, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger)
                        m_menu->popup(QCursor::pos());
                });
    }
    m_trayIcon->show();
    return true;
}

bool TrayController::inTray() const {
    // False until showInTray() has succeeded, or while the icon is hidden; Shell reads this to
    // choose between hiding the main window and quitting.
    return m_trayIcon && m_trayIcon->isVisible();
}

void TrayController::rebuild() {
    // An action may be the one whose click led here (a quit question spins a nested loop while
    // the recording state changes), so the old actions are deleted later, never in place.
    const QList<QAction*> previous = m_menu->actions();
    for (QAction* action : previous) {
        m_menu->removeAction(action);
        action->deleteLater();
    }

    // Each action is a child of the menu, so it is freed with the menu; a null handler gives a
    // disabled entry.
    auto add = [this](const QString& caption, std::function<void()> onTrigger) {
        auto* action = new QAction(plainMenuText(caption), m_menu.get());
        if (onTrigger)
            connect(action, &QAction::triggered, this, [run = std::move(onTrigger)] { run(); });
        else
            action->setEnabled(false);
        m_menu->addAction(action);
        return action;
    };
    // Wraps a TrayActions member so that an unset one makes the click do nothing, instead of
    // calling an empty std::function.
    auto call = [](const std::function<void()>& f) {
        return [f] {
            if (f)
                f();
        };
    };

    switch (m_mode) {
    case MenuBarMode::Setup:
        add(QStringLiteral("Apri Nolari per iniziare"), call(m_actions.open));
        break;
    case MenuBarMode::Idle:
        // The window is brought forward before the request is set.
        add(QStringLiteral("Nuova call"), [open = m_actions.open, request = m_actions.requestNewCall] {
            if (open)
                open();
            if (request)
                request();
        });
        add(QStringLiteral("Apri Nolari"), call(m_actions.open));
        break;
    case MenuBarMode::Recording:
        add(QStringLiteral("● Call in corso"), nullptr);
        add(QStringLiteral("Apri Nolari"), call(m_actions.open));
        break;
    }
    m_menu->addSeparator();
    add(QStringLiteral("Impostazioni…"), call(m_actions.openSettings));
    add(QStringLiteral("Esci da Nolari"), call(m_actions.quit));

    // update() reaches the icon only through rebuild(), so a shown icon takes the mode's image
    // here.
    if (m_trayIcon)
        m_trayIcon->setIcon(icon());
    emit menuChanged();
}

} // namespace nolari
