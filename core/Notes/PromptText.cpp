#include "core/Notes/PromptText.h"

#include "core/Text/Text.h"

namespace nolari::PromptText {

QString truncationMarker() {
    return QStringLiteral("\n…[trascrizione troncata per lunghezza]");
}

QString capped(const QString& text, qsizetype max) {
    // graphemeLeft gives the whole text back when it has no more than `max` characters.
    const QString head = text::graphemeLeft(text, max);
    if (head.size() == text.size())
        return text;
    return head + truncationMarker();
}

} // namespace nolari::PromptText
