#pragma once

#include "core/Text/Error.h"

#include <QString>

namespace nolari {

// The store's own error: a stored value that cannot be turned back into a record. Its text names
// the table and column and, for most reads, the value as stored ("call.id: abc"). It carries no
// description, so it is shown with the generic error text.
class CallRepositoryError : public Error {
public:
    enum class Kind { corruptRow };

    static CallRepositoryError corruptRow(QString text) { return CallRepositoryError(std::move(text)); }

    Kind kind() const { return Kind::corruptRow; }
    const QString& text() const { return m_text; }

    bool operator==(const CallRepositoryError& other) const { return m_text == other.m_text; }

private:
    explicit CallRepositoryError(QString text) : m_text(std::move(text)) {}

    QString m_text;
};

} // namespace nolari
