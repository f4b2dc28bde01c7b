#pragma once

#include <memory>
#include <string>

namespace nolari::test {

// A throwaway database in the test PostgreSQL cluster (scripts/test-services/40-postgres.sh)
// holding the hosted service's stand-ins (roles anon and authenticated, auth.uid()) and
// backend/schema.sql; dropped again when the object goes.
class BackendTestDatabase {
public:
    // Why no cluster can be used (PGHOST unset or the server does not answer); empty when one can.
    static std::string unavailableReason();
    // CI=true: a missing service fails the tests instead of skipping them.
    static bool underCi();

    // Creates and loads a fresh database. Throws when the cluster refuses.
    BackendTestDatabase();
    ~BackendTestDatabase();
    BackendTestDatabase(const BackendTestDatabase&) = delete;
    BackendTestDatabase& operator=(const BackendTestDatabase&) = delete;

    // As the cluster's superuser (owner of the tables, bypasses row-level security).
    std::string adminConnection() const;
    // As a login role that is a member of nolari_proxy, like the proxy in production.
    std::string proxyConnection() const;
    // The same through a TCP port on 127.0.0.1 (a relay in front of the cluster).
    std::string proxyConnectionThrough(int port) const;

    // Runs SQL as the superuser (several statements allowed).
    void execute(const std::string& sql) const;
    // Runs backend/schema.sql again, as a deployment of the next version does.
    void loadSchemaAgain() const;

private:
    std::string m_name;
};

} // namespace nolari::test

// In a test or SetUp(): skips the test when no PostgreSQL cluster runs, or fails it under CI.
#define NOLARI_REQUIRE_POSTGRES()                                                                            \
    do {                                                                                                     \
        const auto nolariPgReason = ::nolari::test::BackendTestDatabase::unavailableReason();                \
        if (!nolariPgReason.empty()) {                                                                       \
            if (::nolari::test::BackendTestDatabase::underCi())                                              \
                GTEST_FAIL() << "PostgreSQL is required under CI: " << nolariPgReason                        \
                             << " (run the tests through scripts/with-test-services)";                       \
            GTEST_SKIP() << "no PostgreSQL test cluster: " << nolariPgReason;                                \
        }                                                                                                    \
    } while (false)
