#include "core/Persistence/RecoveryFolder.h"

#include "core/Models/ModelJson.h"
#include "core/Persistence/CallRepository.h"
#include "core/Persistence/SyncPayload.h"
#include "core/Text/Error.h"
#include "core/Text/Log.h"
#include "core/Text/SafeFile.h"
#include "core/Text/Text.h"
#include "core/Text/Uuid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <SQLiteCpp/Exception.h>
#include <algorithm>
#include <exception>
#include <optional>
#include <sqlite3.h>
#include <stdexcept>
#include <variant>

namespace nolari::RecoveryFolder {

namespace {

const QString kNotesEditKey = QStringLiteral("notesEditedFrom");
const QString kTemplateFormKey = QStringLiteral("templateForm");

// Why a file holds no call.
struct Damaged {
    QString reason;
};

// What a file holds: a call, a correction of its notes made over `editedFrom`, or a template's form.
struct FileCall {
    SyncPayload payload;
    std::optional<QString> editedFrom;
    std::optional<TemplateForm> templateForm;
};

// The template's form a file holds under kTemplateFormKey, or why it holds none.
std::variant<FileCall, Damaged> readTemplateForm(const QJsonValue& value) {
    const QJsonObject object = value.toObject();
    const auto field = [&object](const char* key) { return object.value(QLatin1String(key)); };
    const QJsonValue id = field("id");
    const bool change = id.isString();
    if (!value.isObject() || !field("name").isString() || !field("addendum").isString() ||
        (!change && !id.isUndefined()) ||
        (change && (!field("editedFromName").isString() || !field("editedFromAddendum").isString())))
        return Damaged{QStringLiteral("modulo di template incompleto")};
    TemplateForm form{change ? std::optional<QString>(id.toString()) : std::nullopt, field("name").toString(),
                      field("addendum").toString(), field("editedFromName").toString(),
                      field("editedFromAddendum").toString()};
    if (text::trimWhitespaceAndNewlines(form.name).isEmpty())
        return Damaged{QStringLiteral("modulo di template senza nome")};
    return FileCall{{}, std::nullopt, std::move(form)};
}

// The call a file holds, or why it holds none. Never reads more than `maxBytes` + 1 bytes.
std::variant<FileCall, Damaged> readCall(const QString& path, qint64 maxBytes) {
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
    const QJsonValue templateForm = document.object().value(kTemplateFormKey);
    if (!templateForm.isUndefined())
        return readTemplateForm(templateForm);
    try {
        FileCall found{syncPayloadFromJson(document.object()), std::nullopt, std::nullopt};
        const QJsonValue editedFrom = document.object().value(kNotesEditKey);
        if (editedFrom.isUndefined())
            return found;
        if (!editedFrom.isString() || !found.payload.note || !found.payload.note->enhanced)
            return Damaged{QStringLiteral("correzione delle note incompleta")};
        found.editedFrom = editedFrom.toString();
        return found;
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

// Stores a correction of notes while the call's notes still read as they did when it was made.
void applyNotesEdit(CallRepository& repo, const FileCall& edit, const QString& path) {
    const QUuid& callID = edit.payload.call.id;
    const QString& text = *edit.payload.note->enhanced;
    switch (repo.setEnhancedNoteIfUnchanged(callID, *edit.editedFrom, text)) {
    case CallRepository::NoteWriteResult::written:
        logLine(QStringLiteral("[Nolari] correzione delle note recuperata: ") + path);
        return;
    case CallRepository::NoteWriteResult::notLive:
        logLine(QStringLiteral("[Nolari] correzione delle note di una call eliminata, non recuperata: ") +
                path);
        return;
    case CallRepository::NoteWriteResult::changed:
        break;
    }
    const std::optional<LoadedCall> loaded = repo.loadCall(callID);
    const std::optional<Note>& note = loaded ? loaded->note : std::nullopt;
    if (note && note->enhanced.value_or(note->rawBullets) == text)
        return; // stored already (a start that could not move the file)
    logLine(QStringLiteral("[Nolari] correzione delle note non applicata perché le note sono cambiate nel "
                           "frattempo; il testo resta nella cartella imported: ") +
            path);
}

// Stores a template's form: a new template once, a change only over what it was made over.
void applyTemplateForm(CallRepository& repo, const TemplateForm& form, const QString& path) {
    const QString name = text::trimWhitespaceAndNewlines(form.name);
    const QString addendum = text::trimWhitespaceAndNewlines(form.addendum);
    const QList<NoteTemplate> stored = repo.customTemplates();
    const auto reads = [](const NoteTemplate& t, const QString& name, const QString& addendum) {
        return t.name == name && t.addendum == addendum;
    };
    if (!form.id) {
        if (std::none_of(stored.begin(), stored.end(),
                         [&](const NoteTemplate& t) { return reads(t, name, addendum); })) {
            repo.createTemplate(name, addendum);
            logLine(QStringLiteral("[Nolari] template recuperato: ") + path);
        }
        return;
    }
    const auto it = std::find_if(stored.begin(), stored.end(),
                                 [&form](const NoteTemplate& t) { return t.id == *form.id; });
    if (it == stored.end()) {
        logLine(QStringLiteral("[Nolari] modifica di un template eliminato, non recuperata: ") + path);
        return;
    }
    if (reads(*it, name, addendum))
        return; // stored already
    if (!reads(*it, form.editedFromName, form.editedFromAddendum)) {
        logLine(QStringLiteral("[Nolari] modifica del template non applicata perché il template è cambiato "
                               "nel frattempo; il testo resta nella cartella imported: ") +
                path);
        return;
    }
    repo.updateTemplate(*form.id, name, addendum);
    logLine(QStringLiteral("[Nolari] modifica del template recuperata: ") + path);
}

} // namespace

std::optional<QString> writeTemplateForm(const QString& folder, const TemplateForm& form) {
    if (!QDir().mkpath(folder))
        return QStringLiteral("cartella di recupero non creata");
    QJsonObject object{{QStringLiteral("name"), form.name}, {QStringLiteral("addendum"), form.addendum}};
    if (form.id) {
        object.insert(QStringLiteral("id"), *form.id);
        object.insert(QStringLiteral("editedFromName"), form.editedFromName);
        object.insert(QStringLiteral("editedFromAddendum"), form.editedFromAddendum);
    }
    return writeFileSafely(
        QDir(folder).filePath(uuidText(newUuid()) + QStringLiteral(".template.json")),
        QJsonDocument(QJsonObject{{kTemplateFormKey, object}}).toJson(QJsonDocument::Indented));
}

std::optional<QString> writeNotesEdit(const QString& folder, const SyncPayload& call,
                                      const QString& editedFrom) {
    if (!QDir().mkpath(folder))
        return QStringLiteral("cartella di recupero non creata");
    QJsonObject object = toJson(call);
    object.insert(kNotesEditKey, editedFrom);
    return writeFileSafely(QDir(folder).filePath(uuidText(call.call.id) + QStringLiteral(".notes.json")),
                           QJsonDocument(object).toJson(QJsonDocument::Indented));
}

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
        std::variant<FileCall, Damaged> read = readCall(path, maxBytes);
        if (const Damaged* damaged = std::get_if<Damaged>(&read)) {
            setAside(damaged->reason);
            continue;
        }
        const FileCall& found = std::get<FileCall>(read);
        CallRepository::RecoveryOutcome outcome = CallRepository::RecoveryOutcome::unchanged;
        try {
            if (found.templateForm)
                applyTemplateForm(repo, *found.templateForm, path);
            else if (found.editedFrom)
                applyNotesEdit(repo, found, path);
            else
                outcome = repo.restoreRecovered(found.payload);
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
