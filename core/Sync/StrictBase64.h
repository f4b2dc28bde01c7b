#pragma once

#include <QByteArray>
#include <QStringView>
#include <optional>

namespace nolari {

// Decodes standard Base64 (alphabet A-Z a-z 0-9 + /, padded with "=" to a multiple of four)
// without tolerance: a line break, a blank, a missing or misplaced pad or any other character
// makes the whole text invalid (nothing). The empty text decodes to no bytes.
std::optional<QByteArray> decodeStrictBase64(QStringView text);

} // namespace nolari
