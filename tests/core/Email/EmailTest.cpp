/*
 * Tests the follow-up email pieces: the prompt text, the parsing of the model answer into subject
 * and body, and one exchange of AnthropicEmailBackend with a fake messages server.
 */
#include "core/Backends/AnthropicErrors.h"
#include "core/Email/AnthropicEmailBackend.h"
#include "core/Email/EmailPrompt.h"
#include "core/Notes/PromptText.h"
#include "core/Text/Text.h"
#include "support/FakeMessagesServer.h"
#include "support/GoldenText.h"
#include "support/TaskOutcome.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <gtest/gtest.h>

using namespace nolari;
using namespace nolari::test;

// The system prompt must match the golden file and its counts, and have 11 lines with an empty one
// at index 6. Empty notes and transcript become placeholders. An over-long transcript is cut with
// the marker just before the closing instruction.
TEST(EmailPrompt, SystemAndUser) {
    const QString system = EmailPrompt::system();
    EXPECT_EQ(system, readGolden(QStringLiteral(NOLARI_GOLDEN_DIR "/email-system.txt")));
    EXPECT_EQ(text::graphemeCount(system), 584);
    EXPECT_EQ(system.toUtf8().size(), 585);
    EXPECT_EQ(system.split(u'\n').size(), 11);
    EXPECT_EQ(system.split(u'\n')[6], QString());
    EXPECT_EQ(
        EmailPrompt::user({}, {}),
        QStringLiteral("## Appunti dell'utente\n(nessun appunto)\n\n## Trascrizione della call\n"
                       "(nessuna trascrizione)\n\nScrivi ora la bozza dell'email di follow-up nel formato "
                       "richiesto."));
    const QString head = QString(PromptText::maxTranscriptChars, u'a');
    EXPECT_TRUE(EmailPrompt::user(QStringLiteral("N"), head + QStringLiteral("b"))
                    .contains(head + PromptText::truncationMarker() + QStringLiteral("\n\nScrivi ora")));
}

// If the first non-blank line starts with "Oggetto:" in any letter case and with no space before
// the colon, its trimmed rest is the subject (an empty one stays empty) and the trimmed remainder
// is the body. Otherwise the subject is "Follow-up" and the whole trimmed answer is the body. CRLF
// becomes LF in the body, and a trailing no-break space is trimmed from the subject.
TEST(AnthropicEmailBackend, ParseTable) {
    struct Case {
        const char* answer;
        const char* subject;
        const char* body;
    };
    const Case cases[] = {
        {"Oggetto: Proposta Acme\n\nGentile Mario,\ngrazie.\n\nCordiali saluti", "Proposta Acme",
         "Gentile Mario,\ngrazie.\n\nCordiali saluti"},
        {"OGGETTO:Riunione", "Riunione", ""},
        {"oggetto: Minuscolo\nCorpo", "Minuscolo", "Corpo"},
        {"Oggetto: Prossimi Passi\n\n\n  Corpo  \n\n", "Prossimi Passi", "Corpo"},
        {"\n  \n\t Oggetto:  Indentato \u00A0\n\nCorpo", "Indentato", "Corpo"},
        {"Oggetto : x\n\nCorpo", "Follow-up", "Oggetto : x\n\nCorpo"},
        {"Ciao Mario,\nOggetto: dopo\n\nCorpo\n", "Follow-up", "Ciao Mario,\nOggetto: dopo\n\nCorpo"},
        {"Oggetto:\n\nCorpo", "", "Corpo"},
        {"", "Follow-up", ""},
        {" \n\t\n", "Follow-up", ""},
        {"Oggetto: Offerta\r\n\r\nGentile cliente,\r\nsaluti\r\n", "Offerta", "Gentile cliente,\nsaluti"},
        {"\r\nOggetto: Dopo riga vuota\r\n\r\nCorpo", "Dopo riga vuota", "Corpo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(AnthropicEmailBackend::parse(QString::fromUtf8(c.answer)),
                  (EmailDraft{QString::fromUtf8(c.subject), QString::fromUtf8(c.body)}));
    }
}

// The answer is parsed into a draft. The body carries the email system prompt, max_tokens 900 and
// one user message. A 401 becomes an httpStatus error with the raw body. A blank answer is an
// emptyAnswer error.
TEST(AnthropicEmailBackend, OverTheWire) {
    FakeMessagesServer server;
    ASSERT_TRUE(server.listen());
    QNetworkAccessManager network;
    AnthropicEmailBackend backend(server.directKeyConfig(), QStringLiteral("claude-sonnet-5"), &network);

    server.enqueue(ScriptedResponse::text(QStringLiteral("Oggetto: Grazie\n\nCiao,\na presto")));
    const auto outcome = runTask(backend.draft(QStringLiteral("# Note"), QStringLiteral("Io: ciao")));
    EXPECT_EQ(outcome.value, (EmailDraft{"Grazie", "Ciao,\na presto"}));
    const QJsonObject body = server.lastRequest().json();
    EXPECT_EQ(body.value("system").toString(), EmailPrompt::system());
    EXPECT_EQ(body.value("max_tokens").toInt(), 900);
    EXPECT_EQ(body.value("messages").toArray(),
              (QJsonArray{QJsonObject{
                  {"role", "user"},
                  {"content", EmailPrompt::user(QStringLiteral("# Note"), QStringLiteral("Io: ciao"))}}}));

    server.enqueue(ScriptedResponse::raw(401, "{}"));
    EXPECT_EQ(runTask(backend.draft({}, {})).errorAs<EmailError>(),
              EmailError::httpStatus(401, QStringLiteral("{}")));

    // A blank answer is no draft (not a "Follow-up" with an empty body).
    server.enqueue(ScriptedResponse::text(QStringLiteral("\n  \n")));
    EXPECT_EQ(runTask(backend.draft({}, {})).errorAs<EmailError>(),
              EmailError::emptyAnswer(QStringLiteral("end_turn")));
}
