/*
 * Turns the newest transcript segments into labelled lines, oldest first, within a turn limit and
 * a grapheme budget.
 */
#include "core/Coach/TranscriptWindow.h"

#include "core/Text/Text.h"

#include <QStringList>

namespace nolari::TranscriptWindow {

QString recent(const QList<TranscriptSegment>& segments, int maxTurns, int maxChars) {
    if (maxTurns <= 0)
        return {};
    // With fewer segments than maxTurns, the walk covers them all.
    const qsizetype first = std::max<qsizetype>(0, segments.size() - maxTurns);
    QStringList taken;
    qsizetype cost = 0;
    for (qsizetype i = segments.size() - 1; i >= first; --i) {
        const QString line = displayName(segments[i].speaker) + QStringLiteral(": ") + segments[i].text;
        // Every line after the first costs one more for its joining newline: lines of 6 and 5
        // graphemes cost 6 + 6 = 12.
        const qsizetype lineCost = text::graphemeCount(line) + (taken.isEmpty() ? 0 : 1);
        if (cost + lineCost > maxChars)
            break;
        taken.prepend(line);
        cost += lineCost;
    }
    return taken.join(u'\n');
}

} // namespace nolari::TranscriptWindow
