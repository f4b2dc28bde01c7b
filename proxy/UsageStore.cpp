#include "proxy/UsageStore.h"

#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <pqxx/pqxx>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace nolari::proxy {

std::string quotaExceededBody(std::string_view kind, long long used, long long limit) {
    return R"({"error":"quota_exceeded","kind":")" + std::string(kind) + R"(","used":)" +
           std::to_string(used) + R"(,"limit":)" + std::to_string(limit) + "}";
}

namespace {

void prepareStatements(pqxx::connection& connection) {
    connection.prepare("claim_note", "select allowed, used, quota, period from "
                                     "nolari_claim_note($1::uuid, $2, p_request => $3::uuid)");
    connection.prepare("claim_request", "select allowed, used, quota, period, refused from "
                                        "nolari_claim_request($1::uuid, $2, $3, p_request => $4::uuid)");
    connection.prepare("refund", "select nolari_refund($1::uuid, $2::uuid)");
    connection.prepare("start_transcription", "select allowed, used, quota, extract(epoch from mark)::bigint "
                                              "from nolari_transcription_tick($1::uuid, null, $2)");
    connection.prepare("count_transcription",
                       "select allowed, used, quota, extract(epoch from mark)::bigint from "
                       "nolari_transcription_tick($1::uuid, to_timestamp($2::bigint), $3)");
    connection.prepare("socket_open",
                       "select taken, retry_after from nolari_socket_open($1::uuid, $2::uuid, $3, $4)");
    connection.prepare("socket_renew", "select nolari_socket_renew($1::uuid, $2::uuid, $3)");
    connection.prepare("socket_close", "select nolari_socket_close($1::uuid, $2::uuid)");
}

// libpq's own bound on connecting (whole seconds, 2 at least), added to the connection string in
// whichever of its two forms it is written.
std::string withConnectTimeout(const std::string& connectionString, std::chrono::milliseconds timeout) {
    const auto seconds = std::to_string(std::max<long long>(2, (timeout.count() + 999) / 1000));
    const bool uri =
        connectionString.rfind("postgresql://", 0) == 0 || connectionString.rfind("postgres://", 0) == 0;
    if (!uri)
        return connectionString + " connect_timeout=" + seconds;
    return connectionString + (connectionString.find('?') == std::string::npos ? "?" : "&") +
           "connect_timeout=" + seconds;
}

UsageVerdict verdictOf(const pqxx::result& result, bool withMark) {
    if (result.size() != 1)
        throw UsageUnavailable("the usage function gave no row");
    const auto row = result[0];
    UsageVerdict verdict;
    verdict.allowed = row[0].as<bool>();
    verdict.used = row[1].as<long long>();
    if (!row[2].is_null())
        verdict.limit = row[2].as<long long>();
    if (withMark)
        verdict.mark = row[3].as<long long>();
    else
        verdict.period = row[3].as<std::string>();
    if (row.size() > 4 && !row[4].is_null())
        verdict.refusedBy = row[4].as<std::string>();
    return verdict;
}

} // namespace

// A pooled connection. Connecting is bounded by libpq's connect_timeout; what follows the login
// (the statement time-out, the prepared statements) is set up on the connection's first use,
// under that use's deadline, like any statement.
//
// The watchdog shuts down a late statement's socket through `watched`, a second descriptor of the
// same socket that lives as long as this object. libpq closes its own descriptor as soon as it
// sees the connection fail (and a failed set-up disconnects), which may come before the statement
// is unwatched: were the watchdog to act on that number, it could by then name another thread's
// new connection or file.
struct UsageStore::Connection {
    explicit Connection(const std::string& connectionString)
        : connection(connectionString), watched(::fcntl(connection.sock(), F_DUPFD_CLOEXEC, 0)) {
        if (watched < 0)
            throw std::system_error(errno, std::generic_category(), "no descriptor to watch the connection");
    }
    ~Connection() { ::close(watched); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void setUp(std::chrono::milliseconds timeout) {
        if (ready)
            return;
        try {
            prepareStatements(connection);
            // The server ends a statement that waits longer (for a lock, say) with an error.
            connection.prepare("statement_timeout", "select set_config('statement_timeout', $1, false)");
            pqxx::nontransaction(connection)
                .exec_prepared("statement_timeout", std::to_string(timeout.count()));
        } catch (...) {
            connection.disconnect(); // half set up: not given back to the pool
            throw;
        }
        ready = true;
    }

    pqxx::connection connection;
    const int watched;
    bool ready = false;
};

UsageStore::UsageStore(std::string connectionString, int noteLimit, int transcriptionLimitSeconds,
                       int maxConnections, int dailyRequestLimit, std::chrono::milliseconds timeout)
    : m_connectionString(withConnectTimeout(connectionString, timeout)), m_noteLimit(noteLimit),
      m_transcriptionLimit(transcriptionLimitSeconds), m_maxConnections(std::max(1, maxConnections)),
      m_dailyRequestLimit(dailyRequestLimit), m_timeout(timeout), m_watchdog([this] { watchdog(); }) {}

std::string UsageStore::newRequestId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

UsageStore::~UsageStore() {
    {
        std::lock_guard lock(m_watchMutex);
        m_stopping = true;
    }
    m_watchChanged.notify_all();
    m_watchdog.join();
}

std::uint64_t UsageStore::watch(int socket) {
    std::uint64_t id = 0;
    {
        std::lock_guard lock(m_watchMutex);
        id = ++m_nextWatch;
        m_watched.emplace(id, Watched{socket, std::chrono::steady_clock::now() + m_timeout});
    }
    m_watchChanged.notify_all();
    return id;
}

bool UsageStore::unwatch(std::uint64_t id) {
    std::lock_guard lock(m_watchMutex);
    const auto it = m_watched.find(id);
    const bool cut = it != m_watched.end() && it->second.cut;
    if (it != m_watched.end())
        m_watched.erase(it);
    return cut;
}

// A server that stops answering (or a network that drops everything) would hold a statement, and
// its thread, until TCP gives up hours later. Past its deadline the connection's socket is shut
// down: libpq sees the connection end and the statement fails. The socket stays open until its
// statement is unwatched, so it is never another file by then.
void UsageStore::watchdog() {
    std::unique_lock lock(m_watchMutex);
    while (!m_stopping) {
        auto next = std::chrono::steady_clock::time_point::max();
        const auto now = std::chrono::steady_clock::now();
        for (auto& [id, watched] : m_watched) {
            if (watched.cut)
                continue;
            if (watched.deadline <= now) {
                ::shutdown(watched.socket, SHUT_RDWR);
                watched.cut = true;
            } else {
                next = std::min(next, watched.deadline);
            }
        }
        if (next == std::chrono::steady_clock::time_point::max())
            m_watchChanged.wait(lock);
        else
            m_watchChanged.wait_until(lock, next);
    }
}

std::unique_ptr<UsageStore::Connection> UsageStore::take() {
    {
        std::unique_lock lock(m_mutex);
        if (!m_available.wait_for(lock, m_timeout,
                                  [this] { return !m_idle.empty() || m_open < m_maxConnections; }))
            throw UsageUnavailable("no database connection came free in time");
        if (!m_idle.empty()) {
            auto connection = std::move(m_idle.back());
            m_idle.pop_back();
            return connection;
        }
        ++m_open;
    }
    try {
        return std::make_unique<Connection>(m_connectionString);
    } catch (const std::exception& error) {
        {
            std::lock_guard lock(m_mutex);
            --m_open;
        }
        m_available.notify_one();
        throw UsageUnavailable(std::string("cannot connect to the database: ") + error.what());
    }
}

void UsageStore::giveBack(std::unique_ptr<Connection> connection) {
    {
        std::lock_guard lock(m_mutex);
        if (connection && connection->connection.is_open())
            m_idle.push_back(std::move(connection));
        else
            --m_open;
    }
    m_available.notify_one();
}

// Runs one statement on a pooled connection, a fresh connection's set-up included under the same
// deadline. A connection that broke is dropped and the statement tried once more on a fresh one
// (the first may have run: every statement is safe to send again); every failure ends as
// UsageUnavailable.
template <class Run>
auto UsageStore::withConnection(std::string_view statement, const std::string& id, Run run) {
    struct Ended {
        const StatementHook& hook;
        std::string_view statement;
        const std::string& id;
        ~Ended() {
            if (hook)
                hook(statement, id, true);
        }
    };
    if (m_statementHook)
        m_statementHook(statement, id, false);
    const Ended ended{m_statementHook, statement, id};
    for (int attempt = 0;; ++attempt) {
        auto connection = take();
        std::optional<std::uint64_t> watched = watch(connection->watched);
        try {
            // The statement's scope ends before the connection goes back to the pool.
            auto result = [&] {
                connection->setUp(m_timeout);
                pqxx::nontransaction work(connection->connection);
                return run(work);
            }();
            if (unwatch(*watched)) // cut just as the answer came: the connection is spent
                connection.reset();
            giveBack(std::move(connection));
            return result;
        } catch (const pqxx::broken_connection& error) {
            const bool cut = unwatch(*watched);
            connection.reset();
            giveBack(nullptr);
            if (cut)
                throw UsageUnavailable("the database did not answer in time");
            if (attempt > 0)
                throw UsageUnavailable(std::string("database connection lost: ") + error.what());
        } catch (const UsageUnavailable&) {
            if (unwatch(*watched))
                connection.reset();
            giveBack(std::move(connection));
            throw;
        } catch (const std::exception& error) {
            if (unwatch(*watched))
                connection.reset();
            giveBack(std::move(connection));
            throw UsageUnavailable(std::string("usage statement failed: ") + error.what());
        }
    }
}

UsageVerdict UsageStore::claimNote(const std::string& userId, const std::string& requestId) {
    return withConnection("claim_note", requestId, [&](pqxx::nontransaction& work) {
        return verdictOf(work.exec_prepared("claim_note", userId, m_noteLimit, requestId), false);
    });
}

UsageVerdict UsageStore::claimRequest(const std::string& userId, const std::string& requestId) {
    return withConnection("claim_request", requestId, [&](pqxx::nontransaction& work) {
        return verdictOf(
            work.exec_prepared("claim_request", userId, m_noteLimit, m_dailyRequestLimit, requestId), false);
    });
}

void UsageStore::refund(const std::string& userId, const std::string& requestId) {
    withConnection("refund", requestId, [&](pqxx::nontransaction& work) {
        work.exec_prepared("refund", userId, requestId);
        return 0;
    });
}

UsageVerdict UsageStore::startTranscription(const std::string& userId) {
    return withConnection("start_transcription", {}, [&](pqxx::nontransaction& work) {
        return verdictOf(work.exec_prepared("start_transcription", userId, m_transcriptionLimit), true);
    });
}

UsageVerdict UsageStore::countTranscription(const std::string& userId, long long mark) {
    return withConnection("count_transcription", {}, [&](pqxx::nontransaction& work) {
        return verdictOf(work.exec_prepared("count_transcription", userId, mark, m_transcriptionLimit), true);
    });
}

SocketOpening UsageStore::openSocket(const std::string& userId, const std::string& leaseId, int maxSockets,
                                     int leaseSeconds) {
    return withConnection("socket_open", leaseId, [&](pqxx::nontransaction& work) {
        const auto row = work.exec_prepared1("socket_open", userId, leaseId, maxSockets, leaseSeconds);
        SocketOpening opening;
        opening.taken = row[0].as<bool>();
        if (!opening.taken)
            opening.retryAfterSeconds = std::max(1, row[1].is_null() ? 1 : row[1].as<int>());
        return opening;
    });
}

void UsageStore::renewSocket(const std::string& userId, const std::string& leaseId, int leaseSeconds) {
    withConnection("socket_renew", leaseId, [&](pqxx::nontransaction& work) {
        work.exec_prepared("socket_renew", userId, leaseId, leaseSeconds);
        return 0;
    });
}

void UsageStore::closeSocket(const std::string& userId, const std::string& leaseId) {
    withConnection("socket_close", leaseId, [&](pqxx::nontransaction& work) {
        work.exec_prepared("socket_close", userId, leaseId);
        return 0;
    });
}

int UsageStore::sweepExpired(int batch) {
    // Not prepared: a schema without the function fails the sweep alone.
    return withConnection("sweep_expired", {}, [&](pqxx::nontransaction& work) {
        return work.exec_params1("select nolari_sweep_expired($1)", batch)[0].as<int>();
    });
}

} // namespace nolari::proxy
