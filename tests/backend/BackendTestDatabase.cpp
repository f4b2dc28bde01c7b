/*
 * Gives each backend test its own PostgreSQL database, reached through the PGHOST, PGPORT, PGUSER
 * and PGDATABASE environment variables. The constructor connects as the superuser to the
 * maintenance database, recreates a database named by process id and a counter, then runs the auth
 * stub SQL, the backend schema and a step that ensures the proxy login role. Tests then get
 * connection strings for the superuser, the proxy login, or the proxy login through a local port.
 * The destructor drops the database again.
 */
#include "BackendTestDatabase.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <pqxx/pqxx>
#include <sstream>
#include <unistd.h>

namespace nolari::test {

namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Wraps a connection-string value in single quotes, escaping quotes and backslashes: O'Brien
// becomes 'O\'Brien'.
std::string quoted(const std::string& value) {
    std::string text = "'";
    for (char c : value) {
        if (c == '\'' || c == '\\')
            text.push_back('\\');
        text.push_back(c);
    }
    return text + "'";
}

std::string connectionTo(const std::string& database, const std::string& user) {
    std::string text =
        "host=" + quoted(env("PGHOST")) + " dbname=" + quoted(database) + " user=" + quoted(user);
    // Without PGPORT no port is written, so the client library's default applies.
    if (!env("PGPORT").empty())
        text += " port=" + quoted(env("PGPORT"));
    return text;
}

std::string superuser() {
    return env("PGUSER").empty() ? "postgres" : env("PGUSER");
}

std::string maintenanceDatabase() {
    return env("PGDATABASE").empty() ? "postgres" : env("PGDATABASE");
}

std::string readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error(std::string("cannot read ") + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

constexpr const char* kProxyLogin = "nolari_proxy_test";

} // namespace

bool BackendTestDatabase::underCi() {
    return env("CI") == "true";
}

// An empty result means the server can be reached; otherwise the result is the reason, such as the
// connection error.
std::string BackendTestDatabase::unavailableReason() {
    if (env("PGHOST").empty())
        return "PGHOST is not set";
    try {
        pqxx::connection probe(connectionTo(maintenanceDatabase(), superuser()));
        return {};
    } catch (const std::exception& error) {
        return error.what();
    }
}

BackendTestDatabase::BackendTestDatabase() {
    // The counter gives instances in one process distinct names (_1, _2, …) and the process id
    // keeps parallel test processes apart.
    static std::atomic<int> counter{0};
    m_name = "nolari_test_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
    {
        pqxx::connection admin(connectionTo(maintenanceDatabase(), superuser()));
        pqxx::nontransaction work(admin);
        // Dropping first clears a database left behind by an earlier run with the same name; "with
        // (force)" ends any sessions still connected.
        work.exec("drop database if exists " + work.quote_name(m_name) + " with (force)");
        work.exec("create database " + work.quote_name(m_name));
    }
    // The stub runs before the schema, and the role step runs last, when a role named nolari_proxy
    // must already exist.
    execute(readFile(NOLARI_HOSTED_AUTH_STUB_SQL));
    execute(readFile(NOLARI_BACKEND_SCHEMA_SQL));
    // Roles belong to the whole cluster, not to one database, so a second instance finds the login
    // already there; duplicate_object is ignored for that reason.
    execute(std::string(R"(
        do $$
        begin
            create role )") +
            kProxyLogin + R"( login in role nolari_proxy;
        exception when duplicate_object then
            null;
        end
        $$;)");
}

BackendTestDatabase::~BackendTestDatabase() {
    // A destructor must not throw, so a failed drop is swallowed.
    try {
        pqxx::connection admin(connectionTo(maintenanceDatabase(), superuser()));
        pqxx::nontransaction work(admin);
        work.exec("drop database if exists " + work.quote_name(m_name) + " with (force)");
    } catch (const std::exception&) {
        // The cluster is thrown away after the run anyway.
    }
}

std::string BackendTestDatabase::adminConnection() const {
    return connectionTo(m_name, superuser());
}

std::string BackendTestDatabase::proxyConnection() const {
    return connectionTo(m_name, kProxyLogin);
}

std::string BackendTestDatabase::proxyConnectionThrough(int port) const {
    return "host=127.0.0.1 port=" + std::to_string(port) + " dbname=" + quoted(m_name) +
           " user=" + quoted(kProxyLogin);
}

void BackendTestDatabase::loadSchemaAgain() const {
    execute(readFile(NOLARI_BACKEND_SCHEMA_SQL));
}

// Opens a new superuser connection for each call; with a nontransaction, each statement commits on
// its own.
void BackendTestDatabase::execute(const std::string& sql) const {
    pqxx::connection connection(adminConnection());
    pqxx::nontransaction work(connection);
    work.exec(sql);
}

} // namespace nolari::test
