#pragma once

#include <QList>
#include <QString>

namespace nolari::notes {

// A piece of text with its inline styles.
struct StyledRun {
    QString text;
    bool strong = false;
    bool emphasis = false;
    bool code = false;
    bool strike = false;

    bool sameStyle(const StyledRun& other) const {
        return strong == other.strong && emphasis == other.emphasis && code == other.code &&
               strike == other.strike;
    }
    bool operator==(const StyledRun&) const = default;
};

// Reads the text of one row as a whole Markdown document (CommonMark plus strike-through) and
// returns what it shows as styled runs, adjacent runs of one style merged:
// - emphasis, strong emphasis, inline code and strike-through become styles;
// - block markers at the start (list items, quotes, headings) add no text;
// - a link keeps its text and loses its target; an image gives its alternative text and nothing
//   is loaded; HTML is kept as literal text; a line break inside the text becomes one blank.
// Nothing is ever interpreted as markup later: callers that need styled text escape each run.
// A row longer than kMaxMarkdownRowLength characters is one plain run of its text, unread.
QList<StyledRun> parseInline(const QString& text);

inline constexpr qsizetype kMaxMarkdownRowLength = 48 * 1024;

// The plain characters of the runs.
QString plainText(const QList<StyledRun>& runs);

// Rich text for a text item: every run HTML-escaped and wrapped only in the tags built here
// (<b>, <i>, <s>, <code>), with white space preserved and `extraLineSpacing` pixels between
// wrapped lines. No character of the input can become a tag, an entity, a link or an image.
QString richText(const QList<StyledRun>& runs, int extraLineSpacing = 0);

} // namespace nolari::notes
