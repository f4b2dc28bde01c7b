#pragma once

#include "core/Models/Note.h"
#include "core/Models/ValueListModel.h"
#include "core/Transcription/LinkChange.h"
#include "core/Transcription/LiveSegment.h"

#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QUuid>
#include <array>
#include <optional>

namespace nolari {

// The transcript line form of every prompt: one line per segment in the given order, the
// speaker's label ("Io" or "Interlocutore"), ": " and the text as stored (an empty text still
// gives its line), joined by "\n" with none after the last; no segments give "".
QString transcriptLines(const QList<TranscriptSegment>& segments);

// The live transcript of the running call: the final segments in order of arrival (both
// speakers interleaved), the latest interim segment of either speaker, and the state of each
// speaker's connection to the transcription service. Main thread only.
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

    // A speaker's connection changed. When it is no longer open, that speaker's interim segment
    // (which will never become final) leaves the interim slot.
    void applyLink(const LinkChange& change);
    // The last state of the speaker's connection (connecting until told otherwise).
    const LinkChange& link(Speaker speaker) const { return m_links[static_cast<size_t>(speaker)]; }

    // Empties the finals and the interim slot; both connections are connecting again.
    void reset();

    // One line per final segment, "Io: ..." or "Interlocutore: ...", joined by "\n".
    QString plainText() const { return transcriptLines(finals()); }

signals:
    void finalsChanged();
    void interimChanged();
    void linkChanged();

private:
    ValueListModel<TranscriptSegment> m_finals;
    std::optional<LiveSegment> m_interim;
    std::array<LinkChange, 2> m_links{LinkChange{Speaker::me, LinkStatus::connecting, {}},
                                      LinkChange{Speaker::remote, LinkStatus::connecting, {}}};
};

} // namespace nolari
