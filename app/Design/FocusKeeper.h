#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace nolari {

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
class FocusKeeper : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit FocusKeeper(QQuickItem* parent = nullptr);

    // Whether `item` shows the keyboard focus ring now: a control with visual focus, or an item
    // without that notion (it shows its ring whenever it has the focus).
    static bool showsKeyboardFocus(const QQuickItem* item);
    // Whether `item` lies in a popup (a menu, a tooltip, a dialog of the window's overlay).
    static bool inPopup(const QQuickItem* item);

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void watch(QQuickWindow* window);
    void focusMoved();
    void giveBack();

    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_focusConnection;
    QMetaObject::Connection m_activeConnection;
    // The control that has the focus now (outside any popup) and whether it shows its ring.
    QPointer<QQuickItem> m_current;
    bool m_currentShown = false;
    // The control the focus left for a popup or for no control, and whether it showed its ring.
    QPointer<QQuickItem> m_waiting;
    bool m_waitingShown = false;
};

} // namespace nolari
