#include "core/Persistence/DbQueue.h"

#include "core/Persistence/StoreError.h"
#include "core/Text/Timestamp.h"

#include <SQLiteCpp/Exception.h>
#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <sqlite3.h>
#include <stdexcept>
#include <thread>
#include <utility>

namespace nolari {

namespace {

// Virtual-machine steps between two calls of a stop check.
constexpr int progressPeriod = 1000;

// The queues whose unit of work is running on this thread, innermost last.
thread_local std::vector<const DbQueue*> t_activeQueues;

template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

std::string utf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

// The extended result code of a failure when the library recorded one for it, else its code.
int resultCode(const SQLite::Exception& error) {
    const int extended = error.getExtendedErrorCode();
    return extended > 0 && (extended & 0xff) == (error.getErrorCode() & 0xff) ? extended
                                                                              : error.getErrorCode();
}

void check(sqlite3* connection, int result) {
    if (result != SQLITE_OK)
        throw SQLite::Exception(connection, result);
}

void bindText(sqlite3_stmt* statement, int index, const QByteArray& bytes) {
    check(sqlite3_db_handle(statement),
          sqlite3_bind_text64(statement, index, bytes.constData(), sqlite3_uint64(bytes.size()),
                              SQLITE_TRANSIENT, SQLITE_UTF8));
}

void bind(sqlite3_stmt* statement, int index, const SqlValue& value) {
    sqlite3* connection = sqlite3_db_handle(statement);
    std::visit(Overloaded{
                   [&](std::monostate) { check(connection, sqlite3_bind_null(statement, index)); },
                   [&](const QString& text) { bindText(statement, index, text.toUtf8()); },
                   [&](const QDateTime& date) { bindText(statement, index, dateArgument(date)); },
                   [&](qint64 number) { check(connection, sqlite3_bind_int64(statement, index, number)); },
                   [&](bool flag) { check(connection, sqlite3_bind_int(statement, index, flag ? 1 : 0)); },
               },
               value.storage());
}

} // namespace

// The writes of this process to one database file, shared by its connections: which thread holds
// the file's write transaction through one of them (at most one can), and how many of them wait
// for a lock that such a write holds.
struct DbQueue::FileWriters {
    // The one set of a file, made for its first connection, gone with its last.
    static std::shared_ptr<FileWriters> of(const std::string& file) {
        static std::mutex registryMutex;
        static std::map<std::string, std::weak_ptr<FileWriters>> registry;
        std::lock_guard lock(registryMutex);
        std::erase_if(registry, [](const auto& entry) { return entry.second.expired(); });
        std::weak_ptr<FileWriters>& slot = registry[file];
        std::shared_ptr<FileWriters> writers = slot.lock();
        if (!writers) {
            writers = std::make_shared<FileWriters>();
            slot = writers;
        }
        return writers;
    }

    // Whether a write transaction of another thread of this process holds the lock: one of this
    // thread's own cannot end while it waits, and counts as someone else's.
    bool heldByAnotherThread() {
        std::lock_guard lock(mutex);
        return holder && *holder != std::this_thread::get_id();
    }

    void hold() {
        std::lock_guard lock(mutex);
        holder = std::this_thread::get_id();
    }

    void release() {
        std::lock_guard lock(mutex);
        holder.reset();
    }

    void waitBehind() {
        std::lock_guard lock(mutex);
        ++waitingBehind;
    }

    void stopWaitingBehind() {
        {
            std::lock_guard lock(mutex);
            --waitingBehind;
        }
        turn.notify_all();
    }

    // Before a write begins: a write of another connection that waits behind this application's
    // work goes first, so that a long run of writes (a pull) does not keep it out until the run
    // ends. Waits until no such write waits any more, at most `timeoutMs`.
    void letWaitingWritesFirst(int timeoutMs) {
        std::unique_lock lock(mutex);
        turn.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return waitingBehind == 0; });
    }

    std::mutex mutex;
    std::condition_variable turn;
    std::optional<std::thread::id> holder;
    int waitingBehind = 0;
};

// The date text has exactly four year digits: a date outside those years is refused before it
// reaches a row.
QByteArray dateArgument(const QDateTime& date) {
    if (!date.isValid())
        throw std::invalid_argument("invalid date-time argument");
    const int year = date.toUTC().date().year();
    if (year < 1 || year > 9999)
        throw std::invalid_argument("date-time argument outside the years 1 to 9999");
    return databaseDateText(date).toUtf8();
}

// A statement kept prepared for the life of the connection. Statements are driven through the C
// interface: reading a value through SQLiteCpp's column objects costs a shared-pointer copy each.
struct DbQueue::Prepared {
    Prepared(sqlite3* connection, std::string_view sql) {
        const char* tail = nullptr;
        check(connection, sqlite3_prepare_v3(connection, sql.data(), int(sql.size()),
                                             SQLITE_PREPARE_PERSISTENT, &statement, &tail));
        const std::string_view rest(tail, size_t(sql.data() + sql.size() - tail));
        if (!statement || rest.find_first_not_of(" \t\n;") != std::string_view::npos) {
            sqlite3_finalize(statement);
            throw std::logic_error("not exactly one statement: " + std::string(sql));
        }
        const int count = sqlite3_column_count(statement);
        names.reserve(size_t(count));
        for (int i = 0; i < count; ++i)
            names.emplace_back(sqlite3_column_name(statement, i));
    }
    ~Prepared() { sqlite3_finalize(statement); }
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;

    sqlite3_stmt* statement = nullptr;
    std::vector<std::string> names;
    SqlRow::Lookups lookups;
    bool busy = false; // being stepped by an enclosing call
};

// SqlRow

int SqlRow::column(std::string_view name) const {
    for (const auto& [text, index] : m_lookups) {
        if (text == name.data() && m_names[size_t(index)] == name)
            return index;
    }
    for (size_t i = 0; i < m_names.size(); ++i) {
        if (m_names[i] == name) {
            m_lookups.emplace_back(name.data(), int(i));
            return int(i);
        }
    }
    throw std::logic_error("no column named " + std::string(name) + " in " + sqlite3_sql(m_statement));
}

int SqlRow::columnCount() const {
    return int(m_names.size());
}

bool SqlRow::isNull(int index) const {
    return sqlite3_column_type(m_statement, index) == SQLITE_NULL;
}

bool SqlRow::isInteger(int index) const {
    return sqlite3_column_type(m_statement, index) == SQLITE_INTEGER;
}

QByteArrayView SqlRow::utf8(int index) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, index));
    return QByteArrayView(text, sqlite3_column_bytes(m_statement, index));
}

QString SqlRow::text(int index) const {
    return QString::fromUtf8(utf8(index));
}

qint64 SqlRow::integer(int index) const {
    return sqlite3_column_int64(m_statement, index);
}

QString SqlRow::storedText(int index) const {
    return isNull(index) ? QStringLiteral("NULL") : text(index);
}

// Db

void Db::execute(std::string_view sql, std::initializer_list<SqlValue> arguments) {
    run(sql, arguments.begin(), arguments.size(), nullptr);
}

void Db::execute(std::string_view sql, const SqlArguments& arguments) {
    run(sql, arguments.data(), arguments.size(), nullptr);
}

void Db::executeScript(const std::string& sql) {
    m_queue.m_database.exec(sql);
}

bool Db::tryExecuteScript(const std::string& sql) noexcept {
    return m_queue.m_database.tryExec(sql) == SQLITE_OK;
}

void Db::forEachRow(std::string_view sql, std::initializer_list<SqlValue> arguments,
                    const std::function<void(const SqlRow&)>& onRow) {
    run(sql, arguments.begin(), arguments.size(), &onRow);
}

void Db::forEachRow(std::string_view sql, const SqlArguments& arguments,
                    const std::function<void(const SqlRow&)>& onRow) {
    run(sql, arguments.data(), arguments.size(), &onRow);
}

std::vector<std::optional<QString>> Db::fetchTexts(std::string_view sql,
                                                   std::initializer_list<SqlValue> arguments) {
    std::vector<std::optional<QString>> texts;
    forEachRow(sql, arguments, [&](const SqlRow& row) {
        if (row.isNull(0))
            texts.emplace_back();
        else
            texts.emplace_back(row.text(0));
    });
    return texts;
}

int Db::changes() const {
    return m_queue.m_database.getChanges();
}

bool Db::inTransaction() const {
    return sqlite3_get_autocommit(m_queue.m_database.getHandle()) == 0;
}

sqlite3* Db::handle() const {
    return m_queue.m_database.getHandle();
}

StopCheck Db::replaceStopCheck(StopCheck check) {
    StopCheck previous = std::move(m_queue.m_stopCheck);
    m_queue.m_stopCheck = std::move(check);
    sqlite3_progress_handler(m_queue.m_database.getHandle(), m_queue.m_stopCheck ? progressPeriod : 0,
                             m_queue.m_stopCheck ? &DbQueue::onProgress : nullptr, &m_queue);
    return previous;
}

void Db::run(std::string_view sql, const SqlValue* arguments, size_t count,
             const std::function<void(const SqlRow&)>* onRow) {
    DbQueue::Prepared* prepared = &m_queue.prepared(sql);
    std::unique_ptr<DbQueue::Prepared> nested;
    if (prepared->busy) {
        // The same text is being stepped by a caller further up: use a statement of its own.
        nested = std::make_unique<DbQueue::Prepared>(m_queue.m_database.getHandle(), sql);
        prepared = nested.get();
    }
    sqlite3_stmt* statement = prepared->statement;
    if (sqlite3_bind_parameter_count(statement) != int(count))
        throw std::logic_error("wrong number of arguments for " + std::string(sql));

    struct Release {
        DbQueue::Prepared& prepared;
        ~Release() {
            sqlite3_reset(prepared.statement);
            sqlite3_clear_bindings(prepared.statement);
            prepared.busy = false;
        }
    } release{*prepared};
    prepared->busy = true;

    for (size_t i = 0; i < count; ++i)
        bind(statement, int(i) + 1, arguments[i]);
    const SqlRow row(statement, prepared->names, prepared->lookups);
    for (;;) {
        const int result = sqlite3_step(statement);
        if (result == SQLITE_DONE)
            return;
        if (result != SQLITE_ROW)
            throw SQLite::Exception(m_queue.m_database.getHandle(), result);
        if (onRow)
            (*onRow)(row);
    }
}

// DbQueue

// The queue's own mutex serialises every use of the connection, so SQLite's per-call locking is
// left out.
DbQueue::DbQueue(const std::string& filename, int flags)
    : m_database(filename, flags | SQLite::OPEN_NOMUTEX) {
    m_database.exec("PRAGMA foreign_keys = ON");
}

DbQueue::~DbQueue() = default;

std::unique_ptr<DbQueue> DbQueue::open(const QString& path, int busyTimeoutMs) {
    sqlite3* handle = nullptr;
    try {
        std::unique_ptr<DbQueue> queue(new DbQueue(utf8(path), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE));
        handle = queue->m_database.getHandle();
        // Set first: switching the journal mode also waits for a writer of another connection.
        queue->waitForLocks(busyTimeoutMs);
        // The mode is kept in the file. A large write (building an index) grows the log; it is cut
        // back to this size once copied into the database.
        queue->m_database.exec("PRAGMA journal_mode = WAL");
        queue->m_database.exec("PRAGMA journal_size_limit = 67108864");
        // Known to the file's other connections from its first unit of work on (a wait outside
        // one would never be known to end).
        if (const char* file = sqlite3_db_filename(handle, "main"); file && *file)
            queue->m_fileWriters = FileWriters::of(file);
        return queue;
    } catch (const SQLite::Exception& error) {
        if (const auto kind =
                StoreError::classify(resultCode(error), handle ? sqlite3_system_errno(handle) : 0))
            throw StoreError(*kind);
        throw;
    }
}

std::unique_ptr<DbQueue> DbQueue::openForReading(const QString& path, int busyTimeoutMs) {
    std::unique_ptr<DbQueue> queue(new DbQueue(utf8(path), SQLite::OPEN_READONLY));
    queue->m_database.setBusyTimeout(busyTimeoutMs);
    return queue;
}

std::unique_ptr<DbQueue> DbQueue::openInMemory() {
    return std::unique_ptr<DbQueue>(new DbQueue(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE));
}

void DbQueue::setBeforeCommit(std::function<void(Db&)> work) {
    std::lock_guard lock(m_mutex);
    m_beforeCommit = std::move(work);
}

void DbQueue::setStopCheck(StopCheck check) {
    std::lock_guard lock(m_mutex);
    Db(*this).replaceStopCheck(std::move(check));
}

QString DbQueue::fileName() const {
    const char* file = sqlite3_db_filename(m_database.getHandle(), "main");
    return file ? QString::fromUtf8(file) : QString();
}

void DbQueue::setOnLockWait(std::function<void()> observer) {
    std::lock_guard lock(m_mutex);
    m_onLockWait = std::move(observer);
}

// SQLite's own timeout, in steps short enough that stopWaitingForLocks() is heard at once.
void DbQueue::waitForLocks(int busyTimeoutMs) {
    m_busyTimeoutMs = busyTimeoutMs;
    sqlite3_busy_handler(m_database.getHandle(), &DbQueue::onBusy, this);
}

int DbQueue::onBusy(void* queue, int attempt) {
    using namespace std::chrono;
    auto* self = static_cast<DbQueue*>(queue);
    const auto now = steady_clock::now();
    // Told to wait for no lock: the statement fails as locked, without waiting.
    if (self->m_stopWaiting.load())
        return 0;
    if (attempt == 0) {
        self->m_waitingSince = now;
        self->m_lastBusyCall = now;
    }
    const auto sinceLastCall = now - self->m_lastBusyCall;
    self->m_lastBusyCall = now;
    // The application's own work holds the lock and will let it go: the wait goes on, and that
    // time does not count against the busy timeout.
    const bool ownWork = self->m_fileWriters && self->m_fileWriters->heldByAnotherThread();
    if (ownWork) {
        self->m_waitingSince += sinceLastCall;
        if (!self->m_waitedOnOwnWork) {
            self->m_waitedOnOwnWork = true;
            self->m_fileWriters->waitBehind();
        }
    } else if (std::exchange(self->m_waitedOnOwnWork, false)) {
        // Another program holds it now: letting this write go first would gain nothing.
        self->m_fileWriters->stopWaitingBehind();
    }
    // Told once the others know of this wait.
    if (attempt == 0 && self->m_onLockWait)
        self->m_onLockWait();
    if (ownWork) {
        std::this_thread::sleep_for(milliseconds(10));
        return 1;
    }
    const auto left =
        milliseconds(self->m_busyTimeoutMs) - duration_cast<milliseconds>(now - self->m_waitingSince);
    if (left <= milliseconds(0))
        return 0;
    std::this_thread::sleep_for(std::min(left, milliseconds(10)));
    return 1;
}

int DbQueue::onProgress(void* queue) {
    const StopCheck& check = static_cast<DbQueue*>(queue)->m_stopCheck;
    return check && check() ? 1 : 0;
}

DbQueue::Prepared& DbQueue::prepared(std::string_view sql) {
    auto found = m_statements.find(sql);
    if (found == m_statements.end())
        found =
            m_statements.emplace(std::string(sql), std::make_unique<Prepared>(m_database.getHandle(), sql))
                .first;
    return *found->second;
}

void DbQueue::run(Unit kind, const std::function<void(Db&)>& unit) {
    if (std::find(t_activeQueues.begin(), t_activeQueues.end(), this) != t_activeQueues.end())
        throw std::logic_error("a unit of work cannot start inside another one on the same connection");

    std::lock_guard lock(m_mutex);
    t_activeQueues.push_back(this);
    struct Leave {
        DbQueue& queue;
        bool holding = false;
        // Ends this connection's wait for the lock, as far as the other connections know.
        void waited() {
            if (std::exchange(queue.m_waitedOnOwnWork, false))
                queue.m_fileWriters->stopWaitingBehind();
        }
        ~Leave() {
            waited();
            if (holding)
                queue.m_fileWriters->release();
            t_activeQueues.pop_back();
        }
    } leave{*this};
    // Only a unit that holds nothing else on this thread can wait for another's turn.
    if (kind == Unit::write && m_fileWriters && t_activeQueues.size() == 1)
        m_fileWriters->letWaitingWritesFirst(m_busyTimeoutMs);

    Db db(*this);
    try {
        // A write waits here while another connection writes: up to the busy timeout for
        // another program, for as long as it lasts for this application's own work.
        if (kind != Unit::bare)
            m_database.exec(kind == Unit::read ? "BEGIN DEFERRED" : "BEGIN IMMEDIATE");
        leave.waited();
        if (kind == Unit::write && m_fileWriters) {
            m_fileWriters->hold();
            leave.holding = true;
        }
        unit(db);
        if (kind == Unit::write && m_beforeCommit)
            m_beforeCommit(db);
        if (kind != Unit::bare)
            m_database.exec("COMMIT");
    } catch (const SQLite::Exception& error) {
        // Read before the rollback, which may change the system's error number.
        const auto failure =
            StoreError::classify(resultCode(error), sqlite3_system_errno(m_database.getHandle()));
        if (db.inTransaction())
            m_database.tryExec("ROLLBACK");
        if (failure)
            throw StoreError(*failure);
        throw;
    } catch (...) {
        if (db.inTransaction())
            m_database.tryExec("ROLLBACK");
        throw;
    }
}

} // namespace nolari
