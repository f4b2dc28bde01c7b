#pragma once

#include <QHashFunctions>
#include <QMetaType>
#include <QString>
#include <optional>

namespace nolari {

// One message of the chat about a stored call.
struct ChatTurn {
    Q_GADGET
    Q_PROPERTY(QString role READ roleText CONSTANT)
    Q_PROPERTY(QString text MEMBER text CONSTANT)

public:
    // Who wrote it; the text values are the Messages API roles.
    enum class Role { user, assistant };
    Q_ENUM(Role)

    Role role = Role::user;
    QString text; // the question as sent (trimmed) or the answer as received

    QString roleText() const { return rawValue(role); }

    // "user" or "assistant".
    static QString rawValue(Role role);
    // Exactly "user" or "assistant"; nothing otherwise.
    static std::optional<Role> roleFromRawValue(QStringView text);

    bool operator==(const ChatTurn&) const = default;
};

inline size_t qHash(ChatTurn::Role role, size_t seed = 0) noexcept {
    return ::qHash(static_cast<int>(role), seed);
}

} // namespace nolari
