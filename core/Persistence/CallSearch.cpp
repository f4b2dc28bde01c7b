/*
 * Runs call searches on one background thread with its own read connection, keeping only the
 * newest request. request() replaces any pending request and raises the generation, and cancel()
 * raises it without queuing one. Each search stops once a newer generation or shutdown exists.
 * Results return to the object's thread through queued calls that are dropped unless their
 * generation is still the latest.
 */
#include "core/Persistence/CallSearch.h"

#include "core/Persistence/CallRepository.h"
#include "core/Persistence/DbQueue.h"
#include "core/Text/Log.h"

#include <QMetaObject>
#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

namespace nolari {

CallSearch::CallSearch(QString databasePath, QObject* parent)
    : CallSearch(
          std::move(databasePath),
          [](Db& db, const QString& query, const SearchIndex::FirstPage& firstPage) {
              return CallRepository::searchCalls(db, query, firstPage);
          },
          parent) {}

CallSearch::CallSearch(QString databasePath, SearchFunction search, QObject* parent)
    : QObject(parent), m_databasePath(std::move(databasePath)), m_search(std::move(search)),
      m_thread([this] { run(); }) {}

CallSearch::~CallSearch() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        // Dropping the pending request lets run() exit without starting another search, and
        // m_stopping trips the running search's stop check.
        m_pending.reset();
    }
    m_wake.notify_one();
    m_thread.join();
}

void CallSearch::request(const QString& query, int firstPageSize) {
    {
        std::lock_guard lock(m_mutex);
        // An older pending request is simply overwritten and never runs.
        m_pending = Request{++m_latest, query, firstPageSize};
    }
    m_wake.notify_one();
}

void CallSearch::cancel() {
    std::lock_guard lock(m_mutex);
    // A raised generation makes a running search superseded and its queued deliveries stale.
    ++m_latest;
    m_pending.reset();
}

bool CallSearch::idle() {
    std::lock_guard lock(m_mutex);
    return !m_pending && !m_searching;
}

void CallSearch::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        // The predicate also covers a notification sent before the thread began waiting.
        m_wake.wait(lock, [this] { return m_stopping || m_pending.has_value(); });
        if (m_stopping)
            break;
        const Request next = std::move(*m_pending);
        m_pending.reset();
        m_searching = true;
        // The lock is released during the search so request() and cancel() never wait for it.
        lock.unlock();
        searchOne(next);
        lock.lock();
        m_searching = false;
    }
    lock.unlock();
    m_connection.reset();
}

void CallSearch::searchOne(const Request& request) {
    const auto superseded = [this, generation = request.generation] {
        return m_stopping || m_latest != generation;
    };
    QList<Call> calls;
    try {
        if (!m_connection)
            m_connection = DbQueue::openForReading(m_databasePath);
        m_connection->setStopCheck(superseded);
        const SearchIndex::FirstPage firstPage{request.firstPageSize, [&](const QList<Call>& page) {
                                                   if (!superseded())
                                                       deliver(request.generation, request.query, page,
                                                               false);
                                               }};
        calls = m_connection->read([&](Db& db) { return m_search(db, request.query, firstPage); });
    } catch (const SQLite::Exception& error) {
        if (superseded())
            return;
        logLine(QStringLiteral("[Nolari] CallSearch: search failed: ") + QString::fromUtf8(error.what()));
        // After an interrupt the connection is kept; any other SQLite error has it opened again.
        if (error.getErrorCode() != SQLITE_INTERRUPT)
            m_connection.reset(); // opened again at the next request
    } catch (const std::exception& error) {
        if (superseded())
            return;
        logLine(QStringLiteral("[Nolari] CallSearch: search failed: ") + QString::fromUtf8(error.what()));
    }
    // After a failure, calls is empty, so the caller still gets an empty whole result.
    if (!superseded())
        deliver(request.generation, request.query, calls, true);
}

void CallSearch::deliver(quint64 generation, const QString& query, const QList<Call>& calls, bool whole) {
    QMetaObject::invokeMethod(
        this,
        [this, generation, query, calls, whole] {
            // Checked again here because request() or cancel() may run between queuing and
            // delivery.
            if (m_latest != generation)
                return;
            if (whole)
                emit results(query, calls);
            else
                emit firstResults(query, calls);
        },
        Qt::QueuedConnection);
}

} // namespace nolari
