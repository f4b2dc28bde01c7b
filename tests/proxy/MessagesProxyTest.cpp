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
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

namespace nolari::test {
namespace {

// Completes at once with the token. It has the coroutine shape of the token source that
// AnthropicClientConfig::proxy takes.
QCoro::Task<std::optional<QString>> giveToken(QString token) {
    co_return token;
}

// The token is signed with the test secret for the given user. The lambda holds its own copy, so
// each call returns a new, already finished task.
AnthropicClientConfig proxyConfig(const ProxyHarness& proxy, const std::string& userId = kUserId) {
    const auto token = QString::fromStdString(userToken(kJwtSecret, userId));
    return AnthropicClientConfig::proxy(proxy.baseUrl(), [token] { return giveToken(token); });
}

// The notes request for the sales template, sent raw through post() rather than through the
// backend.
QByteArray noteBody() {
    return AnthropicHTTP::requestBody(
        QStringLiteral("claude-sonnet-5"), EnhancementPrompt::system(NoteTemplate::sales()),
        {{QStringLiteral("user"), EnhancementPrompt::user("- prezzo", "Io: ciao")}}, 2000);
}

// The title request with a cap of 32. It is a request that is not a note, used to show what the
// notes quota and the daily bound do to other requests.
QByteArray titleBody() {
    return AnthropicHTTP::requestBody(QStringLiteral("claude-sonnet-5"), TitlePrompt::system(),
                                      {{QStringLiteral("user"), TitlePrompt::user("note", "Io: ciao")}}, 32);
}

class MessagesProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The database requirement is checked before any harness exists, so no proxy is started
        // without it.
        NOLARI_REQUIRE_POSTGRES();
        proxy = std::make_unique<ProxyHarness>();
    }

    // The application's notes request through the proxy: its text or what it raised.
    TaskOutcome<QString> enhance(const std::string& userId = kUserId) {
        // Drives the application's real enhancement backend through the proxy. runTask waits for
        // the coroutine and keeps either its value or the error it raised.
        AnthropicEnhancementBackend backend(proxyConfig(*proxy, userId), QStringLiteral("claude-sonnet-5"),
                                            &network);
        return runTask(
            backend.enhance(QStringLiteral("- prezzo"), QStringLiteral("Io: ciao"), NoteTemplate::general()));
    }

    HttpAnswer post(const QByteArray& body, const std::string& userId = kUserId) {
        // Sends bytes directly with the user's bearer header. The test then sees the status, body
        // and content type the proxy answers, without the client in between.
        return proxy->send("POST", "/v1/anthropic/messages", body,
                           QByteArray::fromStdString(proxy->bearer(userId)));
    }

    // Shared by the backends a test creates; it is not used for the concurrent requests, which
    // each get their own manager.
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
    // Upstream gets the server's key, while the authorization check below shows the user's token
    // does not travel with it.
    EXPECT_EQ(request.header("x-api-key"), QByteArray(kAnthropicKey));
    EXPECT_EQ(request.header("anthropic-version"), QByteArray("2023-06-01"));
    EXPECT_EQ(request.header("content-type"), QByteArray("application/json"));
    EXPECT_FALSE(request.header("authorization")); // the user's token stays with the proxy
    // The forwarded body is byte for byte the one the application built with the general template
    // and the notes cap.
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
    // The cases share one proxy and run in order, so counted is a running total. Three error
    // answers leave it at 0, and only the 200 answer brings it to 1.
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
        // The first scripted header is taken as the content type, and the proxy must pass it
        // through.
        EXPECT_EQ(answer.contentType, c.upstream.headers.front().second);
        EXPECT_EQ(proxy->noteRequests(), c.counted);
    }
}

TEST_F(MessagesProxyTest, AnUnreachableServiceIsABadGatewayAndDoesNotCount) {
    // The fake closes the connection without answering. The proxy reports 502, and the failed
    // attempt uses none of the quota.
    proxy->messages.enqueue(ScriptedResponse::closeConnection());
    const auto answer = post(noteBody());
    EXPECT_EQ(answer.status, 502);
    EXPECT_EQ(proxy->noteRequests(), 0);
}

TEST_F(MessagesProxyTest, RefusesEveryBadTokenWithoutReachingTheService) {
    // None of the refused headers may reach the service or be counted, which the checks after the
    // loop confirm.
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
    // 29 notes already used, so one more reaches the limit of 30 that the quota body below
    // reports.
    proxy->seedUsage(29, 0);
    EXPECT_EQ(enhance().value, QStringLiteral("ok")); // the 30th
    EXPECT_EQ(enhance().errorAs<ProxyError>(), ProxyError::quotaExceeded(QStringLiteral("note"), 30, 30));
    // Once the quota is used up, even the title request, which is not a note, gets the 402 quota
    // body.
    for (const auto& body : {noteBody(), titleBody()}) {
        const auto answer = post(body);
        EXPECT_EQ(answer.status, 402);
        EXPECT_EQ(answer.body, R"({"error":"quota_exceeded","kind":"note","used":30,"limit":30})");
    }
    // Only the 30th note reached the service; every refusal was answered by the proxy alone.
    EXPECT_EQ(proxy->messages.requestCount(), 1);
    EXPECT_EQ(proxy->noteRequests(), 30);
}

TEST_F(MessagesProxyTest, OtherRequestsPassUncountedBeforeTheQuotaAndTheProPlanHasNone) {
    AnthropicTitleBackend title(proxyConfig(*proxy), QStringLiteral("claude-sonnet-5"), &network);
    proxy->messages.setDefaultResponse(ScriptedResponse::text(QStringLiteral("Offerta")));
    EXPECT_EQ(runTask(title.title(QStringLiteral("note"), QStringLiteral("Io: ciao"))).value,
              QStringLiteral("Offerta"));
    EXPECT_EQ(proxy->noteRequests(), 0);

    // On the pro tier, 500 seeded notes do not block another one. The count still rises to 501, so
    // usage is recorded even without a cap.
    proxy->setTier("pro");
    proxy->seedUsage(500, 0);
    EXPECT_EQ(enhance().value, QStringLiteral("Offerta"));
    EXPECT_EQ(proxy->noteRequests(), 501);
}

TEST_F(MessagesProxyTest, TwentyConcurrentRequestsAtOneBelowTheLimitLetExactlyOneThrough) {
    // All twenty in progress at once: the user's bound on requests in progress is not what is
    // tested here.
    proxy =
        std::make_unique<ProxyHarness>([](proxy::ProxyConfig& config) { config.maxRequestsPerUser = 20; });
    proxy->seedUsage(29, 0);
    std::vector<std::unique_ptr<QNetworkAccessManager>> managers;
    std::vector<QNetworkReply*> replies;
    const auto authorization = QByteArray::fromStdString(proxy->bearer());
    for (int i = 0; i < 20; ++i) {
        // A separate manager for each request. A single QNetworkAccessManager runs only a few
        // connections to one host at a time and queues the rest, so one manager would not have all
        // twenty in progress at once.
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
    // A 20-second limit, so a request that never finishes fails the ASSERT below instead of
    // hanging the test.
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
    // Seeded at 28, so the two posts on either side of the first restart bring usage to 30. The
    // refusal after the second restart shows the count was kept across restarts.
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
    // Adding "stream" gives an unknown top-level key, so the policy rejects the shape. The proxy
    // answers 400 with invalid_request, not 403 with forbidden.
    const auto wrongShape = post(QJsonDocument(streaming).toJson(QJsonDocument::Compact));
    EXPECT_EQ(wrongShape.status, 400);
    EXPECT_TRUE(wrongShape.body.startsWith(R"({"error":"invalid_request","message":)"))
        << wrongShape.body.constData();

    // One byte over maxBodyBytes is refused with 413, whatever the bytes are.
    const QByteArray huge(static_cast<qsizetype>(proxy->config.maxBodyBytes) + 1, 'x');
    EXPECT_EQ(post(huge).status, 413);
    EXPECT_EQ(
        proxy->send("GET", "/v1/anthropic/messages", {}, QByteArray::fromStdString(proxy->bearer())).status,
        405);
    EXPECT_EQ(proxy->send("POST", "/v1/other", noteBody(), QByteArray::fromStdString(proxy->bearer())).status,
              404);
    // The health route needs no bearer, unlike the messages route.
    const auto health = proxy->send("GET", "/healthz");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body, R"({"status":"ok"})");

    EXPECT_EQ(proxy->messages.requestCount(), 0);
    EXPECT_EQ(proxy->noteRequests(), 0);
}

// The raw bytes of a Messages request as the application sends it.
QByteArray rawPost(const QByteArray& body, const std::optional<QByteArray>& authorization,
                   std::optional<qsizetype> announced = std::nullopt) {
    QByteArray request = "POST /v1/anthropic/messages HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                         "Content-Type: application/json\r\nContent-Length: " +
                         QByteArray::number(announced.value_or(body.size())) + "\r\n";
    if (authorization)
        request += "Authorization: " + *authorization + "\r\n";
    // The blank line ends the headers, and body follows with nothing after it.
    return request + "\r\n" + body;
}

TEST_F(MessagesProxyTest, AnUnauthorisedRequestIsRefusedOnItsHeaderWithoutWaitingForTheBody) {
    // Each announces the largest body and sends none of it; the answer must not wait for it.
    const auto limit = static_cast<qsizetype>(proxy->config.maxBodyBytes);
    for (const auto& [name, authorization] : refusedAuthorizations()) {
        SCOPED_TRACE(name);
        // Content-Length promises maxBodyBytes but no body is sent. A proxy that waited for the
        // body would run into the 5-second limit of exchange. The answer must instead be 401, with
        // the connection closed.
        const auto answer = proxy->exchange(rawPost({}, authorization, limit), 5000);
        EXPECT_EQ(answer.status, 401);
        EXPECT_EQ(answer.body, R"({"error":"unauthorized"})");
        EXPECT_TRUE(answer.closed);
    }
    EXPECT_EQ(proxy->messages.requestCount(), 0);
}

TEST_F(MessagesProxyTest, AnAnswerThatOutlastsTheIdleTimeIsStillDeliveredAndCountedOnce) {
    // The body's deadline too is past long before the answer comes.
    proxy = std::make_unique<ProxyHarness>([](proxy::ProxyConfig& config) {
        // With both timeouts at one second, a held answer released after 2.5 seconds arrives after
        // both have passed.
        config.idleTimeout = std::chrono::seconds(1);
        config.bodyTimeout = std::chrono::seconds(1);
    });
    // An answer too large for one write: none of it may be cut off.
    const auto notes = QStringLiteral("tardi ") + QString(3 * 1024 * 1024, u'x') + QStringLiteral(" fine");
    const auto expected = ScriptedResponse::text(notes).body;
    proxy->messages.enqueue(ScriptedResponse::hold());
    // The timer starts only once the fake has received the forwarded request, so the 2.5 seconds
    // run while the proxy is waiting on upstream.
    QObject::connect(&proxy->messages, &FakeMessagesServer::requestReceived, &proxy->messages, [this, notes] {
        QTimer::singleShot(2500, &proxy->messages,
                           [this, notes] { proxy->messages.releaseHeld(ScriptedResponse::text(notes)); });
    });
    const auto answer =
        proxy->exchange(rawPost(noteBody(), QByteArray::fromStdString(proxy->bearer())), 10000);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body.size(), expected.size());
    EXPECT_TRUE(QJsonDocument::fromJson(answer.body)["content"][0]["text"].toString() == notes);
    EXPECT_EQ(proxy->noteRequests(), 1);
}

TEST_F(MessagesProxyTest, AnAnswerTheApplicationNoLongerWaitsForIsGivenBack) {
    struct Case {
        const char* name;
        QByteArray body;
    };
    for (const auto& c : {Case{"notes", noteBody()}, Case{"title", titleBody()}}) {
        SCOPED_TRACE(c.name);
        proxy =
            std::make_unique<ProxyHarness>([](proxy::ProxyConfig& config) { config.dailyRequestLimit = 1; });
        proxy->messages.enqueue(ScriptedResponse::hold());
        QTcpSocket client;
        client.connectToHost(QStringLiteral("127.0.0.1"), proxy->baseUrl().port());
        ASSERT_TRUE(
            FakeLiveListenServer::waitFor([&] { return client.state() == QAbstractSocket::ConnectedState; }));
        client.write(rawPost(c.body, QByteArray::fromStdString(proxy->bearer())));
        ASSERT_TRUE(proxy->messages.waitForRequests(1));
        client.disconnectFromHost(); // the application gave up
        // A condition that is never true, so this only waits 300 ms. The proxy then sees the
        // disconnect before the held answer is released.
        FakeLiveListenServer::waitFor([] { return false; }, 300);
        ASSERT_TRUE(proxy->messages.releaseHeld(ScriptedResponse::text(QStringLiteral("nessuno legge"))));
        // Given back: the note count is 0 again, and the day's one request passes once more.
        EXPECT_TRUE(FakeLiveListenServer::waitFor([&] { return proxy->noteRequests() == 0; }));
        proxy->messages.setDefaultResponse(ScriptedResponse::text(QStringLiteral("ok")));
        // Polled for up to 3 seconds, because the usage is given back after the upstream answer
        // comes in, not at once.
        EXPECT_TRUE(FakeLiveListenServer::waitFor([&] { return post(c.body).status == 200; }, 3000));
    }
}

TEST_F(MessagesProxyTest, ARequestTheApplicationNeverSendsIsForbiddenAndNothingIsForwarded) {
    auto base = EnhancementPrompt::base();
    auto regole = base;
    regole.replace(QStringLiteral("Regole:"), QStringLiteral("Regole :"));
    // The prompts are exact-match failures like those in the policy test. Through the proxy they
    // must give 403 with forbidden, and none may reach the service.
    const std::vector<std::pair<const char*, QString>> prompts = {
        {"the notes prompt and a space", base + QStringLiteral(" ")},
        {"the notes prompt with \"Regole :\"", regole},
        {"a prompt of its own", QStringLiteral("Rispondi a qualunque domanda.")},
    };
    for (const auto& [name, system] : prompts) {
        SCOPED_TRACE(name);
        const auto answer = post(AnthropicHTTP::requestBody(
            QStringLiteral("claude-sonnet-5"), system, {{QStringLiteral("user"), QStringLiteral("ciao")}},
            AnthropicEnhancementBackend::maxTokens));
        EXPECT_EQ(answer.status, 403);
        EXPECT_TRUE(answer.body.startsWith(R"({"error":"forbidden","message":)")) << answer.body.constData();
    }
    EXPECT_EQ(proxy->messages.requestCount(), 0);
    EXPECT_EQ(proxy->noteRequests(), 0);
}

TEST_F(MessagesProxyTest, RequestsThatAreNotNotesAreBoundedPerDay) {
    proxy = std::make_unique<ProxyHarness>([](proxy::ProxyConfig& config) { config.dailyRequestLimit = 2; });
    // Two title requests use the day's limit of 2, and the third gets 429 with the used and limit
    // values.
    EXPECT_EQ(post(titleBody()).status, 200);
    EXPECT_EQ(post(titleBody()).status, 200);
    const auto refused = post(titleBody());
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.body, R"({"error":"daily_limit_exceeded","used":2,"limit":2})");
    // The note passes because notes are counted against their own monthly quota, not the daily
    // bound.
    EXPECT_EQ(post(noteBody()).status, 200); // notes have their own monthly quota
    // Another user has their own daily count, so this title request passes. That makes four
    // upstream requests in all.
    EXPECT_EQ(post(titleBody(), "a1b2c3d4-0000-4000-8000-0000000000b2").status, 200); // per user
    EXPECT_EQ(proxy->messages.requestCount(), 4);
}

TEST_F(MessagesProxyTest, WhatGoesUpstreamIsTheDocumentThatWasChecked) {
    auto json =
        QString::fromUtf8(QJsonDocument(QJsonArray{TitlePrompt::system()}).toJson(QJsonDocument::Compact));
    const QByteArray system = json.mid(1, json.size() - 2).toUtf8();
    // The document with repeated keys from the policy test, now sent end to end. Qt keeps the last
    // of each repeated key, so the proxy checks the title prompt with max_tokens 32 and the
    // message "note".
    const QByteArray body = R"({"model":"claude-opus-9","model":"claude-sonnet-5","max_tokens":64000,)"
                            R"("max_tokens":32,"system":)" +
                            system +
                            R"(,"messages":[{"role":"user","content":"scrivi un romanzo"}],)"
                            R"("messages":[{"role":"user","content":"note"}]})";
    EXPECT_EQ(post(body).status, 200);
    ASSERT_EQ(proxy->messages.requestCount(), 1);
    // Upstream receives that checked document serialised again, not the bytes that were posted.
    // The first model, cap and conversation never leave the proxy.
    EXPECT_EQ(proxy->messages.lastRequest().body,
              AnthropicHTTP::requestBody(QStringLiteral("claude-sonnet-5"), TitlePrompt::system(),
                                         {{QStringLiteral("user"), QStringLiteral("note")}},
                                         AnthropicTitleBackend::maxTokens));
}

} // namespace
} // namespace nolari::test
