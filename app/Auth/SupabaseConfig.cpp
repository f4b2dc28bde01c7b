/*
 * Reads the backend configuration from a property-list file. The directory overload opens the file
 * and passes the device on, and the device overload keeps only the configuration that read
 * returns. read parses the dictionary, then checks in a fixed order that both keys hold non-blank
 * text, that neither still holds the placeholder marker, and that the address is a strict https
 * URL with a host. It stops at the first failing check and returns that check's fault phrase.
 * endpoint later joins the checked base address with a request path.
 */
#include "Auth/SupabaseConfig.h"

#include "Auth/PropertyList.h"
#include "core/Text/Text.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace nolari {

namespace {

// Any value that contains this text anywhere, in either key, is refused as an unfilled
// placeholder, even when it is only part of a longer value.
const QString placeholderMarker = QStringLiteral("YOUR-");

// The trimmed text of a string entry; the fault when it is missing, not a string or blank.
std::optional<QString> trimmedEntry(const QHash<QString, std::optional<QString>>& entries, const QString& key,
                                    QString& fault) {
    const auto it = entries.constFind(key);
    if (it == entries.constEnd() || !it.value()) {
        fault = QStringLiteral("has no text value for the key ") + key;
        return std::nullopt;
    }
    // Blank means empty after trimming, so a value of only spaces and newlines is refused below,
    // and the trimmed text is what the configuration keeps.
    QString text = text::trimWhitespaceAndNewlines(*it.value());
    if (text.isEmpty()) {
        fault = QStringLiteral("has an empty value for the key ") + key;
        return std::nullopt;
    }
    return text;
}

SupabaseConfigReading refused(QString fault) {
    return SupabaseConfigReading{std::nullopt, std::move(fault)};
}

} // namespace

std::optional<SupabaseConfig> SupabaseConfig::fromBundle(const QString& directory) {
    // A missing or unreadable file gives nothing and records no fault, the same result as any
    // fault found in its content.
    QFile file(QDir(directory).filePath(fileName()));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return fromBundle(file);
}

std::optional<SupabaseConfig> SupabaseConfig::fromBundle(QIODevice& device) {
    // Drops the fault phrase; a caller that needs the reason uses read instead.
    return read(device).config;
}

SupabaseConfigReading SupabaseConfig::read(QIODevice& device) {
    const QString urlKey = QStringLiteral("SUPABASE_URL");
    const QString anonKeyKey = QStringLiteral("SUPABASE_ANON_KEY");
    const auto entries = PropertyList::readDictionary(device);
    if (!entries)
        return refused(QStringLiteral("is not an XML property list with a dictionary at its root"));
    QString fault;
    // The URL is checked before the key, so a file missing both reports only the SUPABASE_URL
    // fault.
    const std::optional<QString> address = trimmedEntry(*entries, urlKey, fault);
    if (!address)
        return refused(fault);
    const std::optional<QString> key = trimmedEntry(*entries, anonKeyKey, fault);
    if (!key)
        return refused(fault);
    // Placeholders are checked only once both values exist, so a missing key is reported before a
    // placeholder in the other key.
    if (address->contains(placeholderMarker))
        return refused(QStringLiteral("still holds the placeholder of the key ") + urlKey);
    if (key->contains(placeholderMarker))
        return refused(QStringLiteral("still holds the placeholder of the key ") + anonKeyKey);
    const QUrl url(*address, QUrl::StrictMode);
    // StrictMode makes a malformed address invalid rather than corrected, and a text such as
    // "example.org" parses as a path with no host, so it is refused here.
    if (!url.isValid() || url.host().isEmpty())
        return refused(QStringLiteral("has a SUPABASE_URL that is not an address with a host"));
    // QUrl lower-cases the scheme, so the text is checked as written: "HTTPS:" and "http:" are refused.
    if (!address->startsWith(QStringLiteral("https:")))
        return refused(QStringLiteral("has a SUPABASE_URL that is not an https address"));
    // The configuration keeps the parsed URL rather than the trimmed text, and an empty fault
    // marks success.
    return SupabaseConfigReading{SupabaseConfig{url, *key}, QString()};
}

QUrl SupabaseConfig::endpoint(const QString& path) const {
    // Fully encoded, so the rebuilt text parses again in StrictMode.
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
