/*
 * Keeps the focus on the control that had it across popups, window switches and controls that
 * vanish under the focus. watch() follows the item's window and sends every focus or activation
 * change to focusMoved(), which either takes a control as the new current one or, for a popup or
 * no control, moves the current one into the waiting slots. giveBack() and currentWentAway()
 * always run queued, after Qt has finished its own focus handover, and check the state again when
 * they run. When neither the waiting control nor its fallback can take the focus, waitUntilAble()
 * runs giveBack() again once that control is shown or enabled.
 */
#include "Design/FocusKeeper.h"

#include <QQuickWindow>
#include <QtQml/qqml.h>

namespace nolari {

namespace {

// A control that can take the focus now.
bool canTakeFocus(const QQuickItem* item) {
    // Null counts as unable, so callers can pass a QPointer whose item was destroyed; an item out
    // of any window, hidden or disabled is refused as well.
    return item && item->window() && item->isVisible() && item->isEnabled();
}

} // namespace

FocusKeeper::FocusKeeper(QQuickItem* parent) : QQuickItem(parent) {
    // The item only watches the focus and draws nothing.
    setFlag(ItemHasContents, false);
}

FocusKeeperAttached* FocusKeeper::qmlAttachedProperties(QObject* object) {
    // The attached object is parented to `object`, so it lives and dies with the item it
    // annotates.
    return new FocusKeeperAttached(object);
}

void FocusKeeperAttached::setFallback(QQuickItem* fallback) {
    // Assigning the same item again emits nothing, so bindings on `fallback` are not re-run.
    if (fallback == m_fallback)
        return;
    m_fallback = fallback;
    emit fallbackChanged();
}

bool FocusKeeper::showsKeyboardFocus(const QQuickItem* item) {
    if (!item)
        return false;
    // Controls that declare `visualFocus` answer with it, so a button focused by a click reports
    // false; for any other item the property is invalid and active focus alone counts.
    const QVariant visual = item->property("visualFocus");
    return visual.isValid() ? visual.toBool() : item->hasActiveFocus();
}

bool FocusKeeper::inPopup(const QQuickItem* item) {
    // The walk starts at `item` itself, so a popup's own root item counts. Class names are
    // compared through the meta-object, which needs no private Qt headers.
    for (const QQuickItem* up = item; up; up = up->parentItem())
        if (up->inherits("QQuickPopupItem") || up->inherits("QQuickOverlay"))
            return true;
    return false;
}

QQuickItem* FocusKeeper::fallbackFor(const QQuickItem* item) {
    // The nearest level wins. Passing false creates no attached object for items that never had
    // one. A level whose fallback is null, including one whose fallback item was destroyed, is
    // skipped, and the search goes on upward.
    for (const QQuickItem* up = item; up; up = up->parentItem()) {
        const auto* attached =
            qobject_cast<FocusKeeperAttached*>(qmlAttachedPropertiesObject<FocusKeeper>(up, false));
        if (attached && attached->fallback())
            return attached->fallback();
    }
    return nullptr;
}

void FocusKeeper::itemChange(ItemChange change, const ItemChangeData& value) {
    // A scene change brings the new window, or null when the item leaves one, so watching follows
    // the item from window to window.
    if (change == ItemSceneChange)
        watch(value.window);
    QQuickItem::itemChange(change, value);
}

void FocusKeeper::watch(QQuickWindow* window) {
    if (window == m_window)
        return;
    // Every connection and slot below belongs to the old window and is dropped;
    // setCurrent(nullptr) also drops the current control's watch.
    disconnect(m_focusConnection);
    disconnect(m_activeConnection);
    for (QMetaObject::Connection& connection : m_ableConnections)
        disconnect(connection);
    m_window = window;
    setCurrent(nullptr);
    m_waiting = nullptr;
    m_waitingShown = false;
    m_waitingFallback = nullptr;
    if (!window)
        return;
    m_focusConnection =
        connect(window, &QQuickWindow::activeFocusItemChanged, this, &FocusKeeper::focusMoved);
    // Activation changes run focusMoved too, so coming back to an active window with the focus on
    // no control still queues giveBack(), which needs isActive().
    m_activeConnection = connect(window, &QWindow::activeChanged, this, &FocusKeeper::focusMoved);
}

bool FocusKeeper::onNoControl(const QQuickItem* now) const {
    // Callers check m_window first, so contentItem() is safe to reach here.
    if (!now || now == m_window->contentItem())
        return true;
    // Focus inside a popup never counts as "no control", so giveBack() never pulls the focus out
    // of an open popup.
    if (inPopup(now))
        return false;
    // An ancestor of the current or waiting control only holds it, for example a page the focus
    // rose to when its button was hidden.
    if ((m_current && now->isAncestorOf(m_current)) || (m_waiting && now->isAncestorOf(m_waiting)))
        return true;
    // A scope that is no Tab stop itself (a page, a scroll view) keeps the focus of a control
    // inside it that went away.
    return now->isFocusScope() && !now->activeFocusOnTab();
}

void FocusKeeper::focusMoved() {
    if (!m_window)
        return;
    QQuickItem* now = m_window->activeFocusItem();
    const bool intoPopup = now && inPopup(now);
    const bool noControl = onNoControl(now);
    // The control becomes the waiting one only if there is a current one; moving from one popup to
    // another leaves the waiting control as it was.
    if (intoPopup || noControl) {
        if (m_current) {
            m_waiting = m_current;
            m_waitingShown = m_currentShown;
            m_waitingFallback = m_currentFallback;
        }
        setCurrent(nullptr);
        // Back in the window with the focus on no control: the waiting control takes it again,
        // once the change under way is over.
        if (noControl && (m_waiting || m_waitingFallback) && m_window->isActive())
            QMetaObject::invokeMethod(this, &FocusKeeper::giveBack, Qt::QueuedConnection);
        return;
    }
    // The focus came back to the waiting control but without its ring: setting its focusReason to
    // Tab makes a control draw it again.
    if (now == m_waiting && m_waitingShown && !showsKeyboardFocus(now))
        now->setProperty("focusReason", Qt::TabFocusReason);
    // Any real control taking the focus ends the waiting, including the watch on a hidden waiting
    // control.
    for (QMetaObject::Connection& connection : m_ableConnections)
        disconnect(connection);
    m_waiting = nullptr;
    m_waitingFallback = nullptr;
    setCurrent(now);
    // Given to a control that is gone already (a popup hands it back to its hidden opener).
    if (!canTakeFocus(now))
        QMetaObject::invokeMethod(this, &FocusKeeper::currentWentAway, Qt::QueuedConnection);
}

// Slot 0 watches `visible` and slot 1 watches `enabled`. The old pair is always dropped first, so
// each array watches at most one control. Each signal queues its own call, and every step checks
// its own conditions again.
void FocusKeeper::watchAbility(QQuickItem* control, Connections& connections, void (FocusKeeper::*step)()) {
    for (QMetaObject::Connection& connection : connections)
        disconnect(connection);
    if (!control)
        return;
    const auto later = [this, step] { QMetaObject::invokeMethod(this, step, Qt::QueuedConnection); };
    connections[0] = connect(control, &QQuickItem::visibleChanged, this, later);
    connections[1] = connect(control, &QQuickItem::enabledChanged, this, later);
}

void FocusKeeper::setCurrent(QQuickItem* control) {
    m_current = control;
    // Ring state and fallback are stored now, while the control has the focus, and are used later
    // even after it has been hidden.
    m_currentShown = showsKeyboardFocus(control);
    m_currentFallback = control ? fallbackFor(control) : nullptr;
    watchAbility(control, m_currentConnections, &FocusKeeper::currentWentAway);
}

void FocusKeeper::currentWentAway() {
    // Acts only while the current control still holds the focus yet cannot take it; if it became
    // able again or the focus moved on, nothing happens.
    if (!m_window || !m_current || canTakeFocus(m_current) || m_window->activeFocusItem() != m_current)
        return;
    if (canTakeFocus(m_currentFallback) && m_currentFallback != m_current)
        m_currentFallback->forceActiveFocus(m_currentShown ? Qt::TabFocusReason : Qt::OtherFocusReason);
}

void FocusKeeper::giveBack() {
    // Checked again at run time: the window may have gone inactive, or a control may have taken
    // the focus, since the call was queued.
    if (!m_window || !m_window->isActive() || !onNoControl(m_window->activeFocusItem()))
        return;
    const Qt::FocusReason reason = m_waitingShown ? Qt::TabFocusReason : Qt::OtherFocusReason;
    // The order is the waiting control, then its fallback, then waiting for the control to become
    // able.
    if (canTakeFocus(m_waiting)) {
        m_waiting->forceActiveFocus(reason);
        return;
    }
    // The control went away under the focus: on to the place's fallback.
    if (canTakeFocus(m_waitingFallback) && m_waitingFallback != m_waiting) {
        m_waitingFallback->forceActiveFocus(reason);
        return;
    }
    // Only the control is watched; when it shows or is enabled, giveBack() runs again, and its
    // onNoControl check gives up if something else took the focus meanwhile. A null waiting
    // control just drops the old watch.
    waitUntilAble();
}

void FocusKeeper::waitUntilAble() {
    watchAbility(m_waiting, m_ableConnections, &FocusKeeper::giveBack);
}

} // namespace nolari
