#pragma once

#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace nolari {

// An SVG drawn at the item's size, sharp at every size: the artwork is rendered by QPainter into
// the item (no image cache, no texture shared between windows). For the application's own
// artwork in the resources ("qrc:" or ":" URLs); other sources draw nothing.
class SvgImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)

public:
    explicit SvgImage(QQuickItem* parent = nullptr);

    QUrl source() const { return m_source; }
    void setSource(const QUrl& source);

    void paint(QPainter* painter) override;

signals:
    void sourceChanged();

private:
    QUrl m_source;
    QByteArray m_data;
};

} // namespace nolari
