/*
 * Builds the streaming socket URL by joining the fixed stream parameters, the language and one
 * repeated keyterm item per term into a hand-encoded query that replaces the query of `base`.
 */
#include "core/Transcription/DeepgramURL.h"

#include <utility>

namespace nolari::DeepgramURL {

QUrl make(const QUrl& base, int sampleRate, const QString& language, const QStringList& keyterms) {
    QList<std::pair<QString, QString>> items = {
        {QStringLiteral("encoding"), QStringLiteral("linear16")},
        {QStringLiteral("sample_rate"), QString::number(sampleRate)},
        {QStringLiteral("channels"), QStringLiteral("1")},
        {QStringLiteral("interim_results"), QStringLiteral("true")},
        {QStringLiteral("punctuate"), QStringLiteral("true")},
        {QStringLiteral("smart_format"), QStringLiteral("true")},
        {QStringLiteral("language"), language},
        {QStringLiteral("model"), QStringLiteral("nova-3")},
    };
    for (const QString& term : keyterms)
        items.append({QStringLiteral("keyterm"), term});

    QByteArray query;
    for (const auto& [name, value] : items) {
        if (!query.isEmpty())
            query += '&';
        // Each name and value is escaped separately, so an '=' or '&' inside a term cannot split
        // or end an item: "a&b" is sent as "a%26b".
        query += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    QUrl url = base;
    // StrictMode takes the already-encoded text as it is, without decoding or re-encoding it.
    // Percent-encoded text is plain ASCII, so fromLatin1 loses nothing.
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

} // namespace nolari::DeepgramURL
