/*
 * Builds mailto links and plain-text forms of an email draft. Subject and body are percent-encoded
 * into fixed query keys, and the resulting bytes are parsed strictly into a QUrl. The clipboard
 * and share texts join subject and body around an empty line.
 */
#include "Views/CallDetail/MailtoBuilder.h"

namespace nolari::mailto {

QByteArray encodeQueryValue(const QString& text) {
    // QUrl already leaves A-Z a-z 0-9 - . _ ~ unescaped and writes upper-case hex digits.
    return QUrl::toPercentEncoding(text, QByteArrayLiteral("@!$'()*,:/"));
}

QByteArray mailtoBytes(const QString& subject, const QString& body) {
    return QByteArrayLiteral("mailto:?subject=") + encodeQueryValue(subject) + QByteArrayLiteral("&body=") +
           encodeQueryValue(body);
}

std::optional<QUrl> mailtoUrl(const QString& subject, const QString& body) {
    // StrictMode makes QUrl reject malformed input instead of correcting it, so such bytes end as
    // nullopt rather than as an altered link.
    const QUrl url = QUrl::fromEncoded(mailtoBytes(subject, body), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QString clipboardText(const EmailDraft& draft) {
    return QStringLiteral("Oggetto: ") + draft.subject + QStringLiteral("\n\n") + draft.body;
}

QString shareText(const EmailDraft& draft) {
    return draft.subject + QStringLiteral("\n\n") + draft.body;
}

} // namespace nolari::mailto
