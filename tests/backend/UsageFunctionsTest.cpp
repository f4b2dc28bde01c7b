// The usage-counting functions the proxy calls, on a real PostgreSQL, as the proxy's role, with
// the database clock replaced by explicit times.
#include "BackendTestDatabase.h"

#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <pqxx/pqxx>
#include <vector>

namespace nolari::test {
namespace {

constexpr const char* kUser = "6f9619ff-8b86-4011-b42d-00c04fc964ff";

struct Verdict {
    bool allowed;
    int used;
    std::optional<int> quota;
    std::string periodOrMark;
};

class UsageFunctionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        NOLARI_REQUIRE_POSTGRES();
        m_db = std::make_unique<BackendTestDatabase>();
        m_proxy = std::make_unique<pqxx::connection>(m_db->proxyConnection());
    }

    Verdict call(const std::string& sql) {
        pqxx::nontransaction work(*m_proxy);
        const auto row = work.exec1(sql);
        return {row[0].as<bool>(), row[1].as<int>(),
                row[2].is_null() ? std::nullopt : std::optional<int>(row[2].as<int>()),
                row[3].as<std::string>()};
    }

    Verdict claim(int limit, const std::string& at) {
        return call("select * from nolari_claim_note('" + std::string(kUser) + "', " + std::to_string(limit) +
                    ", '" + at + "')");
    }
    Verdict check(int limit, const std::string& at) {
        return call("select * from nolari_check_note('" + std::string(kUser) + "', " + std::to_string(limit) +
                    ", '" + at + "')");
    }
    // since: a mark returned earlier, or "null" for a socket about to open.
    Verdict tick(const std::string& since, int limit, const std::string& at) {
        const auto sinceSql = since == "null" ? since : "'" + since + "'";
        return call("select allowed, used, quota, to_char(mark at time zone 'UTC', 'HH24:MI:SS') from "
                    "nolari_transcription_tick('" +
                    std::string(kUser) + "', " + sinceSql + ", " + std::to_string(limit) + ", '" + at + "')");
    }

    int storedSeconds(const std::string& period) {
        pqxx::connection admin(m_db->adminConnection());
        pqxx::nontransaction work(admin);
        const auto rows = work.exec("select transcription_seconds from usage where user_id = '" +
                                    std::string(kUser) + "' and period = '" + period + "'");
        return rows.empty() ? -1 : rows[0][0].as<int>();
    }

    std::unique_ptr<BackendTestDatabase> m_db;
    std::unique_ptr<pqxx::connection> m_proxy;
};

TEST_F(UsageFunctionsTest, NoteRequestsAreCountedUpToTheLimitAndRefundedInTheirMonth) {
    const std::string at = "2024-05-31T23:59:59Z";
    for (int n = 1; n <= 3; ++n) {
        const auto verdict = claim(3, at);
        EXPECT_TRUE(verdict.allowed);
        EXPECT_EQ(verdict.used, n);
        EXPECT_EQ(verdict.quota, 3);
        EXPECT_EQ(verdict.periodOrMark, "2024-05");
    }
    const auto refused = claim(3, at);
    EXPECT_FALSE(refused.allowed);
    EXPECT_EQ(refused.used, 3); // a refused request is not counted
    EXPECT_FALSE(check(3, at).allowed);

    // The month is the UTC month: 00:30 at +02:00 on 1 June is still May.
    EXPECT_FALSE(claim(3, "2024-06-01T00:30:00+02:00").allowed);
    const auto june = claim(3, "2024-06-01T00:00:00Z");
    EXPECT_TRUE(june.allowed);
    EXPECT_EQ(june.used, 1);
    EXPECT_EQ(june.periodOrMark, "2024-06");

    pqxx::nontransaction(*m_proxy).exec("select nolari_refund_note('" + std::string(kUser) + "', '2024-05')");
    const auto afterRefund = check(3, at);
    EXPECT_TRUE(afterRefund.allowed);
    EXPECT_EQ(afterRefund.used, 2);
}

TEST_F(UsageFunctionsTest, OnlyTheProPlanIsUnlimited) {
    struct Case {
        std::optional<const char*> tier;
        bool unlimited;
    };
    for (const auto& plan :
         {Case{"pro", true}, Case{"Pro", false}, Case{"free", false}, Case{std::nullopt, false}}) {
        SCOPED_TRACE(plan.tier.value_or("(no row)"));
        m_db->execute("delete from usage; delete from user_tier;");
        if (plan.tier)
            m_db->execute("insert into user_tier values ('" + std::string(kUser) + "', '" + *plan.tier +
                          "')");
        const auto note = claim(0, "2024-05-10T12:00:00Z");
        const auto start = tick("null", 0, "2024-05-10T12:00:00Z");
        EXPECT_EQ(note.allowed, plan.unlimited);
        EXPECT_EQ(start.allowed, plan.unlimited);
        EXPECT_EQ(note.quota.has_value(), !plan.unlimited);
        EXPECT_EQ(start.quota.has_value(), !plan.unlimited);
    }
}

// Each step: which socket ticks, at what time; the socket's mark is what its previous step
// returned (a new socket starts with a null step). `used` is the month's total afterwards.
struct Step {
    char socket;
    const char* at;
    int used;
    bool allowed = true;
};

struct Scenario {
    const char* name;
    int limit;
    std::vector<Step> steps;
    bool pro = false;
};

TEST_F(UsageFunctionsTest, TranscriptionCountsTheWallClockTimeOfTheUsersSockets) {
    const std::vector<Scenario> scenarios = {
        {"one socket counted every 15 s",
         7200,
         {{'a', "10:00:00", 0}, {'a', "10:00:15", 15}, {'a', "10:00:30", 30}, {'a', "10:00:31.9", 31}}},
        {"two sockets of one call count their common time once",
         7200,
         {{'a', "10:00:00", 0},
          {'b', "10:00:02", 0},
          {'a', "10:00:15", 15},
          {'b', "10:00:16", 16},
          {'a', "10:00:30", 30},
          {'b', "10:00:31", 31}}},
        {"time between calls is not counted",
         7200,
         {{'a', "10:00:00", 0}, {'a', "10:00:10", 10}, {'b', "10:05:00", 10}, {'b', "10:05:20", 30}}},
        {"counting stops at the limit and refuses from there",
         20,
         {{'a', "10:00:00", 0},
          {'a', "10:00:15", 15},
          {'a', "10:00:30", 20, false},
          {'b', "10:00:31", 20, false}}},
        {"the pro plan counts on past the limit",
         20,
         {{'a', "10:00:00", 0},
          {'b', "10:00:01", 0},
          {'a', "10:00:15", 15},
          {'b', "10:00:16", 16},
          {'a', "10:00:30", 30}},
         true},
    };
    for (const auto& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        m_db->execute("delete from usage; delete from user_tier;");
        if (scenario.pro)
            m_db->execute("insert into user_tier values ('" + std::string(kUser) + "', 'pro')");
        std::map<char, std::string> marks;
        for (const auto& step : scenario.steps) {
            SCOPED_TRACE(std::string(1, step.socket) + " at " + step.at);
            const auto it = marks.find(step.socket);
            const auto since = it == marks.end() ? std::string("null") : "2024-05-10T" + it->second + "Z";
            const auto verdict = tick(since, scenario.limit, std::string("2024-05-10T") + step.at + "Z");
            EXPECT_EQ(verdict.used, step.used);
            EXPECT_EQ(verdict.allowed, step.allowed);
            marks[step.socket] = verdict.periodOrMark;
        }
    }
}

TEST_F(UsageFunctionsTest, ASocketOpenAcrossTheMonthsEndCountsItsLastStepInTheNewMonth) {
    const auto start = tick("null", 7200, "2024-05-31T23:59:50Z");
    EXPECT_EQ(start.periodOrMark, "23:59:50");
    tick("2024-05-31T23:59:50Z", 7200, "2024-05-31T23:59:55Z");
    const auto next = tick("2024-05-31T23:59:55Z", 7200, "2024-06-01T00:00:05Z");
    EXPECT_EQ(next.used, 10);
    EXPECT_EQ(storedSeconds("2024-05"), 5);
    EXPECT_EQ(storedSeconds("2024-06"), 10);
}

} // namespace
} // namespace nolari::test
