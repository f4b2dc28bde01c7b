/*
 * Defines one record per table: its table name, its column names in table order, and values()
 * giving the arguments in that same order, so statements built from columns bind each value to its
 * column. Alongside are the conversion and read functions defined in CallRepositoryRows.cpp, and
 * RowReader, which reads one row's columns by name and turns a null or unreadable value into a
 * corruptRow error naming the table, the column and the stored value.
 */
#pragma once

#include "core/Models/Call.h"
#include "core/Models/Folder.h"
#include "core/Models/Note.h"
#include "core/Notes/NoteTemplate.h"
#include "core/Persistence/DbQueue.h"
#include "core/Text/Uuid.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <array>
#include <optional>
#include <string_view>

// The rows of the library's tables as CallRepository writes and reads them: a part its source files
// share, not an interface of the store.
namespace nolari::repository_rows {

// Row records: one per table, columns in table order. Identifiers are held as text.

struct CallRow {
    static constexpr std::string_view table = "call";
    static constexpr std::array<std::string_view, 7> columns{"id",       "title",     "startedAt", "endedAt",
                                                             "folderID", "updatedAt", "deleted"};
    QString id;
    QString title;
    QDateTime startedAt;
    std::optional<QDateTime> endedAt;
    // Null when the call is in no folder.
    std::optional<QString> folderID;
    QDateTime updatedAt;
    // A deleted call keeps its row with this flag set, and callsForSync still lists it.
    bool deleted = false;

    // The order here must match columns exactly; a column added to one but not the other binds
    // every value after it to the wrong column.
    SqlArguments values() const { return {id, title, startedAt, endedAt, folderID, updatedAt, deleted}; }
};

struct NoteRow {
    static constexpr std::string_view table = "note";
    static constexpr std::array<std::string_view, 4> columns{"id", "callID", "rawBullets", "enhanced"};
    QString id;
    QString callID;
    QString rawBullets;
    std::optional<QString> enhanced;

    SqlArguments values() const { return {id, callID, rawBullets, enhanced}; }
};

struct SegmentRow {
    static constexpr std::string_view table = "segment";
    static constexpr std::array<std::string_view, 6> columns{"id",   "callID",  "speaker",
                                                             "text", "startMs", "isFinal"};
    QString id;
    QString callID;
    QString speaker;
    QString text;
    qint64 startMs = 0;
    // A segment is final unless it is marked otherwise.
    bool isFinal = true;

    SqlArguments values() const { return {id, callID, speaker, text, startMs, isFinal}; }
};

struct FolderRow {
    static constexpr std::string_view table = "folder";
    static constexpr std::array<std::string_view, 3> columns{"id", "name", "createdAt"};
    QString id;
    QString name;
    QDateTime createdAt;

    SqlArguments values() const { return {id, name, createdAt}; }
};

struct AttendeeRow {
    static constexpr std::string_view table = "call_attendee";
    static constexpr std::array<std::string_view, 3> columns{"id", "callID", "name"};
    QString id;
    QString callID;
    QString name;

    SqlArguments values() const { return {id, callID, name}; }
};

struct NoteTemplateRow {
    static constexpr std::string_view table = "note_template";
    static constexpr std::array<std::string_view, 4> columns{"id", "name", "addendum", "createdAt"};
    QString id;
    QString name;
    QString addendum;
    QDateTime createdAt;

    SqlArguments values() const { return {id, name, addendum, createdAt}; }
};

NoteRow noteRow(const Note& note, const QString& callID);
SegmentRow segmentRow(const TranscriptSegment& segment, const QString& callID);
// A date as stored; nothing when it cannot be read.
std::optional<QDateTime> parseStoredDate(QByteArrayView text);
// Raises CallRepositoryError::corruptRow with the text.
[[noreturn]] void corrupt(const QString& text);

// Reads the columns of one row of `table`. A value that does not fit its column's type raises
// corruptRow with "<table>.<column>: <value as stored>".
class RowReader {
public:
    // Keeps a reference to the row and the pointer to the table name, so the reader must not
    // outlive either.
    RowReader(const SqlRow& row, const char* table) : m_row(row), m_table(table) {}

    QString text(std::string_view column) const {
        const int index = m_row.column(column);
        // fail() never returns, so a null column never reaches the text read.
        if (m_row.isNull(index))
            fail(column, index);
        return m_row.text(index);
    }

    std::optional<QString> optionalText(std::string_view column) const {
        const int index = m_row.column(column);
        if (m_row.isNull(index))
            return std::nullopt;
        return m_row.text(index);
    }

    QUuid uuid(std::string_view column) const {
        const int index = m_row.column(column);
        // A null value and a text that does not parse as a UUID both reach fail() below.
        if (!m_row.isNull(index)) {
            if (const auto id = parseUuid(m_row.utf8(index)))
                return *id;
        }
        fail(column, index);
    }

    QDateTime date(std::string_view column) const {
        const int index = m_row.column(column);
        if (!m_row.isNull(index)) {
            if (const auto date = parseStoredDate(m_row.utf8(index)))
                return *date;
        }
        fail(column, index);
    }

    // Only null is optional; a non-null value that cannot be parsed still fails.
    std::optional<QDateTime> optionalDate(std::string_view column) const {
        const int index = m_row.column(column);
        if (m_row.isNull(index))
            return std::nullopt;
        if (const auto date = parseStoredDate(m_row.utf8(index)))
            return date;
        fail(column, index);
    }

    qint64 integer(std::string_view column) const {
        const int index = m_row.column(column);
        // Only a value the row reports as an integer is accepted; anything else, null included,
        // fails.
        if (!m_row.isInteger(index))
            fail(column, index);
        return m_row.integer(index);
    }

    // Any nonzero integer reads as true, so a stored 2 is true as well.
    bool flag(std::string_view column) const { return integer(column) != 0; }

private:
    [[noreturn]] void fail(std::string_view column, int index) const {
        // The column's length is passed because a string_view need not end in a null character.
        // For example, table "note", column "id" and stored "xyz" give "note.id: xyz".
        corrupt(QLatin1String(m_table) + u'.' + QLatin1String(column.data(), qsizetype(column.size())) +
                QStringLiteral(": ") + m_row.storedText(index));
    }

    const SqlRow& m_row;
    const char* m_table;
};

Call readCall(const SqlRow& row);
Note readNote(const SqlRow& row, const QUuid& callID);
TranscriptSegment readSegment(const SqlRow& row, const QUuid& callID);
Folder readFolder(const SqlRow& row);
NoteTemplate readTemplate(const SqlRow& row);

} // namespace nolari::repository_rows
