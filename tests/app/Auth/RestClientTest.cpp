// The REST table client against the loopback backend whose tables run on the test PostgreSQL with
// the hosted schema and its row-level security.
#include "Auth/HostedErrors.h"
#include "HostedTestSupport.h"
#include "backend/BackendTestDatabase.h"
#include "support/TaskOutcome.h"

#include <QJsonArray>
#include <gtest/gtest.h>

using namespace nolari;
using namespace nolari::test;

namespace {

// Two fixed users whose sessions the backend issues. Their ids are lower-case here, while the rows
// the tests write carry them upper-cased, so the read-backs below show what the server stores and
// returns.
const FakeHostedBackend::User userA{QStringLiteral("6f9619ff-8b86-4011-b42d-00c04fc964ff"), std::nullopt, {}};
const FakeHostedBackend::User userB{QStringLiteral("a1b2c3d4-0000-4000-8000-0000000000b2"), std::nullopt, {}};
// Upper-case on purpose: the first test checks that it comes back lower-case.
const QString noteId = QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

// Each test gets its own backend, attached to the test PostgreSQL. SetUp has to finish before
// clientAs runs, because every client takes its configuration from that backend.
class RestClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // attachDatabase returns an empty string on success and the reason otherwise.
        const std::string reason = m_backend.attachDatabase();
        if (!reason.empty()) {
            // A missing cluster fails the test under CI and skips it elsewhere. Both macros return
            // from SetUp, so listen is not reached.
            if (BackendTestDatabase::underCi())
                GTEST_FAIL() << "PostgreSQL is required under CI: " << reason;
            GTEST_SKIP() << "no PostgreSQL test cluster: " << reason;
        }
        // The clients send their requests to this listener, so without it every request below
        // would fail.
        ASSERT_TRUE(m_backend.listen());
    }

    // A client signed in as `user` (or signed out).
    std::unique_ptr<HostedClient> clientAs(std::optional<FakeHostedBackend::User> user) {
        // A fresh StoredSession for each call, so two clients from clientAs never share storage.
        // With no user it stays empty and the client starts signed out.
        StoredSession stored;
        if (user)
            stored.put(m_backend.issueSession(*user));
        return stored.launch(m_backend);
    }

    // Every note row uses the same noteId, so two upserts for one user collide on (user_id, id)
    // and the second one merges.
    static QJsonObject noteRow(const QString& userId, const QString& updatedAt, const QString& ciphertext) {
        return QJsonObject{{"id", noteId},
                           {"user_id", userId},
                           {"updated_at", updatedAt},
                           {"deleted", false},
                           {"ciphertext", ciphertext}};
    }

    FakeHostedBackend m_backend;
};

// Two upserts of the same key: the second one's ciphertext must replace the first, and the table
// must keep a single row.
TEST_F(RestClientTest, UpsertMergesAndSelectReadsBackTheUsersRow) {
    auto client = clientAs(userA);
    // bodyDateText always writes three fraction digits and a Z, so 120 ms becomes ".120Z".
    const QString written =
        RestClient::bodyDateText(QDateTime(QDate(2024, 5, 1), QTime(10, 0, 0, 120), Qt::UTC));
    ASSERT_EQ(written, QStringLiteral("2024-05-01T10:00:00.120Z"));
    auto first = runTask(client->rest()->upsert(
        "sync_notes", QJsonArray{noteRow(userA.id.toUpper(), written, "b2xk")}, "user_id,id"));
    ASSERT_FALSE(first.failed()) << first.errorText().toStdString();
    auto second = runTask(client->rest()->upsert(
        "sync_notes", QJsonArray{noteRow(userA.id.toUpper(), written, "bmV3")}, "user_id,id"));
    ASSERT_FALSE(second.failed()) << second.errorText().toStdString();

    // Here lastRequest is the second upsert. Its on_conflict comes from the third argument of
    // upsert, and the Prefer header asks for a merge and no body in the answer.
    const RecordedRequest post = m_backend.http().lastRequest();
    EXPECT_EQ(post.target, "/rest/v1/sync_notes?on_conflict=user_id,id");
    EXPECT_EQ(post.header("Prefer"), QByteArray("resolution=merge-duplicates,return=minimal"));
    EXPECT_EQ(post.header("Content-Type"), QByteArray("application/json"));

    // There is no filter and no limit, and row-level security shows only this user's rows. The two
    // upserts must therefore leave exactly one row.
    auto rows = runTask(client->rest()->select("sync_notes", "id,updated_at,deleted,ciphertext"));
    ASSERT_FALSE(rows.failed()) << rows.errorText().toStdString();
    ASSERT_EQ(rows.value->size(), 1);
    const QJsonObject row = rows.value->first().toObject();
    EXPECT_EQ(row.value("ciphertext").toString(), QStringLiteral("bmV3")); // the later values
    EXPECT_EQ(row.value("id").toString(), noteId.toLower());               // uuid comes back lower-case
    // PostgreSQL prints the instant with trailing zeros cut and an offset; it reads back to the ms.
    EXPECT_EQ(row.value("updated_at").toString(), QStringLiteral("2024-05-01T10:00:00.12+00:00"));
    // parseDate reads PostgreSQL's short form ".12+00:00" back to the same 120 ms instant that was
    // written.
    EXPECT_EQ(RestClient::parseDate(row.value("updated_at").toString()),
              QDateTime(QDate(2024, 5, 1), QTime(10, 0, 0, 120), Qt::UTC));
    // queryAsAdmin reads past the client. It shows user_id stored in the lower-case form of
    // userA.id, although it was sent upper-case.
    EXPECT_EQ(m_backend.queryAsAdmin("select user_id from sync_notes").first().toObject().value("user_id"),
              userA.id);
}

TEST_F(RestClientTest, RowLevelSecurityKeepsUsersApart) {
    auto alice = clientAs(userA);
    auto bob = clientAs(userB);
    // upsert also takes a single object instead of an array. The conflict key here is user_id
    // alone.
    auto write = runTask(alice->rest()->upsert("sync_keys",
                                               QJsonObject{{"user_id", userA.id.toUpper()},
                                                           {"salt", "c2FsdA=="},
                                                           {"iterations", 210000},
                                                           {"wrapped_dek", "ZGVr"}},
                                               "user_id"));
    ASSERT_FALSE(write.failed()) << write.errorText().toStdString();

    // The arguments are the columns, no filters and a limit of 1, which becomes "&limit=1".
    // Another user's row is simply not visible: the result is an empty list, not an error.
    auto bobReads = runTask(bob->rest()->select("sync_keys", "salt,iterations,wrapped_dek", {}, 1));
    ASSERT_FALSE(bobReads.failed()) << bobReads.errorText().toStdString();
    EXPECT_TRUE(bobReads.value->isEmpty());
    EXPECT_EQ(m_backend.http().lastRequest().target,
              "/rest/v1/sync_keys?select=salt,iterations,wrapped_dek&limit=1");

    // Writing under another user's id is refused by the table's policy.
    auto forged = runTask(bob->rest()->upsert(
        "sync_keys",
        QJsonObject{{"user_id", userA.id}, {"salt", "eA=="}, {"iterations", 1}, {"wrapped_dek", "eA=="}},
        "user_id"));
    // errorAs gives an empty optional when the failure is not a HostedHTTPError. The ASSERT then
    // prints whatever error did occur.
    const auto refused = forged.errorAs<HostedHTTPError>();
    ASSERT_TRUE(refused.has_value()) << forged.errorText().toStdString();
    EXPECT_EQ(refused->status(), 403);
    EXPECT_TRUE(refused->message().contains("row-level security")) << refused->message().toStdString();

    // The first user still reads the original 210000 iterations, so the refused write changed
    // nothing.
    auto aliceReads = runTask(alice->rest()->select("sync_keys", "salt,iterations,wrapped_dek", {}, 1));
    ASSERT_FALSE(aliceReads.failed());
    ASSERT_EQ(aliceReads.value->size(), 1);
    EXPECT_EQ(aliceReads.value->first().toObject().value("iterations").toInt(), 210000);
}

// A signed-out client sends the public key both as the bearer token and as apikey. The backend
// answers 401.
TEST_F(RestClientTest, SignedOutRequestsGoWithThePublicKeyAndAreRefused) {
    auto client = clientAs(std::nullopt);
    // RestFilter::equals renders as "period=eq.2024-05". It sits between the select and the limit
    // in the target.
    auto rows = runTask(client->rest()->select("usage", "transcription_seconds,note_requests",
                                               {RestFilter::equals("period", "2024-05")}, 1));
    const RecordedRequest request = m_backend.http().lastRequest();
    EXPECT_EQ(request.header("Authorization"), "Bearer " + FakeHostedBackend::anonKey().toUtf8());
    EXPECT_EQ(request.header("apikey"), FakeHostedBackend::anonKey().toUtf8());
    EXPECT_EQ(request.target,
              "/rest/v1/usage?select=transcription_seconds,note_requests&period=eq.2024-05&limit=1");
    const auto refused = rows.errorAs<HostedHTTPError>();
    ASSERT_TRUE(refused.has_value()) << rows.errorText().toStdString();
    EXPECT_EQ(refused->status(), 401) << refused->message().toStdString();
}

TEST_F(RestClientTest, FiltersSelectRowsAfterADate) {
    auto client = clientAs(userA);
    QJsonArray rows;
    const QStringList ids{"00000000-0000-4000-8000-000000000001", "00000000-0000-4000-8000-000000000002"};
    // These two instants have no offset and lie 1 ms on either side of the filter instant below.
    const QStringList dates{"2024-05-01T10:00:00.000", "2024-05-01T10:00:00.124"};
    for (int i = 0; i < 2; ++i)
        rows.append(QJsonObject{{"id", ids[i]},
                                {"user_id", userA.id.toUpper()},
                                {"updated_at", dates[i]},
                                {"deleted", i == 1},
                                {"ciphertext", "eA=="}});
    ASSERT_FALSE(runTask(client->rest()->upsert("sync_notes", rows, "user_id,id")).failed());

    // since is at .123. filterDateText writes it with milliseconds and a Z, and "gt" leaves out
    // the .000 row but keeps the .124 row. That row is ids[1], the deleted one, because deleted is
    // i == 1.
    const QDateTime since(QDate(2024, 5, 1), QTime(10, 0, 0, 123), Qt::UTC);
    auto after = runTask(
        client->rest()->select("sync_notes", "id,updated_at,deleted",
                               {RestFilter::greaterThan("updated_at", RestClient::filterDateText(since))}));
    ASSERT_FALSE(after.failed()) << after.errorText().toStdString();
    EXPECT_EQ(m_backend.http().lastRequest().target,
              "/rest/v1/sync_notes?select=id,updated_at,deleted&updated_at=gt.2024-05-01T10:00:00.123Z");
    ASSERT_EQ(after.value->size(), 1);
    EXPECT_EQ(after.value->first().toObject().value("id").toString(), ids[1]);
    EXPECT_TRUE(after.value->first().toObject().value("deleted").toBool());
    // A whole second is printed without a fraction.
    auto all =
        runTask(client->rest()->select("sync_notes", "updated_at", {RestFilter::equals("id", ids[0])}));
    ASSERT_FALSE(all.failed());
    EXPECT_EQ(all.value->first().toObject().value("updated_at").toString(),
              QStringLiteral("2024-05-01T10:00:00+00:00"));
}

} // namespace
