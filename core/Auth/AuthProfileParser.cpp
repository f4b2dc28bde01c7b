/*
 * Builds the signed-in user from the account id, the email and the provider's metadata map,
 * filling the name and avatar from the metadata. Each value read is trimmed, and a value that is
 * blank or not text counts as missing.
 */
#include "core/Auth/AuthProfileParser.h"

#include "core/Text/Text.h"

namespace nolari::AuthProfileParser {

namespace {

// The trimmed text of a value; nothing when it is missing, not text or blank.
std::optional<QString> trimmedString(const QVariantMap& metadata, const QString& key) {
    const auto it = metadata.constFind(key);
    // Only values held as text count, so a number stored under a key is treated as missing rather
    // than converted.
    if (it == metadata.constEnd() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    QString text = text::trimWhitespaceAndNewlines(it->toString());
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// A usable value under `key` wins, and `fallback` is read only when it is missing or blank.
std::optional<QString> firstOf(const QVariantMap& metadata, const QString& key, const QString& fallback) {
    if (auto value = trimmedString(metadata, key))
        return value;
    return trimmedString(metadata, fallback);
}

std::optional<QString> parseName(const QVariantMap& metadata) {
    if (auto full = trimmedString(metadata, QStringLiteral("full_name")))
        return full;
    if (auto name = trimmedString(metadata, QStringLiteral("name")))
        return name;
    // Reached only when neither full_name nor name is usable: given "Ada" with no family name
    // gives "Ada", and with neither part the result is nothing.
    const auto given = firstOf(metadata, QStringLiteral("given_name"), QStringLiteral("first_name"));
    const auto family = firstOf(metadata, QStringLiteral("family_name"), QStringLiteral("last_name"));
    QStringList parts;
    if (given)
        parts.append(*given);
    if (family)
        parts.append(*family);
    const QString joined = text::trimWhitespaceAndNewlines(parts.join(u' '));
    if (joined.isEmpty())
        return std::nullopt;
    return joined;
}

std::optional<QUrl> parseAvatarURL(const QVariantMap& metadata) {
    // avatar_url is tried before picture, so an unusable avatar_url still lets picture supply the
    // address.
    for (const QString& key : {QStringLiteral("avatar_url"), QStringLiteral("picture")}) {
        const std::optional<QString> text = trimmedString(metadata, key);
        if (!text)
            continue;
        const QUrl url(*text, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (url.isValid() && (scheme == QStringLiteral("http") || scheme == QStringLiteral("https")) &&
            !url.host().isEmpty())
            return url;
    }
    return std::nullopt;
}

} // namespace

AuthUser user(const QString& id, const std::optional<QString>& email, const QVariantMap& metadata) {
    return AuthUser{id, parseName(metadata), email, parseAvatarURL(metadata)};
}

} // namespace nolari::AuthProfileParser
