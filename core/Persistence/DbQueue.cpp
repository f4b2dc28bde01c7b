#include "core/Persistence/DbQueue.h"

#include "core/Text/Timestamp.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>
#include <algorithm>
#include <sqlite3.h>
#include <stdexcept>

namespace nolari {

namespace {

// The queues whose unit of work is running on this thread, innermost last.
thread_local std::vector<const DbQueue*> t_activeQueues;

template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

std::string utf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

// The date text has exactly four year digits; a date outside those years could be written but
// never read back, so it is refused before it reaches a row.
std::string dateArgument(const QDateTime& date) {
    if (!date.isValid())
        throw std::invalid_argument("invalid date-time argument");
    const int year = date.toUTC().date().year();
    if (year < 1 || year > 9999)
        throw std::invalid_argument("date-time argument outside the years 1 to 9999");
    return utf8(databaseDateText(date));
}

void bind(SQLite::Statement& statement, int index, const SqlValue& value) {
    std::visit(Overloaded{
                   [&](std::monostate) { statement.bind(index); },
                   [&](const QString& text) { statement.bind(index, utf8(text)); },
                   [&](const QDateTime& date) { statement.bind(index, dateArgument(date)); },
                   [&](qint64 number) { statement.bind(index, static_cast<int64_t>(number)); },
                   [&](bool flag) { statement.bind(index, static_cast<int32_t>(flag ? 1 : 0)); },
               },
               value.storage());
}

} // namespace

struct DbQueue::Prepared {
    Prepared(SQLite::Database& database, std::string_view sql) : statement(database, std::string(sql)) {
        const int count = statement.getColumnCount();
        names.reserve(size_t(count));
        for (int i = 0; i < count; ++i)
            names.emplace_back(statement.getColumnName(i));
    }

    SQLite::Statement statement;
    std::vector<std::string> names;
    bool busy = false; // being stepped by an enclosing call
};

// SqlRow

int SqlRow::column(std::string_view name) const {
    for (size_t i = 0; i < m_names.size(); ++i) {
        if (m_names[i] == name)
            return int(i);
    }
    throw std::logic_error("no column named " + std::string(name) + " in " + m_statement.getQuery());
}

int SqlRow::columnCount() const {
    return int(m_names.size());
}

bool SqlRow::isNull(int index) const {
    return m_statement.getColumn(index).isNull();
}

bool SqlRow::isInteger(int index) const {
    return m_statement.getColumn(index).isInteger();
}

QString SqlRow::text(int index) const {
    const SQLite::Column value = m_statement.getColumn(index);
    const char* text = value.getText();
    return QString::fromUtf8(text, value.getBytes());
}

qint64 SqlRow::integer(int index) const {
    return m_statement.getColumn(index).getInt64();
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

void Db::run(std::string_view sql, const SqlValue* arguments, size_t count,
             const std::function<void(const SqlRow&)>* onRow) {
    DbQueue::Prepared* prepared = &m_queue.prepared(sql);
    std::unique_ptr<DbQueue::Prepared> nested;
    if (prepared->busy) {
        // The same text is being stepped by a caller further up: use a statement of its own.
        nested = std::make_unique<DbQueue::Prepared>(m_queue.m_database, sql);
        prepared = nested.get();
    }
    SQLite::Statement& statement = prepared->statement;
    if (statement.getBindParameterCount() != int(count))
        throw std::logic_error("wrong number of arguments for " + statement.getQuery());

    struct Release {
        DbQueue::Prepared& prepared;
        ~Release() {
            prepared.statement.tryReset();
            prepared.busy = false;
        }
    } release{*prepared};
    prepared->busy = true;

    for (size_t i = 0; i < count; ++i)
        bind(statement, int(i) + 1, arguments[i]);
    while (statement.executeStep()) {
        if (onRow)
            (*onRow)(SqlRow(statement, prepared->names));
    }
}

// DbQueue

DbQueue::DbQueue(const std::string& filename)
    : m_database(filename, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE) {
    m_database.exec("PRAGMA foreign_keys = ON");
}

DbQueue::~DbQueue() = default;

std::unique_ptr<DbQueue> DbQueue::open(const QString& path) {
    return std::unique_ptr<DbQueue>(new DbQueue(utf8(path)));
}

std::unique_ptr<DbQueue> DbQueue::openInMemory() {
    return std::unique_ptr<DbQueue>(new DbQueue(":memory:"));
}

DbQueue::Prepared& DbQueue::prepared(std::string_view sql) {
    auto found = m_statements.find(sql);
    if (found == m_statements.end())
        found = m_statements.emplace(std::string(sql), std::make_unique<Prepared>(m_database, sql)).first;
    return *found->second;
}

void DbQueue::run(Unit kind, const std::function<void(Db&)>& unit) {
    if (std::find(t_activeQueues.begin(), t_activeQueues.end(), this) != t_activeQueues.end())
        throw std::logic_error("a unit of work cannot start inside another one on the same connection");

    std::lock_guard lock(m_mutex);
    t_activeQueues.push_back(this);
    struct Leave {
        ~Leave() { t_activeQueues.pop_back(); }
    } leave;

    Db db(*this);
    if (kind != Unit::bare)
        m_database.exec(kind == Unit::read ? "BEGIN DEFERRED" : "BEGIN IMMEDIATE");
    try {
        unit(db);
        if (kind != Unit::bare)
            m_database.exec("COMMIT");
    } catch (...) {
        if (db.inTransaction())
            m_database.tryExec("ROLLBACK");
        throw;
    }
}

} // namespace nolari
