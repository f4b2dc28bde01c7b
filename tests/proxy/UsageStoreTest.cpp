#include "proxy/UsageStore.h"

#include "BackendTestDatabase.h"
#include "DroppingDatabaseRelay.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <pqxx/pqxx>
#include <thread>

namespace nolari::proxy {
namespace {

constexpr const char* kUser = "6f9619ff-8b86-4011-b42d-00c04fc964ff";

class UsageStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        NOLARI_REQUIRE_POSTGRES();
        m_db = std::make_unique<test::BackendTestDatabase>();
    }

    void seedNotes(int used) {
        m_db->execute("insert into usage (user_id, period, note_requests) values ('" + std::string(kUser) +
                      "', to_char(clock_timestamp() at time zone 'UTC', 'YYYY-MM'), " + std::to_string(used) +
                      ")");
    }

    int storedNotes() {
        pqxx::connection admin(m_db->adminConnection());
        pqxx::nontransaction work(admin);
        const auto rows = work.exec("select note_requests from usage");
        return rows.empty() ? 0 : rows[0][0].as<int>();
    }

    std::unique_ptr<test::BackendTestDatabase> m_db;
};

TEST_F(UsageStoreTest, TwentyConcurrentNoteRequestsAtOneBelowTheLimitLetExactlyOneThrough) {
    seedNotes(29);
    UsageStore store(m_db->proxyConnection(), 30, 7200, 3, 100); // fewer connections than requests
    std::atomic<int> ready{0};
    std::atomic<int> allowed{0};
    std::vector<std::thread> threads;
    std::vector<UsageVerdict> verdicts(20);
    for (int i = 0; i < 20; ++i) {
        threads.emplace_back([&, i] {
            ++ready;
            while (ready < 20)
                std::this_thread::yield();
            verdicts[i] = store.claimNote(kUser, UsageStore::newRequestId());
            if (verdicts[i].allowed)
                ++allowed;
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(allowed, 1);
    for (const auto& v : verdicts) {
        EXPECT_EQ(v.used, 30);
        EXPECT_EQ(v.limit, 30);
    }
}

TEST_F(UsageStoreTest, AConnectionTheServerDroppedIsReplaced) {
    UsageStore store(m_db->proxyConnection(), 30, 7200, 1, 100);
    EXPECT_EQ(store.claimNote(kUser, UsageStore::newRequestId()).used, 1);
    m_db->execute(
        "select pg_terminate_backend(pid) from pg_stat_activity where usename = 'nolari_proxy_test'");
    EXPECT_EQ(store.claimNote(kUser, UsageStore::newRequestId()).used, 2);
}

// The connection breaks after the database ran and committed a statement but before its answer
// arrived: the statement is sent again on a fresh connection and must not count twice.
TEST_F(UsageStoreTest, AStatementSentAgainAfterALostAnswerCountsOnce) {
    test::DroppingDatabaseRelay relay(test::DroppingDatabaseRelay::testServerSocket());
    UsageStore store(m_db->proxyConnectionThrough(relay.port()), 30, 7200, 1, 100);
    for (int seeded : {0, 29}) {
        SCOPED_TRACE(seeded);
        m_db->execute("delete from usage");
        if (seeded)
            seedNotes(seeded);
        const auto request = UsageStore::newRequestId();
        relay.loseAnswerTo(request);
        const auto verdict = store.claimNote(kUser, request);
        EXPECT_TRUE(verdict.allowed);
        EXPECT_EQ(verdict.used, seeded + 1);
        EXPECT_EQ(storedNotes(), seeded + 1);

        relay.loseAnswerTo(request);
        store.refund(kUser, request);
        EXPECT_EQ(storedNotes(), seeded);
    }
    // A request of another feature, and a transcription step.
    const auto request = UsageStore::newRequestId();
    relay.loseAnswerTo(request);
    EXPECT_EQ(store.claimRequest(kUser, request).used, 1);
    // A socket that opened 5 s before the mark: the step counts those 5 s and the whole seconds
    // the test itself took, once, although its answer is lost and it is sent again.
    const auto begun = std::chrono::steady_clock::now();
    const auto start = store.startTranscription(kUser);
    relay.loseAnswerTo(kUser);
    const auto counted = store.countTranscription(kUser, start.mark - 5);
    const auto took =
        std::chrono::ceil<std::chrono::seconds>(std::chrono::steady_clock::now() - begun).count();
    EXPECT_GE(counted.used, 5);
    EXPECT_LE(counted.used, 5 + took + 1);
    EXPECT_EQ(relay.lostAnswers(), 6);
}

// Calls that the database does not answer (a statement waiting for a lock another connection
// holds; a server that accepts connections and then answers nothing) fail as unavailable within
// the store's time-out instead of holding their thread, and the store works again afterwards.
TEST_F(UsageStoreTest, ACallTheDatabaseDoesNotAnswerFailsInsteadOfWaitingForIt) {
    test::DroppingDatabaseRelay relay(test::DroppingDatabaseRelay::testServerSocket());
    UsageStore store(m_db->proxyConnectionThrough(relay.port()), 30, 7200, 1, 100, std::chrono::seconds(1));
    const auto start = store.startTranscription(kUser);
    pqxx::connection holder(m_db->adminConnection());
    struct Case {
        const char* name;
        std::function<void()> stall;
        std::function<void()> resume;
    };
    std::optional<pqxx::work> lock;
    const std::vector<Case> cases = {
        {"a lock held elsewhere",
         [&] {
             lock.emplace(holder);
             lock->exec("select pg_advisory_xact_lock(hashtextextended('nolari_transcription_tick ' || '" +
                        std::string(kUser) + "', 0))");
         },
         [&] { lock.reset(); }},
        {"a silent server", [&] { relay.setSilent(true); }, [&] { relay.setSilent(false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.stall();
        // Twice: on the open connection, then on the fresh one that replaces it.
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto call = std::async(std::launch::async, [&] {
                try {
                    store.countTranscription(kUser, start.mark);
                    return std::string("answered");
                } catch (const UsageUnavailable&) {
                    return std::string("unavailable");
                }
            });
            ASSERT_EQ(call.wait_for(std::chrono::seconds(20)), std::future_status::ready);
            EXPECT_EQ(call.get(), "unavailable");
        }
        c.resume();
        EXPECT_TRUE(store.countTranscription(kUser, start.mark).allowed);
    }
}

// A database that accepts the login and then answers nothing: what a new connection sets up
// after the login (the statement time-out, the prepared statements) is bounded like any statement,
// so the call fails in time instead of holding its thread.
TEST_F(UsageStoreTest, ADatabaseThatFallsSilentRightAfterTheLoginFailsTheCallInTime) {
    test::DroppingDatabaseRelay relay(test::DroppingDatabaseRelay::testServerSocket());
    UsageStore store(m_db->proxyConnectionThrough(relay.port()), 30, 7200, 1, 100, std::chrono::seconds(1));
    relay.stallOn("statement_timeout");
    auto call = std::async(std::launch::async, [&] {
        try {
            store.claimNote(kUser, UsageStore::newRequestId());
            return std::string("answered");
        } catch (const UsageUnavailable&) {
            return std::string("unavailable");
        }
    });
    const bool ended = call.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    relay.releaseStalled(); // a call still stuck ends now
    EXPECT_TRUE(ended);
    EXPECT_EQ(call.get(), "unavailable");
    // The next call gets a fresh connection.
    EXPECT_TRUE(store.claimNote(kUser, UsageStore::newRequestId()).allowed);
    EXPECT_EQ(storedNotes(), 1);
}

TEST_F(UsageStoreTest, AnUnreachableDatabaseIsReportedAsUnavailable) {
    UsageStore store(m_db->proxyConnection() + " dbname=nolari_no_such_database", 30, 7200, 1, 100);
    EXPECT_THROW(store.claimNote(kUser, UsageStore::newRequestId()), UsageUnavailable);
    EXPECT_THROW(store.startTranscription(kUser), UsageUnavailable); // the pool is not left exhausted
}

} // namespace
} // namespace nolari::proxy
