#include "proxy/UsageStore.h"

#include "BackendTestDatabase.h"

#include <atomic>
#include <gtest/gtest.h>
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

    std::unique_ptr<test::BackendTestDatabase> m_db;
};

TEST_F(UsageStoreTest, TwentyConcurrentNoteRequestsAtOneBelowTheLimitLetExactlyOneThrough) {
    seedNotes(29);
    UsageStore store(m_db->proxyConnection(), 30, 7200, 3); // fewer connections than requests
    std::atomic<int> ready{0};
    std::atomic<int> allowed{0};
    std::vector<std::thread> threads;
    std::vector<UsageVerdict> verdicts(20);
    for (int i = 0; i < 20; ++i) {
        threads.emplace_back([&, i] {
            ++ready;
            while (ready < 20)
                std::this_thread::yield();
            verdicts[i] = store.claimNote(kUser);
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
    UsageStore store(m_db->proxyConnection(), 30, 7200, 1);
    EXPECT_EQ(store.claimNote(kUser).used, 1);
    m_db->execute(
        "select pg_terminate_backend(pid) from pg_stat_activity where usename = 'nolari_proxy_test'");
    EXPECT_EQ(store.claimNote(kUser).used, 2);
}

TEST_F(UsageStoreTest, AnUnreachableDatabaseIsReportedAsUnavailable) {
    UsageStore store(m_db->proxyConnection() + " dbname=nolari_no_such_database", 30, 7200, 1);
    EXPECT_THROW(store.checkNote(kUser), UsageUnavailable);
    EXPECT_THROW(store.startTranscription(kUser), UsageUnavailable); // the pool is not left exhausted
}

} // namespace
} // namespace nolari::proxy
