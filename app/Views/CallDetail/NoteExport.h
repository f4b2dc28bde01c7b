#pragma once

#include <QString>
#include <optional>

namespace nolari::detail {

// Writes `text` as UTF-8 (no byte-order mark) to `path` atomically: to a temporary file beside
// it that then replaces the target, so a failed write leaves any existing file as it was.
// Returns the error's description on failure.
std::optional<QString> writeTextAtomically(const QString& path, const QString& text);

} // namespace nolari::detail
