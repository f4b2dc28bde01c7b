#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace nolari {

class FocusKeeperAttached;

// Gives the focus back, with its ring, to the control that had it before a popup (a menu, a
// question) opened or before another window (the settings) came in front. Qt either leaves the
// focus on the window's root when a popup closes, or gives it back as focus from the popup or
// the window, so that a control that draws its ring only for keyboard focus (`visualFocus`)
// has the focus without showing it.
//
// Placed once in a window's content, this item watches the window's focus: when the focus
// leaves a control for a popup or for no control at all (the window went inactive), the control
// waits. When the focus comes back to it, it is marked as keyboard focus again if its ring
// showed before; when the focus comes back to no control while the window is active, the
// control takes it again (as keyboard focus if its ring showed). Focus that moves on to another
// control (by Tab or a click) forgets the waiting one.
//
// An action may take away the control it was started from: a button hidden or disabled by its
// own click ("Aggiungi" with the form emptied), a row deleted, a list emptied by a move. The
// focus then lands on a control named for the place: `FocusKeeper.fallback`, set on the control
// or on an item around it (the nearest one counts), also when Qt leaves the focus on the hidden
// control. Without one, a control that lost the focus takes it back once it is shown and enabled
// again, if nothing else took it meanwhile.
class FocusKeeper : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    QML_ATTACHED(nolari::FocusKeeperAttached)

public:
    explicit FocusKeeper(QQuickItem* parent = nullptr);

    // Whether `item` shows the keyboard focus ring now: a control with visual focus, or an item
    // without that notion (it shows its ring whenever it has the focus).
    static bool showsKeyboardFocus(const QQuickItem* item);
    // Whether `item` lies in a popup (a menu, a tooltip, a dialog of the window's overlay).
    static bool inPopup(const QQuickItem* item);
    // The fallback set for `item` or the nearest item around it; null when none.
    static QQuickItem* fallbackFor(const QQuickItem* item);

    static FocusKeeperAttached* qmlAttachedProperties(QObject* object);

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void watch(QQuickWindow* window);
    void focusMoved();
    void giveBack();
    // Whether the focus in the window lies on no control: nothing, the window's root or a scope
    // that holds controls without being one.
    bool onNoControl(const QQuickItem* now) const;
    using Connections = QMetaObject::Connection[2];
    // Runs `step` (queued) whenever `control` is shown, hidden, enabled or disabled, in place of
    // what `connections` watched before; nothing for no control.
    void watchAbility(QQuickItem* control, Connections& connections, void (FocusKeeper::*step)());
    void waitUntilAble();
    void setCurrent(QQuickItem* control);
    // The control with the focus was hidden or disabled and kept it (Qt leaves the focus on a
    // hidden control): on to its fallback.
    void currentWentAway();

    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_focusConnection;
    QMetaObject::Connection m_activeConnection;
    // The control that has the focus now (outside any popup) and whether it shows its ring.
    QPointer<QQuickItem> m_current;
    bool m_currentShown = false;
    // The control the focus left for a popup or for no control, and whether it showed its ring.
    QPointer<QQuickItem> m_waiting;
    bool m_waitingShown = false;
    // Where the focus goes when the control it was on cannot take it back.
    QPointer<QQuickItem> m_currentFallback;
    QPointer<QQuickItem> m_waitingFallback;
    // The waiting control, hidden or disabled, is watched until it can take the focus back.
    Connections m_ableConnections;
    // The current control is watched for going away under the focus.
    Connections m_currentConnections;
};

// FocusKeeper.fallback: the control that takes the focus when the one that had it, here or
// inside this item, goes away under it.
class FocusKeeperAttached : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QQuickItem* fallback READ fallback WRITE setFallback NOTIFY fallbackChanged)

public:
    explicit FocusKeeperAttached(QObject* parent = nullptr) : QObject(parent) {}

    QQuickItem* fallback() const { return m_fallback; }
    void setFallback(QQuickItem* fallback);

signals:
    void fallbackChanged();

private:
    QPointer<QQuickItem> m_fallback;
};

} // namespace nolari
