#include "Design/FocusKeeper.h"

#include <QQuickWindow>

namespace nolari {

FocusKeeper::FocusKeeper(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents, false);
}

bool FocusKeeper::showsKeyboardFocus(const QQuickItem* item) {
    if (!item)
        return false;
    const QVariant visual = item->property("visualFocus");
    return visual.isValid() ? visual.toBool() : item->hasActiveFocus();
}

bool FocusKeeper::inPopup(const QQuickItem* item) {
    for (const QQuickItem* up = item; up; up = up->parentItem())
        if (up->inherits("QQuickPopupItem") || up->inherits("QQuickOverlay"))
            return true;
    return false;
}

void FocusKeeper::itemChange(ItemChange change, const ItemChangeData& value) {
    if (change == ItemSceneChange)
        watch(value.window);
    QQuickItem::itemChange(change, value);
}

void FocusKeeper::watch(QQuickWindow* window) {
    if (window == m_window)
        return;
    disconnect(m_focusConnection);
    disconnect(m_activeConnection);
    m_window = window;
    m_current = nullptr;
    m_currentShown = false;
    m_waiting = nullptr;
    m_waitingShown = false;
    if (!window)
        return;
    m_focusConnection =
        connect(window, &QQuickWindow::activeFocusItemChanged, this, &FocusKeeper::focusMoved);
    m_activeConnection = connect(window, &QWindow::activeChanged, this, &FocusKeeper::focusMoved);
}

void FocusKeeper::focusMoved() {
    if (!m_window)
        return;
    QQuickItem* now = m_window->activeFocusItem();
    const bool intoPopup = now && inPopup(now);
    // No control: nothing, the window's root, or a scope around the control that had it.
    const bool noControl = !now || now == m_window->contentItem() ||
                           (m_current && now->isAncestorOf(m_current)) ||
                           (m_waiting && now->isAncestorOf(m_waiting));
    if (intoPopup || noControl) {
        if (m_current) {
            m_waiting = m_current;
            m_waitingShown = m_currentShown;
        }
        m_current = nullptr;
        m_currentShown = false;
        // Back in the window with the focus on no control: the waiting control takes it again,
        // once the change under way is over.
        if (noControl && m_waiting && m_window->isActive())
            QMetaObject::invokeMethod(this, &FocusKeeper::giveBack, Qt::QueuedConnection);
        return;
    }
    if (now == m_waiting && m_waitingShown && !showsKeyboardFocus(now))
        now->setProperty("focusReason", Qt::TabFocusReason);
    m_waiting = nullptr;
    m_current = now;
    m_currentShown = showsKeyboardFocus(now);
}

void FocusKeeper::giveBack() {
    if (!m_window || !m_waiting || !m_window->isActive())
        return;
    QQuickItem* now = m_window->activeFocusItem();
    const bool noControl = !now || now == m_window->contentItem() || now->isAncestorOf(m_waiting);
    if (!noControl || !m_waiting->isVisible() || !m_waiting->isEnabled())
        return;
    m_waiting->forceActiveFocus(m_waitingShown ? Qt::TabFocusReason : Qt::OtherFocusReason);
}

} // namespace nolari
