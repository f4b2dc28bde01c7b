#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QUuid>
#include <SQLiteCpp/Database.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace nolari {

// One positional argument of a statement: a text, a date-time (bound as the database date text,
// "yyyy-MM-dd HH:mm:ss.SSS" in UTC), a 64-bit integer, a flag (bound as 0 or 1) or NULL. An absent
// optional binds NULL.
class SqlValue {
public:
    using Storage = std::variant<std::monostate, QString, QDateTime, qint64, bool>;

    SqlValue() = default;
    SqlValue(std::nullopt_t) {}
    SqlValue(const QString& text) : m_value(text) {}
    SqlValue(const QDateTime& date) : m_value(date) {}
    SqlValue(qint64 number) : m_value(number) {}
    SqlValue(int number) : m_value(qint64(number)) {}
    SqlValue(bool flag) : m_value(flag) {}
    template <class T> SqlValue(const std::optional<T>& value) {
        if (value)
            *this = SqlValue(*value);
    }
    // A C string would silently bind as a flag, an identifier as nothing sensible: callers pass
    // QString (uuidText for identifiers).
    SqlValue(const char*) = delete;
    SqlValue(const QUuid&) = delete;

    const Storage& storage() const { return m_value; }

private:
    Storage m_value;
};

using SqlArguments = std::vector<SqlValue>;

// A date-time as it is bound: the database date text as UTF-8. A date the text cannot hold (invalid,
// or outside the years 1 to 9999, which could be written but never read back) throws
// std::invalid_argument.
QByteArray dateArgument(const QDateTime& date);

// The current row of a statement being stepped, read by column. Valid only inside the callback it
// is handed to.
class SqlRow {
public:
    // Index of the column with that name; throws std::logic_error when the statement has none.
    int column(std::string_view name) const;
    int columnCount() const;

    bool isNull(int index) const;
    // True when the value is stored as an integer.
    bool isInteger(int index) const;
    // The value as text (numbers in their text form, blobs as UTF-8); empty for NULL.
    QString text(int index) const;
    // The same as UTF-8 bytes, valid until the next read of this column or the next row.
    QByteArrayView utf8(int index) const;
    qint64 integer(int index) const;
    // The value as stored, for messages: its text, or "NULL".
    QString storedText(int index) const;

    using Lookups = std::vector<std::pair<const char*, int>>;

private:
    friend class Db;
    SqlRow(sqlite3_stmt* statement, const std::vector<std::string>& names, Lookups& lookups)
        : m_statement(statement), m_names(names), m_lookups(lookups) {}

    sqlite3_stmt* m_statement;
    const std::vector<std::string>& m_names;
    // Column names asked for before, by the address of their text (callers pass literals).
    Lookups& m_lookups;
};

class DbQueue;

// Asked about every thousand virtual-machine steps while a statement runs; answering true stops
// the statement, which then fails with SQLITE_INTERRUPT (a read leaves its transaction open and
// usable).
using StopCheck = std::function<bool()>;

// The connection as seen from inside one unit of work of a DbQueue. Statements are prepared once
// per SQL text and reused.
class Db {
public:
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    // Runs one statement with positional arguments, stepping through any rows it returns.
    void execute(std::string_view sql, std::initializer_list<SqlValue> arguments = {});
    void execute(std::string_view sql, const SqlArguments& arguments);

    // Runs SQL text without arguments, possibly several statements (DDL, pragmas). Not cached.
    void executeScript(const std::string& sql);
    // The same, reporting failure instead of throwing (for clean-up paths).
    bool tryExecuteScript(const std::string& sql) noexcept;

    // Calls `onRow` for every row of the statement, in order.
    void forEachRow(std::string_view sql, std::initializer_list<SqlValue> arguments,
                    const std::function<void(const SqlRow&)>& onRow);
    void forEachRow(std::string_view sql, const SqlArguments& arguments,
                    const std::function<void(const SqlRow&)>& onRow);

    // The first column of every row as text; NULL gives nothing.
    std::vector<std::optional<QString>> fetchTexts(std::string_view sql,
                                                   std::initializer_list<SqlValue> arguments = {});

    // Rows changed by the last INSERT, UPDATE or DELETE.
    int changes() const;

    // True while a transaction is open on the connection.
    bool inTransaction() const;

    // The connection itself, for what these calls do not cover (core/Persistence/RowBatch.h).
    sqlite3* handle() const;

    // Replaces the connection's stop check (see DbQueue::setStopCheck) for the rest of this unit
    // or until replaced again; returns the check it replaces.
    StopCheck replaceStopCheck(StopCheck check);

private:
    friend class DbQueue;
    explicit Db(DbQueue& queue) : m_queue(queue) {}

    void run(std::string_view sql, const SqlValue* arguments, size_t count,
             const std::function<void(const SqlRow&)>* onRow);

    DbQueue& m_queue;
};

// One SQLite connection used by one unit of work at a time. `read` and `write` run the given
// function on the calling thread inside one transaction (BEGIN DEFERRED / BEGIN IMMEDIATE) and
// commit it; an exception rolls the transaction back and is passed on. A full disk and a lock
// held longer than the busy timeout come out as StoreError, every other database failure as the
// database library's exception. Units do not nest: a unit
// started from inside another one on the same queue throws std::logic_error instead of
// deadlocking.
//
// The connections of this process to one database file know of each other's writes. A write
// that waits for the lock while another of them holds it (the application's own work, such as a
// sync run on another thread) waits for as long as that lasts: only the time the lock is held by
// someone else (another program) counts against the busy timeout, so a lock failure always
// names a lock the application does not hold. A write that is about to begin lets such a
// waiting write of another connection go first.
class DbQueue {
public:
    // Opens (and creates when missing) the database file at `path`; its folder must exist.
    // Foreign-key enforcement is switched on, and the file is put in write-ahead-log mode so that
    // connections opened with openForReading() read while this one writes, neither waiting for
    // the other. A write waits up to `busyTimeoutMs` for another program's write to end (and for
    // as long as a write of this process on another of its connections lasts).
    static constexpr int defaultBusyTimeoutMs = 5000;
    static std::unique_ptr<DbQueue> open(const QString& path, int busyTimeoutMs = defaultBusyTimeoutMs);
    // A read-only connection to an existing database file. It waits up to `busyTimeoutMs` for
    // a lock (only while another connection changes the journal mode or recovers the log).
    static std::unique_ptr<DbQueue> openForReading(const QString& path, int busyTimeoutMs = 5000);
    // A private database held in memory, with the same settings.
    static std::unique_ptr<DbQueue> openInMemory();

    ~DbQueue();
    DbQueue(const DbQueue&) = delete;
    DbQueue& operator=(const DbQueue&) = delete;

    template <class F> auto read(F&& unit) { return perform(Unit::read, std::forward<F>(unit)); }
    template <class F> auto write(F&& unit) { return perform(Unit::write, std::forward<F>(unit)); }
    // Runs `unit` holding the connection but outside any transaction (pragmas that have no
    // effect inside one, migrations that manage their own transactions).
    template <class F> auto withoutTransaction(F&& unit) {
        return perform(Unit::bare, std::forward<F>(unit));
    }

    // Work that ends every write unit of work, inside its transaction, just before it commits
    // (an empty function removes it). An exception from it rolls the unit back.
    void setBeforeCommit(std::function<void(Db&)> work);

    // Installs the check that stops running statements (an empty one removes it); waits for a
    // unit of work running on another thread. The check is called on the thread that runs the
    // statement.
    void setStopCheck(StopCheck check);

    // Until waitForLocksAgain(), no statement of this connection waits for another connection's
    // lock: a wait under way ends now and its unit fails as locked. Callable from any thread,
    // without waiting for the unit of work that is running.
    void stopWaitingForLocks() { m_stopWaiting.store(true); }
    void waitForLocksAgain() { m_stopWaiting.store(false); }
    // The path of the database file; empty for a database held in memory.
    QString fileName() const;

    // Called on the waiting thread each time a statement begins to wait for another connection's
    // lock (not when it is told to wait for none, see stopWaitingForLocks()); an empty function
    // removes it. Waits for a unit of work running on another thread.
    void setOnLockWait(std::function<void()> observer);

private:
    friend class Db;
    enum class Unit { read, write, bare };
    struct Prepared;
    struct FileWriters;

    DbQueue(const std::string& filename, int flags);
    static int onProgress(void* queue);
    static int onBusy(void* queue, int attempt);
    void waitForLocks(int busyTimeoutMs);

    template <class F> auto perform(Unit kind, F&& unit) -> std::invoke_result_t<F&, Db&> {
        using Result = std::invoke_result_t<F&, Db&>;
        if constexpr (std::is_void_v<Result>) {
            run(kind, [&](Db& db) { unit(db); });
        } else {
            std::optional<Result> result;
            run(kind, [&](Db& db) { result.emplace(unit(db)); });
            return std::move(*result);
        }
    }

    void run(Unit kind, const std::function<void(Db&)>& unit);
    Prepared& prepared(std::string_view sql);

    SQLite::Database m_database;
    std::mutex m_mutex;
    std::map<std::string, std::unique_ptr<Prepared>, std::less<>> m_statements;
    StopCheck m_stopCheck;                   // used under m_mutex
    std::function<void(Db&)> m_beforeCommit; // used under m_mutex
    std::function<void()> m_onLockWait;      // used under m_mutex
    int m_busyTimeoutMs = 0;
    std::chrono::steady_clock::time_point m_waitingSince; // used under m_mutex
    std::chrono::steady_clock::time_point m_lastBusyCall; // used under m_mutex
    // The writes of this process to the same file; none for a database held in memory.
    std::shared_ptr<FileWriters> m_fileWriters;
    // This connection waits for a lock the application's own work holds (used under m_mutex).
    bool m_waitedOnOwnWork = false;
    std::atomic<bool> m_stopWaiting{false};
};

} // namespace nolari
