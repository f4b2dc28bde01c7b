#pragma once

#include "core/Models/Note.h"
#include "core/Transcription/LiveSegment.h"

#include <QList>
#include <QObject>
#include <QUuid>
#include <optional>

namespace nolari {

// The live transcript of the running call: the final segments in order of arrival (both
// speakers interleaved) and the latest interim segment of either speaker. Main thread only.
class TranscriptStore : public QObject {
    Q_OBJECT
public:
    explicit TranscriptStore(QObject* parent = nullptr);

    const QList<TranscriptSegment>& finals() const { return m_finals; }
    const std::optional<LiveSegment>& interim() const { return m_interim; }

    // A final segment is appended (with a new id, under `callID`) and clears the interim slot,
    // whichever speaker it belongs to; a non-final one replaces the interim slot.
    void ingest(const LiveSegment& segment, const QUuid& callID);

    // Empties the finals and the interim slot.
    void reset();

    // One line per final segment, "Io: ..." or "Interlocutore: ...", joined by "\n".
    QString plainText() const;

signals:
    void finalsChanged();
    void interimChanged();

private:
    QList<TranscriptSegment> m_finals;
    std::optional<LiveSegment> m_interim;
};

} // namespace nolari
