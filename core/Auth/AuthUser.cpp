/*
 * Converts a user to and from its JSON form. fromJson refuses the whole object when "id" is not
 * text or any optional field is neither missing, null nor text, so a user written by toJson reads
 * back equal.
 */
#include "core/Auth/AuthUser.h"

namespace nolari {

namespace {

// The text of an optional field: absent when missing or null; a failure when of another type.
bool optionalText(const QJsonObject& json, const char* key, std::optional<QString>& out) {
    const QJsonValue value = json.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

} // namespace

// "id" is always written, even when empty; absent optional fields are left out rather than written
// as null.
QJsonObject AuthUser::toJson() const {
    QJsonObject json{{QStringLiteral("id"), id}};
    if (name)
        json.insert(QStringLiteral("name"), *name);
    if (email)
        json.insert(QStringLiteral("email"), *email);
    if (avatarURL)
        json.insert(QStringLiteral("avatarURL"), avatarURL->toString(QUrl::FullyEncoded));
    return json;
}

std::optional<AuthUser> AuthUser::fromJson(const QJsonObject& json) {
    const QJsonValue id = json.value(QStringLiteral("id"));
    if (!id.isString())
        return std::nullopt;
    AuthUser user{id.toString(), std::nullopt, std::nullopt, std::nullopt};
    std::optional<QString> avatar;
    if (!optionalText(json, "name", user.name) || !optionalText(json, "email", user.email) ||
        !optionalText(json, "avatarURL", avatar))
        return std::nullopt;
    if (avatar) {
        // In StrictMode a text with characters a URL may not hold is invalid, and the whole user
        // is refused, not kept without a picture.
        const QUrl url(*avatar, QUrl::StrictMode);
        if (!url.isValid())
            return std::nullopt;
        user.avatarURL = url;
    }
    return user;
}

} // namespace nolari
