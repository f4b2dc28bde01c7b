/*
 * Encodes the text as UTF-8 and hands the bytes to writeFileSafely, returning its error.
 */
#include "Views/CallDetail/NoteExport.h"

#include "core/Text/SafeFile.h"

namespace nolari::detail {

std::optional<QString> writeTextAtomically(const QString& path, const QString& text) {
    return writeFileSafely(path, text.toUtf8());
}

} // namespace nolari::detail
