#include "Design/RoundImage.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>
#include <algorithm>

namespace nolari {

namespace {

constexpr int kTransferTimeoutMs = 30000;

} // namespace

RoundImage::RoundImage(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

RoundImage::~RoundImage() {
    cancel();
}

void RoundImage::setSource(const QUrl& source) {
    if (source == m_source)
        return;
    m_source = source;
    emit sourceChanged();
    if (isComponentComplete())
        load();
}

QObject* RoundImage::networkManager() const {
    return m_manager;
}

void RoundImage::setNetworkManager(QObject* manager) {
    auto* typed = qobject_cast<QNetworkAccessManager*>(manager);
    if (typed == m_manager)
        return;
    m_manager = typed;
    emit networkManagerChanged();
}

void RoundImage::componentComplete() {
    QQuickPaintedItem::componentComplete();
    load();
}

QNetworkAccessManager* RoundImage::manager() {
    if (m_manager)
        return m_manager;
    if (QQmlEngine* engine = qmlEngine(this))
        return engine->networkAccessManager();
    m_manager = new QNetworkAccessManager(this);
    return m_manager;
}

void RoundImage::cancel() {
    if (!m_reply)
        return;
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

void RoundImage::load() {
    cancel();
    m_image = QImage();
    update();
    if (m_source.isEmpty()) {
        setStatus(Status::Null);
        return;
    }
    setStatus(Status::Loading);
    QNetworkRequest request(m_source);
    request.setTransferTimeout(kTransferTimeoutMs);
    QNetworkReply* reply = manager()->get(request);
    m_reply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finished(reply); });
}

void RoundImage::finished(QNetworkReply* reply) {
    reply->deleteLater();
    if (reply != m_reply)
        return;
    m_reply = nullptr;
    QImage image;
    if (reply->error() == QNetworkReply::NoError)
        image.loadFromData(reply->readAll());
    if (image.isNull()) {
        setStatus(Status::Error);
        return;
    }
    m_image = std::move(image);
    setStatus(Status::Ready);
    update();
}

void RoundImage::setStatus(Status status) {
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged();
}

void RoundImage::paint(QPainter* painter) {
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return;
    const qreal side = std::min(width(), height());
    const QRectF circle((width() - side) / 2, (height() - side) / 2, side, side);
    // Aspect fill: scale until the picture covers the circle's square, centred.
    const qreal scale = std::max(side / m_image.width(), side / m_image.height());
    const QSizeF drawn(m_image.width() * scale, m_image.height() * scale);
    const QRectF target(circle.center().x() - drawn.width() / 2, circle.center().y() - drawn.height() / 2,
                        drawn.width(), drawn.height());
    QPainterPath clip;
    clip.addEllipse(circle);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipPath(clip);
    painter->drawImage(target, m_image);
}

} // namespace nolari
