/*
 * Turns one line of notes Markdown into a flat list of styled runs with cmark-gfm and its
 * strikethrough extension, then renders runs as plain or Qt rich text. parseInline walks the
 * parsed tree with an iterator and feeds a RunBuilder. Bold, emphasis and strikethrough nodes move
 * depth counters, each text leaf becomes a run in the styles then active, equal-style neighbours
 * merge and breaks become single blanks.
 */
#include "Views/CallDetail/InlineMarkdown.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
#include <memory>

namespace nolari::notes {

namespace {

cmark_syntax_extension* strikethroughExtension() {
    // Initialised once, on first use: the core extensions are registered before the lookup. The
    // result may be null, and then strikethrough is neither attached nor counted.
    static cmark_syntax_extension* const extension = [] {
        cmark_gfm_core_extensions_ensure_registered();
        return cmark_find_syntax_extension("strikethrough");
    }();
    return extension;
}

struct ParserDeleter {
    void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
struct NodeDeleter {
    void operator()(cmark_node* n) const { cmark_node_free(n); }
};
struct IterDeleter {
    void operator()(cmark_iter* i) const { cmark_iter_free(i); }
};

QString literalOf(cmark_node* node) {
    const char* literal = cmark_node_get_literal(node);
    return literal ? QString::fromUtf8(literal) : QString();
}

class RunBuilder {
public:
    void append(const QString& text) {
        if (text.isEmpty())
            return;
        // Counters rather than flags let styles nest: in "**a *b***" the b sits inside both a
        // strong and an emphasis node, so both counters are 1 for it.
        StyledRun run{text, strong > 0, emphasis > 0, false, strike > 0};
        push(run);
    }
    void appendCode(const QString& text) {
        if (text.isEmpty())
            return;
        push(StyledRun{text, strong > 0, emphasis > 0, true, strike > 0});
    }
    // Separates the text of two blocks (or two lines of one block) by one blank.
    void separate() {
        // Only between runs: a break before any text, such as entering the first paragraph, adds
        // nothing, so the result never starts with a blank.
        if (!runs.isEmpty())
            pendingBlank = true;
    }

    int strong = 0;
    int emphasis = 0;
    int strike = 0;
    QList<StyledRun> runs;

private:
    void push(StyledRun run) {
        // The deferred blank takes the style of the text that follows, so it usually merges into
        // that run: "a", a soft break, then "b" yields the single run "a b".
        if (pendingBlank) {
            pendingBlank = false;
            push(StyledRun{QStringLiteral(" "), run.strong, run.emphasis, false, run.strike});
        }
        if (!runs.isEmpty() && runs.last().sameStyle(run))
            runs.last().text += run.text;
        else
            runs.append(std::move(run));
    }
    bool pendingBlank = false;
};

QString withoutTrailingNewlines(QString text) {
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

} // namespace

QList<StyledRun> parseInline(const QString& text) {
    if (text.isEmpty())
        return {};
    // The parser's time grows much faster than the length on some inputs (tens of seconds for a
    // few hundred KiB of nested brackets): a line that long is shown as it is written.
    if (text.size() > kMaxMarkdownRowLength)
        return {StyledRun{text}};
    std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(CMARK_OPT_DEFAULT));
    if (cmark_syntax_extension* strike = strikethroughExtension())
        cmark_parser_attach_syntax_extension(parser.get(), strike);
    const QByteArray utf8 = text.toUtf8();
    cmark_parser_feed(parser.get(), utf8.constData(), size_t(utf8.size()));
    std::unique_ptr<cmark_node, NodeDeleter> document(cmark_parser_finish(parser.get()));
    if (!document)
        return {StyledRun{text}};

    cmark_syntax_extension* const strikeExtension = strikethroughExtension();
    RunBuilder out;
    // The iterator walks the tree without recursion, so deeply nested input cannot exhaust the
    // stack.
    std::unique_ptr<cmark_iter, IterDeleter> iter(cmark_iter_new(document.get()));
    // Container nodes give an enter and an exit event, while leaf nodes such as text and code give
    // only an enter event; that is why only containers move counters by delta.
    for (cmark_event_type event = cmark_iter_next(iter.get()); event != CMARK_EVENT_DONE;
         event = cmark_iter_next(iter.get())) {
        cmark_node* node = cmark_iter_get_node(iter.get());
        const bool entering = event == CMARK_EVENT_ENTER;
        const int delta = entering ? 1 : -1;
        const cmark_node_type type = cmark_node_get_type(node);
        // Strikethrough nodes are recognised by their extension, not by a node type; continue
        // skips the type switch, and their children are still visited.
        if (strikeExtension && cmark_node_get_syntax_extension(node) == strikeExtension) {
            out.strike += delta;
            continue;
        }
        switch (type) {
        case CMARK_NODE_STRONG:
            out.strong += delta;
            break;
        case CMARK_NODE_EMPH:
            out.emphasis += delta;
            break;
        case CMARK_NODE_TEXT:
        case CMARK_NODE_HTML_INLINE:
            // Inline HTML is kept as literal text, and richText escapes it, so a tag is shown as
            // written.
            out.append(literalOf(node));
            break;
        case CMARK_NODE_CODE:
            out.appendCode(literalOf(node));
            break;
        case CMARK_NODE_SOFTBREAK:
        case CMARK_NODE_LINEBREAK:
            out.separate();
            break;
        case CMARK_NODE_PARAGRAPH:
        case CMARK_NODE_HEADING:
            if (entering)
                out.separate();
            break;
        case CMARK_NODE_HTML_BLOCK:
            out.separate();
            out.append(withoutTrailingNewlines(literalOf(node)));
            break;
        case CMARK_NODE_CODE_BLOCK:
            out.separate();
            // The trailing line feed of a block literal is dropped; any line feeds inside it stay,
            // and pre-wrap shows them.
            out.appendCode(withoutTrailingNewlines(literalOf(node)));
            break;
        default:
            // Links and images contribute their children (the link text, the alternative text)
            // and nothing of their destination; lists, quotes and rules add no text.
            break;
        }
    }
    return out.runs;
}

QString plainText(const QList<StyledRun>& runs) {
    QString text;
    for (const StyledRun& run : runs)
        text += run.text;
    return text;
}

QString richText(const QList<StyledRun>& runs, int extraLineSpacing) {
    // pre-wrap keeps the runs' blanks and line feeds. With Qt's line-distance type, the value adds
    // that many pixels between lines instead of setting the line height.
    QString html = QStringLiteral("<div style=\"white-space:pre-wrap; line-height:%1px; "
                                  "-qt-line-height-type:line-distance\">")
                       .arg(extraLineSpacing);
    for (const StyledRun& run : runs) {
        // Escaping first means no run text can open a tag. The wrappers nest with code innermost
        // and bold outermost, so a bold code run becomes <b><code>x</code></b>.
        QString piece = run.text.toHtmlEscaped();
        if (run.code)
            piece = QStringLiteral("<code>") + piece + QStringLiteral("</code>");
        if (run.strike)
            piece = QStringLiteral("<s>") + piece + QStringLiteral("</s>");
        if (run.emphasis)
            piece = QStringLiteral("<i>") + piece + QStringLiteral("</i>");
        if (run.strong)
            piece = QStringLiteral("<b>") + piece + QStringLiteral("</b>");
        html += piece;
    }
    html += QStringLiteral("</div>");
    return html;
}

} // namespace nolari::notes
