// Row-level security of the hosted tables on a real PostgreSQL, acting as the hosted service's
// REST layer does: one transaction per request, the role set locally and the user's claims.
#include "BackendTestDatabase.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <pqxx/pqxx>
#include <string_view>
#include <vector>

namespace nolari::test {
namespace {

constexpr const char* kUserA = "6F9619FF-8B86-4011-B42D-00C04FC964FF"; // as the app writes it
constexpr const char* kUserB = "A1B2C3D4-0000-4000-8000-0000000000B2";
// The tables the application reads or writes, then every table.
constexpr std::string_view kAppTables[] = {"sync_notes", "sync_keys", "usage", "user_tier"};
constexpr const char* kAllTables[] = {"sync_notes",   "sync_keys",      "usage",        "user_tier",
                                      "usage_claims", "daily_requests", "socket_leases"};

// Every test gets a fresh database and one superuser connection. request() narrows that same
// connection with a local role inside a transaction, so after each commit admin() runs as the
// superuser again.
class RowLevelSecurityTest : public ::testing::Test {
protected:
    void SetUp() override {
        NOLARI_REQUIRE_POSTGRES();
        // The database is created only after NOLARI_REQUIRE_POSTGRES has let the test through,
        // because the constructor throws when the cluster refuses.
        m_db = std::make_unique<BackendTestDatabase>();
        m_connection = std::make_unique<pqxx::connection>(m_db->adminConnection());
    }

    // One request as `role` ("authenticated" or "anon"), with the claims of `user` when given.
    pqxx::result request(const std::string& role, std::optional<std::string> user, const std::string& sql) {
        // The role from set local, and the claims set with is_local true, last only until this
        // transaction ends. That is why each request is its own transaction and nothing carries
        // into the next request or into admin().
        pqxx::work work(*m_connection);
        work.exec("set local role " + role);
        // Without a user no claims are set for the transaction. WithoutAUserNothingIsReadable
        // relies on this to show that authenticated alone sees no rows.
        if (user)
            work.exec("select set_config('request.jwt.claims', " +
                      work.quote(R"({"sub":")" + *user + R"("})") + ", true)");
        // When a statement throws, the work is destroyed without commit and rolled back. The role
        // and claims are discarded, and the exception reaches failure().
        auto result = work.exec(sql);
        work.commit();
        return result;
    }

    pqxx::result asUser(const std::string& user, const std::string& sql) {
        return request("authenticated", user, sql);
    }

    // The error text of a request that must fail.
    std::string failure(const std::string& role, std::optional<std::string> user, const std::string& sql) {
        try {
            request(role, std::move(user), sql);
        } catch (const pqxx::sql_error& error) {
            return error.what();
        }
        // This sentinel contains neither searched phrase, so an EXPECT_NE on its find() fails when
        // a forbidden request goes through.
        return "(the request succeeded)";
    }

    // The nontransaction autocommits each statement as the connection's superuser, which bypasses
    // row-level security. It is used to seed and inspect rows the request roles may not touch.
    pqxx::result admin(const std::string& sql) {
        pqxx::nontransaction work(*m_connection);
        return work.exec(sql);
    }

    std::unique_ptr<BackendTestDatabase> m_db;
    std::unique_ptr<pqxx::connection> m_connection;
};

// The conflict target (user_id, id) is the one the app upserts on. Because the timestamp is fixed,
// repeating the call with another ciphertext changes only that column.
std::string noteUpsert(const std::string& user, const std::string& id, const std::string& ciphertext) {
    return "insert into sync_notes (id, user_id, updated_at, deleted, ciphertext) values ('" + id + "', '" +
           user + "', '2024-05-01T10:00:00.123', false, '" + ciphertext +
           "') on conflict (user_id, id) do update set updated_at = excluded.updated_at, "
           "deleted = excluded.deleted, ciphertext = excluded.ciphertext";
}

std::string keyUpsert(const std::string& user, const std::string& salt) {
    return "insert into sync_keys (user_id, salt, iterations, wrapped_dek) values ('" + user + "', '" + salt +
           "', 210000, 'ZGVr') on conflict (user_id) do update set salt = excluded.salt, "
           "iterations = excluded.iterations, wrapped_dek = excluded.wrapped_dek";
}

// Lets one test body run over both sync tables. write builds an upsert for a user, placing the
// given value in valueColumn, which is then read back and updated.
struct SyncTable {
    const char* name;
    std::string (*write)(const std::string& user, const std::string& value);
    const char* valueColumn;
};

// sync_notes always writes the same note id, so a second write by the same user replaces its row
// rather than adding one.
const SyncTable kSyncTables[] = {
    {"sync_notes",
     [](const std::string& user, const std::string& value) {
         return noteUpsert(user, "0D4E5F60-1111-4222-8333-444455556666", value);
     },
     "ciphertext"},
    {"sync_keys", [](const std::string& user, const std::string& value) { return keyUpsert(user, value); },
     "salt"},
};

TEST_F(RowLevelSecurityTest, SyncRowsAreReadAndWrittenOnlyByTheirOwner) {
    for (const auto& table : kSyncTables) {
        SCOPED_TRACE(table.name);
        const std::string name = table.name;
        // Both users write first, so each table holds two rows when the reads below run.
        asUser(kUserA, table.write(kUserA, "QUFB"));
        asUser(kUserB, table.write(kUserB, "QkJC"));

        // Each user sees exactly their own row, without filtering by user.
        const auto seenByA =
            asUser(kUserA, "select user_id::text, " + std::string(table.valueColumn) + " from " + name);
        ASSERT_EQ(seenByA.size(), 1u);
        // The uppercase id written by the app comes back lowercase through user_id::text, so the
        // row was stored under that uuid.
        EXPECT_EQ(seenByA[0][0].as<std::string>(), "6f9619ff-8b86-4011-b42d-00c04fc964ff");
        EXPECT_EQ(seenByA[0][1].as<std::string>(), "QUFB");

        // B's update of every row touches only B's own.
        const auto updated = asUser(kUserB, "update " + name + " set " + table.valueColumn + " = 'WFhY'");
        EXPECT_EQ(updated.affected_rows(), 1u);

        // B cannot write a row in A's name, neither new nor as an upsert over A's row.
        EXPECT_NE(failure("authenticated", kUserB, table.write(kUserA, "WFhY")).find("row-level security"),
                  std::string::npos);
        // Moving B's own row to A's id is refused too, so a row cannot be handed to another user.
        EXPECT_NE(failure("authenticated", kUserB,
                          "update " + name + " set user_id = '" + std::string(kUserA) + "'")
                      .find("row-level security"),
                  std::string::npos);

        // Read as superuser past the policies: A's original value proves none of B's attempts
        // changed it.
        const auto aRow = admin("select " + std::string(table.valueColumn) + " from " + name +
                                " where user_id = '" + kUserA + "'");
        ASSERT_EQ(aRow.size(), 1u);
        EXPECT_EQ(aRow[0][0].as<std::string>(), "QUFB");
    }
}

TEST_F(RowLevelSecurityTest, UpsertsOnTheAppsConflictTargetsKeepOneRowWithTheLaterValues) {
    asUser(kUserA, noteUpsert(kUserA, "0D4E5F60-1111-4222-8333-444455556666", "Zmlyc3Q="));
    // The second upsert changes every column: a later time, deleted true and new ciphertext. The
    // update branch is therefore checked column by column.
    asUser(
        kUserA,
        "insert into sync_notes (id, user_id, updated_at, deleted, ciphertext) values "
        "('0D4E5F60-1111-4222-8333-444455556666', '" +
            std::string(kUserA) +
            "', '2024-05-02T08:30:15.047', true, 'c2Vjb25k') on conflict (user_id, id) do update set "
            "updated_at = excluded.updated_at, deleted = excluded.deleted, ciphertext = excluded.ciphertext");
    asUser(kUserA, keyUpsert(kUserA, "Zmlyc3Q="));
    asUser(kUserA, keyUpsert(kUserA, "c2Vjb25k"));

    // The MS format keeps milliseconds, so the comparison also proves the fractional .047 survives
    // storage.
    const auto notes = asUser(kUserA, "select id::text, to_char(updated_at at time zone 'UTC', "
                                      "'YYYY-MM-DD\"T\"HH24:MI:SS.MS'), deleted, ciphertext from sync_notes");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0][0].as<std::string>(), "0d4e5f60-1111-4222-8333-444455556666");
    EXPECT_EQ(notes[0][1].as<std::string>(), "2024-05-02T08:30:15.047"); // the zone-less text is UTC
    EXPECT_TRUE(notes[0][2].as<bool>());
    EXPECT_EQ(notes[0][3].as<std::string>(), "c2Vjb25k");
    const auto keys = asUser(kUserA, "select salt from sync_keys");
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0][0].as<std::string>(), "c2Vjb25k");
}

TEST_F(RowLevelSecurityTest, UsageAndPlanAreReadOnlyAndEachUserReadsOnlyTheirOwn) {
    // The admin seeds these rows because authenticated may not write either table, as the loop
    // below shows.
    admin("insert into usage (user_id, period, transcription_seconds, note_requests) values ('" +
          std::string(kUserA) + "', '2024-05', 600, 3), ('" + kUserB + "', '2024-05', 60, 29)");
    admin("insert into user_tier (user_id, tier) values ('" + std::string(kUserA) + "', 'pro'), ('" + kUserB +
          "', 'free')");

    // The query filters by period only, yet just A's row comes back.
    const auto usage =
        asUser(kUserA, "select transcription_seconds, note_requests from usage where period = '2024-05'");
    ASSERT_EQ(usage.size(), 1u);
    EXPECT_EQ(usage[0][0].as<int>(), 600);
    EXPECT_EQ(usage[0][1].as<int>(), 3);
    const auto tier = asUser(kUserB, "select tier from user_tier");
    ASSERT_EQ(tier.size(), 1u);
    EXPECT_EQ(tier[0][0].as<std::string>(), "free");

    const std::string a = kUserA;
    // Each write names A and runs with A's claims. The expected error is "permission denied", not
    // a policy message, so these tables grant the role no write privilege at all.
    const std::vector<std::string> writes = {
        "update usage set note_requests = 0",
        "delete from usage",
        "insert into usage (user_id, period) values ('" + a + "', '2024-06')",
        "update user_tier set tier = 'pro'",
        "delete from user_tier",
        "insert into user_tier (user_id, tier) values ('" + a + "', 'pro')",
    };
    for (const auto& write : writes) {
        SCOPED_TRACE(write);
        EXPECT_NE(failure("authenticated", kUserA, write).find("permission denied"), std::string::npos);
    }
}

TEST_F(RowLevelSecurityTest, WithoutAUserNothingIsReadable) {
    // Every app table is seeded, so an empty result means the rows are hidden, not absent.
    admin(noteUpsert(kUserA, "0D4E5F60-1111-4222-8333-444455556666", "QUFB"));
    admin(keyUpsert(kUserA, "QUFB"));
    admin("insert into usage (user_id, period) values ('" + std::string(kUserA) + "', '2024-05')");
    admin("insert into user_tier (user_id, tier) values ('" + std::string(kUserA) + "', 'pro')");
    for (const char* table : kAllTables) {
        SCOPED_TRACE(table);
        const std::string select = std::string("select * from ") + table;
        // anon has no select grant on any table, whether the app reads it or not.
        EXPECT_NE(failure("anon", std::nullopt, select).find("permission denied"), std::string::npos);
        // On app tables, authenticated without claims is granted select but matches no row, so the
        // query returns nothing instead of failing.
        if (std::find(std::begin(kAppTables), std::end(kAppTables), std::string_view(table)) !=
            std::end(kAppTables))
            EXPECT_EQ(request("authenticated", std::nullopt, select).size(), 0u);
        else // the proxy's own bookkeeping: not even the signed-in user reads it
            EXPECT_NE(failure("authenticated", kUserA, select).find("permission denied"), std::string::npos);
    }
}

TEST_F(RowLevelSecurityTest, OnlyTheProxyRoleCountsUsageAndItReadsNoTableDirectly) {
    const std::string claim = "select * from nolari_claim_note('" + std::string(kUserA) + "', 30)";
    EXPECT_NE(failure("authenticated", kUserA, claim).find("permission denied"), std::string::npos);
    EXPECT_NE(failure("anon", std::nullopt, claim).find("permission denied"), std::string::npos);

    // A separate login that is a member of nolari_proxy, the only path by which the claim function
    // succeeds.
    pqxx::connection proxy(m_db->proxyConnection());
    {
        pqxx::work work(proxy);
        // The first column is the verdict; on a fresh database the first claim under a limit of 30
        // is allowed.
        EXPECT_TRUE(work.exec(claim)[0][0].as<bool>());
        work.commit();
    }
    for (const char* table : kAllTables) {
        SCOPED_TRACE(table);
        // Each table gets its own transaction. After one failed statement a transaction is
        // aborted, so a shared one would make every later select fail regardless of grants.
        pqxx::work work(proxy);
        EXPECT_THROW(work.exec(std::string("select * from ") + table), pqxx::sql_error);
    }
}

// The hosted service grants every new function in public to its request roles; none of the
// counting functions may stay callable by them, whoever the caller claims to be.
TEST_F(RowLevelSecurityTest, TheRequestRolesCanExecuteNoFunctionOfTheSchema) {
    // The regprocedure text carries the argument types, so has_function_privilege resolves each
    // overload exactly.
    const auto functions = admin("select p.oid::regprocedure::text from pg_proc p join pg_namespace n on "
                                 "n.oid = p.pronamespace where n.nspname = 'public' order by 1");
    // A lower bound keeps the loop from passing vacuously if the query finds no functions.
    ASSERT_GE(functions.size(), 6u);
    for (const auto& row : functions) {
        const auto function = row[0].as<std::string>();
        SCOPED_TRACE(function);
        for (const char* role : {"anon", "authenticated"}) {
            SCOPED_TRACE(role);
            const auto granted = admin("select has_function_privilege('" + std::string(role) + "', '" +
                                       function + "', 'execute')");
            EXPECT_FALSE(granted[0][0].as<bool>());
        }
    }

    // What an outside caller tried: spending another user's time, reading their plan and usage.
    const std::string b = kUserB;
    // Every call names B while running with A's claims or as anon.
    const std::vector<std::string> calls = {
        "select * from nolari_transcription_tick('" + b + "', now() - interval '20 days', 7200)",
        "select nolari_is_pro('" + b + "')",
        "select * from nolari_check_note('" + b + "', 30)",
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(call);
        EXPECT_NE(failure("authenticated", kUserA, call).find("permission denied"), std::string::npos);
        EXPECT_NE(failure("anon", std::nullopt, call).find("permission denied"), std::string::npos);
    }
    // Nothing seeded usage in this test, so zero rows prove that none of the refused calls
    // recorded any usage.
    EXPECT_EQ(admin("select count(*) from usage")[0][0].as<int>(), 0);
}

} // namespace
} // namespace nolari::test
