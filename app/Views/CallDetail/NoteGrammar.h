#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace nolari::notes {

// The lines of a notes text: split at every line feed, empty pieces kept. A text with n line
// feeds gives n + 1 lines; the empty text gives one empty line. A carriage return stays part of
// its line. The tick-box index of a line is its position in this list, so the rendered view and
// the rewrite of a ticked line must both split with this function.
QStringList splitLines(const QString& text);

enum class LineKind { Blank, Heading, Checkbox, Bullet, Numbered, Paragraph };

// One line read as structure.
struct NoteLine {
    LineKind kind = LineKind::Blank;
    int level = 0;        // heading level 1..3; 0 for other kinds
    bool checked = false; // tick boxes only
    QString marker;       // numbered items only: the number as written and its dot ("07.")
    QString text;         // the text to render as inline Markdown; empty for a blank line

    bool operator==(const NoteLine&) const = default;
};

// A numbered item: the number as written followed by its dot, and the text after the dot.
struct NumberedItem {
    QString marker;
    QString text;

    bool operator==(const NumberedItem&) const = default;
};

// Classifies one line (without its line feed). Indentation is ignored: the line is first trimmed
// of blanks (tab and space separators; a carriage return is kept).
NoteLine classifyLine(const QString& line);

// Recognises "<integer>.<text>" on an already trimmed line: the part before the first dot must be
// a decimal number that fits a signed 64-bit integer (optional single sign, ASCII digits only).
std::optional<NumberedItem> numberedItem(const QString& trimmedLine);

// True when `text` is an optional "+" or "-" followed by one or more ASCII digits whose value
// fits a signed 64-bit integer.
bool isInt64Literal(QStringView text);

} // namespace nolari::notes
