// What every request to the hosted backend shares: headers, no redirects, error texts, dates.
#include "Auth/HostedHTTP.h"

#include "Auth/HostedAuthClient.h"
#include "Auth/HostedErrors.h"
#include "Auth/RestClient.h"
#include "core/Backends/AnswerSizeLimit.h"
#include "core/Backends/TransportError.h"
#include "support/FakeMessagesServer.h"
#include "support/TaskOutcome.h"

#include <QNetworkAccessManager>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace nolari;
using namespace nolari::test;

namespace {

struct DateCase {
    const char* text;
    std::optional<QDateTime> expected;
};

QDateTime utc(int h, int m, int s, int ms) {
    return QDateTime(QDate(2024, 5, 1), QTime(h, m, s, ms), Qt::UTC);
}

TEST(RestDates, ParsesTheTablesTimestampForms) {
    const DateCase cases[] = {
        {"2024-05-01T10:00:00.123+00:00", utc(10, 0, 0, 123)},
        {"2024-05-01T10:00:00.12+00:00", utc(10, 0, 0, 120)},
        {"2024-05-01T10:00:00+00:00", utc(10, 0, 0, 0)},
        {"2024-05-01T10:00:00.123456789Z", utc(10, 0, 0, 123)}, // cut, not rounded
        {"2024-05-01T10:00:00.9999Z", utc(10, 0, 0, 999)},
        {"2024-05-01T10:00:00.5", utc(10, 0, 0, 500)}, // no zone: UTC
        {"2024-05-01T12:30:00+02:30", utc(10, 0, 0, 0)},
        {"2024-05-01T08:00:00-0200", utc(10, 0, 0, 0)},
        {"2024-05-01T12:00:00+02", utc(10, 0, 0, 0)},
        {"2024-05-01 10:00:00+00:00", std::nullopt},
        {"2024-02-30T10:00:00Z", std::nullopt},
        {"2024-05-01T24:00:00Z", std::nullopt},
        {"2024-05-01T10:00:00.Z", std::nullopt},
        {"2024-05-01T10:00:00.1234567890Z", std::nullopt},
        {"2024-05-01T10:00:00+25:00", std::nullopt},
        {"2026-03-01T10:00:00\n", std::nullopt}, // nothing may follow, not even a line feed
        {"2024-05-01T10:00:00.123Z\n", std::nullopt},
        {"2024-05-01T10:00:00+02:00\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const DateCase& c : cases)
        EXPECT_EQ(RestClient::parseDate(QString::fromLatin1(c.text)), c.expected) << c.text;
}

TEST(RestDates, WritesUtcToTheMillisecond) {
    const QDateTime rome(QDate(2024, 5, 1), QTime(12, 0, 0, 7), QTimeZone("Europe/Rome"));
    EXPECT_EQ(RestClient::bodyDateText(rome), QStringLiteral("2024-05-01T10:00:00.007Z"));
    EXPECT_EQ(RestClient::filterDateText(rome), QStringLiteral("2024-05-01T10:00:00.007Z"));
}

// A session's expiry as the service or the stored form gives it: numbers that no date holds give
// no session (converting them would be undefined, or give an expiry that never comes).
TEST(HostedSessionExpiry, OnlyDatesThatExistAreTaken) {
    const QDateTime now = utc(10, 0, 0, 0);
    const QJsonObject base{{"access_token", "a"}, {"refresh_token", "r"}, {"user", QJsonObject{{"id", "u"}}}};
    struct Case {
        const char* key;
        double seconds;
        std::optional<QDateTime> expiresAt;
    };
    const Case cases[] = {
        {"expires_in", 3600, now.addSecs(3600)},
        {"expires_at", 1714557600, utc(10, 0, 0, 0)},
        {"expires_at", 253402300799.0, QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC)},
        {"expires_at", 253402300800.0, std::nullopt},
        {"expires_at", 9.3e15, std::nullopt},
        {"expires_at", 9223372036854775808.0, std::nullopt}, // 2^63
        {"expires_at", 1e300, std::nullopt},
        {"expires_at", -1, std::nullopt},
        {"expires_in", 9.3e15, std::nullopt},
        {"expires_in", 1e19, std::nullopt},
        {"expires_in", -5, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.seconds));
        QJsonObject json = base;
        json.insert(QLatin1String(c.key), c.seconds);
        const auto session = HostedSession::fromJson(json, now);
        EXPECT_EQ(session ? std::optional<QDateTime>(session->expiresAt) : std::nullopt, c.expiresAt);
    }
}

TEST(HostedHTTP, ErrorTextIsTheAnswersOwnMessage) {
    EXPECT_EQ(HostedHTTP::errorMessage(R"({"code":"42501","message":"denied","hint":null})"), "denied");
    EXPECT_EQ(HostedHTTP::errorMessage(R"({"code":400,"error_code":"x","msg":"Invalid Refresh Token"})"),
              "Invalid Refresh Token");
    EXPECT_EQ(HostedHTTP::errorMessage(R"({"error":"invalid_grant","error_description":"expired"})"),
              "expired");
    EXPECT_EQ(HostedHTTP::errorMessage("<html>Bad gateway</html>"), "<html>Bad gateway</html>");
    EXPECT_EQ(HostedHTTPError(502, "boom").displayText(), QStringLiteral("HTTP 502: boom"));
}

class HostedHTTPServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_server.listen());
        ASSERT_TRUE(m_elsewhere.listen());
        m_config = SupabaseConfig{m_server.baseUrl(), QStringLiteral("anon-key")};
    }

    FakeMessagesServer m_server;
    FakeMessagesServer m_elsewhere;
    QNetworkAccessManager m_network;
    SupabaseConfig m_config;
};

TEST_F(HostedHTTPServerTest, ARedirectIsAnErrorAndIsNotFollowed) {
    ScriptedResponse redirect = ScriptedResponse::raw(302, {}, "text/html");
    redirect.headers.append({"Location", m_elsewhere.baseUrl().toString().toUtf8() + "/steal"});
    m_server.enqueue(redirect);
    HostedHTTP::Request request;
    request.url = m_config.endpoint("auth/v1/user");
    request.bearer = QStringLiteral("token-value");
    auto outcome = runTask(HostedHTTP::sendExpectingSuccess(&m_network, m_config, request));
    const auto error = outcome.errorAs<HostedHTTPError>();
    ASSERT_TRUE(error.has_value()) << outcome.errorText().toStdString();
    EXPECT_EQ(error->status(), 302);
    EXPECT_EQ(m_elsewhere.requestCount(), 0);

    const RecordedRequest sent = m_server.lastRequest();
    EXPECT_EQ(sent.header("apikey"), QByteArray("anon-key"));
    EXPECT_EQ(sent.header("Authorization"), QByteArray("Bearer token-value"));
    EXPECT_EQ(sent.header("Accept"), QByteArray("application/json"));
}

// An answer is read into memory: one over the ceiling is stopped and refused, in Italian.
TEST_F(HostedHTTPServerTest, AnAnswerOverTheCeilingIsRefused) {
    for (const qint64 size : {kMaxHostedAnswerBytes, kMaxHostedAnswerBytes + 1}) {
        SCOPED_TRACE(size);
        m_server.enqueue(ScriptedResponse::raw(200, QByteArray(size, ' ')));
        HostedHTTP::Request request;
        request.url = m_config.endpoint("rest/v1/sync_notes");
        auto outcome = runTask(HostedHTTP::sendExpectingSuccess(&m_network, m_config, request));
        if (size <= kMaxHostedAnswerBytes) {
            ASSERT_FALSE(outcome.failed()) << outcome.errorText().toStdString();
            EXPECT_EQ(outcome.value->size(), size);
        } else {
            EXPECT_TRUE(outcome.errorAs<AnswerTooLargeError>().has_value())
                << outcome.errorText().toStdString();
            EXPECT_EQ(outcome.errorText(),
                      QStringLiteral("Risposta del servizio troppo grande (oltre 16 MB)."));
        }
    }
}

// The ceiling holds for the body as decoded: a small compressed answer that decodes past it is
// refused as too large, one that decodes under it is read as its decoded text.
TEST_F(HostedHTTPServerTest, TheCeilingHoldsForTheDecodedAnswer) {
    m_server.enqueue(ScriptedResponse::gzipped(200, QByteArray(kMaxHostedAnswerBytes + 1, '0')));
    HostedHTTP::Request request;
    request.url = m_config.endpoint("rest/v1/sync_notes");
    auto bomb = runTask(HostedHTTP::sendExpectingSuccess(&m_network, m_config, request));
    EXPECT_TRUE(bomb.errorAs<AnswerTooLargeError>().has_value()) << bomb.errorText().toStdString();
    EXPECT_EQ(bomb.errorText(), QStringLiteral("Risposta del servizio troppo grande (oltre 16 MB)."));

    const QByteArray rows = R"([{"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"}])";
    m_server.enqueue(ScriptedResponse::gzipped(200, rows));
    auto small = runTask(HostedHTTP::sendExpectingSuccess(&m_network, m_config, request));
    ASSERT_FALSE(small.failed()) << small.errorText().toStdString();
    EXPECT_EQ(*small.value, rows);
}

// A server that sends a byte now and then, never quiet long enough for the stall time, is cut
// off all the same once it falls under the rate floor.
TEST_F(HostedHTTPServerTest, ATrickleIsCutUnderTheRateFloor) {
    using namespace std::chrono_literals;
    m_server.enqueue(ScriptedResponse::trickle(QByteArray(100000, ' '), 20ms)); // 50 bytes/s
    HostedHTTP::Request request;
    request.url = m_config.endpoint("rest/v1/usage");
    auto outcome = runTask(HostedHTTP::send(&m_network, m_config, request, TransferPolicy{10s, 300ms, 1000}));
    const auto error = outcome.errorAs<TransportError>();
    ASSERT_TRUE(error.has_value()) << outcome.errorText().toStdString();
    EXPECT_EQ(error->code(), QNetworkReply::TimeoutError);
    EXPECT_EQ(outcome.errorText(),
              QStringLiteral("La richiesta è scaduta: il server non ha risposto in tempo."));
}

// A slow but steady answer is read to its end however long it takes: a page of rows arriving a
// few kilobytes at a time for longer than any fixed limit would allow.
TEST_F(HostedHTTPServerTest, ASteadyAnswerIsReadWhateverItsLength) {
    using namespace std::chrono_literals;
    QByteArray page = "[";
    while (page.size() < 150000)
        page += R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","ciphertext":"AAAA"},)";
    page.back() = ']';
    // About 150 KB/s for a second: well over the floor, and longer than the grace period.
    m_server.enqueue(ScriptedResponse::paced(page, 3000, 20ms));
    HostedHTTP::Request request;
    request.url = m_config.endpoint("rest/v1/sync_notes");
    auto outcome = runTask(
        HostedHTTP::sendExpectingSuccess(&m_network, m_config, request, TransferPolicy{2s, 400ms, 1000}));
    ASSERT_FALSE(outcome.failed()) << outcome.errorText().toStdString();
    EXPECT_EQ(*outcome.value, page);
}

// A server that takes the request and says nothing is cut at the stall time.
TEST_F(HostedHTTPServerTest, ASilentServerIsCutAtTheStallTime) {
    using namespace std::chrono_literals;
    m_server.enqueue(ScriptedResponse::hold());
    HostedHTTP::Request request;
    request.url = m_config.endpoint("rest/v1/usage");
    auto outcome =
        runTask(HostedHTTP::send(&m_network, m_config, request, TransferPolicy{200ms, 200ms, 1000}));
    const auto error = outcome.errorAs<TransportError>();
    ASSERT_TRUE(error.has_value()) << outcome.errorText().toStdString();
    EXPECT_EQ(error->code(), QNetworkReply::TimeoutError);
}

// A gzip answer may hold several members one after the other: it is read whole, and the ceiling
// holds for all of them together.
TEST_F(HostedHTTPServerTest, AGzipAnswerOfSeveralMembersIsReadWhole) {
    const QByteArray first = R"([{"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"},)";
    const QByteArray second = R"({"id":"f7c1bd87-4da5-4709-9471-3d60c8a70639"}])";
    HostedHTTP::Request request;
    request.url = m_config.endpoint("rest/v1/sync_notes");
    m_server.enqueue(ScriptedResponse::gzippedMembers(200, {first, second}));
    auto whole = runTask(HostedHTTP::sendExpectingSuccess(&m_network, m_config, request));
    ASSERT_FALSE(whole.failed()) << whole.errorText().toStdString();
    EXPECT_EQ(*whole.value, first + second);

    m_server.enqueue(
        ScriptedResponse::gzippedMembers(200, QList<QByteArray>(17, QByteArray(1024 * 1024, '0'))));
    auto bomb = runTask(HostedHTTP::sendExpectingSuccess(&m_network, m_config, request));
    EXPECT_TRUE(bomb.errorAs<AnswerTooLargeError>().has_value()) << bomb.errorText().toStdString();
    EXPECT_EQ(bomb.errorText(), QStringLiteral("Risposta del servizio troppo grande (oltre 16 MB)."));
}

TEST_F(HostedHTTPServerTest, CredentialsWithLineBreaksAreNeverSent) {
    HostedHTTP::Request request;
    request.url = m_config.endpoint("auth/v1/user");
    request.bearer = QStringLiteral("token\r\nX-Injected: 1");
    auto outcome = runTask(HostedHTTP::send(&m_network, m_config, request));
    EXPECT_TRUE(outcome.errorAs<UnsafeHeaderError>().has_value());
    SupabaseConfig broken = m_config;
    broken.anonKey = QStringLiteral("key\nmore");
    request.bearer.reset();
    EXPECT_TRUE(
        runTask(HostedHTTP::send(&m_network, broken, request)).errorAs<UnsafeHeaderError>().has_value());
    EXPECT_EQ(m_server.requestCount(), 0);
}

TEST_F(HostedHTTPServerTest, ADroppedConnectionIsATransportError) {
    m_server.setDefaultResponse(ScriptedResponse::closeConnection());
    HostedHTTP::Request request;
    request.url = m_config.endpoint("rest/v1/usage");
    auto outcome = runTask(HostedHTTP::send(&m_network, m_config, request));
    EXPECT_TRUE(outcome.errorAs<TransportError>().has_value()) << outcome.errorText().toStdString();
}

} // namespace
