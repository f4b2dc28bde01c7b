#pragma once

#include "core/Text/Error.h"

#include <QString>
#include <optional>

namespace nolari {

// The two failures of the library database a user can act on, named in Italian: the disk is
// full, or another program (or a second connection) holds the library's lock longer than a
// writer waits. Every other database failure keeps the database library's own exception.
class StoreError : public Error {
public:
    enum class Kind { diskFull, locked };

    explicit StoreError(Kind kind) : m_kind(kind) {}

    Kind kind() const { return m_kind; }
    std::optional<QString> description() const override { return text(m_kind); }

    static QString text(Kind kind);

    // The kind of a failure of the SQLite library: its extended result code and the operating
    // system's error number of the last failed call; nothing for any other failure.
    static std::optional<Kind> classify(int resultCode, int systemErrno);

private:
    Kind m_kind;
};

} // namespace nolari
