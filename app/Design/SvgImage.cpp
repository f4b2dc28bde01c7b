/*
 * Reads the SVG bytes once per source change and parses them again on every paint, rendering them
 * scaled to the item's current size. Only resource paths are read, so any other URL leaves the
 * data empty and paint draws nothing.
 */
#include "Design/SvgImage.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace nolari {

SvgImage::SvgImage(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void SvgImage::setSource(const QUrl& source) {
    if (source == m_source)
        return;
    m_source = source;
    m_data.clear();
    QString path;
    // A "qrc:/a.svg" URL becomes the resource path ":/a.svg".
    if (source.scheme() == QLatin1String("qrc"))
        path = QLatin1Char(':') + source.path();
    else if (source.scheme().isEmpty() && source.path().startsWith(QLatin1Char(':')))
        path = source.path();
    if (!path.isEmpty()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            m_data = file.readAll();
    }
    emit sourceChanged();
    update();
}

void SvgImage::paint(QPainter* painter) {
    if (m_data.isEmpty())
        return;
    QSvgRenderer renderer(m_data);
    if (renderer.isValid())
        renderer.render(painter, QRectF(0, 0, width(), height()));
}

} // namespace nolari
