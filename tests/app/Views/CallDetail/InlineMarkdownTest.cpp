/*
 * Checks the inline Markdown reader behind note rows. parseInline turns one line into StyledRun
 * pieces flagged bold, emphasis, code or strike, dropping block markers, link targets and images
 * while keeping HTML as literal text. plainText and richText then render those runs. Further tests
 * bound the reader on deep nesting and on rows longer than kMaxMarkdownRowLength. The last test
 * checks that richText escapes the data, so only the styles built by the code become markup.
 */
#include "Views/CallDetail/InlineMarkdown.h"

#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>

using namespace nolari::notes;

namespace {

// These helpers rely on StyledRun's member order: text, strong, emphasis, code, strike.
StyledRun plain(const char* t) {
    return {QString::fromUtf8(t)};
}
StyledRun strong(const char* t) {
    return {QString::fromUtf8(t), true};
}
StyledRun emph(const char* t) {
    return {QString::fromUtf8(t), false, true};
}
StyledRun code(const char* t) {
    return {QString::fromUtf8(t), false, false, true};
}
StyledRun strike(const char* t) {
    return {QString::fromUtf8(t), false, false, false, true};
}

// Renders runs for failure messages. For example, strong "a" followed by plain " " becomes "[B]a
// [] ".
std::string describe(const QList<StyledRun>& runs) {
    std::string out;
    for (const auto& r : runs) {
        out += "[";
        out += r.strong ? "B" : "";
        out += r.emphasis ? "I" : "";
        out += r.code ? "C" : "";
        out += r.strike ? "S" : "";
        out += "]" + r.text.toStdString() + " ";
    }
    return out;
}

struct InlineCase {
    QString text;
    QList<StyledRun> runs;
};

TEST(InlineMarkdown, ShowsTextWithInlineStylesOnly) {
    // Styles are flattened rather than nested: "**grassetto _e corsivo_**" gives one bold run and
    // one bold-and-italic run. Inside backticks, markers stay literal text. Links keep their text
    // and styles and lose the target. An image with no alternative text gives no run at all, and a
    // single tilde pair still strikes through.
    const InlineCase cases[] = {
        {QString(), {}},
        {QStringLiteral("semplice testo"), {plain("semplice testo")}},
        {QStringLiteral("**a** _b_ `c` ~~d~~"),
         {strong("a"), plain(" "), emph("b"), plain(" "), code("c"), plain(" "), strike("d")}},
        {QStringLiteral("***tutto***"), {StyledRun{QStringLiteral("tutto"), true, true}}},
        {QStringLiteral("**grassetto _e corsivo_**"),
         {strong("grassetto "), StyledRun{QStringLiteral("e corsivo"), true, true}}},
        {QStringLiteral("`**non stile**`"), {code("**non stile**")}},
        // Links keep their text (with its styles) and lose the target.
        {QStringLiteral("[testo](http://x)"), {plain("testo")}},
        {QStringLiteral("vedi [**qui**](file:///etc/passwd) ora"),
         {plain("vedi "), strong("qui"), plain(" ora")}},
        {QStringLiteral("<http://example.com>"), {plain("http://example.com")}},
        // Images give their alternative text; nothing is loaded.
        {QStringLiteral("![alt](img.png)"), {plain("alt")}},
        {QStringLiteral("![](file:///tmp/x.png)"), {}},
        // Block markers at the start add no text.
        {QStringLiteral("+ uno"), {plain("uno")}},
        {QStringLiteral("1) uno"), {plain("uno")}},
        {QStringLiteral("1. Obiettivi"), {plain("Obiettivi")}},
        {QStringLiteral("> nota"), {plain("nota")}},
        {QStringLiteral("## Azioni"), {plain("Azioni")}},
        {QStringLiteral("#### Azioni"), {plain("Azioni")}},
        {QStringLiteral("---"), {}},
        // HTML is literal text.
        {QStringLiteral("<b>x</b>"), {plain("<b>x</b>")}},
        {QStringLiteral("<img src=\"file:///etc/passwd\">"), {plain("<img src=\"file:///etc/passwd\">")}},
        {QStringLiteral("a <i>b</i> c"), {plain("a <i>b</i> c")}},
        // Entities and escapes read as their characters.
        {QStringLiteral("a &amp; b \\*c\\*"), {plain("a & b *c*")}},
        // A carriage return is a line break: it becomes one blank.
        {QStringLiteral("a\rb"), {plain("a b")}},
        {QStringLiteral("a\r"), {plain("a")}},
        {QStringLiteral("caffè ~singola~ €"), {plain("caffè "), strike("singola"), plain(" €")}},
    };
    // Each case compares the whole run list, so a merged or split run fails as well as a wrong
    // flag.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QList<StyledRun> got = parseInline(c.text);
        EXPECT_EQ(got, c.runs) << describe(got);
    }
}

TEST(InlineMarkdown, DeepNestingDoesNotExhaustTheStack) {
    // 20000 quote markers in front of one word: the reader must not recurse once per level, and
    // only the final word remains.
    const QString quotes = QString(QStringLiteral("> ")).repeated(20000) + QStringLiteral("fondo");
    EXPECT_EQ(plainText(parseInline(quotes)), QStringLiteral("fondo"));
    // 50000 unmatched brackets open no link and come back unchanged as text.
    const QString brackets = QString(QLatin1Char('[')).repeated(50000);
    EXPECT_EQ(plainText(parseInline(brackets)), brackets);
}

// The parser's time grows much faster than the length on some rows: one longer than the limit is
// shown exactly as written, markers included; one at the limit is still read.
TEST(InlineMarkdown, AVeryLongRowIsShownAsWritten) {
    // Builds a row of exactly kMaxMarkdownRowLength characters from 14-character units. The repeat
    // count rounds up and left() trims the end, so the last unit may be cut.
    const QString unit = QStringLiteral("**grassetto** ");
    const QString atLimit =
        unit.repeated(kMaxMarkdownRowLength / unit.size() + 1).left(kMaxMarkdownRowLength);
    ASSERT_EQ(atLimit.size(), kMaxMarkdownRowLength);
    const QList<StyledRun> read = parseInline(atLimit);
    ASSERT_FALSE(read.isEmpty());
    // The row starts with a complete "**grassetto**", so a parsed row's first run is bold.
    EXPECT_TRUE(read.first().strong);

    const QString longer = atLimit + QStringLiteral("x");
    // One character over the limit yields a single plain run holding the whole row, markers
    // included.
    EXPECT_EQ(parseInline(longer), QList<StyledRun>{StyledRun{longer}});
    // 43690 units of six characters, 262140 in all. This pattern is expected back as one plain
    // run, exactly as written.
    const QString images = QStringLiteral("![[]()").repeated(256 * 1024 / 6);
    EXPECT_EQ(parseInline(images), QList<StyledRun>{StyledRun{images}});
}

TEST(InlineMarkdown, RichTextEscapesEveryCharacterOfTheData) {
    // Mixes a tag inside bold, escaped entities, a tag inside a code span and a double space.
    const QList<StyledRun> runs = parseInline(QStringLiteral("**<img src=x>** &lt;a&gt; `<b>`  due"));
    const QString html = richText(runs, 3);
    // Neither the tag inside the bold text nor the tag inside the code span may reach the HTML
    // unescaped.
    EXPECT_FALSE(html.contains(QStringLiteral("<img"))) << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("<b><b>"))) << html.toStdString();

    // The rich text shows exactly the plain characters, with the styles built here.
    QTextDocument document;
    document.setHtml(html);
    // The entities are decoded once, so "&lt;a&gt;" shows as "<a>", and the double space survives
    // in the rendered text.
    EXPECT_EQ(document.toPlainText(), QStringLiteral("<img src=x> <a> <b>  due"));
    EXPECT_EQ(document.blockCount(), 1);
    EXPECT_EQ(document.firstBlock().blockFormat().lineHeightType(),
              int(QTextBlockFormat::LineDistanceHeight));
    EXPECT_EQ(document.firstBlock().blockFormat().lineHeight(), 3);
    QTextCursor cursor(&document);
    // A cursor reports the format of the character before it. Position 2 follows the "i" inside
    // the bold tag text; position 18 follows the "b" inside the code span.
    cursor.setPosition(2);
    EXPECT_EQ(cursor.charFormat().fontWeight(), QFont::Bold);
    cursor.setPosition(18);
    EXPECT_NE(cursor.charFormat().fontWeight(), QFont::Bold);
}

} // namespace
