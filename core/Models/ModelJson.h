#pragma once

#include "core/Models/Call.h"
#include "core/Models/Folder.h"
#include "core/Models/Note.h"
#include "core/Notes/NoteTemplate.h"
#include "core/Text/Error.h"

#include <QJsonObject>
#include <QString>

namespace nolari {

// A JSON object that does not decode into a record. Carries no user-facing description; the
// detail names the offending key for diagnostics.
class JsonDecodeError : public Error {
public:
    explicit JsonDecodeError(QString detail) : m_detail(std::move(detail)) {}
    const QString& detail() const { return m_detail; }

private:
    QString m_detail;
};

// JSON form of the records: keys are the field names, identifiers upper-case UUID text, dates
// seconds since 2001-01-01 UTC, absent optionals left out. Decoding is strict: a missing required
// key, a wrong JSON type, a bad UUID or an unknown speaker throws JsonDecodeError; a missing or
// null optional gives absent; unknown keys are ignored.
QJsonObject toJson(const Call& call);
QJsonObject toJson(const Folder& folder);
QJsonObject toJson(const Note& note);
QJsonObject toJson(const TranscriptSegment& segment);
QJsonObject toJson(const NoteTemplate& noteTemplate);

Call callFromJson(const QJsonObject& object);
Folder folderFromJson(const QJsonObject& object);
Note noteFromJson(const QJsonObject& object);
TranscriptSegment segmentFromJson(const QJsonObject& object);
NoteTemplate noteTemplateFromJson(const QJsonObject& object);

} // namespace nolari
