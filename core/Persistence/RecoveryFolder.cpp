#include "core/Persistence/RecoveryFolder.h"

#include "core/Models/ModelJson.h"
#include "core/Persistence/CallRepository.h"
#include "core/Persistence/SyncPayload.h"
#include "core/Text/Error.h"
#include "core/Text/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <SQLiteCpp/Exception.h>
#include <exception>
#include <optional>
#include <sqlite3.h>
#include <stdexcept>
#include <variant>

namespace nolari::RecoveryFolder {

namespace {

// Why a file holds no call.
struct Damaged {
    QString reason;
};

// The call a file holds, or why it holds none. Never reads more than `maxBytes` + 1 bytes.
std::variant<SyncPayload, Damaged> readCall(const QString& path, qint64 maxBytes) {
    QFile file(path);
    if (file.size() > maxBytes)
        return Damaged{QStringLiteral("più grande di %1 byte").arg(maxBytes)};
    if (!file.open(QIODevice::ReadOnly))
        return Damaged{file.errorString()};
    const QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes)
        return Damaged{QStringLiteral("più grande di %1 byte").arg(maxBytes)};
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return Damaged{parseError.errorString()};
    if (!document.isObject())
        return Damaged{QStringLiteral("non è un oggetto JSON")};
    try {
        return syncPayloadFromJson(document.object());
    } catch (const JsonDecodeError& error) {
        return Damaged{error.detail()};
    } catch (const std::exception& error) {
        return Damaged{errorText(error)};
    }
}

// Moves `path` into the folder `into` (made when missing), under its own name or, when that is
// taken, a numbered one; the new path, or nothing when it could not be moved.
std::optional<QString> moveInto(const QString& path, const QString& into) {
    if (!QDir().mkpath(into))
        return std::nullopt;
    const QFileInfo info(path);
    QString target = QDir(into).filePath(info.fileName());
    for (int n = 2; QFileInfo::exists(target) && n < 1000; ++n)
        target = QDir(into).filePath(
            QStringLiteral("%1-%2.%3").arg(info.completeBaseName()).arg(n).arg(info.suffix()));
    if (!QFile::rename(path, target))
        return std::nullopt;
    return target;
}

// Whether a failure of restoreRecovered() refuses what the file holds, rather than telling of the
// library itself: a value the library cannot hold (a date outside its years), or a row its
// constraints refuse. Every other failure (a lock, a full disk, a read-only or damaged library,
// an input-output error, a stored row it cannot read) is the library's own.
bool refusesContent(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::invalid_argument&) {
        return true;
    } catch (const SQLite::Exception& error) {
        switch (error.getErrorCode() & 0xff) {
        case SQLITE_CONSTRAINT:
        case SQLITE_TOOBIG:
        case SQLITE_MISMATCH:
            return true;
        default:
            return false;
        }
    } catch (...) {
        return false;
    }
}

} // namespace

Result import(CallRepository& repo, const QString& folderPath, qint64 maxBytes) {
    Result result;
    const QDir folder(folderPath);
    // Regular files only: a link or a device could point anywhere.
    const QStringList files =
        folder.entryList({QStringLiteral("*.json")}, QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QString& name : files) {
        const QString path = folder.filePath(name);
        // Set aside, so that it is named once; where it stays when it cannot be moved.
        const auto setAside = [&](const QString& reason) {
            const std::optional<QString> moved = moveInto(path, folder.filePath(QStringLiteral("damaged")));
            const QString lies = moved.value_or(path);
            logLine(QStringLiteral("[Nolari] file di recupero danneggiato, nessuna call recuperata (%1): %2")
                        .arg(reason, lies));
            result.damaged.append(lies);
        };
        std::variant<SyncPayload, Damaged> read = readCall(path, maxBytes);
        if (const Damaged* damaged = std::get_if<Damaged>(&read)) {
            setAside(damaged->reason);
            continue;
        }
        CallRepository::RecoveryOutcome outcome;
        try {
            outcome = repo.restoreRecovered(std::get<SyncPayload>(read));
        } catch (...) {
            if (refusesContent(std::current_exception())) {
                // What the file holds cannot be stored (a date the library cannot hold, say): no
                // later start would do better.
                setAside(currentErrorText());
                continue;
            }
            // The library could not take it now, for reasons of its own (locked, a full disk, a
            // read-only or damaged file): the file is intact, and a later start tries again.
            logLine(QStringLiteral("[Nolari] file di recupero non importato, resta in %1: %2")
                        .arg(path, currentErrorText()));
            continue;
        }
        if (outcome != CallRepository::RecoveryOutcome::unchanged)
            ++result.recovered;
        if (!moveInto(path, folder.filePath(QStringLiteral("imported")))) {
            // Read again at the next start, it adds nothing the library already holds.
            logLine(QStringLiteral("[Nolari] file di recupero importato ma non spostato: ") + path);
        }
    }
    return result;
}

} // namespace nolari::RecoveryFolder
