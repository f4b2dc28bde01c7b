#include "core/Persistence/CallSearch.h"

#include "StoreTestSupport.h"
#include "core/Text/Log.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <future>
#include <mutex>

using namespace nolari;
using namespace nolari::test;

namespace {

// Long enough that only a stop ends it within any test's patience.
constexpr char endlessCount[] =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n LIMIT 4000000000) SELECT count(*) FROM n";

// Generous bound for a signal that must come; reaching it means the search is stuck.
constexpr int patienceMs = 20000;

class CallSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        repo = CallRepository::onDisk(path(), clock.clock());
        repo->createCall(makeCall(1, "Riunione budget", utc(2026, 1, 1)));
        repo->createCall(makeCall(2, "Standup", utc(2026, 1, 2)));
        repo->finalize(makeCall(2, "Standup", utc(2026, 1, 2), utc(2026, 1, 2, 1)),
                       Note{uuid(201), uuid(2), "- riunione di lunedì", std::nullopt}, {});
        repo->createCall(makeCall(3, "Demo", utc(2026, 1, 3)));
    }

    QString path() const { return dir.filePath(QStringLiteral("nolari.sqlite")); }

    // A search that runs the library search, except for the query "lenta", which reports that it
    // started and then counts until it is stopped.
    std::unique_ptr<CallSearch> slowSearch() {
        return std::make_unique<CallSearch>(
            path(), [started = slowStarted](Db& db, const QString& query, const SearchIndex::FirstPage&) {
                if (query != QStringLiteral("lenta"))
                    return CallRepository::searchCalls(db, query);
                started->set_value();
                db.execute(endlessCount);
                return QList<Call>{};
            });
    }

    // Asks `search` (from slowSearch()) for "lenta"; true once the count runs.
    bool startCounting(CallSearch& search) {
        search.request(QStringLiteral("lenta"));
        return slowStarted->get_future().wait_for(std::chrono::milliseconds(patienceMs)) ==
               std::future_status::ready;
    }

    // The query and calls of one results signal.
    static std::pair<QString, QList<Call>> answer(const QList<QVariant>& arguments) {
        return {arguments.at(0).toString(), arguments.at(1).value<QList<Call>>()};
    }

    QTemporaryDir dir;
    FixedClock clock;
    std::unique_ptr<CallRepository> repo;
    std::shared_ptr<std::promise<void>> slowStarted = std::make_shared<std::promise<void>>();
};

TEST_F(CallSearchTest, AnswersWhatSearchCallsAnswers) {
    CallSearch search(path());
    QSignalSpy spy(&search, &CallSearch::results);
    for (const QString& query : {QStringLiteral("riunione"), QStringLiteral("  \n"), QStringLiteral("zzz")}) {
        SCOPED_TRACE(query.toStdString());
        spy.clear();
        search.request(query);
        ASSERT_TRUE(spy.wait(patienceMs));
        ASSERT_EQ(spy.size(), 1);
        EXPECT_EQ(answer(spy.at(0)), std::make_pair(query, repo->searchCalls(query)));
    }
    EXPECT_EQ(answer(spy.at(0)).second, QList<Call>{}); // "zzz"
}

TEST_F(CallSearchTest, OnlyTheLatestRequestIsAnswered) {
    CallSearch search(path());
    QSignalSpy spy(&search, &CallSearch::results);
    search.request(QStringLiteral("r"));
    search.request(QStringLiteral("ri"));
    search.request(QStringLiteral("riu"));
    // Results are delivered in order, so any answer to an earlier request would come first.
    ASSERT_TRUE(spy.wait(patienceMs));
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(answer(spy.at(0)), std::make_pair(QStringLiteral("riu"), repo->searchCalls("riu")));

    // cancel() supersedes without asking anything: the answer to "demo" never comes.
    search.request(QStringLiteral("demo"));
    search.cancel();
    search.request(QStringLiteral("standup"));
    ASSERT_TRUE(spy.wait(patienceMs));
    ASSERT_EQ(spy.size(), 2);
    EXPECT_EQ(answer(spy.at(1)).first, "standup");
}

// idle() holds only once no search waits or runs, so a test that waits for it and then lets the
// posted events run has seen every answer there will be.
TEST_F(CallSearchTest, IsIdleOnlyWhenNoSearchWaitsOrRuns) {
    auto search = slowSearch();
    QSignalSpy spy(search.get(), &CallSearch::results);
    EXPECT_TRUE(search->idle());
    ASSERT_TRUE(startCounting(*search));
    EXPECT_FALSE(search->idle()) << "the count runs";
    search->request(QStringLiteral("budget"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return search->idle(); }, patienceMs));
    QCoreApplication::processEvents();
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(answer(spy.at(0)).first, QStringLiteral("budget"));
}

TEST_F(CallSearchTest, ARunningSearchIsStoppedByTheNextRequest) {
    auto search = slowSearch();
    QSignalSpy spy(search.get(), &CallSearch::results);
    ASSERT_TRUE(startCounting(*search));
    // The only thread that runs searches is busy counting: this answer needs the count stopped.
    search->request(QStringLiteral("budget"));
    ASSERT_TRUE(spy.wait(patienceMs));
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(answer(spy.at(0)),
              std::make_pair(QStringLiteral("budget"), QList<Call>{repo->loadCall(uuid(1))->call}));
}

// The first page comes first, then the whole answer, both for the query asked.
TEST_F(CallSearchTest, AFirstPageComesBeforeTheWholeAnswer) {
    qsizetype askedSize = 0;
    CallSearch search(path(), [&](Db& db, const QString& query, const SearchIndex::FirstPage& firstPage) {
        askedSize = firstPage.size;
        QList<Call> whole = CallRepository::searchCalls(db, query);
        firstPage.deliver(whole.mid(0, firstPage.size));
        return whole;
    });
    QSignalSpy pages(&search, &CallSearch::firstResults);
    QSignalSpy spy(&search, &CallSearch::results);
    QList<QString> order;
    QObject::connect(&search, &CallSearch::firstResults, [&] { order.append("page"); });
    QObject::connect(&search, &CallSearch::results, [&] { order.append("whole"); });
    search.request(QStringLiteral("riunione"), 1);
    ASSERT_TRUE(spy.wait(patienceMs));
    EXPECT_EQ(askedSize, 1);
    EXPECT_EQ(order, (QList<QString>{"page", "whole"}));
    const QList<Call> whole = repo->searchCalls("riunione");
    ASSERT_EQ(whole.size(), 2);
    EXPECT_EQ(answer(pages.at(0)), std::make_pair(QStringLiteral("riunione"), whole.mid(0, 1)));
    EXPECT_EQ(answer(spy.at(0)), std::make_pair(QStringLiteral("riunione"), whole));
}

// Neither part of a superseded search comes: not a page posted before the next request, nor
// anything from a search that runs on to its end after it was stopped.
TEST_F(CallSearchTest, ASupersededSearchDeliversNeitherPart) {
    std::promise<void> started;
    const QList<Call> page{repo->loadCall(uuid(3))->call};
    CallSearch search(path(), [&](Db& db, const QString& query, const SearchIndex::FirstPage& firstPage) {
        if (query != QStringLiteral("lenta"))
            return CallRepository::searchCalls(db, query, firstPage);
        firstPage.deliver(page);
        started.set_value();
        try {
            db.execute(endlessCount);
        } catch (const std::exception&) {
            // runs on regardless
        }
        firstPage.deliver(page);
        return page;
    });
    QSignalSpy pages(&search, &CallSearch::firstResults);
    QSignalSpy spy(&search, &CallSearch::results);
    search.request(QStringLiteral("lenta"), 1);
    ASSERT_EQ(started.get_future().wait_for(std::chrono::milliseconds(patienceMs)),
              std::future_status::ready);
    search.request(QStringLiteral("budget"), 1);
    ASSERT_TRUE(spy.wait(patienceMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return search.idle(); }, patienceMs));
    QCoreApplication::processEvents();
    EXPECT_EQ(pages.size(), 0);
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(answer(spy.at(0)).first, QStringLiteral("budget"));
}

TEST_F(CallSearchTest, SearchesAndWritesDoNotWaitForEachOther) {
    auto search = slowSearch();
    QSignalSpy spy(search.get(), &CallSearch::results);

    // A write commits while a search holds its read transaction open.
    ASSERT_TRUE(startCounting(*search));
    repo->createCall(makeCall(4, "Riunione nuova", utc(2026, 1, 4)));

    // A search runs while the main connection holds a write transaction open, and sees what was
    // committed before it, not the write in progress.
    repo->dbQueue().write([&](Db& db) {
        db.execute("UPDATE call SET title = 'Riunione annullata' WHERE id = ?", {uuidText(uuid(3))});
        search->request(QStringLiteral("riunione"));
        ASSERT_TRUE(spy.wait(patienceMs));
    });
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(answer(spy.at(0)).second.size(), 3); // calls 4, 2 and 1
    search->request(QStringLiteral("riunione"));
    ASSERT_TRUE(spy.wait(patienceMs));
    EXPECT_EQ(answer(spy.at(1)).second, repo->searchCalls("riunione"));
    EXPECT_EQ(answer(spy.at(1)).second.size(), 4);
}

TEST_F(CallSearchTest, DestroyingItStopsTheRunningSearch) {
    auto search = slowSearch();
    QSignalSpy spy(search.get(), &CallSearch::results);
    ASSERT_TRUE(startCounting(*search));
    search.reset(); // returns once the count has stopped and the thread has ended
    EXPECT_EQ(spy.size(), 0);
}

TEST_F(CallSearchTest, AFailedSearchIsLoggedAndAnsweredWithNothing) {
    std::mutex mutex;
    QStringList lines;
    const LogSink previous = setLogSink([&](const QString& line) {
        std::lock_guard lock(mutex);
        lines.append(line);
    });
    CallSearch search(dir.filePath(QStringLiteral("missing.sqlite")));
    QSignalSpy spy(&search, &CallSearch::results);
    search.request(QStringLiteral("budget"));
    const bool answered = spy.wait(patienceMs);
    setLogSink(previous);
    ASSERT_TRUE(answered);
    EXPECT_EQ(answer(spy.at(0)), std::make_pair(QStringLiteral("budget"), QList<Call>{}));
    std::lock_guard lock(mutex);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("[Nolari] CallSearch: search failed: ")) << lines[0].toStdString();
}

} // namespace
