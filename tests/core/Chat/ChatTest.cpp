/*
 * Tests the call chat: role texts of chat turns, the chat prompt builder, the CallChat controller
 * driven by a scripted fake backend, and AnthropicChatBackend against a local fake messages
 * server. The fake backend records each request and holds its answer behind an AnswerGate, so a
 * test can inspect CallChat while a question is pending and then let runTask drive the answer
 * through. CallChat trims the question, appends it as a user turn at once, and sends the earlier
 * turns as history. On success it appends the answer; on failure it removes the question again and
 * keeps an error text. Blank questions are ignored, and a question asked while another is pending
 * is dropped.
 */
#include "core/Backends/AnthropicErrors.h"
#include "core/Chat/AnthropicChatBackend.h"
#include "core/Chat/CallChat.h"
#include "core/Chat/ChatPrompt.h"
#include "core/Notes/PromptText.h"
#include "core/Text/Text.h"
#include "support/AnswerGate.h"
#include "support/FakeMessagesServer.h"
#include "support/GoldenText.h"
#include "support/TaskOutcome.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <variant>

using namespace nolari;
using namespace nolari::test;

namespace {

using Role = ChatTurn::Role;

// A chat backend whose answers the test scripts and releases.
class FakeChatBackend : public ChatBackend {
public:
    // One recorded call to answer. Requests are kept in arrival order, so a test can check which
    // history each question carried.
    struct Request {
        QString question;
        QList<ChatTurn> history;
        QString notes;
        QString transcript;
    };

    QList<Request> requests;
    // The next answer the fake gives: a text to return or an exception to rethrow. answer copies
    // it into the task it starts, so changing it afterwards does not reach a task already running.
    std::variant<QString, std::exception_ptr> scripted = QString();
    AnswerGate gate;

    // Records the request synchronously, before any await, so requests already shows the call
    // while the gate is still shut.
    QCoro::Task<QString> answer(QString question, QList<ChatTurn> history, QString notes,
                                QString transcript) override {
        requests.append({question, history, notes, transcript});
        return respond(&gate, scripted);
    }

private:
    // Static, so the coroutine frame holds no this pointer. It waits for the gate, then either
    // rethrows the scripted exception or returns the scripted text.
    static QCoro::Task<QString> respond(AnswerGate* gate, std::variant<QString, std::exception_ptr> answer) {
        co_await gate->wait();
        if (const auto* error = std::get_if<std::exception_ptr>(&answer))
            std::rethrow_exception(*error);
        co_return std::get<QString>(answer);
    }
};

// Each test gets a fresh fake backend, shared between the fixture and a new CallChat.
class CallChatTest : public ::testing::Test {
protected:
    CallChatTest()
        : backend(std::make_shared<FakeChatBackend>()), chat(std::make_unique<CallChat>(backend)) {}

    // Opens the gate before asking, so the backend answers as soon as runTask drives the task. It
    // closes the gate afterwards, so a later direct ask in the same test stays pending until the
    // test opens it. Notes and transcript are fixed at "note" and "Io: ciao".
    void askAndAnswer(const QString& question, std::variant<QString, std::exception_ptr> answer) {
        backend->scripted = std::move(answer);
        backend->gate.open();
        runTask(chat->ask(question, QStringLiteral("note"), QStringLiteral("Io: ciao")));
        backend->gate.close();
    }

    std::shared_ptr<FakeChatBackend> backend;
    std::unique_ptr<CallChat> chat;
};

} // namespace

// Role texts are case-sensitive and limited to the two roles: "User" and "system" both map to
// nullopt.
TEST(ChatTurn, RoleTexts) {
    EXPECT_EQ(ChatTurn::rawValue(Role::user), QStringLiteral("user"));
    EXPECT_EQ(ChatTurn::rawValue(Role::assistant), QStringLiteral("assistant"));
    EXPECT_EQ(ChatTurn::roleFromRawValue(u"assistant"), Role::assistant);
    EXPECT_EQ(ChatTurn::roleFromRawValue(u"user"), Role::user);
    EXPECT_EQ(ChatTurn::roleFromRawValue(u"User"), std::nullopt);
    EXPECT_EQ(ChatTurn::roleFromRawValue(u"system"), std::nullopt);
}

// The system prompt must match the golden file exactly. Its grapheme and UTF-8 byte counts pin the
// length, so an invisible character change also fails. Empty notes and an empty transcript are
// replaced by placeholder lines in the user prompt.
TEST(ChatPrompt, SystemAndUser) {
    const QString system = ChatPrompt::system();
    EXPECT_EQ(system, readGolden(QStringLiteral(NOLARI_GOLDEN_DIR "/chat-system.txt")));
    EXPECT_EQ(text::graphemeCount(system), 506);
    EXPECT_EQ(system.toUtf8().size(), 510);
    EXPECT_EQ(ChatPrompt::user(QStringLiteral("Chi paga?"), {}, {}),
              QStringLiteral("## Appunti della call\n(nessun appunto)\n\n## Trascrizione della call\n"
                             "(nessuna trascrizione)\n\n## Domanda\nChi paga?"));
    // A transcript of maxTranscriptChars 'a' characters plus one 'b' keeps every 'a', drops the
    // 'b', and has the truncation marker appended directly before the blank line and the question.
    const QString head = QString(PromptText::maxTranscriptChars, u'a');
    EXPECT_EQ(ChatPrompt::user(QStringLiteral("D"), QStringLiteral("N"), head + QStringLiteral("b")),
              QStringLiteral("## Appunti della call\nN\n\n## Trascrizione della call\n") + head +
                  PromptText::truncationMarker() + QStringLiteral("\n\n## Domanda\nD"));
}

// A question made only of spaces, newline, tab and U+2028 counts as blank. It adds no turn, sends
// no request and emits no turnsChanged.
TEST_F(CallChatTest, BlankQuestionsAreIgnored) {
    QSignalSpy turnChanges(chat.get(), &CallChat::turnsChanged);
    runTask(chat->ask(QStringLiteral(" \n\t\u2028 "), {}, {}));
    EXPECT_TRUE(chat->turns().isEmpty());
    EXPECT_TRUE(backend->requests.isEmpty());
    EXPECT_EQ(turnChanges.count(), 0);
}

// The user turn and pending show up before the backend answers. The question is trimmed ("  Chi
// paga?\n" becomes "Chi paga?"), but the answer is stored as received, with its spaces and
// newline.
TEST_F(CallChatTest, ConversationAndHistory) {
    backend->scripted = QStringLiteral("  Il cliente.\n");
    auto task =
        chat->ask(QStringLiteral("  Chi paga?\n"), QStringLiteral("note"), QStringLiteral("Io: ciao"));
    EXPECT_TRUE(chat->pending());
    EXPECT_EQ(chat->turns(), (QList<ChatTurn>{{Role::user, "Chi paga?"}}));
    backend->gate.open();
    runTask(std::move(task));
    backend->gate.close();
    EXPECT_FALSE(chat->pending());
    EXPECT_EQ(chat->turns(),
              (QList<ChatTurn>{{Role::user, "Chi paga?"}, {Role::assistant, "  Il cliente.\n"}}));
    // The first request has empty history. The current question travels separately and never as a
    // history turn.
    ASSERT_EQ(backend->requests.size(), 1);
    EXPECT_EQ(backend->requests[0].question, QStringLiteral("Chi paga?"));
    EXPECT_TRUE(backend->requests[0].history.isEmpty());
    EXPECT_EQ(backend->requests[0].notes, QStringLiteral("note"));
    EXPECT_EQ(backend->requests[0].transcript, QStringLiteral("Io: ciao"));

    // After two more exchanges, the third request's history holds the four earlier turns but not
    // its own question. The chat then holds six turns.
    askAndAnswer(QStringLiteral("Quando?"), QStringLiteral("Venerdì."));
    askAndAnswer(QStringLiteral("Dove?"), QStringLiteral("A Milano."));
    ASSERT_EQ(backend->requests.size(), 3);
    EXPECT_EQ(backend->requests[2].history, (QList<ChatTurn>{{Role::user, "Chi paga?"},
                                                             {Role::assistant, "  Il cliente.\n"},
                                                             {Role::user, "Quando?"},
                                                             {Role::assistant, "Venerdì."}}));
    EXPECT_EQ(chat->turns().size(), 6);
}

// A failing answer removes its question, so the turns go back to the four before it. The ChatError
// status and message are formatted into the error text, and errorTextOrEmpty returns the same
// text.
TEST_F(CallChatTest, FailureTakesTheQuestionBack) {
    askAndAnswer(QStringLiteral("Uno?"), QStringLiteral("Sì."));
    askAndAnswer(QStringLiteral("Due?"), QStringLiteral("No."));
    const QList<ChatTurn> fourTurns = chat->turns();
    askAndAnswer(QStringLiteral("Tre?"), std::make_exception_ptr(ChatError::httpStatus(429, "piano")));
    EXPECT_EQ(chat->turns(), fourTurns);
    EXPECT_EQ(chat->errorText(), QStringLiteral("Anthropic HTTP 429: piano"));
    EXPECT_EQ(chat->errorTextOrEmpty(), QStringLiteral("Anthropic HTTP 429: piano"));
    EXPECT_FALSE(chat->pending());

    // The next accepted question clears the failure before its answer arrives.
    backend->scripted = QStringLiteral("Ok.");
    // The retried ask clears the error synchronously, with exactly one errorTextChanged, while the
    // gate is still closed and the task pending.
    QSignalSpy errorChanges(chat.get(), &CallChat::errorTextChanged);
    auto task = chat->ask(QStringLiteral("Tre?"), {}, {});
    EXPECT_EQ(chat->errorText(), std::nullopt);
    EXPECT_EQ(errorChanges.count(), 1);
    EXPECT_TRUE(chat->pending());
    backend->gate.open();
    runTask(std::move(task));
    // Six turns: the four earlier ones plus the retried question and its answer. The failed
    // attempt left no turn.
    EXPECT_EQ(chat->turns().size(), 6);
}

// An exception that is not a ChatError yields the generic error text, not its own message
// ("rete"). With no earlier turns, the list stays empty.
TEST_F(CallChatTest, OnlyFailingQuestionLeavesNoTurnButTheError) {
    askAndAnswer(QStringLiteral("Uno?"), std::make_exception_ptr(std::runtime_error("rete")));
    EXPECT_TRUE(chat->turns().isEmpty());
    EXPECT_EQ(chat->errorText(), text::genericErrorText());
}

// The second ask, made while the first is pending, adds no turn and sends no request. Its task
// still completes when run, and it adds nothing afterwards.
TEST_F(CallChatTest, QuestionWhilePendingIsDropped) {
    backend->scripted = QStringLiteral("Risposta");
    auto first = chat->ask(QStringLiteral("Prima?"), {}, {});
    auto second = chat->ask(QStringLiteral("Seconda?"), {}, {});
    EXPECT_EQ(chat->turns(), (QList<ChatTurn>{{Role::user, "Prima?"}}));
    EXPECT_EQ(backend->requests.size(), 1);
    backend->gate.open();
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_EQ(chat->turns(), (QList<ChatTurn>{{Role::user, "Prima?"}, {Role::assistant, "Risposta"}}));
}

// The chat is destroyed while the backend answer is held. Releasing and finishing the task must
// not need the chat. Afterwards the fixture holds the only reference to the backend, so the
// finished task released its share.
TEST_F(CallChatTest, ChatGoneBeforeTheAnswer) {
    backend->scripted = QStringLiteral("tardi");
    auto task = chat->ask(QStringLiteral("Domanda?"), {}, {});
    chat.reset();
    backend->gate.open();
    runTask(std::move(task));
    EXPECT_EQ(backend.use_count(), 1);
}

// The turns model must change only by single appends and removals, never by a reset. The tester
// fails fatally on any inconsistency in the model's signals.
TEST_F(CallChatTest, TurnsModelGrowsByOneRowPerTurn) {
    QAbstractItemModel* model = chat->turnsModel();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);

    askAndAnswer(QStringLiteral("Uno?"), QStringLiteral("Sì."));
    askAndAnswer(QStringLiteral("Due?"), std::make_exception_ptr(std::runtime_error("rete")));
    ASSERT_EQ(inserted.count(), 3); // question, answer, failed question
    for (int i = 0; i < inserted.count(); ++i)
        EXPECT_EQ(inserted[i][1].toInt(), i) << "one row appended at the end each time";
    // The failed question was appended as row 2 and then removed from that same row, leaving the
    // first exchange in rows 0 and 1.
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed[0][1].toInt(), 2);
    EXPECT_EQ(reset.count(), 0);

    // Role ids are looked up by role name through roleNames, so the checks do not depend on the
    // model's numeric role values.
    const QHash<int, QByteArray> roles = model->roleNames();
    const auto value = [&](int row, const QByteArray& name) {
        return model->data(model->index(row, 0), roles.key(name));
    };
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(value(0, "role").toString(), QStringLiteral("user"));
    EXPECT_TRUE(value(0, "isUser").toBool());
    EXPECT_EQ(value(0, "text").toString(), QStringLiteral("Uno?"));
    EXPECT_EQ(value(1, "role").toString(), QStringLiteral("assistant"));
    EXPECT_FALSE(value(1, "isUser").toBool());
    EXPECT_EQ(value(1, "text").toString(), QStringLiteral("Sì."));
}

// Runs real HTTP against the fake server. The answer text comes back untrimmed. The body carries
// the chat system prompt, max_tokens 700 and the history turns as plain messages. After them comes
// one final user message with the question wrapped by ChatPrompt::user together with notes and
// transcript.
TEST(AnthropicChatBackend, OverTheWire) {
    FakeMessagesServer server;
    ASSERT_TRUE(server.listen());
    QNetworkAccessManager network;
    AnthropicChatBackend backend(server.directKeyConfig(), QStringLiteral("claude-sonnet-5"), &network);

    server.enqueue(ScriptedResponse::text(QStringLiteral(" A Milano.\n")));
    const QList<ChatTurn> history{{Role::user, "Chi paga?"}, {Role::assistant, "Il cliente."}};
    const auto outcome = runTask(backend.answer(QStringLiteral("Dove?"), history, QStringLiteral("# Note"),
                                                QStringLiteral("Io: ciao")));
    EXPECT_EQ(outcome.value, QStringLiteral(" A Milano.\n"));
    const QJsonObject body = server.lastRequest().json();
    EXPECT_EQ(body.value("system").toString(), ChatPrompt::system());
    EXPECT_EQ(body.value("max_tokens").toInt(), 700);
    EXPECT_EQ(body.value("messages").toArray(),
              (QJsonArray{
                  QJsonObject{{"role", "user"}, {"content", "Chi paga?"}},
                  QJsonObject{{"role", "assistant"}, {"content", "Il cliente."}},
                  QJsonObject{{"role", "user"},
                              {"content", ChatPrompt::user(QStringLiteral("Dove?"), QStringLiteral("# Note"),
                                                           QStringLiteral("Io: ciao"))}}}));

    // A 200 response whose content array is empty is a malformedResponse error carrying the raw
    // body text.
    server.enqueue(ScriptedResponse::raw(200, R"({"content":[]})"));
    EXPECT_EQ(runTask(backend.answer(QStringLiteral("?"), {}, {}, {})).errorAs<ChatError>(),
              ChatError::malformedResponse(QStringLiteral(R"({"content":[]})")));

    // A blank answer is no answer: the chat takes the question back and says why.
    server.enqueue(ScriptedResponse::text(QStringLiteral(" \n ")));
    // A whitespace-only answer is an emptyAnswer error, not an empty string handed back.
    EXPECT_EQ(runTask(backend.answer(QStringLiteral("?"), {}, {}, {})).errorAs<ChatError>(),
              ChatError::emptyAnswer(QStringLiteral("end_turn")));
    // Through CallChat, an empty answer becomes the error text shown below, and the question is
    // taken back, leaving no turns.
    CallChat chat(std::make_shared<AnthropicChatBackend>(server.directKeyConfig(),
                                                         QStringLiteral("claude-sonnet-5"), &network));
    server.enqueue(ScriptedResponse::text(QString()));
    runTask(chat.ask(QStringLiteral("Chi paga?"), {}, {}));
    EXPECT_TRUE(chat.turns().isEmpty());
    EXPECT_EQ(chat.errorText(), QStringLiteral("Risposta Anthropic vuota."));
}
