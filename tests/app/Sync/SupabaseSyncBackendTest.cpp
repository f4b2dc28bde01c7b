// The remote sync store against the loopback hosted backend, whose tables run on the test
// PostgreSQL with the hosted schema and its row-level security.
#include "Sync/SupabaseSyncBackend.h"

#include "Auth/HostedErrors.h"
#include "app/Auth/HostedTestSupport.h"
#include "backend/BackendTestDatabase.h"
#include "core/Text/Uuid.h"
#include "support/TaskOutcome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace nolari;
using namespace nolari::test;

namespace {

const FakeHostedBackend::User userA{QStringLiteral("6f9619ff-8b86-4011-b42d-00c04fc964ff"), std::nullopt, {}};
const FakeHostedBackend::User userB{QStringLiteral("a1b2c3d4-0000-4000-8000-0000000000b2"), std::nullopt, {}};

QDateTime at(int ms) {
    return QDateTime(QDate(2024, 5, 1), QTime(10, 0, 0), Qt::UTC).addMSecs(ms);
}

QString noteId(int n) {
    return QStringLiteral("E621E1F8-C36C-495A-93FC-%1").arg(n, 12, 10, QLatin1Char('0'));
}

EncryptedRow row(int n, int ms, bool deleted, QByteArray ciphertext) {
    return EncryptedRow{noteId(n), at(ms), deleted, std::move(ciphertext)};
}

// The row as it comes back: the same except the identifier, which the uuid column gives in
// lower case.
EncryptedRow asPulled(EncryptedRow sent) {
    sent.id = sent.id.toLower();
    return sent;
}

class SupabaseSyncBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        NOLARI_REQUIRE_POSTGRES();
        ASSERT_EQ(m_backend.attachDatabase(), "");
        ASSERT_TRUE(m_backend.listen());
    }

    // A client signed in as `user` (or signed out) and a store over it.
    struct Device {
        std::unique_ptr<HostedClient> client;
        std::unique_ptr<SupabaseSyncBackend> store;
    };
    Device deviceOf(std::optional<FakeHostedBackend::User> user) {
        StoredSession stored;
        if (user)
            stored.put(m_backend.issueSession(*user));
        Device device{stored.launch(m_backend), nullptr};
        device.store = std::make_unique<SupabaseSyncBackend>(device.client.get());
        return device;
    }

    qsizetype restRequests() {
        return m_backend.count("/rest/v1/sync_notes") + m_backend.count("/rest/v1/sync_keys");
    }

    FakeHostedBackend m_backend;
};

TEST_F(SupabaseSyncBackendTest, PushSendsOneUpsertOfTheRowsAsTheTableTakesThem) {
    Device a = deviceOf(userA);
    const QList<EncryptedRow> rows{row(1, 123, false, QByteArray::fromHex("0001feff")), row(2, 0, true, "x")};
    auto pushed = runTask(a.store->push(rows));
    ASSERT_FALSE(pushed.failed()) << pushed.errorText().toStdString();

    const RecordedRequest post = m_backend.http().lastRequest();
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.target, "/rest/v1/sync_notes?on_conflict=user_id,id");
    EXPECT_EQ(post.header("Prefer"), QByteArray("resolution=merge-duplicates,return=minimal"));
    const QString user = userA.id.toUpper();
    EXPECT_EQ(QJsonDocument::fromJson(post.body), QJsonDocument(QJsonArray{
                                                      QJsonObject{{"id", noteId(1)},
                                                                  {"user_id", user},
                                                                  {"updated_at", "2024-05-01T10:00:00.123Z"},
                                                                  {"deleted", false},
                                                                  {"ciphertext", "AAH+/w=="}},
                                                      QJsonObject{{"id", noteId(2)},
                                                                  {"user_id", user},
                                                                  {"updated_at", "2024-05-01T10:00:00.000Z"},
                                                                  {"deleted", true},
                                                                  {"ciphertext", "eA=="}},
                                                  }));
    EXPECT_EQ(m_backend.count("/rest/v1/sync_notes"), 1); // one request for all rows

    // The same record again: one row, with the later values.
    ASSERT_FALSE(runTask(a.store->push({row(1, 500, true, "later")})).failed());
    const QJsonArray stored = m_backend.queryAsAdmin(
        "select user_id::text, id::text, deleted, ciphertext from sync_notes order by id");
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0].toObject(), (QJsonObject{{"user_id", userA.id},
                                                 {"id", noteId(1).toLower()},
                                                 {"deleted", true},
                                                 {"ciphertext", "bGF0ZXI="}}));
}

TEST_F(SupabaseSyncBackendTest, PulledTimesAreThePushedInstantsToTheMillisecond) {
    Device a = deviceOf(userA);
    const QList<EncryptedRow> rows{row(1, 0, false, "a"), row(2, 120, true, "bb"), row(3, 123, false, "ccc"),
                                   row(4, 999, false, QByteArray(3000, '\xff'))};
    ASSERT_FALSE(runTask(a.store->push(rows)).failed());

    auto all = runTask(a.store->pull(std::nullopt));
    ASSERT_FALSE(all.failed()) << all.errorText().toStdString();
    EXPECT_EQ(m_backend.http().lastRequest().target,
              "/rest/v1/sync_notes?select=id,updated_at,deleted,ciphertext&order=id.asc&limit=100");
    QList<EncryptedRow> pulled = *all.value;
    std::sort(pulled.begin(), pulled.end(), [](const auto& l, const auto& r) { return l.id < r.id; });
    QList<EncryptedRow> expected;
    for (const auto& sent : rows)
        expected.append(asPulled(sent));
    EXPECT_EQ(pulled, expected);

    auto later = runTask(a.store->pull(at(120)));
    ASSERT_FALSE(later.failed()) << later.errorText().toStdString();
    EXPECT_EQ(
        m_backend.http().lastRequest().target,
        "/rest/v1/sync_notes?select=id,updated_at,deleted,ciphertext&updated_at=gt.2024-05-01T10:00:00.120Z"
        "&order=id.asc&limit=100");
    QList<QString> ids;
    for (const auto& r : *later.value)
        ids.append(r.id);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (QList<QString>{noteId(3).toLower(), noteId(4).toLower()}));

    // The database keeps every new session in UTC (the dates sent carry their zone all the same).
    const QJsonArray settings = m_backend.queryAsAdmin(
        "select s from pg_db_role_setting r, unnest(r.setconfig) s "
        "where r.setdatabase = (select oid from pg_database where datname = current_database())");
    EXPECT_TRUE(settings.contains(QJsonObject{{"s", "TimeZone=UTC"}}))
        << QJsonDocument(settings).toJson().toStdString();
}

// The database's own zone setting can be overridden for the role the REST layer logs in as; the
// stored instants must not move with it.
TEST_F(SupabaseSyncBackendTest, PushedTimesKeepTheirInstantUnderARoleLevelZone) {
    m_backend.executeAsAdmin(
        "do $$ begin execute format('alter role %I in database %I set timezone = %L', current_user, "
        "current_database(), 'America/New_York'); end $$");
    m_backend.reconnectDatabase();
    ASSERT_EQ(m_backend.queryAsAdmin("select current_setting('TimeZone') as z").first().toObject().value("z"),
              "America/New_York");

    Device a = deviceOf(userA);
    const EncryptedRow sent = row(1, 123, false, "a");
    ASSERT_FALSE(runTask(a.store->push({sent})).failed());
    auto pulled = runTask(a.store->pull(std::nullopt));
    ASSERT_FALSE(pulled.failed()) << pulled.errorText().toStdString();
    EXPECT_EQ(*pulled.value, QList<EncryptedRow>{asPulled(sent)});
    EXPECT_EQ(
        m_backend.queryAsAdmin("select updated_at = '2024-05-01 10:00:00.123+00' as same from sync_notes")
            .first()
            .toObject()
            .value("same"),
        true);
}

TEST_F(SupabaseSyncBackendTest, ARowWhoseCiphertextIsNotBase64ComesBackEmpty) {
    Device a = deviceOf(userA);
    ASSERT_FALSE(runTask(a.store->push({row(1, 0, false, "buono")})).failed());
    m_backend.executeAsAdmin(
        QStringLiteral("insert into sync_notes values ('%1', '%2', now(), false, 'non base64!')")
            .arg(userA.id, noteId(2)));
    auto pulled = runTask(a.store->pull(std::nullopt));
    ASSERT_FALSE(pulled.failed()) << pulled.errorText().toStdString();
    ASSERT_EQ(pulled.value->size(), 2);
    for (const auto& r : *pulled.value)
        EXPECT_EQ(r.ciphertext, r.id == noteId(1).toLower() ? QByteArray("buono") : QByteArray());
}

TEST_F(SupabaseSyncBackendTest, TheWrappedKeyIsStoredOncePerUserAndReadBack) {
    Device a = deviceOf(userA);
    auto none = runTask(a.store->fetchWrappedKey());
    ASSERT_FALSE(none.failed()) << none.errorText().toStdString();
    EXPECT_EQ(*none.value, std::nullopt);
    EXPECT_EQ(m_backend.http().lastRequest().target,
              "/rest/v1/sync_keys?select=salt,iterations,wrapped_dek&limit=1");

    const WrappedKey first{QByteArray(16, 's'), 210000, QByteArray(60, 'w')};
    const WrappedKey second{QByteArray::fromHex("00112233445566778899aabbccddeeff"), 100000,
                            QByteArray(60, '\xfe')};
    ASSERT_FALSE(runTask(a.store->storeWrappedKey(first)).failed());
    ASSERT_FALSE(runTask(a.store->storeWrappedKey(second)).failed());
    const RecordedRequest post = m_backend.http().lastRequest();
    EXPECT_EQ(post.target, "/rest/v1/sync_keys?on_conflict=user_id");
    EXPECT_EQ(post.header("Prefer"), QByteArray("resolution=merge-duplicates,return=minimal"));
    EXPECT_EQ(QJsonDocument::fromJson(post.body).object(),
              (QJsonObject{{"user_id", userA.id.toUpper()},
                           {"salt", "ABEiM0RVZneImaq7zN3u/w=="},
                           {"iterations", 100000},
                           {"wrapped_dek", QString::fromLatin1(QByteArray(60, '\xfe').toBase64())}}));
    EXPECT_EQ(
        m_backend.queryAsAdmin("select count(*) as n from sync_keys").first().toObject().value("n").toInt(),
        1);

    auto fetched = runTask(a.store->fetchWrappedKey());
    ASSERT_FALSE(fetched.failed());
    EXPECT_EQ(*fetched.value, second);

    m_backend.executeAsAdmin("update sync_keys set salt = 'c2Fsd A=='");
    auto broken = runTask(a.store->fetchWrappedKey());
    ASSERT_FALSE(broken.failed());
    EXPECT_EQ(*broken.value, std::nullopt);
}

// Creating a key never replaces one: the second device gets the first one's key back.
TEST_F(SupabaseSyncBackendTest, CreatingAKeyKeepsTheOneStoredFirst) {
    Device a = deviceOf(userA);
    Device a2 = deviceOf(userA);
    const WrappedKey first{QByteArray(16, 's'), 210000, QByteArray(60, 'w')};
    const WrappedKey second{QByteArray(16, 't'), 210000, QByteArray(60, 'v')};

    auto created = runTask(a.store->createWrappedKey(first));
    ASSERT_FALSE(created.failed()) << created.errorText().toStdString();
    EXPECT_EQ(*created.value, std::nullopt);
    auto refused = runTask(a2.store->createWrappedKey(second));
    ASSERT_FALSE(refused.failed()) << refused.errorText().toStdString();
    EXPECT_EQ(*refused.value, first);
    auto fetched = runTask(a.store->fetchWrappedKey());
    ASSERT_FALSE(fetched.failed());
    EXPECT_EQ(*fetched.value, first);

    // Another user's key is that user's own.
    Device b = deviceOf(userB);
    auto own = runTask(b.store->createWrappedKey(second));
    ASSERT_FALSE(own.failed()) << own.errorText().toStdString();
    EXPECT_EQ(*own.value, std::nullopt);
}

TEST_F(SupabaseSyncBackendTest, SignedOutWritesFailBeforeAnyRequestAndReadsGoAnonymous) {
    Device nobody = deviceOf(std::nullopt);
    EXPECT_FALSE(runTask(nobody.store->push({})).failed());
    EXPECT_EQ(m_backend.http().requestCount(), 0);

    EXPECT_TRUE(runTask(nobody.store->push({row(1, 0, false, "x")})).errorAs<NotSignedInError>().has_value());
    EXPECT_TRUE(
        runTask(nobody.store->storeWrappedKey(WrappedKey{"s", 210000, "w"})).errorAs<NotSignedInError>());
    EXPECT_EQ(restRequests(), 0);

    // Reads are not refused here; the backend answers the anonymous role (which may read nothing).
    runTask(nobody.store->pull(std::nullopt));
    EXPECT_EQ(m_backend.http().lastRequest().header("Authorization"),
              "Bearer " + FakeHostedBackend::anonKey().toUtf8());
    runTask(nobody.store->fetchWrappedKey());
    EXPECT_EQ(m_backend.http().lastRequest().path(), "/rest/v1/sync_keys");
    EXPECT_EQ(m_backend.http().lastRequest().header("Authorization"),
              "Bearer " + FakeHostedBackend::anonKey().toUtf8());
}

// The service keeps a push that is larger than any answer may be: the rows are not asked back,
// so the push succeeds and says so.
TEST_F(SupabaseSyncBackendTest, APushLargerThanTheAnswerCeilingSucceeds) {
    Device a = deviceOf(userA);
    QList<EncryptedRow> rows;
    for (int n = 1; n <= 20; ++n)
        rows.append(row(n, n, false, QByteArray(768 * 1024, char(n)))); // 1 MB each as base64
    auto pushed = runTaskUnpaused(a.store->push(rows));
    ASSERT_FALSE(pushed.failed()) << pushed.errorText().toStdString();
    EXPECT_GT(m_backend.http().lastRequest().body.size(), 20 * 1024 * 1024);
    EXPECT_EQ(m_backend.queryAsAdmin("select count(*) as n from sync_notes").first().toObject().value("n"),
              20);
}

// Once the service has refused to renew the session, no request of the sync goes out: each says
// that the user must sign in again, the first (whose renewal was refused) included.
TEST_F(SupabaseSyncBackendTest, AfterTheSessionWasRefusedNothingIsSent) {
    StoredSession stored;
    stored.put(m_backend.issueSession(userA));
    Device a{stored.launch(m_backend), nullptr};
    a.store = std::make_unique<SupabaseSyncBackend>(a.client.get());
    const QDateTime expires =
        QDateTime::fromSecsSinceEpoch(stored.json().value("expires_at").toInteger(), Qt::UTC);
    a.client->auth()->setClock([expires] { return expires.addSecs(-30); });
    m_backend.failNext(400,
                       QJsonObject{{"error", "invalid_grant"},
                                   {"error_description", "Invalid Refresh Token: Refresh Token Not Found"}});
    const QString signInAgain =
        QStringLiteral("L'accesso all'account è scaduto. Accedi di nuovo per continuare.");

    EXPECT_EQ(runTask(a.store->pull(std::nullopt)).errorText(), signInAgain);
    EXPECT_TRUE(stored.empty());
    EXPECT_EQ(runTask(a.store->fetchWrappedKey()).errorText(), signInAgain);
    EXPECT_EQ(runTask(a.store->push({row(1, 0, false, "x")})).errorText(), signInAgain);
    EXPECT_EQ(runTask(a.store->storeWrappedKey(WrappedKey{"s", 210000, "w"})).errorText(), signInAgain);
    EXPECT_EQ(restRequests(), 0);
    EXPECT_EQ(m_backend.count("/auth/v1/token", "grant_type=refresh_token"), 1);
}

TEST_F(SupabaseSyncBackendTest, AnotherUserSeesNoneOfTheRows) {
    Device a = deviceOf(userA);
    Device b = deviceOf(userB);
    ASSERT_FALSE(runTask(a.store->push({row(1, 0, false, "di A")})).failed());
    ASSERT_FALSE(runTask(a.store->storeWrappedKey(WrappedKey{"s", 210000, "w"})).failed());

    auto bPulls = runTask(b.store->pull(std::nullopt));
    ASSERT_FALSE(bPulls.failed()) << bPulls.errorText().toStdString();
    EXPECT_TRUE(bPulls.value->isEmpty());
    auto bFetches = runTask(b.store->fetchWrappedKey());
    ASSERT_FALSE(bFetches.failed());
    EXPECT_EQ(*bFetches.value, std::nullopt);

    // B's record with the same id is B's own; A's stays as it was.
    ASSERT_FALSE(runTask(b.store->push({row(1, 5, false, "di B")})).failed());
    auto aPulls = runTask(a.store->pull(std::nullopt));
    ASSERT_FALSE(aPulls.failed());
    EXPECT_EQ(*aPulls.value, (QList<EncryptedRow>{asPulled(row(1, 0, false, "di A"))}));
}

// The service caps every select (1000 rows unless configured otherwise) and says so only in
// Content-Range; a pull still returns the whole set, each row once.
TEST_F(SupabaseSyncBackendTest, APullReadsTheWholeSetWhateverTheServiceCap) {
    Device a = deviceOf(userA);
    Device b = deviceOf(userB);
    // 2500 rows of A and a few of B, which must never come back to A.
    m_backend.executeAsAdmin(QStringLiteral("insert into sync_notes select '%1', gen_random_uuid(), "
                                            "'2024-05-01T10:00:00Z'::timestamptz + n * interval '1 ms', "
                                            "n %% 2 = 0, 'eA==' from generate_series(1, 2500) n")
                                 .arg(userA.id)
                                 .replace(QStringLiteral("%%"), QStringLiteral("%")));
    ASSERT_FALSE(runTask(b.store->push({row(1, 0, false, "di B")})).failed());

    // The service's default, one below the pages asked for, and none.
    const std::optional<int> caps[] = {1000, 30, std::nullopt};
    for (const std::optional<int> cap : caps) {
        SCOPED_TRACE(cap ? *cap : -1);
        m_backend.setMaxRows(cap);
        const qsizetype before = m_backend.count("/rest/v1/sync_notes");
        auto pulled = runTask(a.store->pull(std::nullopt));
        ASSERT_FALSE(pulled.failed()) << pulled.errorText().toStdString();
        QSet<QString> ids;
        for (const auto& r : *pulled.value)
            ids.insert(r.id);
        EXPECT_EQ(pulled.value->size(), 2500);
        EXPECT_EQ(ids.size(), 2500);
        EXPECT_FALSE(ids.contains(noteId(1).toLower()));
        const int page =
            std::min(cap.value_or(SupabaseSyncBackend::pullPageSize), SupabaseSyncBackend::pullPageSize);
        EXPECT_GE(m_backend.count("/rest/v1/sync_notes") - before, (2500 + page - 1) / page);
    }

    // A filter by date pages the same way and keeps the filter on every page.
    m_backend.setMaxRows(1000);
    auto later = runTask(a.store->pull(at(1000)));
    ASSERT_FALSE(later.failed()) << later.errorText().toStdString();
    EXPECT_EQ(later.value->size(), 1500);
}

// An answer whose Content-Range does not match its rows is not taken as the whole set.
TEST_F(SupabaseSyncBackendTest, APullFailsOnAnAnswerThatDisagreesWithItsRange) {
    Device a = deviceOf(userA);
    // A cut answer: no rows where the range says a thousand of 2500.
    ScriptedResponse cut = ScriptedResponse::raw(200, "[]");
    cut.headers.append(std::pair<QByteArray, QByteArray>("Content-Range", "0-999/2500"));
    m_backend.http().enqueue(cut);
    auto pulled = runTask(a.store->pull(std::nullopt));
    EXPECT_TRUE(pulled.errorAs<HostedDecodingError>().has_value()) << pulled.errorText().toStdString();
}

} // namespace
