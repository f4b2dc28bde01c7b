#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

namespace nolari {

// Whether `point` lies inside the capsule (a rectangle whose short sides are half circles)
// that fills a rectangle of `size` at the origin.
bool capsuleContains(QSizeF size, QPointF point);

// A containment mask that makes only the capsule of `item` react to the pointer:
// containmentMask: CapsuleMask { item: control }.
class CapsuleMask : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QQuickItem* item READ item WRITE setItem NOTIFY itemChanged)

public:
    using QObject::QObject;

    QQuickItem* item() const { return m_item; }
    void setItem(QQuickItem* item);

    // `point` in the item's coordinates.
    Q_INVOKABLE bool contains(const QPointF& point) const;

signals:
    void itemChanged();

private:
    QPointer<QQuickItem> m_item;
};

} // namespace nolari
