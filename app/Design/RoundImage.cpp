/*
 * Loads a picture from an http or https address and paints it filling a circle. setSource() after
 * completion, or componentComplete(), calls load(), which cancels any running reply, clears the
 * picture and starts a GET. finished() accepts only the reply still held in m_reply, decodes it at
 * the size the item needs and sets the status. cancel() also runs in the destructor, so a reply
 * never reaches a replaced or destroyed item.
 */
#include "Design/RoundImage.h"

#include "core/Backends/AnswerSizeLimit.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>
#include <QQuickWindow>
#include <algorithm>

namespace nolari {

namespace {

// An inactivity limit: the transfer is aborted once no data has moved for 30 s.
constexpr int kTransferTimeoutMs = 30000;
// The side decoded to when the item has no size yet.
constexpr qreal kFallbackSide = 128;
// 4096 × 4096 = 16,777,216 pixels, checked against the picture's header before any decoding.
constexpr qint64 kMaxPicturePixels = 4096 * 4096;

bool isWebUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    // A host is required, so an address such as "http:picture" is refused.
    return (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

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
    // Before completion the address is only stored; componentComplete() then loads once, with the
    // item's final properties.
    if (isComponentComplete())
        load();
}

QObject* RoundImage::networkManager() const {
    return m_manager;
}

void RoundImage::setNetworkManager(QObject* manager) {
    // Any object that is not a QNetworkAccessManager casts to null, so assigning one acts like
    // clearing the property.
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
    // The order is the assigned manager, then the engine's, then one created here, parented to
    // this item and kept in m_manager for later loads.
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
    // m_reply is cleared and the item disconnected before abort(), because abort() emits finished
    // and the handler must not run for a cancelled reply.
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

void RoundImage::load() {
    cancel();
    // The old picture is cleared and repainted at once, so it never shows under a new address.
    m_image = QImage();
    update();
    if (m_source.isEmpty()) {
        setStatus(Status::Null);
        return;
    }
    // A file, resource or relative address fails without any request being made.
    if (!isWebUrl(m_source)) {
        setStatus(Status::Error);
        return;
    }
    setStatus(Status::Loading);
    QNetworkRequest request(m_source);
    request.setTransferTimeout(kTransferTimeoutMs);
    // Redirects stay on the web.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = manager()->get(request);
    new AnswerSizeLimit(reply, kMaxPictureBytes);
    m_reply = reply;
    // The lambda captures the reply so that finished() can tell a current reply from a stale one.
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finished(reply); });
}

void RoundImage::finished(QNetworkReply* reply) {
    // Deleted on every path, stale replies included.
    reply->deleteLater();
    if (reply != m_reply)
        return;
    m_reply = nullptr;
    QImage image;
    // url() is the address after redirects, so a chain that ends off the web gives Error.
    if (reply->error() == QNetworkReply::NoError && isWebUrl(reply->url()))
        image = decoded(reply->readAll());
    // A null image covers network errors, a final address that is not web, undecodable data and
    // oversized pictures.
    if (image.isNull()) {
        setStatus(Status::Error);
        return;
    }
    m_image = std::move(image);
    setStatus(Status::Ready);
    update();
}

QImage RoundImage::decoded(const QByteArray& bytes) const {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Reads only the header; nothing is decoded yet.
    const QSize full = reader.size();
    // A picture of absurd dimensions would be decoded whole before its scaling.
    if (!full.isValid() || full.isEmpty() || qint64(full.width()) * full.height() > kMaxPicturePixels)
        return {};
    // What filling the item's circle needs, in device pixels; a larger picture is scaled down
    // while it is decoded.
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // Example: an item of 100 × 60 at device pixel ratio 2 gives side = 60 × 2 = 120. An item with
    // no size yet uses 128, and the minimum of 1 keeps the side positive.
    const qreal side =
        std::max<qreal>(std::min(width(), height()) > 0 ? std::min(width(), height()) : kFallbackSide, 1) *
        dpr;
    // Example: a 1200 × 800 picture with side 120 gives scale = max(0.1, 0.15) = 0.15, so it is
    // decoded at 180 × 120, which still covers a 120-pixel square.
    const qreal scale = std::max(side / full.width(), side / full.height());
    // A scale of 1 or more means the picture is already small enough; it is decoded at full size,
    // never enlarged.
    if (scale < 1)
        reader.setScaledSize(
            QSize(std::max(1, qRound(full.width() * scale)), std::max(1, qRound(full.height() * scale))));
    // Returns a null image when decoding fails.
    return reader.read();
}

void RoundImage::setStatus(Status status) {
    // Emits only on a real change, so QML sees each status once.
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged();
}

void RoundImage::paint(QPainter* painter) {
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return;
    const qreal side = std::min(width(), height());
    // The largest square centred in the item; the circle is inscribed in it.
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
    // The ellipse clip cuts off both the overflow and the square's corners.
    painter->setClipPath(clip);
    painter->drawImage(target, m_image);
}

} // namespace nolari
