/*
 * Exercises the database queue and the row batch on scratch connections. Each test opens a fresh
 * queue holding one table, runs work through write, read or withoutTransaction, and checks the
 * outcome with scalar queries. The tests establish several behaviours. A unit either commits whole
 * or leaves nothing. Nesting a unit on the same queue throws instead of waiting. Units from
 * several threads never interleave. Bound values come back with their exact types and bytes. The
 * before-commit hook and the stop check act inside units. A reader and the writer of one WAL file
 * keep to committed snapshots without blocking each other.
 */
#include "StoreTestSupport.h"
#include "core/Persistence/RowBatch.h"
#include "core/Text/Text.h"

#include <QTemporaryDir>
#include <SQLiteCpp/Exception.h>
#include <limits>
#include <sqlite3.h>
#include <stdexcept>
#include <thread>

using namespace nolari;
using namespace nolari::test;

namespace {

// Each call builds its own in-memory database, so tests share no rows. Column v has no declared
// type, so every bound value keeps the storage class it was bound with.
std::unique_ptr<DbQueue> scratchQueue() {
    auto queue = DbQueue::openInMemory();
    queue->withoutTransaction([](Db& db) { db.executeScript("CREATE TABLE t (id INTEGER PRIMARY KEY, v)"); });
    return queue;
}

// The exception must leave write unchanged and undo both inserts, not just the last one, so the
// count stays 0.
TEST(DbQueue, AnExceptionRollsTheWholeUnitBack) {
    auto queue = scratchQueue();
    EXPECT_THROW(queue->write([](Db& db) {
        db.execute("INSERT INTO t (v) VALUES (?)", {QStringLiteral("a")});
        db.execute("INSERT INTO t (v) VALUES (?)", {QStringLiteral("b")});
        throw std::runtime_error("stop");
    }),
                 std::runtime_error);
    EXPECT_EQ(scalar(*queue, "SELECT count(*) FROM t"), "0");
    // The connection is usable afterwards, outside any transaction.
    queue->write([](Db& db) { db.execute("INSERT INTO t (v) VALUES (1)"); });
    EXPECT_EQ(scalar(*queue, "SELECT count(*) FROM t"), "1");
    // If the failed unit had left its transaction open, this would report true and later units
    // would nest in it.
    EXPECT_FALSE(queue->withoutTransaction([](Db& db) { return db.inTransaction(); }));
}

// The outer write holds the queue, so waiting for it from inside would never end; read must throw
// std::logic_error at once instead.
TEST(DbQueue, ANestedUnitOnTheSameQueueFailsInsteadOfDeadlocking) {
    auto queue = scratchQueue();
    auto other = scratchQueue();
    queue->write([&](Db& db) {
        db.execute("INSERT INTO t (v) VALUES (1)");
        EXPECT_THROW(queue->read([](Db&) {}), std::logic_error);
        // Another connection is fine.
        other->write([](Db& inner) { inner.execute("INSERT INTO t (v) VALUES (2)"); });
    });
    // The logic error is caught inside the unit, so the outer write still commits its single row.
    // The other queue's row lands in its own database, so each table counts 1.
    EXPECT_EQ(scalar(*queue, "SELECT count(*) FROM t"), "1");
    EXPECT_EQ(scalar(*other, "SELECT count(*) FROM t"), "1");
}

// Two threads each run 200 write units. Each unit inserts the current row count as v. If units run
// one at a time, every count from 0 to 399 appears once, so the distinct count equals the row
// count of 400. The id bases 0 and 100000 keep the two threads from colliding on the primary key.
TEST(DbQueue, UnitsFromSeveralThreadsRunOneAtATime) {
    auto queue = scratchQueue();
    constexpr int perThread = 200;
    auto work = [&](int base) {
        for (int i = 0; i < perThread; ++i) {
            queue->write([&](Db& db) {
                // Read-modify-write inside one unit: interleaved units would lose or repeat rows.
                const QString count = db.fetchTexts("SELECT count(*) FROM t").front().value_or("");
                db.execute("INSERT INTO t (id, v) VALUES (?, ?)", {qint64(base + i), count});
            });
        }
    };
    std::thread a(work, 0);
    std::thread b(work, 100000);
    a.join();
    b.join();
    EXPECT_EQ(scalar(*queue, "SELECT count(*) FROM t"), QString::number(2 * perThread));
    EXPECT_EQ(scalar(*queue, "SELECT count(DISTINCT v) FROM t"), QString::number(2 * perThread));
}

TEST(DbQueue, ValuesRoundTripExactly) {
    auto queue = scratchQueue();
    // The embedded QChar(0) must survive, so the text cannot be handled as NUL-terminated; the
    // emoji checks characters outside the basic plane.
    const QString text = QStringLiteral("a") + QChar(0) + QStringLiteral("b è 😀");
    const qint64 extremes[] = {std::numeric_limits<qint64>::min(), -1, 0, std::numeric_limits<qint64>::max()};
    queue->write([&](Db& db) {
        db.execute("INSERT INTO t (id, v) VALUES (1, ?)", {text});
        for (int i = 0; i < 4; ++i)
            db.execute("INSERT INTO t (id, v) VALUES (?, ?)", {qint64(10 + i), extremes[i]});
        // A bool is stored as the integer 1, which is why it is checked with integer below.
        db.execute("INSERT INTO t (id, v) VALUES (20, ?)", {true});
        db.execute("INSERT INTO t (id, v) VALUES (21, ?)", {std::optional<QString>()});
        db.execute("INSERT INTO t (id, v) VALUES (22, ?)", {utc(2026, 12, 31, 23, 59, 59, 999)});
    });
    queue->read([&](Db& db) {
        db.forEachRow("SELECT id, v FROM t ORDER BY id", {}, [&](const SqlRow& row) {
            const qint64 id = row.integer(0);
            if (id == 1) {
                EXPECT_EQ(row.text(1), text);
            } else if (id >= 10 && id < 14) {
                EXPECT_EQ(row.integer(1), extremes[id - 10]);
            } else if (id == 20) {
                EXPECT_EQ(row.integer(1), 1);
            } else if (id == 21) {
                EXPECT_TRUE(row.isNull(1));
            } else {
                // Dates come back as UTC text with a space separator and exactly three fractional
                // digits.
                EXPECT_EQ(row.text(1), "2026-12-31 23:59:59.999");
            }
        });
    });
}

// Each value throws std::invalid_argument inside the unit: a null QDateTime, a five-digit year,
// and a year below 1. The 'before' row inserted just ahead of it is rolled back with the unit, so
// the table ends empty after all three attempts.
TEST(DbQueue, DatesThatCouldNotBeReadBackAreRefused) {
    auto queue = scratchQueue();
    const QDateTime bad[] = {QDateTime(), utc(10000, 1, 1), QDateTime(QDate(-5, 1, 1), QTime(0, 0), Qt::UTC)};
    for (const auto& date : bad) {
        SCOPED_TRACE(date.toString(Qt::ISODate).toStdString());
        EXPECT_THROW(queue->write([&](Db& db) {
            db.execute("INSERT INTO t (v) VALUES ('before')");
            db.execute("INSERT INTO t (v) VALUES (?)", {date});
        }),
                     std::invalid_argument);
    }
    EXPECT_EQ(scalar(*queue, "SELECT count(*) FROM t"), "0");
}

// A duplicate primary key raises SQLite::Exception with SQLITE_CONSTRAINT. Such an error carries
// no description, so errorText falls back to the generic text.
TEST(DbQueue, ConstraintErrorsComeFromTheDatabase) {
    auto queue = scratchQueue();
    queue->write([](Db& db) { db.execute("INSERT INTO t (id) VALUES (1)"); });
    try {
        queue->write([](Db& db) { db.execute("INSERT INTO t (id) VALUES (1)"); });
        FAIL() << "no error";
    } catch (const SQLite::Exception& error) {
        EXPECT_EQ(error.getErrorCode(), SQLITE_CONSTRAINT);
        // An error without description: shown with the generic text.
        EXPECT_EQ(errorText(error), text::genericErrorText());
    }
    // The statement that failed is reused cleanly.
    queue->write([](Db& db) {
        // Moving the existing row to id 2 frees id 1, so the repeated insert now succeeds. Since
        // id is the rowid, a table scan yields "1,2".
        db.execute("UPDATE t SET id = 2");
        db.execute("INSERT INTO t (id) VALUES (1)");
    });
    EXPECT_EQ(scalar(*queue, "SELECT group_concat(id) FROM t"), "1,2");
}

// A row batch read by one INSERT … SELECT gives the values a statement's arguments give, in
// the batch's order, on any connection; a row that fails a constraint leaves none of the batch.
TEST(RowBatch, InsertsItsRowsAsBoundArgumentsWould) {
    const QString text = QStringLiteral("a") + QChar(0) + QStringLiteral("b è 😀");
    const QDateTime date = utc(2026, 12, 31, 23, 59, 59, 999);
    // Each row is rendered as id, typeof(v) and hex(v), so two tables compare equal only when
    // storage classes and bytes match, not merely the displayed text.
    const auto rowsOf = [](DbQueue& queue) {
        return queue.read([](Db& db) {
            QStringList rows;
            db.forEachRow("SELECT id, typeof(v), hex(v) FROM t ORDER BY rowid", {}, [&](const SqlRow& row) {
                rows.append(row.text(0) + u' ' + row.text(1) + u' ' + row.text(2));
            });
            return rows;
        });
    };
    // The values cover the kinds checked in ValuesRoundTripExactly: text with a NUL, the minimum
    // 64-bit integer, a bool, a null and a dated value.
    const SqlArguments values[] = {{qint64(7), text},
                                   {qint64(3), std::numeric_limits<qint64>::min()},
                                   {qint64(9), true},
                                   {qint64(1), std::optional<QString>()},
                                   {qint64(5), date}};
    // The reference table is filled by ordinary bound INSERTs; every batch result must equal it.
    auto bound = scratchQueue();
    bound->write([&](Db& db) {
        for (const auto& row : values)
            db.execute("INSERT INTO t (id, v) VALUES (?, ?)", row);
    });
    // The same check runs on two fresh connections, so the row-source function must work on any
    // connection, not only the first.
    for (int connection = 0; connection < 2; ++connection) {
        auto queue = scratchQueue();
        // RowBatch(2) expects two values per row. A date that cannot be stored and a one-value row
        // are both refused with invalid_argument. Neither refused row is counted, so rows() stays
        // 5.
        RowBatch batch(2);
        for (const auto& row : values)
            batch.append(row);
        EXPECT_THROW(batch.append({qint64(8), utc(10000, 1, 1)}), std::invalid_argument);
        EXPECT_THROW(batch.append({qint64(8)}), std::invalid_argument);
        EXPECT_EQ(batch.rows(), 5u);
        queue->write(
            [&](Db& db) { batch.run(db, "INSERT INTO t (id, v) SELECT c0, c1 FROM nolari_rows(?)"); });
        EXPECT_EQ(rowsOf(*queue), rowsOf(*bound));

        // The second row reuses id 7, which is already present. The statement fails after row 100
        // could have been inserted, yet the count inside the unit is still 5. This shows the
        // failed statement undid its own partial work before the rethrow rolls back the unit.
        RowBatch clash(2);
        clash.append({qint64(100), QStringLiteral("nuova")});
        clash.append({qint64(7), QStringLiteral("doppia")});
        EXPECT_THROW(queue->write([&](Db& db) {
            try {
                clash.run(db, "INSERT INTO t (id, v) SELECT c0, c1 FROM nolari_rows(?)");
            } catch (const SQLite::Exception& error) {
                EXPECT_EQ(error.getErrorCode(), SQLITE_CONSTRAINT);
                EXPECT_EQ(db.fetchTexts("SELECT count(*) FROM t").front(), QStringLiteral("5"));
                throw;
            }
        }),
                     SQLite::Exception);
    }
}

// The hook runs inside the transaction at the end of a write unit only. The read and
// withoutTransaction calls leave runs at 1. Its row lands after the unit's row, giving "unit,
// before commit".
TEST(DbQueue, BeforeCommitWorkEndsEveryWriteUnit) {
    auto queue = scratchQueue();
    int runs = 0;
    bool fail = false;
    queue->setBeforeCommit([&](Db& db) {
        ++runs;
        EXPECT_TRUE(db.inTransaction());
        db.execute("INSERT INTO t (v) VALUES ('before commit')");
        if (fail)
            throw std::runtime_error("refused");
    });
    queue->write([](Db& db) { db.execute("INSERT INTO t (v) VALUES ('unit')"); });
    queue->read([](Db&) {});
    queue->withoutTransaction([](Db&) {});
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(scalar(*queue, "SELECT group_concat(v, ', ') FROM t"), "unit, before commit");
    // A failure there undoes the whole unit.
    fail = true;
    EXPECT_THROW(queue->write([](Db& db) { db.execute("INSERT INTO t (v) VALUES ('lost')"); }),
                 std::runtime_error);
    // When the hook throws, both the unit's 'lost' row and the hook's own row are rolled back, so
    // only the first two rows remain.
    EXPECT_EQ(scalar(*queue, "SELECT count(*) FROM t"), "2");
}

// A statement that would count for a long time.
constexpr char longCount[] =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n LIMIT 2000000000) SELECT count(*) FROM n";

// The stop check is polled while a statement runs. It returns true from its fourth call on, which
// interrupts the long count with SQLITE_INTERRUPT. Exactly 4 calls shows polling ended once stop
// was reported. The interrupt ends only the statement, not the read unit.
TEST(DbQueue, TheStopCheckEndsARunningStatementAndTheReadGoesOn) {
    auto queue = scratchQueue();
    int calls = 0;
    queue->setStopCheck([&] { return ++calls > 3; });
    queue->read([&](Db& db) {
        try {
            db.execute(longCount);
            ADD_FAILURE() << "not stopped";
        } catch (const SQLite::Exception& error) {
            EXPECT_EQ(error.getErrorCode(), SQLITE_INTERRUPT);
        }
        EXPECT_EQ(calls, 4);
        // The read transaction is still open and usable; a replaced check is given back.
        EXPECT_TRUE(db.inTransaction());
        // The check is removed for the follow-up count because calls is already past 3, so any
        // further poll would interrupt this query too.
        StopCheck previous = db.replaceStopCheck({});
        ASSERT_TRUE(previous);
        EXPECT_EQ(db.fetchTexts("SELECT count(*) FROM t").front(), "0");
        db.replaceStopCheck(std::move(previous));
    });
    // With the check cleared, a 100000-step recursive count runs to completion.
    queue->setStopCheck({});
    EXPECT_EQ(scalar(*queue, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n LIMIT 100000) "
                             "SELECT count(*) FROM n"),
              "100000");
}

TEST(DbQueue, AReaderAndTheWriterOfOneFileDoNotWaitForEachOther) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("t.sqlite"));
    auto writer = DbQueue::open(path);
    writer->write([](Db& db) {
        db.executeScript("CREATE TABLE t (id INTEGER PRIMARY KEY, v)");
        db.execute("INSERT INTO t (v) VALUES ('committed')");
    });
    EXPECT_EQ(scalar(*writer, "PRAGMA journal_mode"), "wal");
    // With zero wait, any lock contention would show up as an error rather than a delay, so the
    // passing counts prove no blocking.
    auto reader = DbQueue::openForReading(path, 0); // no waiting at all
    // The writer commits while the reader's transaction is open; the reader keeps its snapshot.
    reader->read([&](Db& db) {
        EXPECT_EQ(db.fetchTexts("SELECT count(*) FROM t").front(), "1");
        writer->write([](Db& w) { w.execute("INSERT INTO t (v) VALUES ('later')"); });
        EXPECT_EQ(db.fetchTexts("SELECT count(*) FROM t").front(), "1");
    });
    // The reader reads while the writer's transaction is open, and sees only what is committed.
    writer->write([&](Db& db) {
        db.execute("INSERT INTO t (v) VALUES ('uncommitted')");
        EXPECT_EQ(scalar(*reader, "SELECT count(*) FROM t"), "2");
    });
    // After the writer commits, the reader sees all three rows: 'committed', 'later' and
    // 'uncommitted'.
    EXPECT_EQ(scalar(*reader, "SELECT count(*) FROM t"), "3");
    EXPECT_ANY_THROW(reader->write([](Db& db) { db.execute("INSERT INTO t (v) VALUES ('refused')"); }));
}

} // namespace
