/*
 * Decides whether the chat panel may send the text typed so far.
 */
#include "Views/CallDetail/ChatInputRules.h"

#include "core/Text/Text.h"

namespace nolari::chat {

bool canSend(bool pending, const QString& input) {
    return !pending && !text::trimWhitespaceAndNewlines(input).isEmpty();
}

} // namespace nolari::chat
