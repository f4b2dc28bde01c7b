#pragma once

#include "core/Models/Note.h"
#include "core/Models/ValueListModel.h"
#include "core/Transcription/LiveSegment.h"

#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QUuid>
#include <optional>

namespace nolari {

// The transcript line form of every prompt: one line per segment in the given order, the
// speaker's label ("Io" or "Interlocutore"), ": " and the text as stored (an empty text still
// gives its line), joined by "\n" with none after the last; no segments give "".
QString transcriptLines(const QList<TranscriptSegment>& segments);

// The live transcript of the running call: the final segments in order of arrival (both
// speakers interleaved) and the latest interim segment of either speaker. Main thread only.
//
// The finals are also a list model for the views: each new final segment inserts one row
// (roles id, speaker "me"/"remote", speakerLabel "Io"/"Interlocutore", isMe, text, startMs).
class TranscriptStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QAbstractListModel* finals READ finalsModel CONSTANT)

public:
    explicit TranscriptStore(QObject* parent = nullptr);

    const QList<TranscriptSegment>& finals() const { return m_finals.values(); }
    QAbstractListModel* finalsModel() { return &m_finals; }
    const std::optional<LiveSegment>& interim() const { return m_interim; }

    // A final segment is appended (with a new id, under `callID`) and clears the interim slot,
    // whichever speaker it belongs to; a non-final one replaces the interim slot.
    void ingest(const LiveSegment& segment, const QUuid& callID);

    // Empties the finals and the interim slot.
    void reset();

    // One line per final segment, "Io: ..." or "Interlocutore: ...", joined by "\n".
    QString plainText() const { return transcriptLines(finals()); }

signals:
    void finalsChanged();
    void interimChanged();

private:
    ValueListModel<TranscriptSegment> m_finals;
    std::optional<LiveSegment> m_interim;
};

} // namespace nolari
