#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <optional>

namespace nolari {

// The signed-in user, as the account row and the first-run flow show it.
struct AuthUser {
    // The account identifier: the hosted service's user UUID as upper-case text, or
    // "stub-apple" / "stub-google" from the stand-alone provider.
    QString id;
    // The display name derived from the provider's profile.
    std::optional<QString> name;
    // The account's e-mail address exactly as the service gives it.
    std::optional<QString> email;
    // A picture of the user: only an absolute http or https URL with a host.
    std::optional<QUrl> avatarURL;

    bool operator==(const AuthUser&) const = default;

    // The JSON form: "id", "name", "email" and "avatarURL", absent fields left out.
    QJsonObject toJson() const;
    // Reads the JSON form back: "id" must be text; an optional field may be missing or null, and
    // must otherwise be text ("avatarURL" a URL). Nothing when the object is not of that form.
    static std::optional<AuthUser> fromJson(const QJsonObject& json);
};

} // namespace nolari
