#pragma once

#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QNetworkAccessManager;
class QNetworkReply;

namespace nolari {

// A picture loaded from a web URL (http or https only: the address comes from outside, so never
// a local file), painted scaled to fill the item while keeping its aspect ratio, and clipped to
// the circle inscribed in the item. An answer over kMaxPictureBytes is stopped, and the picture
// is decoded no larger than the item shows it. Nothing is painted until the picture has loaded
// (`status` Ready), so what lies below stays visible while it loads and when it fails.
//
// Loads through `networkManager` when set, else through the QML engine's network manager.
class RoundImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(
        QObject* networkManager READ networkManager WRITE setNetworkManager NOTIFY networkManagerChanged)

public:
    enum class Status { Null, Loading, Ready, Error };
    Q_ENUM(Status)

    static constexpr qint64 kMaxPictureBytes = 2 * 1024 * 1024;

    explicit RoundImage(QQuickItem* parent = nullptr);
    ~RoundImage() override;

    QUrl source() const { return m_source; }
    void setSource(const QUrl& source);
    Status status() const { return m_status; }
    QObject* networkManager() const;
    void setNetworkManager(QObject* manager);

    void paint(QPainter* painter) override;

    // The size of the decoded picture (empty before it has loaded).
    QSize imageSize() const { return m_image.size(); }

signals:
    void sourceChanged();
    void statusChanged();
    void networkManagerChanged();

protected:
    void componentComplete() override;

private:
    void load();
    void cancel();
    void finished(QNetworkReply* reply);
    // The picture scaled down to what the item shows, as it is decoded; null when it is none.
    QImage decoded(const QByteArray& bytes) const;
    void setStatus(Status status);
    QNetworkAccessManager* manager();

    QUrl m_source;
    Status m_status = Status::Null;
    QImage m_image;
    QPointer<QNetworkAccessManager> m_manager;
    QPointer<QNetworkReply> m_reply;
};

} // namespace nolari
