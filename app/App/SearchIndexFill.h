#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <thread>

namespace nolari {

// Indexes for search the rows a library held when its search index was created, on a thread of
// its own over a connection of its own to the library file, a batch of rows per write
// transaction (see CallRepository::fillSearchIndexToEnd). Searches scan until it is complete;
// the window stays usable meanwhile: the main connection reads without waiting for it and a
// write waits at most one batch.
//
// start() and the properties belong to the thread the object lives in (the main thread); the
// progress reaches it through queued calls. Destroying the object stops the fill (the batch under
// way is rolled back) and waits for its thread; the next start carries on from where it stopped.
class SearchIndexFill : public QObject {
    Q_OBJECT

public:
    // `beforeBatch` (tests) runs on the fill's thread before each batch.
    SearchIndexFill(QString databasePath, qint64 batchRows, std::function<void()> beforeBatch = {},
                    QObject* parent = nullptr);
    ~SearchIndexFill() override;

    // Starts the fill; nothing when it has started before.
    void start();

    // True from start() until the fill has ended (complete, failed or stopped).
    bool running() const { return m_running; }
    // The share of the rows indexed so far, 0 to 1.
    double progress() const { return m_progress; }

signals:
    // running or progress changed.
    void changed();
    // The fill has ended; `complete` when the index holds every row.
    void finished(bool complete);

private:
    void run();
    void report(double progress);
    void end(bool complete);

    const QString m_databasePath;
    const qint64 m_batchRows;
    const std::function<void()> m_beforeBatch;
    bool m_started = false;
    bool m_running = false;
    double m_progress = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

} // namespace nolari
