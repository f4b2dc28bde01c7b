// The usage store against the loopback hosted backend, whose tables run on the test PostgreSQL
// with the hosted schema; the usage rows are written by the proxy's own counting functions.
#include "app/Usage/UsageStore.h"

#include "app/Auth/HostedTestSupport.h"
#include "backend/BackendTestDatabase.h"
#include "support/TaskOutcome.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace nolari {

// Drives UsageStore::load against the fake hosted backend and checks the resulting State and the
// exact HTTP requests sent; usage rows are written by the backend's own counting functions.
// Fixtures sign a user in or out and seed rows through admin SQL. They build a store whose client
// lookup yields null when no client exists. The tests cover which month and which user count, and
// the order of the two reads, usage then user_tier. They also cover how a failed read, a refused
// session or destroying the store mid-load ends. PrintTo lets gtest print a State with its
// snapshot when an equality check fails.
void PrintTo(const UsageStore::State& state, std::ostream* os) {
    *os << "kind " << int(state.kind);
    if (const auto& s = state.snapshot)
        *os << " {" << s->tier.toStdString() << ", " << s->noteUsed << ", " << s->transcriptionSeconds << ", "
            << (s->noteLimit ? std::to_string(*s->noteLimit) : "none") << ", "
            << (s->transcriptionLimit ? std::to_string(*s->transcriptionLimit) : "none") << "}";
}

namespace {

using test::FakeHostedBackend;
using test::runTask;
using test::StoredSession;
using State = UsageStore::State;

const FakeHostedBackend::User userA{QStringLiteral("6f9619ff-8b86-4011-b42d-00c04fc964ff"), std::nullopt, {}};
const FakeHostedBackend::User userB{QStringLiteral("a1b2c3d4-0000-4000-8000-0000000000b2"), std::nullopt, {}};
// The moment every load of these tests happens.
const QDateTime now(QDate(2024, 5, 15), QTime(12, 0), Qt::UTC);

// Snapshot with the free limits of 30 notes and 7200 seconds; only the tier and the counts vary.
UsageSnapshot limited(qint64 notes, qint64 seconds, QString tier = QStringLiteral("free")) {
    return {std::move(tier), notes, seconds, 30, 7200};
}

// Wraps a load so the test can see it finish even after the store that started it is gone.
QCoro::Task<void> markDone(QCoro::Task<void> task, bool* done) {
    co_await std::move(task);
    *done = true;
}

class UsageStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string reason = m_backend.attachDatabase();
        if (!reason.empty()) {
            if (test::BackendTestDatabase::underCi())
                GTEST_FAIL() << "PostgreSQL is required under CI: " << reason;
            GTEST_SKIP() << "no PostgreSQL test cluster: " << reason;
        }
        ASSERT_TRUE(m_backend.listen());
    }

    void signIn(std::optional<FakeHostedBackend::User> user) {
        StoredSession stored;
        if (user)
            stored.put(m_backend.issueSession(*user));
        m_client = stored.launch(m_backend);
    }

    // Without a launched client the lookup yields nullptr, the case in which the store sends
    // nothing.
    std::unique_ptr<UsageStore> makeStore() {
        return std::make_unique<UsageStore>([this] { return m_client ? m_client->rest() : nullptr; },
                                            [] { return now; });
    }

public:
    // Note requests counted by the proxy at `at` (a timestamp literal).
    void claimNotes(const FakeHostedBackend::User& user, int count, const QString& at) {
        // One counting call per note, at the given timestamp. These helpers are public because the
        // case lambdas reach them through a UsageStoreTest reference, which protected access would
        // not allow.
        for (int i = 0; i < count; ++i)
            m_backend.executeAsAdmin(
                QStringLiteral("select nolari_claim_note('%1', 30, '%2')").arg(user.id, at));
    }
    // A transcription socket open from `since` to `at`.
    void transcribe(const FakeHostedBackend::User& user, const QString& since, const QString& at) {
        // Counts the span from since to at: 11:00 to 11:45 adds 2700 seconds, and 11:00 to
        // 11:00:59 adds 59.
        m_backend.executeAsAdmin(QStringLiteral("select nolari_transcription_tick('%1', '%2', 7200, '%3')")
                                     .arg(user.id, since, at));
    }
    void setTier(const FakeHostedBackend::User& user, const QString& tier) {
        m_backend.executeAsAdmin(
            QStringLiteral("insert into user_tier (user_id, tier) values ('%1', '%2')").arg(user.id, tier));
    }

protected:
    qsizetype requestsTo(const char* table) const { return m_backend.count(QByteArray("/rest/v1/") + table); }

    FakeHostedBackend m_backend;
    std::unique_ptr<HostedClient> m_client;
};

TEST_F(UsageStoreTest, LoadsThisMonthsUsageAndPlan) {
    struct Case {
        const char* name;
        std::function<void(UsageStoreTest&)> seed;
        State expected;
    };
    const QList<Case> cases{
        {"pro: no limits",
         [](UsageStoreTest& t) {
             t.setTier(userA, "pro");
             t.claimNotes(userA, 3, "2024-05-15 10:00+00");
             t.transcribe(userA, "2024-05-15 11:00+00", "2024-05-15 11:45+00");
         },
         State::loaded({"pro", 3, 2700, std::nullopt, std::nullopt})},
        {"a capital P is not pro",
         [](UsageStoreTest& t) {
             // The tier comparison is exact: "Pro" keeps its text in the snapshot but gets the
             // free limits.
             t.setTier(userA, "Pro");
             t.claimNotes(userA, 12, "2024-05-02 08:00+00");
         },
         State::loaded(limited(12, 0, "Pro"))},
        {"free", [](UsageStoreTest& t) { t.setTier(userA, "free"); }, State::loaded(limited(0, 0))},
        {"any other plan has the free limits",
         [](UsageStoreTest& t) {
             t.setTier(userA, "gold");
             t.transcribe(userA, "2024-05-15 11:00+00", "2024-05-15 11:00:59+00");
         },
         State::loaded(limited(0, 59, "gold"))},
        {"no rows", [](UsageStoreTest&) {}, State::loaded(limited(0, 0))},
        // Another user's rows, and April's (00:30 in Rome on 1 May is still April in UTC).
        {"only this user's month counts",
         [](UsageStoreTest& t) {
             // userB's notes and Pro tier must stay out of userA's load, even though the queries
             // name no user.
             t.claimNotes(userB, 5, "2024-05-10 09:00+00");
             t.setTier(userB, "pro");
             // 00:30 at +02 is 22:30 UTC the day before, in April, like the ten minutes of
             // transcription. Only the note at midnight UTC falls in May, giving 1.
             t.claimNotes(userA, 2, "2024-05-01 00:30+02");
             t.transcribe(userA, "2024-04-30 21:00+00", "2024-04-30 21:10+00");
             t.claimNotes(userA, 1, "2024-05-01 00:00+00");
         },
         State::loaded(limited(1, 0))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptying both tables keeps each case's rows from carrying into the next.
        m_backend.executeAsAdmin("truncate usage, user_tier");
        c.seed(*this);
        signIn(userA);
        auto store = makeStore();
        ASSERT_FALSE(runTask(store->load()).failed());
        EXPECT_EQ(store->state(), c.expected);
        // The usage read is the second-to-last request and the tier read the last, which fixes
        // their order. The usage query filters only by period.
        const test::RecordedRequest usage =
            m_backend.http().requests().at(m_backend.http().requestCount() - 2);
        EXPECT_EQ(usage.target,
                  "/rest/v1/usage?select=transcription_seconds,note_requests&period=eq.2024-05&limit=1");
        EXPECT_EQ(m_backend.http().lastRequest().target, "/rest/v1/user_tier?select=tier&limit=1");
    }
}

TEST_F(UsageStoreTest, ANullCountMakesTheWholeLoadFail) {
    // Dropping the not-null rule lets a null note count reach the store. That null must fail the
    // whole load even though the seconds are present.
    m_backend.executeAsAdmin(QStringLiteral("alter table usage alter column note_requests drop not null;"
                                            "insert into usage (user_id, period, transcription_seconds, "
                                            "note_requests) values ('%1', '2024-05', 60, null)")
                                 .arg(userA.id));
    signIn(userA);
    auto store = makeStore();
    runTask(store->load());
    EXPECT_EQ(store->state(), State::unavailable());
}

TEST_F(UsageStoreTest, AFailedFirstReadSendsNoSecond) {
    signIn(userA);
    auto store = makeStore();
    // A failed usage read stops the load before the tier read is sent.
    m_backend.failNext(500, QJsonObject{{"message", "boom"}});
    runTask(store->load());
    EXPECT_EQ(store->state(), State::unavailable());
    EXPECT_EQ(requestsTo("usage"), 1);
    EXPECT_EQ(requestsTo("user_tier"), 0);

    // A refused second read fails the load too.
    m_backend.executeAsAdmin("revoke select on user_tier from authenticated");
    runTask(store->load());
    EXPECT_EQ(store->state(), State::unavailable());
    EXPECT_EQ(requestsTo("user_tier"), 1);
}

TEST_F(UsageStoreTest, WithoutConfigurationNothingIsAsked) {
    auto store = makeStore(); // no client
    runTask(store->load());
    EXPECT_EQ(store->state(), State::unavailable());
    // With no client, not a single request reaches the backend.
    EXPECT_EQ(m_backend.http().requestCount(), 0);
}

// Signed out, the reads go with the public key, which the backend refuses.
TEST_F(UsageStoreTest, SignedOutIsUnavailable) {
    signIn(std::nullopt);
    auto store = makeStore();
    runTask(store->load());
    EXPECT_EQ(store->state(), State::unavailable());
    // The usage read is sent and refused, so the tier read never follows.
    EXPECT_EQ(requestsTo("user_tier"), 0);
}

// Once the service has refused to renew the session, the meter asks nothing: it needs the user to
// sign in again.
TEST_F(UsageStoreTest, AfterTheSessionWasRefusedNothingIsAsked) {
    StoredSession stored;
    stored.put(m_backend.issueSession(userA));
    m_client = stored.launch(m_backend);
    const QDateTime expires =
        QDateTime::fromSecsSinceEpoch(stored.json().value("expires_at").toInteger(), Qt::UTC);
    // The clock 30 seconds before expiry forces a renewal, and the failNext answer refuses it with
    // invalid_grant.
    m_client->auth()->setClock([expires] { return expires.addSecs(-30); });
    m_backend.failNext(
        400, QJsonObject{{"error", "invalid_grant"}, {"error_description", "Invalid Refresh Token"}});
    auto store = makeStore();
    // The refusal clears the stored session. Both loads must then end Unavailable without reading
    // either table.
    for (int load = 0; load < 2; ++load) {
        runTask(store->load());
        EXPECT_EQ(store->state(), State::unavailable());
    }
    EXPECT_TRUE(stored.empty());
    EXPECT_EQ(requestsTo("usage") + requestsTo("user_tier"), 0);
}

TEST_F(UsageStoreTest, EveryLoadShowsLoadingAgain) {
    signIn(userA);
    auto store = makeStore();
    EXPECT_EQ(store->state(), State::idle());
    QList<UsageStore::Kind> kinds;
    // Records the kind after each stateChanged, so the sequence shows Loading re-entered on every
    // load, including the one after a failure.
    QObject::connect(store.get(), &UsageStore::stateChanged, [&] { kinds.append(store->kind()); });
    runTask(store->load());
    // The 401 fails only the second load; the third loads normally again.
    m_backend.failNext(401, QJsonObject{{"message", "JWT expired"}});
    runTask(store->load());
    runTask(store->load());
    using K = UsageStore::Kind;
    EXPECT_EQ(kinds, (QList<K>{K::Loading, K::Loaded, K::Loading, K::Unavailable, K::Loading, K::Loaded}));
    // The accessors reflect the final Loaded state with zero usage: the Free plan, both meters at
    // zero and the limit note shown.
    EXPECT_EQ(store->planText(), "Free");
    EXPECT_EQ(store->noteMeter().amountText, "0 / 30");
    EXPECT_EQ(store->transcriptionMeter().amountText, "0 min / 120 min");
    EXPECT_TRUE(store->showsLimitNote());
}

// The section goes away while a read is under way; the load then ends without touching it.
TEST_F(UsageStoreTest, AStoreDestroyedDuringALoad) {
    signIn(userA);
    // Each response is delayed by 200 ms, so the store can be destroyed while a read is pending.
    m_backend.setDelay(std::chrono::milliseconds(200));
    // Closing after the first read leaves the tier read unsent. Closing after the second checks
    // that the last read also ends without the store.
    for (const qsizetype readsBeforeClosing : {1, 2}) {
        SCOPED_TRACE(readsBeforeClosing);
        const qsizetype before = m_backend.http().requestCount();
        auto store = makeStore();
        bool finished = false;
        auto running = markDone(store->load(), &finished);
        ASSERT_TRUE(m_backend.http().waitForRequests(before + readsBeforeClosing));
        store.reset();
        // The load task must still complete, and no request may follow the destruction.
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 10000));
        EXPECT_EQ(m_backend.http().requestCount(), before + readsBeforeClosing);
    }
}

} // namespace
} // namespace nolari
