#include "core/Backends/AnswerSizeLimit.h"
#include "core/Backends/AnthropicClientConfig.h"
#include "core/Backends/AnthropicHTTP.h"
#include "core/Backends/ProxyError.h"
#include "core/Backends/TransportError.h"
#include "support/FakeMessagesServer.h"
#include "support/TaskOutcome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <gtest/gtest.h>

using namespace nolari;
using namespace nolari::test;
using namespace std::chrono_literals;

namespace {

QCoro::Task<std::optional<QString>> giveToken(std::optional<QString> token, int* calls) {
    ++*calls;
    co_return token;
}

AnthropicTokenProvider tokenProvider(std::optional<QString> token, int* calls) {
    return [token, calls] { return giveToken(token, calls); };
}

class AnthropicClientTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }

    AnthropicClientConfig directConfig(const QString& key = QStringLiteral("sk-test")) const {
        return server.directKeyConfig(key);
    }

    TaskOutcome<QString> send(AnthropicClientConfig config,
                              AnthropicErrorFactories errors = EnhancementError::factories(),
                              TransferPolicy policy = AnthropicHTTP::defaultPolicy) {
        return runTask(AnthropicHTTP::complete(
            std::move(config), QStringLiteral("claude-sonnet-5"), &network, QStringLiteral("sistema"),
            {{QStringLiteral("user"), QStringLiteral("domanda")}}, 2000, std::move(errors), policy));
    }

    TaskOutcome<QString> answerTo(ScriptedResponse response) {
        server.enqueue(std::move(response));
        return send(directConfig());
    }

    FakeMessagesServer server;
    QNetworkAccessManager network;
};

} // namespace

TEST(AnthropicClientConfig, ProxyEndpointAppendsToTheBasePath) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://proxy.example", "https://proxy.example/v1/anthropic/messages"},
        {"https://proxy.example/", "https://proxy.example/v1/anthropic/messages"},
        {"https://proxy.example/api", "https://proxy.example/api/v1/anthropic/messages"},
        {"https://proxy.example/api/", "https://proxy.example/api/v1/anthropic/messages"},
        {"https://proxy.example:8443", "https://proxy.example:8443/v1/anthropic/messages"},
        {"http://127.0.0.1:9000/a/b", "http://127.0.0.1:9000/a/b/v1/anthropic/messages"},
        {"https://proxy.example/api?region=eu", "https://proxy.example/api/v1/anthropic/messages?region=eu"},
        {"https://proxy.example/api#frag", "https://proxy.example/api/v1/anthropic/messages#frag"},
        {"https://proxy.example/a%20b", "https://proxy.example/a%20b/v1/anthropic/messages"},
    };
    for (const auto& [base, expected] : cases) {
        SCOPED_TRACE(base);
        EXPECT_EQ(AnthropicClientConfig::proxyEndpoint(QUrl(base)).toString(QUrl::FullyEncoded), expected);
        int calls = 0;
        EXPECT_EQ(AnthropicClientConfig::proxy(QUrl(base), tokenProvider(std::nullopt, &calls)).endpoint,
                  QUrl(expected));
    }
    EXPECT_EQ(AnthropicClientConfig::directKey("k").endpoint, QUrl("https://api.anthropic.com/v1/messages"));
}

TEST(AnthropicClientConfig, AuthorizeGivesTheCredentialHeader) {
    int calls = 0;
    struct Case {
        AnthropicClientConfig config;
        std::optional<AnthropicHeader> expected;
    };
    const Case cases[] = {
        {AnthropicClientConfig::directKey(" sk-1 "), AnthropicHeader{"x-api-key", " sk-1 "}},
        {AnthropicClientConfig::proxy(QUrl("https://p"), tokenProvider("abc", &calls)),
         AnthropicHeader{"Authorization", "Bearer abc"}},
        {AnthropicClientConfig::proxy(QUrl("https://p"), tokenProvider(QString(""), &calls)),
         AnthropicHeader{"Authorization", "Bearer "}},
        {AnthropicClientConfig::proxy(QUrl("https://p"), tokenProvider(std::nullopt, &calls)), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(*runTask(c.config.authorize()).value, c.expected);
    EXPECT_EQ(calls, 3);
}

TEST_F(AnthropicClientTest, HeadersOnTheWire) {
    int calls = 0;
    struct Case {
        const char* name;
        AnthropicClientConfig config;
        std::optional<QByteArray> apiKey;
        std::optional<QByteArray> authorization;
    };
    QUrl proxyBase = server.baseUrl();
    proxyBase.setPath("/api");
    const Case cases[] = {
        {"direct", directConfig("sk-ant-1"), "sk-ant-1", std::nullopt},
        {"proxy token", AnthropicClientConfig::proxy(proxyBase, tokenProvider("abc", &calls)), std::nullopt,
         "Bearer abc"},
        // Header values lose surrounding blanks on the wire, so an empty token reads "Bearer".
        {"proxy empty token", AnthropicClientConfig::proxy(proxyBase, tokenProvider(QString(""), &calls)),
         std::nullopt, "Bearer"},
        {"proxy no token", AnthropicClientConfig::proxy(proxyBase, tokenProvider(std::nullopt, &calls)),
         std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(send(c.config).value, QStringLiteral("ok"));
        const RecordedRequest request = server.lastRequest();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path(), c.config.endpoint.path().toUtf8());
        EXPECT_EQ(request.header("x-api-key"), c.apiKey);
        EXPECT_EQ(request.header("authorization"), c.authorization);
        EXPECT_EQ(request.headerValues("anthropic-version"), QList<QByteArray>{"2023-06-01"});
        EXPECT_EQ(request.headerValues("content-type"), QList<QByteArray>{"application/json"});
    }
    EXPECT_EQ(server.requests()[1].path(), "/api/v1/anthropic/messages");
    // The token is asked afresh for every request.
    EXPECT_EQ(calls, 3);
}

TEST_F(AnthropicClientTest, RequestBodyHasExactlyTheFourKeys) {
    const QString system = QStringLiteral("Sistema: è così 😀");
    const QList<AnthropicMessage> messages{{"user", "prima"}, {"assistant", "risposta"}, {"user", "però?"}};
    const auto outcome =
        runTask(AnthropicHTTP::complete(directConfig(), QStringLiteral("claude-sonnet-5"), &network, system,
                                        messages, 700, ChatError::factories()));
    ASSERT_FALSE(outcome.failed()) << outcome.errorText().toStdString();
    const RecordedRequest request = server.lastRequest();
    const QJsonObject body = request.json();
    EXPECT_EQ(body.keys(), (QStringList{"max_tokens", "messages", "model", "system"}));
    EXPECT_EQ(body.value("model").toString(), QStringLiteral("claude-sonnet-5"));
    EXPECT_EQ(body.value("system").toString(), system);
    EXPECT_TRUE(request.body.contains("\"max_tokens\":700,") || request.body.contains("\"max_tokens\":700}"));
    // Non-ASCII text travels as UTF-8, not as escapes.
    EXPECT_TRUE(request.body.contains(system.toUtf8()));
    const QJsonArray sent = body.value("messages").toArray();
    ASSERT_EQ(sent.size(), 3);
    for (qsizetype i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].toObject(),
                  (QJsonObject{{"role", messages[i].role}, {"content", messages[i].content}}));
    }
    EXPECT_FALSE(request.body.contains('\n')); // compact
}

TEST_F(AnthropicClientTest, AnswerIsTheFirstTextBlock) {
    const QString padded = QStringLiteral("  \n Risposta con spazi \n\t");
    struct Case {
        const char* name;
        QJsonArray blocks;
        std::optional<QString> text; // nothing: malformedResponse
    };
    const Case cases[] = {
        {"non-text block first",
         {QJsonObject{{"type", "tool_use"}, {"id", "x"}}, QJsonObject{{"type", "text"}, {"text", padded}}},
         padded},
        {"blocks without a string type are skipped",
         {QJsonObject{{"text", "senza tipo"}}, QJsonObject{{"type", 1}, {"text", "tipo numerico"}},
          QJsonObject{{"type", "text"}, {"text", "giusto"}}, QJsonObject{{"type", "text"}, {"text", "dopo"}}},
         QStringLiteral("giusto")},
        {"empty text", {QJsonObject{{"type", "text"}, {"text", ""}}}, QStringLiteral("")},
        {"first text block without text",
         {QJsonObject{{"type", "text"}}, QJsonObject{{"type", "text"}, {"text", "dopo"}}},
         std::nullopt},
        {"first text block with a number",
         {QJsonObject{{"type", "text"}, {"text", 3}}, QJsonObject{{"type", "text"}, {"text", "dopo"}}},
         std::nullopt},
        {"no text block", {QJsonObject{{"type", "thinking"}, {"thinking", "..."}}}, std::nullopt},
        {"empty content", {}, std::nullopt},
        {"content holding a non-object", {QJsonObject{{"type", "text"}, {"text", "a"}}, 1}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScriptedResponse response = ScriptedResponse::content(c.blocks);
        const auto outcome = answerTo(response);
        if (c.text)
            EXPECT_EQ(outcome.value, c.text);
        else
            EXPECT_EQ(outcome.errorAs<EnhancementError>(),
                      EnhancementError::malformedResponse(QString::fromUtf8(response.body)));
    }
}

TEST_F(AnthropicClientTest, AnswersWithoutUsableContentAreMalformed) {
    for (const char* body :
         {R"({"content":"testo"})", R"({"content":{"type":"text","text":"a"}})", R"({"type":"message"})",
          R"([{"type":"text","text":"a"}])", R"("solo testo")", "42", "null", "true"}) {
        SCOPED_TRACE(body);
        const auto outcome = answerTo(ScriptedResponse::raw(200, body));
        ASSERT_EQ(outcome.errorAs<EnhancementError>(),
                  EnhancementError::malformedResponse(QString::fromUtf8(body)))
            << outcome.errorText().toStdString();
        EXPECT_EQ(outcome.errorText(),
                  QStringLiteral("Risposta Anthropic non valida: ") + QString::fromUtf8(body));
    }
}

// A feature that needs text (notes, chat, e-mail) gets a failure with an Italian reason for an
// answer that holds none; the others get the answer as it came.
TEST_F(AnthropicClientTest, AnAnswerWithoutTextFailsWhereTextIsRequired) {
    const QString blank = QStringLiteral("  \n\t\u2028 ");
    const QString empty = QStringLiteral("Risposta Anthropic vuota.");
    const QString refused = QStringLiteral("Risposta Anthropic vuota: il modello ha rifiutato la richiesta.");
    const QString cut =
        QStringLiteral("Risposta Anthropic vuota: limite di lunghezza raggiunto prima del testo.");
    const QJsonObject textBlock{{"type", "text"}, {"text", "Ecco le note"}};
    struct Case {
        const char* name;
        QJsonArray blocks;
        const char* stopReason;
        std::optional<QString> failure; // the description when required; nothing: the text comes back
        std::optional<QString> plain;   // what the plain factories give: the text, or malformed
    };
    const Case cases[] = {
        {"blank text", {QJsonObject{{"type", "text"}, {"text", blank}}}, "end_turn", empty, blank},
        {"empty text", {QJsonObject{{"type", "text"}, {"text", ""}}}, "end_turn", empty, QString()},
        {"refusal with text", {textBlock}, "refusal", refused, QStringLiteral("Ecco le note")},
        {"refusal without content", {}, "refusal", refused, std::nullopt},
        {"token limit before any text", {}, "max_tokens", cut, std::nullopt},
        {"token limit after some text",
         {textBlock},
         "max_tokens",
         std::nullopt,
         QStringLiteral("Ecco le note")},
        {"no content, ended normally", {}, "end_turn", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject body{{"content", c.blocks}, {"stop_reason", c.stopReason}};
        const QString bodyText = QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));

        server.enqueue(ScriptedResponse::json(200, body));
        const auto required = send(directConfig(), ChatError::factoriesRequiringText());
        if (c.failure) {
            EXPECT_EQ(required.errorAs<ChatError>(),
                      ChatError::emptyAnswer(QString::fromLatin1(c.stopReason)));
            EXPECT_EQ(required.errorText(), *c.failure);
        } else if (c.plain) {
            EXPECT_EQ(required.value, c.plain);
        } else {
            EXPECT_EQ(required.errorAs<ChatError>(), ChatError::malformedResponse(bodyText));
        }

        server.enqueue(ScriptedResponse::json(200, body));
        const auto plain = send(directConfig(), CoachError::factories());
        if (c.plain)
            EXPECT_EQ(plain.value, c.plain);
        else
            EXPECT_EQ(plain.errorAs<CoachError>(), CoachError::malformedResponse(bodyText));
    }
}

TEST_F(AnthropicClientTest, SuccessBodyThatIsNotJson) {
    for (const QByteArray& body :
         {QByteArray("<html>Bad gateway</html>"), QByteArray(""), QByteArray("{\"content\":["),
          QByteArray("1,2"), QByteArray("{\"content\":[{\"type\":\"text\",\"text\":\"\xff\"}]}")}) {
        SCOPED_TRACE(body.toStdString());
        const auto outcome = answerTo(ScriptedResponse::raw(200, body, "text/html"));
        ASSERT_TRUE(outcome.errorAs<ResponseJsonError>().has_value()) << outcome.errorText().toStdString();
        EXPECT_TRUE(outcome.errorText().startsWith(QStringLiteral("Risposta non in formato JSON: ")));
        EXPECT_GT(outcome.errorText().size(), 30);
    }
}

// An answer over the ceiling is stopped and refused, whatever its status: a text block padded
// past it, and an error page as large.
TEST_F(AnthropicClientTest, AnAnswerOverTheCeilingIsRefused) {
    const QString padded = QString(int(kMaxMessagesAnswerBytes), u'a');
    for (ScriptedResponse response :
         {ScriptedResponse::text(padded),
          ScriptedResponse::raw(500, QByteArray(kMaxMessagesAnswerBytes + 1, 'x'))}) {
        const auto outcome = answerTo(std::move(response));
        ASSERT_TRUE(outcome.errorAs<AnswerTooLargeError>().has_value()) << outcome.errorText().toStdString();
        EXPECT_EQ(outcome.errorText(), QStringLiteral("Risposta del servizio troppo grande (oltre 4 MB)."));
    }
    // Under it, the answer is read as usual.
    const auto fits = answerTo(ScriptedResponse::text(QString(1024 * 1024, u'b')));
    ASSERT_FALSE(fits.failed()) << fits.errorText().toStdString();
    EXPECT_EQ(fits.value->size(), 1024 * 1024);
}

// The ceiling holds for the body as decoded: a compressed answer that decodes past it is
// refused as too large, one that decodes under it is read as usual.
TEST_F(AnthropicClientTest, TheCeilingHoldsForTheDecodedAnswer) {
    for (const qint64 size : {kMaxMessagesAnswerBytes + 1, qint64(12 * 1024 * 1024)}) {
        SCOPED_TRACE(size);
        const auto bomb = answerTo(ScriptedResponse::gzipped(200, QByteArray(size, ' ')));
        ASSERT_TRUE(bomb.errorAs<AnswerTooLargeError>().has_value()) << bomb.errorText().toStdString();
        EXPECT_EQ(bomb.errorText(), QStringLiteral("Risposta del servizio troppo grande (oltre 4 MB)."));
    }
    const auto fits = answerTo(ScriptedResponse::gzipped(200, ScriptedResponse::text("compressa").body));
    ASSERT_FALSE(fits.failed()) << fits.errorText().toStdString();
    EXPECT_EQ(*fits.value, QStringLiteral("compressa"));
}

// A server that sends a byte now and then, never quiet long enough for the stall time, is cut
// off all the same once it falls under the rate floor.
TEST_F(AnthropicClientTest, ATrickleIsCutUnderTheRateFloor) {
    server.enqueue(ScriptedResponse::trickle(QByteArray(100000, ' '), 20ms)); // 50 bytes/s
    const auto outcome =
        send(directConfig(), EnhancementError::factories(), TransferPolicy{10s, 300ms, 1000});
    const auto error = outcome.errorAs<TransportError>();
    ASSERT_TRUE(error.has_value()) << outcome.errorText().toStdString();
    EXPECT_EQ(error->code(), QNetworkReply::TimeoutError);
    EXPECT_EQ(outcome.errorText(),
              QStringLiteral("La richiesta è scaduta: il server non ha risposto in tempo."));
}

// A slow but steady answer is read to its end however long it takes.
TEST_F(AnthropicClientTest, ASteadyAnswerIsReadWhateverItsLength) {
    const QString text = QString(60000, u'n');
    // About 75 KB/s for most of a second: well over the floor, and longer than the grace period.
    server.enqueue(ScriptedResponse::paced(ScriptedResponse::text(text).body, 1500, 20ms));
    const auto outcome = send(directConfig(), EnhancementError::factories(), TransferPolicy{2s, 400ms, 1000});
    ASSERT_FALSE(outcome.failed()) << outcome.errorText().toStdString();
    EXPECT_EQ(*outcome.value, text);
}

// A gzip answer may hold several members one after the other: it is read whole, and the ceiling
// holds for all of them together.
TEST_F(AnthropicClientTest, AGzipAnswerOfSeveralMembersIsReadWhole) {
    const QByteArray body = ScriptedResponse::text(QStringLiteral("risposta in due parti")).body;
    const qsizetype half = body.size() / 2;
    const auto whole = answerTo(ScriptedResponse::gzippedMembers(200, {body.left(half), body.mid(half)}));
    ASSERT_FALSE(whole.failed()) << whole.errorText().toStdString();
    EXPECT_EQ(*whole.value, QStringLiteral("risposta in due parti"));

    const auto bomb =
        answerTo(ScriptedResponse::gzippedMembers(200, QList<QByteArray>(5, QByteArray(1024 * 1024, ' '))));
    ASSERT_TRUE(bomb.errorAs<AnswerTooLargeError>().has_value()) << bomb.errorText().toStdString();
    EXPECT_EQ(bomb.errorText(), QStringLiteral("Risposta del servizio troppo grande (oltre 4 MB)."));
}

TEST_F(AnthropicClientTest, FailureStatuses) {
    const QByteArray quotaBody =
        R"({"error":"quota_exceeded","kind":"transcription","used":600,"limit":600})";
    const QByteArray apiError =
        R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})";
    struct Case {
        const char* name;
        ScriptedResponse response;
        QString text;
    };
    const Case cases[] = {
        {"quota, transcription", ScriptedResponse::raw(402, quotaBody),
         "Hai raggiunto il limite mensile di trascrizione del piano gratuito. Passa a Pro per continuare."},
        {"quota, error only", ScriptedResponse::raw(402, R"({"error":"quota_exceeded"})"),
         "Hai raggiunto il limite mensile di note del piano gratuito. Passa a Pro per continuare."},
        {"402 of another kind", ScriptedResponse::raw(402, R"({"error":"payment_required"})"),
         R"(Anthropic HTTP 402: {"error":"payment_required"})"},
        {"402 not JSON", ScriptedResponse::raw(402, "Payment Required", "text/plain"),
         "Anthropic HTTP 402: Payment Required"},
        {"quota body on another status", ScriptedResponse::raw(403, R"({"error":"quota_exceeded"})"),
         R"(Anthropic HTTP 403: {"error":"quota_exceeded"})"},
        {"401 with a body", ScriptedResponse::raw(401, apiError),
         "Anthropic HTTP 401: " + QString::fromUtf8(apiError)},
        {"500 not UTF-8", ScriptedResponse::raw(500, "errore \xff\xfe interno", "text/plain"),
         "Anthropic HTTP 500: <corpo non decodificabile>"},
        {"500 cut inside a character", ScriptedResponse::raw(500, "errore \xc3", "text/plain"),
         "Anthropic HTTP 500: <corpo non decodificabile>"},
        {"529 overloaded", ScriptedResponse::apiError(529, "overloaded_error", "Overloaded"),
         R"(Anthropic HTTP 529: {"error":{"message":"Overloaded","type":"overloaded_error"},"type":"error"})"},
        {"429 HTML page", ScriptedResponse::raw(429, "<h1>Troppe richieste</h1>", "text/html"),
         "Anthropic HTTP 429: <h1>Troppe richieste</h1>"},
        {"empty 404", ScriptedResponse::raw(404, ""), "Anthropic HTTP 404: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = answerTo(c.response);
        ASSERT_TRUE(outcome.failed());
        EXPECT_EQ(outcome.errorText(), c.text);
        EXPECT_FALSE(outcome.errorAs<TransportError>().has_value());
    }
    server.enqueue(ScriptedResponse::raw(402, quotaBody));
    EXPECT_EQ(send(directConfig(), CoachError::factories()).errorAs<ProxyError>(),
              ProxyError::quotaExceeded("transcription", 600, 600));
    server.enqueue(ScriptedResponse::raw(401, apiError));
    EXPECT_EQ(send(directConfig(), CoachError::factories()).errorAs<CoachError>(),
              CoachError::httpStatus(401, QString::fromUtf8(apiError)));
}

TEST_F(AnthropicClientTest, TransportFailures) {
    server.enqueue(ScriptedResponse::hold());
    const auto silent =
        send(directConfig(), EnhancementError::factories(), TransferPolicy{200ms, 200ms, 1000});
    ASSERT_TRUE(silent.errorAs<TransportError>().has_value()) << silent.errorText().toStdString();
    EXPECT_EQ(silent.errorText(),
              QStringLiteral("La richiesta è scaduta: il server non ha risposto in tempo."));

    // An answer that stops halfway is a failed transfer, not an answer, whatever its status.
    ScriptedResponse cutOff = ScriptedResponse::text("risposta");
    cutOff.headers.append({"Content-Length", QByteArray::number(cutOff.body.size() + 100)});
    server.enqueue(cutOff);
    const auto partial =
        send(directConfig(), EnhancementError::factories(), TransferPolicy{200ms, 200ms, 1000});
    ASSERT_TRUE(partial.errorAs<TransportError>().has_value()) << partial.errorText().toStdString();

    // Qt's HTTP layer itself sends a request again on a fresh connection when a connection
    // closes before answering, so the server closes every connection here.
    server.setDefaultResponse(ScriptedResponse::closeConnection());
    const auto closed = send(directConfig());
    server.setDefaultResponse(ScriptedResponse::text("ok"));
    ASSERT_TRUE(closed.errorAs<TransportError>().has_value()) << closed.errorText().toStdString();
    EXPECT_EQ(closed.errorAs<TransportError>()->code(), QNetworkReply::RemoteHostClosedError);

    QTcpServer vacated;
    ASSERT_TRUE(vacated.listen(QHostAddress::LocalHost, 0));
    QUrl refused = server.messagesUrl();
    refused.setPort(vacated.serverPort());
    vacated.close();
    AnthropicClientConfig config = directConfig();
    config.endpoint = refused;
    const auto nobody = send(config);
    ASSERT_TRUE(nobody.errorAs<TransportError>().has_value()) << nobody.errorText().toStdString();
    EXPECT_EQ(nobody.errorText(), QStringLiteral("Connessione rifiutata dal server."));
}

TEST_F(AnthropicClientTest, CredentialsWithLineBreaksAreNeverSent) {
    int calls = 0;
    const QString nul = QStringLiteral("abc") + QChar(0) + QStringLiteral("def");
    const std::pair<AnthropicClientConfig, const char*> cases[] = {
        {directConfig("sk-ant-1\n"), "La chiave Anthropic"},
        {directConfig("sk-ant-1\r\nX-Injected: 1"), "La chiave Anthropic"},
        {AnthropicClientConfig::proxy(server.baseUrl(), tokenProvider("tok\r", &calls)), "Il token"},
        {AnthropicClientConfig::proxy(server.baseUrl(), tokenProvider(nul, &calls)), "Il token"},
    };
    for (const auto& [config, start] : cases) {
        const auto outcome = send(config);
        ASSERT_TRUE(outcome.errorAs<UnsafeHeaderError>().has_value()) << outcome.errorText().toStdString();
        EXPECT_TRUE(outcome.errorText().startsWith(QString::fromUtf8(start)))
            << outcome.errorText().toStdString();
    }
    EXPECT_EQ(server.requestCount(), 0);
}

// A redirect must not carry the credential to another server, nor make that server's answer the
// result: every 3xx is an HTTP status error, and nothing more is sent.
TEST_F(AnthropicClientTest, RedirectsAreNotFollowed) {
    FakeMessagesServer elsewhere;
    ASSERT_TRUE(elsewhere.listen());
    elsewhere.setDefaultResponse(ScriptedResponse::text(QStringLiteral("risposta di un altro server")));
    int calls = 0;
    const std::pair<const char*, AnthropicClientConfig> configs[] = {
        {"own key", directConfig(QStringLiteral("sk-ant-secret"))},
        {"proxy",
         AnthropicClientConfig::proxy(server.baseUrl(), tokenProvider(QStringLiteral("tok"), &calls))},
    };
    for (int status : {301, 302, 303, 307, 308}) {
        for (const auto& [name, config] : configs) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(status));
            ScriptedResponse redirect = ScriptedResponse::raw(status, "", "text/plain");
            redirect.headers.append({"Location", elsewhere.messagesUrl().toEncoded()});
            server.enqueue(redirect);
            const auto outcome = send(config);
            ASSERT_TRUE(outcome.errorAs<EnhancementError>().has_value()) << outcome.errorText().toStdString();
            EXPECT_EQ(outcome.errorAs<EnhancementError>(), EnhancementError::httpStatus(status, QString()));
        }
    }
    EXPECT_EQ(elsewhere.requestCount(), 0);
}
