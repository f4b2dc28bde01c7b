#pragma once

#include "core/Models/Call.h"
#include "core/Persistence/SearchIndex.h"

#include <QList>
#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace nolari {

class Db;
class DbQueue;

// Search as the user types, off the main thread.
//
// The library window calls request() with the search text at every keystroke; the answer comes
// back as results(query, calls) on the main thread, with the calls CallRepository::searchCalls
// gives for that text (the same calls in the same order; the whole library, newest first, for a
// text that is blank once trimmed). A newer request() supersedes every older one: a search still
// running is stopped where it is, and the results of an older text are never delivered once a
// newer one was asked for, so the last results signal always belongs to the last request.
// cancel() supersedes without asking anything new (for when the window lists by scope again).
//
// A request can ask for a first page: where the whole answer takes long, its first calls (as
// many as asked for, in the answer's order) come first as firstResults(query, calls), then the
// whole answer as results(). A superseded search delivers neither.
//
// The search runs on a thread of its own over a read-only connection of its own to the library
// file, so it never waits for the main connection (the file is in write-ahead-log mode, set by
// CallRepository::onDisk) and the main connection never waits for it. It sees what the main
// connection has committed when the search starts. A search that fails is logged and answered
// with an empty list. The connection is opened at the first request; a library held in memory
// cannot be searched this way.
//
//     auto search = new CallSearch(databasePath, this);
//     connect(search, &CallSearch::results, this, [this](const QString& query, const QList<Call>& calls) {
//         showCalls(calls); // always the answer to the latest request
//     });
//     search->request(searchField.text()); // at every change of the text
//
// request(), cancel() and the destructor belong to the thread the object lives in (the main
// thread). Destroying the object stops the running search and waits for its thread.
class CallSearch : public QObject {
    Q_OBJECT

public:
    // What runs for one request, inside a read transaction of the search connection; it hands
    // the first page, if it finds one, to `firstPage`.
    using SearchFunction =
        std::function<QList<Call>(Db&, const QString& query, const SearchIndex::FirstPage& firstPage)>;

    explicit CallSearch(QString databasePath, QObject* parent = nullptr);
    // Runs `search` in place of the library search (tests).
    CallSearch(QString databasePath, SearchFunction search, QObject* parent = nullptr);
    ~CallSearch() override;

    // Searches for `query` (trimmed as searchCalls does), superseding every earlier request;
    // with `firstPageSize` above 0, the first that many calls may come ahead of the rest.
    Q_INVOKABLE void request(const QString& query, int firstPageSize = 0);
    // Supersedes every earlier request without a new one: no results follow until the next
    // request.
    Q_INVOKABLE void cancel();
    // No request waits and no search runs: the answer of every search that ended has been
    // posted to this object's thread (tests wait for this, then let those events run).
    bool idle();

signals:
    // The first calls that match `query`, the text given to the latest request, exactly as the
    // whole answer begins; results() follows. Main thread only.
    void firstResults(const QString& query, const QList<nolari::Call>& calls);
    // The calls that match `query`, the text given to the latest request. Main thread only.
    void results(const QString& query, const QList<nolari::Call>& calls);

private:
    struct Request {
        quint64 generation = 0;
        QString query;
        int firstPageSize = 0;
    };

    void run();
    void searchOne(const Request& request);
    void deliver(quint64 generation, const QString& query, const QList<Call>& calls, bool whole);

    const QString m_databasePath;
    const SearchFunction m_search;
    // The number of the latest request; a search whose number differs is superseded.
    std::atomic<quint64> m_latest{0};
    std::atomic<bool> m_stopping{false};

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<Request> m_pending; // under m_mutex
    bool m_searching = false;         // under m_mutex

    std::unique_ptr<DbQueue> m_connection; // used by the search thread only
    std::thread m_thread;
};

} // namespace nolari
