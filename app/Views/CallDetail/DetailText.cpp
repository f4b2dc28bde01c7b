/*
 * Text helpers of the call detail with no state: they pick which notes text is current, flatten
 * the transcript for copying, propose the export file name and toggle tick boxes. toggledNoteText
 * splits with the notes view's own line splitter, so an index taken from the view addresses the
 * same line, and hands that line to toggledCheckboxLine.
 */
#include "Views/CallDetail/DetailText.h"

#include "Views/CallDetail/NoteGrammar.h"
#include "core/Models/Speaker.h"
#include "core/Text/Text.h"

namespace nolari::detail {

QString currentNoteText(const std::optional<Note>& note) {
    if (!note)
        return {};
    if (note->enhanced)
        return *note->enhanced;
    return note->rawBullets;
}

QString transcriptText(const QList<TranscriptSegment>& segments) {
    struct Run {
        Speaker speaker;
        QStringList texts;
    };
    QList<Run> runs;
    for (const TranscriptSegment& segment : segments) {
        const QString trimmed = text::trimWhitespaceAndNewlines(segment.text);
        if (trimmed.isEmpty())
            continue;
        // A blank segment was skipped above without touching runs, so segments A "a", A "  ", A
        // "b" still form one run and give the line text "a b".
        if (!runs.isEmpty() && runs.last().speaker == segment.speaker)
            runs.last().texts.append(trimmed);
        else
            runs.append(Run{segment.speaker, {trimmed}});
    }
    QStringList lines;
    lines.reserve(runs.size());
    for (const Run& run : runs)
        lines.append(displayName(run.speaker) + QStringLiteral(": ") + run.texts.join(QLatin1Char(' ')));
    return lines.join(QLatin1Char('\n'));
}

QString exportFilename(const std::optional<Call>& call) {
    QString name = call ? call->title : QStringLiteral("Note");
    for (QChar& c : name) {
        // Blanks replace the characters one for one and are not collapsed: "Q3: plan/next" becomes
        // "Q3  plan next".
        if (c == QLatin1Char('/') || c == QLatin1Char(':') || c == QLatin1Char('\n') ||
            c == QLatin1Char('\r') || c == QLatin1Char('\t'))
            c = QLatin1Char(' ');
    }
    name = text::trimBlanks(name);
    return name.isEmpty() ? QStringLiteral("Note") : name;
}

std::optional<QString> toggledCheckboxLine(const QString& line) {
    // Only the space and the tab indent a box here: a line indented by another space separator
    // (a no-break space) is drawn as a tick box but is not rewritten.
    qsizetype indent = 0;
    while (indent < line.size() &&
           (line.at(indent) == QLatin1Char(' ') || line.at(indent) == QLatin1Char('\t')))
        ++indent;
    const QStringView rest = QStringView(line).mid(indent);
    QLatin1String replacement;
    if (rest.startsWith(QLatin1String("- [ ] ")))
        replacement = QLatin1String("- [x] ");
    else if (rest.startsWith(QLatin1String("- [x] ")) || rest.startsWith(QLatin1String("- [X] ")))
        replacement = QLatin1String("- [ ] ");
    else
        return std::nullopt;
    // Six is the length of every marker, so the label after it is kept verbatim: "  - [X] done"
    // gives "  - [ ] done".
    return line.left(indent) + replacement + rest.mid(6).toString();
}

std::optional<QString> toggledNoteText(const QString& text, qsizetype index) {
    QStringList lines = notes::splitLines(text);
    // A negative or past-the-end index, such as 3 for a two-line text, yields nothing rather than
    // adding a line.
    if (index < 0 || index >= lines.size())
        return std::nullopt;
    const std::optional<QString> toggled = toggledCheckboxLine(lines.at(index));
    if (!toggled)
        return std::nullopt;
    lines[index] = *toggled;
    return lines.join(QLatin1Char('\n'));
}

} // namespace nolari::detail
