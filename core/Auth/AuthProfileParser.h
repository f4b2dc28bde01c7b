#pragma once

#include "core/Auth/AuthUser.h"

#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <optional>

namespace nolari::AuthProfileParser {

// The user shown for an account of the hosted service: `id` and `email` unchanged, the display
// name and the picture taken from the provider's profile metadata.
//
// Name, first rule that gives text: "full_name"; "name"; the given name ("given_name", else
// "first_name") and the family name ("family_name", else "last_name") joined by one space.
// Picture: "avatar_url", then "picture", each used only when it is an absolute http or https URL
// (scheme in any case) with a host. Every value counts only when it is text, and is trimmed of
// whitespace and newlines; keys are matched exactly.
AuthUser user(const QString& id, const std::optional<QString>& email, const QVariantMap& metadata);

} // namespace nolari::AuthProfileParser
