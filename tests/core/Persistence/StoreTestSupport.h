#pragma once

#include "core/Persistence/CallRepository.h"
#include "core/Persistence/CallRepositoryError.h"
#include "core/Text/Uuid.h"

#include <QDateTime>
#include <QString>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

// Readable failure messages for the Qt values these tests compare.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QDateTime& date, std::ostream* out) {
    *out << date.toUTC().toString(Qt::ISODateWithMs).toStdString();
}
inline void PrintTo(const QUuid& id, std::ostream* out) {
    *out << id.toString(QUuid::WithoutBraces).toStdString();
}

namespace nolari {
inline void PrintTo(const Call& call, std::ostream* out) {
    *out << "Call{" << call.id.toString(QUuid::WithoutBraces).toStdString() << ", \""
         << call.title.toStdString() << "\", "
         << call.startedAt.toUTC().toString(Qt::ISODateWithMs).toStdString() << ", "
         << (call.endedAt ? call.endedAt->toUTC().toString(Qt::ISODateWithMs).toStdString() : "-") << "}";
}
inline void PrintTo(const PersonCount& person, std::ostream* out) {
    *out << '(' << person.name.toStdString() << ", " << person.count << ')';
}
} // namespace nolari

namespace nolari::test {

inline QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

// A clock that stays where it is set; repositories built with it write exactly its time.
class FixedClock {
public:
    explicit FixedClock(QDateTime start = utc(2026, 3, 1, 9, 0, 0, 0))
        : m_now(std::make_shared<QDateTime>(std::move(start))) {}

    DateClock clock() const {
        return [now = m_now] { return *now; };
    }
    QDateTime now() const { return *m_now; }
    void set(const QDateTime& date) { *m_now = date; }
    void advanceMs(qint64 ms) { *m_now = m_now->addMSecs(ms); }

private:
    std::shared_ptr<QDateTime> m_now;
};

inline QUuid uuid(int n) {
    return *parseUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

inline Call makeCall(int n, const QString& title, const QDateTime& startedAt,
                     std::optional<QDateTime> endedAt = std::nullopt) {
    return Call{uuid(n), title, startedAt, endedAt};
}

inline TranscriptSegment makeSegment(int n, const QUuid& callID, const QString& text, qint64 startMs,
                                     Speaker speaker = Speaker::me) {
    return TranscriptSegment{uuid(n), callID, speaker, text, startMs, true};
}

// A call in a folder "Lavoro" with a note, one segment and attendees: every kind of row a call
// can own. Gives the folder.
inline Folder seedFiledCall(CallRepository& repo, int n, const QString& title, const QStringList& attendees) {
    const Folder folder = repo.createFolder(QStringLiteral("Lavoro"));
    repo.createCall(makeCall(n, title, utc(2026, 1, 1)));
    repo.setCallFolder(uuid(n), folder.id);
    repo.upsertNote(Note{uuid(n * 100 + 1), uuid(n), QStringLiteral("- appunti"), std::nullopt});
    repo.appendSegment(makeSegment(n * 100 + 11, uuid(n), QStringLiteral("locale"), 1));
    repo.setAttendees(uuid(n), attendees);
    return folder;
}

// The first column of the first row, as text ("NULL" for NULL, empty when there is no row).
inline QString scalar(DbQueue& queue, std::string_view sql, std::initializer_list<SqlValue> arguments = {}) {
    return queue.read([&](Db& db) {
        QString value;
        bool first = true;
        db.forEachRow(sql, arguments, [&](const SqlRow& row) {
            if (first)
                value = row.storedText(0);
            first = false;
        });
        return value;
    });
}

inline QString scalar(CallRepository& repo, std::string_view sql,
                      std::initializer_list<SqlValue> arguments = {}) {
    return scalar(repo.dbQueue(), sql, arguments);
}

// Every row (rowid included) of the library's own tables, one line each, for "nothing changed"
// checks.
inline QString libraryRows(DbQueue& queue) {
    return queue.read([](Db& db) {
        QString dump;
        for (const char* table : {"call", "note", "segment", "folder", "call_attendee", "note_template"}) {
            db.forEachRow(std::string("SELECT rowid, * FROM ") + table + " ORDER BY rowid", {},
                          [&](const SqlRow& row) {
                              dump += QLatin1String(table) + u':';
                              for (int i = 0; i < row.columnCount(); ++i)
                                  dump += row.storedText(i) + u'|';
                              dump += u'\n';
                          });
        }
        return dump;
    });
}

// Runs `operation`, expecting it to throw CallRepositoryError; gives its text.
template <class F> QString corruptRowText(F&& operation) {
    try {
        operation();
    } catch (const CallRepositoryError& error) {
        return error.text();
    }
    ADD_FAILURE() << "no CallRepositoryError";
    return QString();
}

} // namespace nolari::test
