/*
 * Hit-tests a capsule shape. capsuleContains does the geometry, and CapsuleMask applies it to its
 * item's current size. The mask answers false while no item is set or once the item is gone.
 */
#include "Design/CapsuleMask.h"

#include <algorithm>

namespace nolari {

bool capsuleContains(QSizeF size, QPointF point) {
    const qreal w = size.width();
    const qreal h = size.height();
    // Points on the edge count as inside, and an empty size contains nothing.
    if (w <= 0 || h <= 0 || point.x() < 0 || point.y() < 0 || point.x() > w || point.y() > h)
        return false;
    const qreal r = std::min(w, h) / 2;
    // The nearest point of the capsule's core segment (between the two half-circle centres).
    const qreal cx = std::clamp(point.x(), r, w - r);
    const qreal cy = std::clamp(point.y(), r, h - r);
    const qreal dx = point.x() - cx;
    const qreal dy = point.y() - cy;
    return dx * dx + dy * dy <= r * r;
}

void CapsuleMask::setItem(QQuickItem* item) {
    if (m_item == item)
        return;
    m_item = item;
    emit itemChanged();
}

bool CapsuleMask::contains(const QPointF& point) const {
    return m_item && capsuleContains(m_item->size(), point);
}

} // namespace nolari
