#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace nolari {

// Writes `data` to `path` so that the file either holds all of it or keeps what it held before:
// the bytes go unbuffered to a temporary file beside it (every write checked), its size is
// compared, it is synced to the disk and only then renamed over `path`. Returns nullopt on
// success, otherwise an Italian description of the failure ("Spazio su disco esaurito." for a
// full disk). A failed write never leaves an empty or truncated file at `path`.
std::optional<QString> writeFileSafely(const QString& path, const QByteArray& data);

} // namespace nolari
