#include "core/Persistence/StoreError.h"

#include <cerrno>
#include <sqlite3.h>

namespace nolari {

QString StoreError::text(Kind kind) {
    switch (kind) {
    case Kind::diskFull:
        return QStringLiteral("Spazio su disco esaurito: la libreria non può essere aggiornata.");
    case Kind::locked:
        return QStringLiteral("La libreria è in uso o bloccata da un altro programma. Riprova tra poco.");
    }
    return QString();
}

std::optional<StoreError::Kind> StoreError::classify(int resultCode, int systemErrno) {
    switch (resultCode & 0xff) {
    case SQLITE_FULL:
        return Kind::diskFull;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return Kind::locked;
    case SQLITE_IOERR:
        // A write refused by the file system: no space, quota or file-size limit. The library
        // does not always keep the system's error number of a failed write (0 then); a failing
        // device reports EIO.
        if (systemErrno == ENOSPC || systemErrno == EDQUOT || systemErrno == EFBIG)
            return Kind::diskFull;
        if (resultCode == SQLITE_IOERR_WRITE && systemErrno == 0)
            return Kind::diskFull;
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

} // namespace nolari
