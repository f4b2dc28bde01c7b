#include "core/Chat/ChatTurn.h"

namespace nolari {

// Every role other than assistant maps to "user".
QString ChatTurn::rawValue(Role role) {
    return role == Role::assistant ? QStringLiteral("assistant") : QStringLiteral("user");
}

// The match is exact and case-sensitive, so "User" gives nothing.
std::optional<ChatTurn::Role> ChatTurn::roleFromRawValue(QStringView text) {
    if (text == u"user")
        return Role::user;
    if (text == u"assistant")
        return Role::assistant;
    return std::nullopt;
}

} // namespace nolari
