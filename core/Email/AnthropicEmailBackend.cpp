#include "core/Email/AnthropicEmailBackend.h"

#include "core/Backends/AnthropicHTTP.h"
#include "core/Email/EmailPrompt.h"
#include "core/Text/Text.h"

#include <QStringList>

namespace nolari {

namespace {

QCoro::Task<EmailDraft> parsedAnswer(QCoro::Task<QString> request) {
    const QString answer = co_await std::move(request);
    co_return AnthropicEmailBackend::parse(answer);
}

} // namespace

QCoro::Task<EmailDraft> AnthropicEmailBackend::draft(QString notes, QString transcript) {
    return parsedAnswer(
        AnthropicHTTP::complete(config(), model(), urlSession(), EmailPrompt::system(),
                                {{QStringLiteral("user"), EmailPrompt::user(notes, transcript)}}, maxTokens,
                                EmailError::factoriesRequiringText()));
}

EmailDraft AnthropicEmailBackend::parse(const QString& answer) {
    // A carriage return is not a blank: with CRLF line ends it would stay in the subject (and
    // from there in a mailto link) and make a blank first line look like content.
    QString text = answer;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QStringList lines = text.split(u'\n');
    const QString prefix = QStringLiteral("oggetto:");
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = text::trimBlanks(lines[i]);
        if (line.isEmpty())
            continue;
        if (!line.startsWith(prefix, Qt::CaseInsensitive))
            break;
        QStringList body = lines.mid(i + 1);
        if (!body.isEmpty() && body.first().isEmpty())
            body.removeFirst();
        return {text::trimBlanks(line.mid(prefix.size())), text::trimWhitespaceAndNewlines(body.join(u'\n'))};
    }
    return {QStringLiteral("Follow-up"), text::trimWhitespaceAndNewlines(text)};
}

} // namespace nolari
