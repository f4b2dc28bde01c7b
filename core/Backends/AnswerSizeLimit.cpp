/*
 * Watches a reply's announced length, download progress and buffered bytes against one ceiling and
 * aborts it at the first value past it; check() then reports the cut as AnswerTooLargeError.
 */
#include "core/Backends/AnswerSizeLimit.h"

#include <QNetworkReply>

namespace nolari {

std::optional<QString> AnswerTooLargeError::description() const {
    // The ceiling in whole mebibytes, rounded down: 4 * 1024 * 1024 bytes gives 4.
    return QStringLiteral("Risposta del servizio troppo grande (oltre %1 MB).")
        .arg(m_limitBytes / (1024 * 1024));
}

AnswerSizeLimit::AnswerSizeLimit(QNetworkReply* reply, qint64 limitBytes)
    : QObject(reply), m_reply(reply), m_limitBytes(limitBytes) {
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            inspect(length.toLongLong());
    });
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this](qint64 received, qint64) { inspect(received); });
    // What is buffered may already be past the ceiling before the next progress report.
    connect(reply, &QNetworkReply::readyRead, this, [this] { inspect(m_reply->bytesAvailable()); });
}

void AnswerSizeLimit::inspect(qint64 bytes) {
    // The flag set on the first excess makes later reports return early, so the reply is aborted
    // once.
    if (m_exceeded || bytes <= m_limitBytes)
        return;
    m_exceeded = true;
    m_reply->abort();
}

void AnswerSizeLimit::check() const {
    if (m_exceeded)
        throw AnswerTooLargeError(m_limitBytes);
}

} // namespace nolari
