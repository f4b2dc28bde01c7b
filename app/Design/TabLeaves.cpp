/*
 * Attached to a text field, it watches the field's key presses. While enabled, the object is
 * installed as an event filter on its parent, the field, and Tab or Shift+Tab moves focus along
 * the window's focus chain instead of reaching the field.
 */
#include "Design/TabLeaves.h"

#include <QKeyEvent>
#include <QQuickItem>

namespace nolari {

TabLeaves::TabLeaves(QObject* parent) : QObject(parent) {}

TabLeaves* TabLeaves::qmlAttachedProperties(QObject* object) {
    return new TabLeaves(object);
}

void TabLeaves::setEnabled(bool enabled) {
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (QObject* field = parent()) {
        if (enabled)
            field->installEventFilter(this);
        else
            field->removeEventFilter(this);
    }
    emit enabledChanged();
}

bool TabLeaves::moveOn(QQuickItem* item, bool forward) {
    if (!item)
        return false;
    QQuickItem* next = item->nextItemInFocusChain(forward);
    // An item that gets itself back as the next one is treated as having no other control to move
    // to.
    if (!next || next == item)
        return false;
    next->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool TabLeaves::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Shift+Tab usually arrives as Backtab; Tab held with Shift is checked as well.
    const bool backward = key->key() == Qt::Key_Backtab ||
                          (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier));
    if (key->key() != Qt::Key_Tab && !backward)
        return false;
    // The key is the field's whatever happens: no tab character is typed.
    moveOn(qobject_cast<QQuickItem*>(watched), !backward);
    key->accept();
    return true;
}

} // namespace nolari
