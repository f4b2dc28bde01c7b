#pragma once

#include "core/Models/Call.h"
#include "core/Models/Folder.h"
#include "core/Models/Note.h"
#include "core/Notes/NoteTemplate.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace nolari {

// A stored call as loaded: the call, its note when it has one, and its transcript segments in
// order of start time (ties in the order they were stored).
struct LoadedCall {
    Call call;
    std::optional<Note> note;
    QList<TranscriptSegment> segments;

    bool operator==(const LoadedCall&) const = default;
};

// An attendee name and the number of distinct live calls it is listed on.
struct PersonCount {
    QString name;
    qint64 count = 0;

    bool operator==(const PersonCount&) const = default;
};

// The local library store. Every operation is synchronous, runs as one transaction on the
// caller's thread and either completes or throws (the database's error or CallRepositoryError).
// Nothing notifies of changes: callers read again what they show after a change.
class CallStore {
public:
    virtual ~CallStore() = default;

    // Calls, notes and segments.
    virtual void createCall(const Call& call) = 0;
    // createCall for the row of a recording that starts on this device (a call without an end).
    // A store may keep, beside the row, that this device is recording the call until it is
    // finalised or deleted.
    virtual void beginRecording(const Call& call) { createCall(call); }
    virtual void upsertNote(const Note& note) = 0;
    virtual void appendSegment(const TranscriptSegment& segment) = 0;
    virtual void finalize(const Call& call, const Note& note, const QList<TranscriptSegment>& segments) = 0;
    virtual std::optional<LoadedCall> loadCall(const QUuid& id) = 0;
    virtual QList<Call> allCalls() = 0;
    virtual void renameCall(const QUuid& id, const QString& title) = 0;
    virtual void deleteCall(const QUuid& id) = 0;
    virtual void setEnhancedNote(const QUuid& callID, const QString& text) = 0;
    virtual QList<Call> searchCalls(const QString& query) = 0;

    // Folders.
    virtual Folder createFolder(const QString& name) = 0;
    virtual QList<Folder> folders() = 0;
    virtual void renameFolder(const QUuid& id, const QString& name) = 0;
    virtual void deleteFolder(const QUuid& id) = 0;
    virtual void setCallFolder(const QUuid& callID, const std::optional<QUuid>& folderID) = 0;
    // The live calls in that folder, or in no folder for nothing.
    virtual QList<Call> calls(const std::optional<QUuid>& inFolder) = 0;
    virtual std::optional<QUuid> folderID(const QUuid& ofCall) = 0;

    // Attendees and people.
    virtual void setAttendees(const QUuid& callID, const QStringList& names) = 0;
    virtual QStringList attendees(const QUuid& ofCall) = 0;
    virtual QList<PersonCount> people() = 0;
    // The live calls that list exactly that attendee name.
    virtual QList<Call> calls(const QString& forPerson) = 0;

    // Custom note templates.
    virtual NoteTemplate createTemplate(const QString& name, const QString& addendum) = 0;
    virtual QList<NoteTemplate> customTemplates() = 0;
    virtual void updateTemplate(const QString& id, const QString& name, const QString& addendum) = 0;
    virtual void deleteTemplate(const QString& id) = 0;
};

} // namespace nolari
