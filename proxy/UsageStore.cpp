#include "proxy/UsageStore.h"

#include <QUuid>
#include <pqxx/pqxx>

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

struct UsageStore::Connection {
    explicit Connection(const std::string& connectionString) : connection(connectionString) {
        prepareStatements(connection);
    }
    pqxx::connection connection;
};

UsageStore::UsageStore(std::string connectionString, int noteLimit, int transcriptionLimitSeconds,
                       int maxConnections, int dailyRequestLimit)
    : m_connectionString(std::move(connectionString)), m_noteLimit(noteLimit),
      m_transcriptionLimit(transcriptionLimitSeconds), m_maxConnections(std::max(1, maxConnections)),
      m_dailyRequestLimit(dailyRequestLimit) {}

std::string UsageStore::newRequestId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

UsageStore::~UsageStore() = default;

std::unique_ptr<UsageStore::Connection> UsageStore::take() {
    {
        std::unique_lock lock(m_mutex);
        m_available.wait(lock, [this] { return !m_idle.empty() || m_open < m_maxConnections; });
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

// Runs one statement on a pooled connection. A connection that broke is dropped and the
// statement tried once more on a fresh one (the first may have run: every statement is safe to
// send again); every failure ends as UsageUnavailable.
template <class Run> auto UsageStore::withConnection(Run run) {
    for (int attempt = 0;; ++attempt) {
        auto connection = take();
        try {
            // The statement's scope ends before the connection goes back to the pool.
            auto result = [&] {
                pqxx::nontransaction work(connection->connection);
                return run(work);
            }();
            giveBack(std::move(connection));
            return result;
        } catch (const pqxx::broken_connection& error) {
            connection.reset();
            giveBack(nullptr);
            if (attempt > 0)
                throw UsageUnavailable(std::string("database connection lost: ") + error.what());
        } catch (const UsageUnavailable&) {
            giveBack(std::move(connection));
            throw;
        } catch (const std::exception& error) {
            giveBack(std::move(connection));
            throw UsageUnavailable(std::string("usage statement failed: ") + error.what());
        }
    }
}

UsageVerdict UsageStore::claimNote(const std::string& userId, const std::string& requestId) {
    return withConnection([&](pqxx::nontransaction& work) {
        return verdictOf(work.exec_prepared("claim_note", userId, m_noteLimit, requestId), false);
    });
}

UsageVerdict UsageStore::claimRequest(const std::string& userId, const std::string& requestId) {
    return withConnection([&](pqxx::nontransaction& work) {
        return verdictOf(
            work.exec_prepared("claim_request", userId, m_noteLimit, m_dailyRequestLimit, requestId), false);
    });
}

void UsageStore::refund(const std::string& userId, const std::string& requestId) {
    withConnection([&](pqxx::nontransaction& work) {
        work.exec_prepared("refund", userId, requestId);
        return 0;
    });
}

UsageVerdict UsageStore::startTranscription(const std::string& userId) {
    return withConnection([&](pqxx::nontransaction& work) {
        return verdictOf(work.exec_prepared("start_transcription", userId, m_transcriptionLimit), true);
    });
}

UsageVerdict UsageStore::countTranscription(const std::string& userId, long long mark) {
    return withConnection([&](pqxx::nontransaction& work) {
        return verdictOf(work.exec_prepared("count_transcription", userId, mark, m_transcriptionLimit), true);
    });
}

} // namespace nolari::proxy
