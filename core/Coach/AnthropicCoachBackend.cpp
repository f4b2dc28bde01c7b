/*
 * Asks the Messages API for live coaching tips and splits the answer into tips. suggest sends a
 * single user message built by CoachPrompt. It wraps the request in parsedAnswer, which awaits the
 * text and hands it to parseBullets. parseBullets normalizes line ends and trims lines. It keeps
 * the lines tipOf recognizes as bullet or numbered items, and falls back to every non-empty line.
 */
#include "core/Coach/AnthropicCoachBackend.h"

#include "core/Backends/AnthropicHTTP.h"
#include "core/Coach/CoachPrompt.h"
#include "core/Text/Text.h"

namespace nolari {

namespace {

QCoro::Task<QStringList> parsedAnswer(QCoro::Task<QString> request) {
    const QString answer = co_await std::move(request);
    co_return AnthropicCoachBackend::parseBullets(answer);
}

bool allNumeric(QStringView text) {
    // An empty prefix is not numeric, so a line such as ". x" or ") x" is not a numbered item.
    if (text.isEmpty())
        return false;
    for (char32_t c : text.toUcs4()) {
        if (!text::isUnicodeNumeric(c))
            return false;
    }
    return true;
}

// The tip of one trimmed line, or nothing.
std::optional<QString> tipOf(const QString& line) {
    if (line.isEmpty())
        return std::nullopt;
    // Each marker includes its space, so "-x" is not a bullet. Since the line is already trimmed,
    // a marker alone cannot match.
    for (const QString& marker : {QStringLiteral("- "), QStringLiteral("* "), QStringLiteral("• ")}) {
        if (line.startsWith(marker))
            return text::trimBlanks(line.mid(marker.size()));
    }
    // The first '.' or ')' anywhere is the delimiter. "12. Ask" gives delimiter 2 and prefix "12".
    // "v1.2 release" has prefix "v1", which is not numeric, so it gives nothing.
    qsizetype delimiter = -1;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line.at(i) == u'.' || line.at(i) == u')') {
            delimiter = i;
            break;
        }
    }
    if (delimiter < 0 || !allNumeric(QStringView(line).left(delimiter)))
        return std::nullopt;
    const qsizetype next = delimiter + 1;
    // The delimiter must be followed by a blank or end the line, so "3.5 km" is rejected. A
    // delimiter at the end leaves an empty rest, which is rejected below.
    if (next < line.size() && !text::isUnicodeWhitespace(line.at(next).unicode()))
        return std::nullopt;
    const QString rest = text::trimBlanks(line.mid(next));
    if (rest.isEmpty())
        return std::nullopt;
    return rest;
}

} // namespace

QCoro::Task<QStringList> AnthropicCoachBackend::suggest(QString transcript, QString bullets,
                                                        QStringList keyterms) {
    return parsedAnswer(
        AnthropicHTTP::complete(config(), model(), urlSession(), CoachPrompt::system(),
                                {{QStringLiteral("user"), CoachPrompt::user(transcript, bullets, keyterms)}},
                                maxTokens, CoachError::factories()));
}

QStringList AnthropicCoachBackend::parseBullets(const QString& answer) {
    // CRLF line ends would otherwise leave a carriage return at the end of every tip.
    QString normalized = answer;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines;
    // Empty pieces are skipped here. Pieces made only of blanks become empty after trimming; tipOf
    // rejects them and the fallback skips them.
    for (const QString& piece : normalized.split(u'\n', Qt::SkipEmptyParts))
        lines.append(text::trimBlanks(piece));
    QStringList tips;
    for (const QString& line : lines) {
        if (std::optional<QString> tip = tipOf(line))
            tips.append(*tip);
    }
    // If even one line is a bullet or numbered item, the other lines, such as a preamble, are
    // dropped.
    if (!tips.isEmpty())
        return tips;
    for (const QString& line : lines) {
        if (!line.isEmpty())
            tips.append(line);
    }
    return tips;
}

} // namespace nolari
