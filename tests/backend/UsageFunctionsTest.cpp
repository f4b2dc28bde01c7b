// The usage-counting functions the proxy calls, on a real PostgreSQL, as the proxy's role, with
// the database clock replaced by explicit times.
#include "BackendTestDatabase.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <pqxx/pqxx>
#include <thread>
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

    // `request`: the id the proxy gives the request; a fresh one when empty.
    Verdict claim(int limit, const std::string& at, std::string request = {}) {
        if (request.empty())
            request = freshRequestId();
        return call("select * from nolari_claim_note('" + std::string(kUser) + "', " + std::to_string(limit) +
                    ", '" + at + "', '" + request + "')");
    }
    // A request of a feature not counted as a note; `refused` is what refused it, if anything.
    std::pair<Verdict, std::optional<std::string>>
    claimRequest(int noteLimit, int dailyLimit, const std::string& at, std::string request = {}) {
        if (request.empty())
            request = freshRequestId();
        pqxx::nontransaction work(*m_proxy);
        const auto row = work.exec1("select * from nolari_claim_request('" + std::string(kUser) + "', " +
                                    std::to_string(noteLimit) + ", " + std::to_string(dailyLimit) + ", '" +
                                    at + "', '" + request + "')");
        return {{row[0].as<bool>(), row[1].as<int>(),
                 row[2].is_null() ? std::nullopt : std::optional<int>(row[2].as<int>()),
                 row[3].as<std::string>()},
                row[4].is_null() ? std::nullopt : std::optional<std::string>(row[4].as<std::string>())};
    }
    void refund(const std::string& request) {
        pqxx::nontransaction(*m_proxy).exec("select nolari_refund('" + std::string(kUser) + "', '" + request +
                                            "')");
    }
    static std::string freshRequestId() {
        static int counter = 0;
        char id[37];
        std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", ++counter);
        return id;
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

    const std::string mayRequest = freshRequestId();
    EXPECT_FALSE(claim(3, at, mayRequest).allowed); // May is full
    refund(mayRequest);                             // never counted: nothing to give back
    EXPECT_EQ(check(3, at).used, 3);
    const std::string counted = freshRequestId();
    m_db->execute("update usage set note_requests = 2 where period = '2024-05'");
    EXPECT_TRUE(claim(3, at, counted).allowed);
    refund(counted);
    const auto afterRefund = check(3, at);
    EXPECT_TRUE(afterRefund.allowed);
    EXPECT_EQ(afterRefund.used, 2);
}

// The proxy may send a claim or a refund again when the connection broke before its answer came
// back (the first one may have been committed): each request counts, and is given back, once.
TEST_F(UsageFunctionsTest, AClaimOrRefundSentAgainCountsOnce) {
    const std::string at = "2024-05-10T12:00:00Z";
    m_db->execute("insert into usage (user_id, period, note_requests) values ('" + std::string(kUser) +
                  "', '2024-05', 28)");
    const std::string last = freshRequestId();
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        const auto verdict = claim(30, at, last); // the 29th; the same answer when sent again
        EXPECT_TRUE(verdict.allowed);
        EXPECT_EQ(verdict.used, 29);
    }
    const std::string thirtieth = freshRequestId();
    EXPECT_TRUE(claim(30, at, thirtieth).allowed);
    const auto again = claim(30, at, thirtieth); // at the limit, the first answer still holds
    EXPECT_TRUE(again.allowed);
    EXPECT_EQ(again.used, 30);

    refund(last);
    refund(last);
    EXPECT_EQ(check(30, at).used, 29);

    const std::string request = freshRequestId();
    EXPECT_TRUE(claimRequest(30, 100, at, request).first.allowed);
    EXPECT_EQ(claimRequest(30, 100, at, request).first.used, 1);
    refund(request);
    refund(request);
    EXPECT_EQ(claimRequest(30, 100, at).first.used, 1);
}

// The proxy lost its connection while a claim still ran in the database (here: waiting for a row
// that another transaction holds) and sent the claim again on a fresh connection. The second
// attempt must wait for the first and answer as it did: counted once, and no error.
TEST_F(UsageFunctionsTest, AClaimSentAgainWhileTheFirstStillRunsWaitsForItAndCountsOnce) {
    const std::string user = kUser;
    struct Case {
        const char* name;
        std::string seed;   // the row the claim updates
        std::string hold;   // locks that row
        std::string claim;  // with %s for the request id
        std::string stored; // what was counted
    };
    const std::string at = "2024-05-10T12:00:00Z";
    const std::vector<Case> cases = {
        {"a note",
         "insert into usage (user_id, period, note_requests) values ('" + user + "', '2024-05', 28)",
         "select * from usage for update",
         "select allowed, used from nolari_claim_note('" + user + "', 30, '" + at + "', '%s')",
         "select note_requests from usage"},
        {"another feature",
         "insert into daily_requests (user_id, day, requests) values ('" + user + "', '2024-05-10', 28)",
         "select * from daily_requests for update",
         "select allowed, used from nolari_claim_request('" + user + "', 30, 30, '" + at + "', '%s')",
         "select requests from daily_requests"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_db->execute("delete from usage; delete from daily_requests; delete from usage_claims; " + c.seed);
        const auto request = freshRequestId();
        const auto sql =
            c.claim.substr(0, c.claim.find("%s")) + request + c.claim.substr(c.claim.find("%s") + 2);

        pqxx::connection holder(m_db->adminConnection());
        pqxx::work hold(holder);
        hold.exec(c.hold);
        auto waiting = [this] {
            pqxx::connection admin(m_db->adminConnection());
            pqxx::nontransaction work(admin);
            return work
                .exec1("select count(*) from pg_stat_activity where datname = current_database() and "
                       "wait_event_type = 'Lock'")[0]
                .as<int>();
        };
        auto waitUntil = [](const std::function<bool()>& done) {
            for (int i = 0; i < 1000 && !done(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return done();
        };

        std::vector<std::string> outcomes(2);
        std::vector<std::thread> attempts;
        for (int i = 0; i < 2; ++i) {
            attempts.emplace_back([&, i] {
                try {
                    pqxx::connection proxy(m_db->proxyConnection());
                    pqxx::nontransaction work(proxy);
                    const auto row = work.exec1(sql);
                    outcomes[i] = (row[0].as<bool>() ? "allowed " : "refused ") + row[1].as<std::string>();
                } catch (const std::exception& error) {
                    outcomes[i] = error.what();
                }
            });
            // The first attempt is in the database and waiting before the second is sent.
            ASSERT_TRUE(waitUntil([&] { return waiting() == i + 1; }));
        }
        hold.commit();
        for (auto& attempt : attempts)
            attempt.join();
        EXPECT_EQ(outcomes[0], "allowed 29");
        EXPECT_EQ(outcomes[1], "allowed 29");
        pqxx::connection admin(m_db->adminConnection());
        pqxx::nontransaction work(admin);
        EXPECT_EQ(work.exec1(c.stored)[0].as<int>(), 29);
    }
}

// The per-user socket limit lives in the database, so it holds across proxy instances; a place
// whose instance stopped renewing it (killed) is free again once it lapses.
TEST_F(UsageFunctionsTest, SocketPlacesAreLimitedPerUserAndLapseWithoutRenewal) {
    const std::string user = kUser;
    const std::string other = "a1b2c3d4-0000-4000-8000-0000000000b2";
    auto open = [this](const std::string& who, const std::string& lease) {
        pqxx::nontransaction work(*m_proxy);
        return work.exec1("select taken from nolari_socket_open('" + who + "', '" + lease + "', 4, 60)")[0]
            .as<bool>();
    };
    auto run = [this](const std::string& sql) { pqxx::nontransaction(*m_proxy).exec(sql); };
    std::vector<std::string> leases;
    for (int i = 0; i < 4; ++i) {
        leases.push_back(freshRequestId());
        EXPECT_TRUE(open(user, leases.back()));
    }
    EXPECT_TRUE(open(user, leases[0])); // sent again: the same place
    EXPECT_FALSE(open(user, freshRequestId()));
    EXPECT_TRUE(open(other, freshRequestId()));

    run("select nolari_socket_close('" + user + "', '" + leases[3] + "')");
    const auto fourth = freshRequestId();
    EXPECT_TRUE(open(user, fourth));
    EXPECT_FALSE(open(user, freshRequestId()));

    // The instance of two sockets died: their places lapse; renewing keeps the others.
    m_db->execute("update socket_leases set expires_at = clock_timestamp() - interval '1 second' where "
                  "lease_id in ('" +
                  leases[0] + "', '" + leases[1] + "')");
    run("select nolari_socket_renew('" + user + "', '" + leases[2] + "', 60)");
    EXPECT_TRUE(open(user, freshRequestId()));
    EXPECT_TRUE(open(user, freshRequestId()));
    EXPECT_FALSE(open(user, freshRequestId()));

    // A renewal of another user's socket id changes nothing of theirs.
    run("select nolari_socket_renew('" + other + "', '" + leases[2] + "', 1)");
    pqxx::connection admin(m_db->adminConnection());
    pqxx::nontransaction work(admin);
    EXPECT_EQ(work.exec1("select count(*) from socket_leases where user_id = '" + user +
                         "' and expires_at > clock_timestamp() + interval '30 seconds'")[0]
                  .as<int>(),
              4);
}

// A refused opening tells when the first of the user's places lapses (the place of a socket on an
// instance that died, say), so that the application knows when to try again.
TEST_F(UsageFunctionsTest, ARefusedOpeningTellsWhenTheUsersFirstPlaceLapses) {
    const std::string user = kUser;
    auto open = [this, &user](const std::string& lease) {
        pqxx::nontransaction work(*m_proxy);
        const auto row = work.exec1("select taken, retry_after from nolari_socket_open('" + user + "', '" +
                                    lease + "', 2, 60)");
        return std::pair{row[0].as<bool>(), row[1].is_null() ? -1 : row[1].as<int>()};
    };
    const auto first = freshRequestId();
    EXPECT_EQ(open(first), std::pair(true, -1));
    EXPECT_EQ(open(freshRequestId()), std::pair(true, -1));
    m_db->execute("update socket_leases set expires_at = clock_timestamp() + interval '37 seconds' where "
                  "lease_id = '" +
                  first + "'");
    const auto [taken, retryAfter] = open(freshRequestId());
    EXPECT_FALSE(taken);
    EXPECT_GE(retryAfter, 35);
    EXPECT_LE(retryAfter, 37);
}

// The proxy gives a request back, or releases a socket's place, once it stopped waiting for the
// claim or the opening; that claim or opening may still reach the database afterwards. It must
// count nothing and take no place, and nothing else is held back.
TEST_F(UsageFunctionsTest, WhatIsGivenBackBeforeItArrivesCountsNothingWhenItComes) {
    const std::string at = "2024-05-10T12:00:00Z";
    const std::string user = kUser;
    auto run = [this](const std::string& sql) { pqxx::nontransaction(*m_proxy).exec(sql); };
    auto stored = [this](const std::string& sql) {
        pqxx::connection admin(m_db->adminConnection());
        pqxx::nontransaction work(admin);
        return work.exec1(sql)[0].as<int>();
    };
    auto release = [&](const std::string& lease) {
        run("select nolari_socket_close('" + user + "', '" + lease + "')");
    };
    auto openSocket = [&](const std::string& lease) {
        pqxx::nontransaction work(*m_proxy);
        return work.exec1("select taken from nolari_socket_open('" + user + "', '" + lease + "', 4, 60)")[0]
            .as<bool>();
    };
    struct Case {
        const char* name;
        std::function<void(const std::string&)> giveBack;
        std::function<bool(const std::string&)> late; // whether it counted or took a place
        std::string count;
    };
    const std::vector<Case> cases = {
        {"a note", [&](const std::string& id) { refund(id); },
         [&](const std::string& id) { return claim(30, at, id).allowed; },
         "select coalesce(sum(note_requests), 0) from usage"},
        {"another feature", [&](const std::string& id) { refund(id); },
         [&](const std::string& id) { return claimRequest(30, 100, at, id).first.allowed; },
         "select coalesce(sum(requests), 0) from daily_requests"},
        {"a socket's opening", release, openSocket, "select count(*) from socket_leases"},
        {"a socket's renewal", release,
         [&](const std::string& lease) {
             run("select nolari_socket_renew('" + user + "', '" + lease + "', 60)");
             return stored("select count(*) from socket_leases where lease_id = '" + lease + "'") == 1;
         },
         "select count(*) from socket_leases"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_db->execute("delete from usage; delete from daily_requests; delete from usage_claims; "
                      "delete from socket_leases;");
        const auto id = freshRequestId();
        c.giveBack(id);
        c.giveBack(id); // sent again
        EXPECT_FALSE(c.late(id));
        EXPECT_EQ(stored(c.count), 0);
        // Another request or socket counts as ever.
        EXPECT_TRUE(c.late(freshRequestId()));
        EXPECT_EQ(stored(c.count), 1);
    }
    // A socket released while open frees its place, and a renewal that arrives afterwards does not
    // take it again.
    m_db->execute("delete from socket_leases;");
    const auto lease = freshRequestId();
    ASSERT_TRUE(openSocket(lease));
    release(lease);
    run("select nolari_socket_renew('" + user + "', '" + lease + "', 60)");
    EXPECT_EQ(stored("select count(*) from socket_leases"), 0);
}

// A mark is its user's own: another user's mark of the same id neither keeps it from being
// written nor stands for it. So in a fresh database, and in one made when the marks were keyed
// by id alone, once it has taken this schema (twice, as a deployment may), its marks kept.
TEST_F(UsageFunctionsTest, GivenBackIdsAreMarkedPerUser) {
    const std::string user = kUser;
    const std::string other = "a1b2c3d4-0000-4000-8000-0000000000b2";
    auto run = [this](const std::string& sql) { pqxx::nontransaction(*m_proxy).exec(sql); };
    auto opens = [this](const std::string& who, const std::string& lease) {
        pqxx::nontransaction work(*m_proxy);
        return work.exec1("select taken from nolari_socket_open('" + who + "', '" + lease + "', 4, 60)")[0]
            .as<bool>();
    };
    const auto kept = freshRequestId();
    struct Case {
        const char* name;
        std::function<void()> prepare;
    };
    const std::vector<Case> cases = {
        {"a fresh database", [] {}},
        {"a database whose marks were keyed by id",
         [&] {
             m_db->execute("drop table released_ids; "
                           "create table released_ids (id uuid primary key, user_id uuid not null, "
                           "expires_at timestamptz not null); "
                           "insert into released_ids values ('" +
                           kept + "', '" + user + "', clock_timestamp() + interval '1 day')");
             m_db->loadSchemaAgain();
             m_db->loadSchemaAgain();
             EXPECT_FALSE(opens(user, kept)) << "the mark the database held is kept";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        const auto lease = freshRequestId();
        run("select nolari_socket_close('" + other + "', '" + lease + "')");
        run("select nolari_socket_close('" + user + "', '" + lease + "')");
        EXPECT_FALSE(opens(user, lease));
        EXPECT_FALSE(opens(other, lease));
        const auto request = freshRequestId();
        refund(request); // the user's, before its claim
        pqxx::nontransaction(*m_proxy).exec("select nolari_refund('" + other + "', '" + request + "')");
        EXPECT_FALSE(claim(30, "now", request).allowed);
        const auto othersOnly = freshRequestId();
        pqxx::nontransaction(*m_proxy).exec("select nolari_refund('" + other + "', '" + othersOnly + "')");
        EXPECT_TRUE(claim(30, "now", othersOnly).allowed);
    }
}

// Marks past their day and claims past their two days go by the sweep, in batches of at most the
// size asked for, oldest first; the others stay. A user's own statements never delete them, so
// none of them waits for a backlog.
TEST_F(UsageFunctionsTest, WhatIsPastItsTimeIsSweptInBoundedBatchesApartFromUsersStatements) {
    const std::string user = kUser;
    m_db->execute("insert into released_ids select gen_random_uuid(), '" + user +
                  "', clock_timestamp() - n * interval '1 second' from generate_series(1, 2500) n; "
                  "insert into released_ids select gen_random_uuid(), '" +
                  user +
                  "', clock_timestamp() + interval '1 hour' from generate_series(1, 10); "
                  "insert into usage_claims select gen_random_uuid(), '" +
                  user +
                  "', 'note', '2024-05', clock_timestamp() - interval '2 days' - n * interval '1 second' "
                  "from generate_series(1, 2500) n; "
                  "insert into usage_claims select gen_random_uuid(), '" +
                  user +
                  "', 'note', '2024-05', clock_timestamp() - interval '1 day' from generate_series(1, 10)");
    auto count = [this](const std::string& sql) {
        pqxx::connection admin(m_db->adminConnection());
        return pqxx::nontransaction(admin).exec1(sql)[0].as<int>();
    };
    const std::string pastMarks = "select count(*) from released_ids where expires_at < clock_timestamp()";
    const std::string pastClaims =
        "select count(*) from usage_claims where claimed_at < clock_timestamp() - interval '2 days'";

    // The user's release, refund and claims leave the backlog where it is.
    pqxx::nontransaction(*m_proxy).exec("select nolari_socket_close('" + user + "', '" + freshRequestId() +
                                        "')");
    refund(freshRequestId());
    EXPECT_TRUE(claim(30, "now").allowed);
    EXPECT_TRUE(claimRequest(30, 100, "now").first.allowed);
    EXPECT_EQ(count(pastMarks), 2500);
    EXPECT_EQ(count(pastClaims), 2500);

    std::vector<int> removed;
    for (int i = 0; i < 4; ++i)
        removed.push_back(
            pqxx::nontransaction(*m_proxy).exec1("select nolari_sweep_expired(1000)")[0].as<int>());
    EXPECT_EQ(removed, (std::vector<int>{1000, 1000, 500, 0}));
    EXPECT_EQ(count(pastMarks), 0);
    EXPECT_EQ(count(pastClaims), 0);
    EXPECT_EQ(count("select count(*) from released_ids"), 10 + 2);
    EXPECT_EQ(count("select count(*) from usage_claims"), 10 + 2);
}

TEST_F(UsageFunctionsTest, OtherFeaturesAreBoundedPerUtcDayAndStopWithTheNoteQuota) {
    for (int n = 1; n <= 3; ++n) {
        const auto [verdict, refused] = claimRequest(30, 3, "2024-05-10T23:00:00Z");
        EXPECT_TRUE(verdict.allowed);
        EXPECT_EQ(verdict.used, n);
        EXPECT_EQ(verdict.periodOrMark, "2024-05-10");
        EXPECT_FALSE(refused);
    }
    const auto [full, fullBy] = claimRequest(30, 3, "2024-05-11T00:59:00+02:00"); // still the 10th in UTC
    EXPECT_FALSE(full.allowed);
    EXPECT_EQ(full.used, 3);
    EXPECT_EQ(full.quota, 3);
    EXPECT_EQ(fullBy, "daily");
    EXPECT_TRUE(claimRequest(30, 3, "2024-05-11T00:00:00Z").first.allowed);

    // Once the month's notes are used up nothing else passes, but the pro plan has no note quota.
    for (int n = 0; n < 2; ++n)
        claim(2, "2024-05-11T01:00:00Z");
    const auto [notes, notesBy] = claimRequest(2, 3, "2024-05-11T01:00:00Z");
    EXPECT_FALSE(notes.allowed);
    EXPECT_EQ(notes.used, 2);
    EXPECT_EQ(notes.quota, 2);
    EXPECT_EQ(notesBy, "note");
    m_db->execute("insert into user_tier values ('" + std::string(kUser) + "', 'pro')");
    for (int n = 2; n <= 3; ++n)
        EXPECT_EQ(claimRequest(2, 3, "2024-05-11T01:00:00Z").first.used, n);
    EXPECT_EQ(claimRequest(2, 3, "2024-05-11T01:00:00Z").second, "daily"); // the pro plan too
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
    const char* since = nullptr; // the socket's previous mark when not given (a step sent again)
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
        {"a socket that starts and ends inside another counts nothing more",
         7200,
         {{'a', "10:00:00", 0}, {'b', "10:00:10", 0}, {'b', "10:00:20", 10}, {'a', "10:00:30", 30}}},
        {"a later socket that steps first does not hide the older socket's time",
         7200,
         {{'a', "10:00:00", 0}, {'b', "10:00:05", 0}, {'b', "10:00:08", 3}, {'a', "10:00:15", 15}}},
        {"short sockets opened and closed beside a long one",
         7200,
         {{'a', "10:00:00", 0},
          {'b', "10:00:01", 0},
          {'b', "10:00:02", 1},
          {'c', "10:00:04", 1},
          {'c', "10:00:05", 2},
          {'d', "10:00:07", 2},
          {'d', "10:00:08", 3},
          {'a', "10:00:15", 15},
          {'e', "10:00:20", 15},
          {'e', "10:00:21", 16},
          {'a', "10:00:30", 30},
          {'f', "10:00:35", 30},
          {'f', "10:00:36", 31},
          {'a', "10:00:45", 45}}},
        {"overlapping sockets count from the first opening to the last end",
         7200,
         {{'a', "10:00:00", 0}, {'b', "10:00:20", 0}, {'a', "10:00:30", 30}, {'b', "10:00:50", 50}}},
        {"a socket reopened as the last one ends, and a gap before the next",
         7200,
         {{'a', "10:00:00", 0},
          {'a', "10:00:10", 10},
          {'b', "10:00:10", 10},
          {'b', "10:00:25", 25},
          {'c', "10:00:40", 25},
          {'c', "10:00:45", 30}}},
        {"a step sent again counts nothing more",
         7200,
         {{'a', "10:00:00", 0}, {'a', "10:00:15", 15}, {'a', "10:00:15", 15, true, "10:00:00"}}},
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
            const auto since = step.since          ? "2024-05-10T" + std::string(step.since) + "Z"
                               : it == marks.end() ? std::string("null")
                                                   : "2024-05-10T" + it->second + "Z";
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
