#include "core/Notes/AnthropicTitleBackend.h"

#include "core/Backends/AnthropicHTTP.h"
#include "core/Notes/TitlePrompt.h"
#include "core/Text/Text.h"

namespace nolari {

namespace {

// The cleaned title; none (empty) when the answer was cut off by the token limit, since the
// first words of a longer answer are no title.
QCoro::Task<QString> cleanedAnswer(QCoro::Task<AnthropicAnswer> request) {
    const AnthropicAnswer answer = co_await std::move(request);
    if (answer.stopReason == QStringLiteral("max_tokens"))
        co_return QString();
    co_return AnthropicTitleBackend::clean(answer.text);
}

bool isQuote(QChar c) {
    return c == u'"' || c == u'\'' || c == QChar(0x201C) || c == QChar(0x201D);
}

} // namespace

QCoro::Task<QString> AnthropicTitleBackend::title(QString notes, QString transcript) {
    return cleanedAnswer(
        AnthropicHTTP::completeAnswer(config(), model(), urlSession(), TitlePrompt::system(),
                                      {{QStringLiteral("user"), TitlePrompt::user(notes, transcript)}},
                                      maxTokens, TitleError::factories()));
}

QString AnthropicTitleBackend::clean(const QString& answer) {
    // A carriage return is not trimmed as a blank; answers with CRLF line ends would otherwise
    // leave it at the end of the title.
    QString text = answer;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text = text::trimWhitespaceAndNewlines(text);
    if (const qsizetype lineEnd = text.indexOf(u'\n'); lineEnd >= 0)
        text.truncate(lineEnd);
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isQuote(text.at(begin)))
        ++begin;
    while (end > begin && isQuote(text.at(end - 1)))
        --end;
    text = text.mid(begin, end - begin);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text::trimBlanks(text);
}

} // namespace nolari
