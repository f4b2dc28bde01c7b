#pragma once

#include <QString>

namespace nolari::test {

// The exact UTF-8 text of a golden file (no newline is added or removed). A missing file fails
// the current test and gives an empty text.
QString readGolden(const QString& path);

} // namespace nolari::test
