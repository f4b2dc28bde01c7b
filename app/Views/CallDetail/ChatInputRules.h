#pragma once

#include <QString>

namespace nolari::chat {

// A question can be sent while no answer is awaited and the input holds more than whitespace
// and newlines.
bool canSend(bool pending, const QString& input);

} // namespace nolari::chat
