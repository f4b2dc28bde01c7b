#include "Auth/SupabaseConfig.h"

#include "Auth/PropertyList.h"
#include "core/Text/Text.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace nolari {

namespace {

const QString placeholderMarker = QStringLiteral("YOUR-");

// The trimmed text of a string entry; nothing when it is missing, not a string or blank.
std::optional<QString> trimmedEntry(const QHash<QString, std::optional<QString>>& entries,
                                    const QString& key) {
    const auto it = entries.constFind(key);
    if (it == entries.constEnd() || !it.value())
        return std::nullopt;
    QString text = text::trimWhitespaceAndNewlines(*it.value());
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

std::optional<SupabaseConfig> SupabaseConfig::fromBundle(const QString& directory) {
    QFile file(QDir(directory).filePath(fileName()));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return fromBundle(file);
}

std::optional<SupabaseConfig> SupabaseConfig::fromBundle(QIODevice& device) {
    const auto entries = PropertyList::readDictionary(device);
    if (!entries)
        return std::nullopt;
    const std::optional<QString> address = trimmedEntry(*entries, QStringLiteral("SUPABASE_URL"));
    const std::optional<QString> key = trimmedEntry(*entries, QStringLiteral("SUPABASE_ANON_KEY"));
    if (!address || !key)
        return std::nullopt;
    if (address->contains(placeholderMarker) || key->contains(placeholderMarker))
        return std::nullopt;
    const QUrl url(*address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    // QUrl lower-cases the scheme, so the text is checked as written: "HTTPS:" and "http:" are refused.
    if (!address->startsWith(QStringLiteral("https:")))
        return std::nullopt;
    return SupabaseConfig{url, *key};
}

QUrl SupabaseConfig::endpoint(const QString& path) const {
    QString base = url.toString(QUrl::FullyEncoded);
    // The query and fragment of the base address, if any, are not part of the endpoint.
    const qsizetype cut = base.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    if (cut >= 0)
        base.truncate(cut);
    while (base.endsWith(u'/'))
        base.chop(1);
    QString tail = path;
    while (tail.startsWith(u'/'))
        tail.remove(0, 1);
    return QUrl(base + u'/' + tail, QUrl::StrictMode);
}

} // namespace nolari
