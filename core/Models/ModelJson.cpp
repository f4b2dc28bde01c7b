/*
 * Converts the model records to and from QJsonObject. The private readers each look up one key,
 * check its JSON type and throw JsonDecodeError with a detail naming that key. The public decoders
 * chain these readers field by field, so the first bad key in field order ends decoding. The
 * encoders write the same keys the decoders read, and leave out absent optionals, which the
 * decoders read back as absent.
 */
#include "core/Models/ModelJson.h"

#include "core/Text/Timestamp.h"
#include "core/Text/Uuid.h"

#include <QJsonValue>

namespace nolari {

namespace {

// A null value counts as missing, so a required key explicitly set to null fails the same way as a
// missing one.
QJsonValue required(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        throw JsonDecodeError(QStringLiteral("missing key: ") + key);
    return value;
}

QString readString(const QJsonObject& object, const QString& key) {
    const QJsonValue value = required(object, key);
    if (!value.isString())
        throw JsonDecodeError(QStringLiteral("not a string: ") + key);
    return value.toString();
}

// Missing or null gives absent, but a present value of another type still throws rather than being
// dropped.
std::optional<QString> readOptionalString(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw JsonDecodeError(QStringLiteral("not a string: ") + key);
    return value.toString();
}

QUuid readUuid(const QJsonObject& object, const QString& key) {
    const auto id = parseUuid(readString(object, key));
    if (!id)
        throw JsonDecodeError(QStringLiteral("not a UUID: ") + key);
    return *id;
}

// Shared by the required and optional date readers, so both reject a non-number the same way; a
// number that dateFromReferenceSeconds cannot turn into a date fails separately as out of range.
QDateTime dateFromValue(const QJsonValue& value, const QString& key) {
    if (!value.isDouble())
        throw JsonDecodeError(QStringLiteral("not a number: ") + key);
    const auto date = dateFromReferenceSeconds(value.toDouble());
    if (!date)
        throw JsonDecodeError(QStringLiteral("date out of range: ") + key);
    return *date;
}

QDateTime readDate(const QJsonObject& object, const QString& key) {
    return dateFromValue(required(object, key), key);
}

// The key is checked for absence here rather than through required(), so missing or null gives
// absent instead of throwing.
std::optional<QDateTime> readOptionalDate(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return dateFromValue(value, key);
}

bool readBool(const QJsonObject& object, const QString& key) {
    const QJsonValue value = required(object, key);
    if (!value.isBool())
        throw JsonDecodeError(QStringLiteral("not a boolean: ") + key);
    return value.toBool();
}

qint64 readInteger(const QJsonObject& object, const QString& key) {
    const QJsonValue value = required(object, key);
    if (!value.isDouble())
        throw JsonDecodeError(QStringLiteral("not a number: ") + key);
    // toInteger() gives its default for a value that is not an exact 64-bit integer; two
    // different defaults tell that case apart from a real 0 or 1.
    const qint64 a = value.toInteger(0);
    const qint64 b = value.toInteger(1);
    // For 2.5, a is 0 and b is 1, so it throws; for 7, both are 7 and the value is returned.
    if (a != b)
        throw JsonDecodeError(QStringLiteral("not an integer: ") + key);
    return a;
}

} // namespace

QJsonObject toJson(const Call& call) {
    QJsonObject object{
        {QStringLiteral("id"), uuidText(call.id)},
        {QStringLiteral("title"), call.title},
        {QStringLiteral("startedAt"), referenceSeconds(call.startedAt)},
    };
    // Without an end the key is omitted rather than written as null; callFromJson reads either as
    // absent.
    if (call.endedAt)
        object.insert(QStringLiteral("endedAt"), referenceSeconds(*call.endedAt));
    return object;
}

QJsonObject toJson(const Folder& folder) {
    return QJsonObject{{QStringLiteral("id"), uuidText(folder.id)}, {QStringLiteral("name"), folder.name}};
}

QJsonObject toJson(const Note& note) {
    QJsonObject object{
        {QStringLiteral("id"), uuidText(note.id)},
        {QStringLiteral("callID"), uuidText(note.callID)},
        {QStringLiteral("rawBullets"), note.rawBullets},
    };
    if (note.enhanced)
        object.insert(QStringLiteral("enhanced"), *note.enhanced);
    return object;
}

// The speaker is written as its raw text ("me" or "remote"), which speakerFromRawValue maps back
// when decoding.
QJsonObject toJson(const TranscriptSegment& segment) {
    return QJsonObject{
        {QStringLiteral("id"), uuidText(segment.id)},
        {QStringLiteral("callID"), uuidText(segment.callID)},
        {QStringLiteral("speaker"), rawValue(segment.speaker)},
        {QStringLiteral("text"), segment.text},
        {QStringLiteral("startMs"), segment.startMs},
        {QStringLiteral("isFinal"), segment.isFinal},
    };
}

// A template's id is plain text, not a UUID, so it is written and read as a string.
QJsonObject toJson(const NoteTemplate& noteTemplate) {
    return QJsonObject{
        {QStringLiteral("id"), noteTemplate.id},
        {QStringLiteral("name"), noteTemplate.name},
        {QStringLiteral("addendum"), noteTemplate.addendum},
        {QStringLiteral("isBuiltIn"), noteTemplate.isBuiltIn},
    };
}

// Braced-list arguments are evaluated left to right, so a record with several bad keys reports id
// first, then title, then the dates.
Call callFromJson(const QJsonObject& object) {
    return Call{readUuid(object, QStringLiteral("id")), readString(object, QStringLiteral("title")),
                readDate(object, QStringLiteral("startedAt")),
                readOptionalDate(object, QStringLiteral("endedAt"))};
}

Folder folderFromJson(const QJsonObject& object) {
    return Folder{readUuid(object, QStringLiteral("id")), readString(object, QStringLiteral("name"))};
}

Note noteFromJson(const QJsonObject& object) {
    return Note{readUuid(object, QStringLiteral("id")), readUuid(object, QStringLiteral("callID")),
                readString(object, QStringLiteral("rawBullets")),
                readOptionalString(object, QStringLiteral("enhanced"))};
}

TranscriptSegment segmentFromJson(const QJsonObject& object) {
    TranscriptSegment segment;
    segment.id = readUuid(object, QStringLiteral("id"));
    segment.callID = readUuid(object, QStringLiteral("callID"));
    // The speaker text must first be a string; a string that is neither raw value gives an error
    // without the key name.
    const auto speaker = speakerFromRawValue(readString(object, QStringLiteral("speaker")));
    if (!speaker)
        throw JsonDecodeError(QStringLiteral("unknown speaker"));
    segment.speaker = *speaker;
    segment.text = readString(object, QStringLiteral("text"));
    segment.startMs = readInteger(object, QStringLiteral("startMs"));
    segment.isFinal = readBool(object, QStringLiteral("isFinal"));
    return segment;
}

// isBuiltIn is taken from the JSON as stored; the id is not checked against the built-in
// templates.
NoteTemplate noteTemplateFromJson(const QJsonObject& object) {
    return NoteTemplate{readString(object, QStringLiteral("id")), readString(object, QStringLiteral("name")),
                        readString(object, QStringLiteral("addendum")),
                        readBool(object, QStringLiteral("isBuiltIn"))};
}

} // namespace nolari
