/*
 * Converts between the models and their table rows. noteRow and segmentRow build row records under
 * a given call identifier. The read functions build Call, Note, TranscriptSegment, Folder and
 * NoteTemplate from a SqlRow through RowReader. A stored value that cannot be read ends the read
 * by throwing corruptRow through corrupt(), so a caller gets either a whole record or an
 * exception.
 */
#include "core/Persistence/CallRepositoryRows.h"

#include "core/Persistence/CallRepositoryError.h"
#include "core/Text/Timestamp.h"

namespace nolari::repository_rows {

NoteRow noteRow(const Note& note, const QString& callID) {
    // The row's callID is the one passed in, not the note's own, so the caller decides which call
    // the note lands under.
    return NoteRow{uuidText(note.id), callID, note.rawBullets, note.enhanced};
}

SegmentRow segmentRow(const TranscriptSegment& segment, const QString& callID) {
    return SegmentRow{uuidText(segment.id), callID,          rawValue(segment.speaker),
                      segment.text,         segment.startMs, segment.isFinal};
}

// Dates are written as "yyyy-MM-dd HH:mm:ss.SSS"; a value edited by hand without the fraction
// is read too.
std::optional<QDateTime> parseStoredDate(QByteArrayView text) {
    if (auto date = parseDatabaseDateText(text))
        return date;
    // Only a text of exactly 19 characters, the format's length without ".SSS", gets ".000"
    // appended and is parsed again; any other failed length stays unread.
    if (text.size() == 19)
        return parseDatabaseDateText(QByteArrayView(text.toByteArray() + ".000"));
    return std::nullopt;
}

[[noreturn]] void corrupt(const QString& text) {
    throw CallRepositoryError::corruptRow(text);
}

Call readCall(const SqlRow& row) {
    const RowReader call(row, "call");
    QUuid id = call.uuid("id");
    return Call{id, call.text("title"), call.date("startedAt"), call.optionalDate("endedAt")};
}

Note readNote(const SqlRow& row, const QUuid& callID) {
    const RowReader note(row, "note");
    QUuid id = note.uuid("id");
    return Note{id, callID, note.text("rawBullets"), note.optionalText("enhanced")};
}

TranscriptSegment readSegment(const SqlRow& row, const QUuid& callID) {
    const RowReader reader(row, "segment");
    TranscriptSegment segment;
    segment.id = reader.uuid("id");
    segment.callID = callID;
    const int speakerIndex = row.column("speaker");
    // A null speaker and an unknown raw value both end in corrupt(), with the message "speaker:
    // <value as stored>".
    const auto speaker =
        row.isNull(speakerIndex) ? std::nullopt : speakerFromRawValue(row.text(speakerIndex));
    if (!speaker)
        corrupt(QStringLiteral("speaker: ") + row.storedText(speakerIndex));
    segment.speaker = *speaker;
    segment.text = reader.text("text");
    segment.startMs = reader.integer("startMs");
    segment.isFinal = reader.flag("isFinal");
    return segment;
}

Folder readFolder(const SqlRow& row) {
    const RowReader folder(row, "folder");
    QUuid id = folder.uuid("id");
    return Folder{id, folder.text("name")};
}

NoteTemplate readTemplate(const SqlRow& row) {
    const RowReader reader(row, "note_template");
    QString id = reader.text("id");
    QString name = reader.text("name");
    // The last field is false for every template read here.
    return NoteTemplate{id, name, reader.text("addendum"), false};
}

} // namespace nolari::repository_rows
