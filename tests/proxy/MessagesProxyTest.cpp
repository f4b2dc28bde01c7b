// POST /v1/anthropic/messages end to end: the application's own Messages client, the proxy in
// process, a real PostgreSQL and the loopback fake of the Messages API.
#include "ProxyHarness.h"
#include "TestTokens.h"
#include "core/Backends/AnthropicHTTP.h"
#include "core/Backends/ProxyError.h"
#include "core/Notes/AnthropicEnhancementBackend.h"
#include "core/Notes/AnthropicTitleBackend.h"
#include "core/Notes/EnhancementPrompt.h"
#include "core/Notes/NoteTemplate.h"
#include "core/Notes/TitlePrompt.h"
#include "support/TaskOutcome.h"

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <gtest/gtest.h>

namespace nolari::test {
namespace {

QCoro::Task<std::optional<QString>> giveToken(QString token) {
    co_return token;
}

AnthropicClientConfig proxyConfig(const ProxyHarness& proxy, const std::string& userId = kUserId) {
    const auto token = QString::fromStdString(userToken(kJwtSecret, userId));
    return AnthropicClientConfig::proxy(proxy.baseUrl(), [token] { return giveToken(token); });
}

QByteArray noteBody() {
    return AnthropicHTTP::requestBody(
        QStringLiteral("claude-sonnet-5"), EnhancementPrompt::system(NoteTemplate::sales()),
        {{QStringLiteral("user"), EnhancementPrompt::user("- prezzo", "Io: ciao")}}, 2000);
}

QByteArray titleBody() {
    return AnthropicHTTP::requestBody(QStringLiteral("claude-sonnet-5"), TitlePrompt::system(),
                                      {{QStringLiteral("user"), TitlePrompt::user("note", "Io: ciao")}}, 32);
}

class MessagesProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        NOLARI_REQUIRE_POSTGRES();
        proxy = std::make_unique<ProxyHarness>();
    }

    // The application's notes request through the proxy: its text or what it raised.
    TaskOutcome<QString> enhance(const std::string& userId = kUserId) {
        AnthropicEnhancementBackend backend(proxyConfig(*proxy, userId), QStringLiteral("claude-sonnet-5"),
                                            &network);
        return runTask(
            backend.enhance(QStringLiteral("- prezzo"), QStringLiteral("Io: ciao"), NoteTemplate::general()));
    }

    HttpAnswer post(const QByteArray& body, const std::string& userId = kUserId) {
        return proxy->send("POST", "/v1/anthropic/messages", body,
                           QByteArray::fromStdString(proxy->bearer(userId)));
    }

    QNetworkAccessManager network;
    std::unique_ptr<ProxyHarness> proxy;
};

TEST_F(MessagesProxyTest, TheAppsRequestGoesOnWithTheServersKeyAndItsAnswerComesBackUnchanged) {
    proxy->messages.enqueue(
        ScriptedResponse::text(QStringLiteral("## Sintesi\n- [ ] Invia il preventivo\n")));
    EXPECT_EQ(enhance().value, QStringLiteral("## Sintesi\n- [ ] Invia il preventivo\n"));

    ASSERT_EQ(proxy->messages.requestCount(), 1);
    const auto request = proxy->messages.lastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path(), "/v1/messages");
    EXPECT_EQ(request.header("x-api-key"), QByteArray(kAnthropicKey));
    EXPECT_EQ(request.header("anthropic-version"), QByteArray("2023-06-01"));
    EXPECT_EQ(request.header("content-type"), QByteArray("application/json"));
    EXPECT_FALSE(request.header("authorization")); // the user's token stays with the proxy
    EXPECT_EQ(request.body,
              AnthropicHTTP::requestBody(
                  QStringLiteral("claude-sonnet-5"), EnhancementPrompt::system(NoteTemplate::general()),
                  {{QStringLiteral("user"), EnhancementPrompt::user("- prezzo", "Io: ciao")}},
                  AnthropicEnhancementBackend::maxTokens));
    EXPECT_EQ(proxy->noteRequests(), 1);
}

TEST_F(MessagesProxyTest, UpstreamStatusAndBodyComeBackByteForByteAndOnlyAnswersCount) {
    struct Case {
        const char* name;
        ScriptedResponse upstream;
        int counted; // note requests after this one
    };
    const std::vector<Case> cases = {
        {"overloaded", ScriptedResponse::apiError(529, "overloaded_error", "Overloaded"), 0},
        {"an HTML error page", ScriptedResponse::raw(502, "<html>bad gateway</html>", "text/html"), 0},
        {"rate limited", ScriptedResponse::apiError(429, "rate_limit_error", "Slow down"), 0},
        {"an answer",
         ScriptedResponse::raw(200, R"({"content":[{"type":"text","text":" x\n"}],"id":"msg_1"})"), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        proxy->messages.enqueue(c.upstream);
        const auto answer = post(noteBody());
        EXPECT_EQ(answer.status, c.upstream.status);
        EXPECT_EQ(answer.body, c.upstream.body);
        EXPECT_EQ(answer.contentType, c.upstream.headers.front().second);
        EXPECT_EQ(proxy->noteRequests(), c.counted);
    }
}

TEST_F(MessagesProxyTest, AnUnreachableServiceIsABadGatewayAndDoesNotCount) {
    proxy->messages.enqueue(ScriptedResponse::closeConnection());
    const auto answer = post(noteBody());
    EXPECT_EQ(answer.status, 502);
    EXPECT_EQ(proxy->noteRequests(), 0);
}

TEST_F(MessagesProxyTest, RefusesEveryBadTokenWithoutReachingTheService) {
    for (const auto& [name, authorization] : refusedAuthorizations()) {
        SCOPED_TRACE(name);
        const auto answer = proxy->send("POST", "/v1/anthropic/messages", noteBody(), authorization);
        EXPECT_EQ(answer.status, 401);
        EXPECT_EQ(answer.body, R"({"error":"unauthorized"})");
    }
    EXPECT_EQ(proxy->messages.requestCount(), 0);
    EXPECT_EQ(proxy->noteRequests(), 0);
}

TEST_F(MessagesProxyTest, OnceTheNoteQuotaIsUsedUpEveryRequestIsRefusedWithTheQuotaBody) {
    proxy->seedUsage(29, 0);
    EXPECT_EQ(enhance().value, QStringLiteral("ok")); // the 30th
    EXPECT_EQ(enhance().errorAs<ProxyError>(), ProxyError::quotaExceeded(QStringLiteral("note"), 30, 30));
    for (const auto& body : {noteBody(), titleBody()}) {
        const auto answer = post(body);
        EXPECT_EQ(answer.status, 402);
        EXPECT_EQ(answer.body, R"({"error":"quota_exceeded","kind":"note","used":30,"limit":30})");
    }
    EXPECT_EQ(proxy->messages.requestCount(), 1);
    EXPECT_EQ(proxy->noteRequests(), 30);
}

TEST_F(MessagesProxyTest, OtherRequestsPassUncountedBeforeTheQuotaAndTheProPlanHasNone) {
    AnthropicTitleBackend title(proxyConfig(*proxy), QStringLiteral("claude-sonnet-5"), &network);
    proxy->messages.setDefaultResponse(ScriptedResponse::text(QStringLiteral("Offerta")));
    EXPECT_EQ(runTask(title.title(QStringLiteral("note"), QStringLiteral("Io: ciao"))).value,
              QStringLiteral("Offerta"));
    EXPECT_EQ(proxy->noteRequests(), 0);

    proxy->setTier("pro");
    proxy->seedUsage(500, 0);
    EXPECT_EQ(enhance().value, QStringLiteral("Offerta"));
    EXPECT_EQ(proxy->noteRequests(), 501);
}

TEST_F(MessagesProxyTest, TwentyConcurrentRequestsAtOneBelowTheLimitLetExactlyOneThrough) {
    proxy->seedUsage(29, 0);
    std::vector<std::unique_ptr<QNetworkAccessManager>> managers;
    std::vector<QNetworkReply*> replies;
    const auto authorization = QByteArray::fromStdString(proxy->bearer());
    for (int i = 0; i < 20; ++i) {
        managers.push_back(std::make_unique<QNetworkAccessManager>());
        QNetworkRequest request(proxy->url("/v1/anthropic/messages"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        request.setRawHeader("Authorization", authorization);
        replies.push_back(managers.back()->post(request, noteBody()));
    }
    QEventLoop loop;
    int finished = 0;
    for (auto* reply : replies)
        QObject::connect(reply, &QNetworkReply::finished, &loop, [&] {
            if (++finished == 20)
                loop.quit();
        });
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_EQ(finished, 20);
    int passed = 0;
    for (auto* reply : replies) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status == 200)
            ++passed;
        else
            EXPECT_EQ(reply->readAll(), R"({"error":"quota_exceeded","kind":"note","used":30,"limit":30})");
    }
    EXPECT_EQ(passed, 1);
    EXPECT_EQ(proxy->messages.requestCount(), 1);
    EXPECT_EQ(proxy->noteRequests(), 30);
}

TEST_F(MessagesProxyTest, UsageSurvivesARestartOfTheProxy) {
    proxy->seedUsage(28, 0);
    EXPECT_EQ(post(noteBody()).status, 200);
    proxy->restart();
    EXPECT_EQ(post(noteBody()).status, 200);
    proxy->restart();
    const auto answer = post(noteBody());
    EXPECT_EQ(answer.status, 402);
    EXPECT_EQ(answer.body, R"({"error":"quota_exceeded","kind":"note","used":30,"limit":30})");
}

TEST_F(MessagesProxyTest, OtherShapesSizesAndPathsAreRefusedBeforeTheService) {
    auto streaming = QJsonDocument::fromJson(noteBody()).object();
    streaming.insert(QStringLiteral("stream"), true);
    const auto wrongShape = post(QJsonDocument(streaming).toJson(QJsonDocument::Compact));
    EXPECT_EQ(wrongShape.status, 400);
    EXPECT_TRUE(wrongShape.body.startsWith(R"({"error":"invalid_request","message":)"))
        << wrongShape.body.constData();

    const QByteArray huge(static_cast<qsizetype>(proxy->config.maxBodyBytes) + 1, 'x');
    EXPECT_EQ(post(huge).status, 413);
    EXPECT_EQ(
        proxy->send("GET", "/v1/anthropic/messages", {}, QByteArray::fromStdString(proxy->bearer())).status,
        405);
    EXPECT_EQ(proxy->send("POST", "/v1/other", noteBody(), QByteArray::fromStdString(proxy->bearer())).status,
              404);
    const auto health = proxy->send("GET", "/healthz");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body, R"({"status":"ok"})");

    EXPECT_EQ(proxy->messages.requestCount(), 0);
    EXPECT_EQ(proxy->noteRequests(), 0);
}

} // namespace
} // namespace nolari::test
