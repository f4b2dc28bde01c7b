/*
 * Runs the search-index fill on a worker thread and relays its state back to the owning thread.
 * start() spawns run(), which opens its own connection, reports the initial share and then fills
 * batch by batch. Each progress value and the final outcome are posted back as queued calls, so
 * m_progress and m_running are only touched on the owner's thread. m_stopping is the flag shared
 * across threads: the destructor sets it, and the connection's stop check and the batch callback
 * read it.
 */
#include "app/App/SearchIndexFill.h"

#include "core/Persistence/CallRepository.h"
#include "core/Persistence/DbQueue.h"
#include "core/Text/Error.h"
#include "core/Text/Log.h"

#include <QMetaObject>

namespace nolari {

namespace {

double shareOf(const SearchIndex::FillProgress& progress) {
    // Example: done 30 of a total of 120 gives 0.25. A complete fill gives 1.0 even with a total
    // of 0, and an incomplete one with no total gives 0.0, avoiding a division by zero.
    if (progress.complete() || progress.total <= 0)
        return progress.complete() ? 1.0 : 0.0;
    return double(progress.done) / double(progress.total);
}

} // namespace

SearchIndexFill::SearchIndexFill(QString databasePath, qint64 batchRows, std::function<void()> beforeBatch,
                                 QObject* parent)
    : QObject(parent), m_databasePath(std::move(databasePath)), m_batchRows(batchRows),
      m_beforeBatch(std::move(beforeBatch)) {}

SearchIndexFill::~SearchIndexFill() {
    // It is set before the join so that the batch under way and the batch loop both see the stop
    // and the thread can end.
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
}

void SearchIndexFill::start() {
    if (m_started)
        return;
    m_started = true;
    m_running = true;
    emit changed();
    m_thread = std::thread([this] { run(); });
}

void SearchIndexFill::run() {
    bool complete = false;
    try {
        // The library is open and migrated on the main connection already: opening it here
        // changes nothing in it.
        auto connection = DbQueue::open(m_databasePath);
        // The stop check lets the connection abandon the batch under way once destruction has
        // begun.
        connection->setStopCheck([this] { return m_stopping.load(); });
        CallRepository repo(std::move(connection));
        report(shareOf(repo.searchIndexProgress()));
        if (m_beforeBatch)
            m_beforeBatch();
        complete = repo.fillSearchIndexToEnd(m_batchRows, [this](const SearchIndex::FillProgress& now) {
            report(shareOf(now));
            if (m_beforeBatch && !m_stopping && !now.complete())
                m_beforeBatch();
            // Returning false ends the loop early, and complete then stays false.
            return !m_stopping.load();
        });
    } catch (...) {
        logLine(QStringLiteral("[Nolari] SearchIndexFill: search index not built, searches scan the whole "
                               "library until the next start: ") +
                currentErrorText());
    }
    // Queued so that end() runs on the owner's thread, after the reports this thread posted before
    // it.
    QMetaObject::invokeMethod(
        this, [this, complete] { end(complete); }, Qt::QueuedConnection);
}

void SearchIndexFill::report(double progress) {
    QMetaObject::invokeMethod(
        this,
        [this, progress] {
            // Reports arriving after end(), or repeating the current value, are dropped, so
            // changed() fires only on a real change.
            if (!m_running || progress == m_progress)
                return;
            m_progress = progress;
            emit changed();
        },
        Qt::QueuedConnection);
}

void SearchIndexFill::end(bool complete) {
    if (complete)
        m_progress = 1.0;
    m_running = false;
    emit changed();
    emit finished(complete);
}

} // namespace nolari
