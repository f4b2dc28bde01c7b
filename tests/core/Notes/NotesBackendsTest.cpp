/*
 * Runs the enhancement and title backends against a local fake Messages server. It checks the
 * request each one sends: model, system prompt, token limit and a single user message. It also
 * checks how each maps the answer: notes come back verbatim and titles are cleaned. HTTP errors,
 * quota errors, blank answers, malformed bodies and truncated titles become typed errors or no
 * value. Each test queues scripted responses on the server and runs the backend task to completion
 * with runTask.
 */
#include "core/Backends/AnthropicErrors.h"
#include "core/Backends/ProxyError.h"
#include "core/Notes/AnthropicEnhancementBackend.h"
#include "core/Notes/AnthropicTitleBackend.h"
#include "core/Notes/EnhancementPrompt.h"
#include "core/Notes/TitlePrompt.h"
#include "support/FakeMessagesServer.h"
#include "support/TaskOutcome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <gtest/gtest.h>

using namespace nolari;
using namespace nolari::test;

namespace {

class NotesBackendsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The server must be listening before directKeyConfig is read, because that config is what
        // points the backends at it.
        ASSERT_TRUE(server.listen());
        config = server.directKeyConfig();
    }

    // The one user message, after checking the request's fixed parts.
    QString checkRequest(const QString& system, int maxTokens) const {
        // Only the most recent request is read, so this must be called right after the task whose
        // request it checks.
        const QJsonObject body = server.lastRequest().json();
        EXPECT_EQ(body.value("model").toString(), QStringLiteral("claude-sonnet-5"));
        EXPECT_EQ(body.value("system").toString(), system);
        EXPECT_EQ(body.value("max_tokens").toInt(), maxTokens);
        const QJsonArray messages = body.value("messages").toArray();
        EXPECT_EQ(messages.size(), 1);
        EXPECT_EQ(messages.first().toObject().value("role").toString(), QStringLiteral("user"));
        return messages.first().toObject().value("content").toString();
    }

    FakeMessagesServer server;
    QNetworkAccessManager network;
    AnthropicClientConfig config;
};

} // namespace

TEST_F(NotesBackendsTest, EnhancementSendsThePromptsAndReturnsTheAnswerUnchanged) {
    AnthropicEnhancementBackend backend(config, QStringLiteral("claude-sonnet-5"), &network);
    // The leading newline, CRLF and trailing blanks must survive, so any trimming of the
    // enhancement answer fails this test.
    const QString notes = QStringLiteral("\n## Sintesi\r\n- [ ] Invia il preventivo  \n");
    server.enqueue(ScriptedResponse::text(notes));
    const auto outcome = runTask(
        backend.enhance(QStringLiteral("- budget"), QStringLiteral("Io: ciao"), NoteTemplate::sales()));
    EXPECT_EQ(outcome.value, notes);
    // 2000 is the token limit expected for enhancement; the title request below expects 32.
    EXPECT_EQ(checkRequest(EnhancementPrompt::system(NoteTemplate::sales()), 2000),
              EnhancementPrompt::user(QStringLiteral("- budget"), QStringLiteral("Io: ciao")));

    // Both the status and the response body "guasto" are carried into the error.
    server.enqueue(ScriptedResponse::raw(500, "guasto"));
    EXPECT_EQ(runTask(backend.enhance({}, {}, NoteTemplate::general())).errorAs<EnhancementError>(),
              EnhancementError::httpStatus(500, QStringLiteral("guasto")));
    // A quota answer surfaces as ProxyError rather than EnhancementError, with its fields passed
    // through.
    server.enqueue(ScriptedResponse::quotaExceeded(QStringLiteral("note"), 30, 30));
    EXPECT_EQ(runTask(backend.enhance({}, {}, NoteTemplate::general())).errorAs<ProxyError>(),
              ProxyError::quotaExceeded(QStringLiteral("note"), 30, 30));
    // Blank notes are no notes.
    server.enqueue(ScriptedResponse::text(QStringLiteral("\n\t ")));
    // The error carries the scripted answer's stop reason, end_turn.
    EXPECT_EQ(runTask(backend.enhance({}, {}, NoteTemplate::general())).errorAs<EnhancementError>(),
              EnhancementError::emptyAnswer(QStringLiteral("end_turn")));
}

TEST_F(NotesBackendsTest, TitleIsCleaned) {
    AnthropicTitleBackend backend(config, QStringLiteral("claude-sonnet-5"), &network);
    // Curly quotes, the trailing dot and everything from the first line break on are all removed.
    server.enqueue(ScriptedResponse::text(QStringLiteral("\u201CRevisione contratto.\u201D\r\nSpiegazione")));
    const auto outcome = runTask(backend.title(QStringLiteral("# Note"), QStringLiteral("Io: ciao")));
    EXPECT_EQ(outcome.value, QStringLiteral("Revisione contratto"));
    EXPECT_EQ(checkRequest(TitlePrompt::system(), 32),
              TitlePrompt::user(QStringLiteral("# Note"), QStringLiteral("Io: ciao")));

    // A content array with no blocks holds no text, so the raw response body is reported as
    // malformed.
    const ScriptedResponse empty = ScriptedResponse::content(QJsonArray{});
    server.enqueue(empty);
    EXPECT_EQ(runTask(backend.title({}, {})).errorAs<TitleError>(),
              TitleError::malformedResponse(QString::fromUtf8(empty.body)));
}

namespace {

// A Messages answer holding `text` that stopped for `stopReason`.
ScriptedResponse answerStoppedBy(const QString& text, const QString& stopReason) {
    // Rebuilds the body of an ordinary text answer and overwrites its stop_reason, keeping status
    // 200.
    QJsonObject body = QJsonDocument::fromJson(ScriptedResponse::text(text).body).object();
    body.insert(QStringLiteral("stop_reason"), stopReason);
    return ScriptedResponse::json(200, body);
}

} // namespace

// A title cut off by the token limit ("… per il cliente di Mil") is no title; notes cut off the
// same way are still notes.
TEST_F(NotesBackendsTest, ATitleCutOffByTheTokenLimitIsNoTitle) {
    AnthropicTitleBackend title(config, QStringLiteral("claude-sonnet-5"), &network);
    const QString cut = QStringLiteral("Revisione del contratto per il cliente di Mil");
    // A null expected value means the task yields no title. The same cut text is kept for the
    // other two stop reasons, since it has no quotes or dot for clean to remove.
    const std::pair<const char*, QString> cases[] = {
        {"max_tokens", QString()},
        {"end_turn", cut},
        {"stop_sequence", cut},
    };
    for (const auto& [reason, expected] : cases) {
        SCOPED_TRACE(reason);
        server.enqueue(answerStoppedBy(cut, QString::fromLatin1(reason)));
        EXPECT_EQ(runTask(title.title(QStringLiteral("# Note"), QStringLiteral("Io: ciao"))).value, expected);
    }

    AnthropicEnhancementBackend enhancement(config, QStringLiteral("claude-sonnet-5"), &network);
    server.enqueue(
        answerStoppedBy(QStringLiteral("## Sintesi\n- Revisione del contr"), QStringLiteral("max_tokens")));
    // Unlike a title, notes that hit max_tokens are returned as they are.
    EXPECT_EQ(runTask(enhancement.enhance({}, {}, NoteTemplate::general())).value,
              QStringLiteral("## Sintesi\n- Revisione del contr"));
}
