/*
 * Keeps a call's live transcript: final segments stored with named roles (id, speaker, label,
 * isMe, text, startMs), at most one interim segment, and a link status for each speaker. ingest
 * stores finals and clears the interim, applyLink records link changes and drops the interim of a
 * speaker whose link is no longer open, and reset restores an empty transcript with both links
 * connecting.
 */
#include "core/Session/TranscriptStore.h"

#include "core/Text/Uuid.h"

namespace nolari {

// Joins segments as "label: text" lines separated by newlines, with no trailing newline; an empty
// list gives an empty string.
QString transcriptLines(const QList<TranscriptSegment>& segments) {
    QString text;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (i > 0)
            text += u'\n';
        text += displayName(segments[i].speaker);
        text += QStringLiteral(": ");
        text += segments[i].text;
    }
    return text;
}

TranscriptStore::TranscriptStore(QObject* parent)
    : QObject(parent),
      m_finals({{"id", [](const TranscriptSegment& s) { return QVariant(uuidText(s.id)); }},
                {"speaker", [](const TranscriptSegment& s) { return QVariant(rawValue(s.speaker)); }},
                {"speakerLabel", [](const TranscriptSegment& s) { return QVariant(displayName(s.speaker)); }},
                {"isMe", [](const TranscriptSegment& s) { return QVariant(s.speaker == Speaker::me); }},
                {"text", [](const TranscriptSegment& s) { return QVariant(s.text); }},
                {"startMs", [](const TranscriptSegment& s) { return QVariant(s.startMs); }}},
               {}, this) {}

void TranscriptStore::ingest(const LiveSegment& segment, const QUuid& callID) {
    // A new interim replaces the previous one, whatever its speaker.
    if (!segment.isFinal) {
        m_interim = segment;
        emit interimChanged();
        return;
    }
    // Each final gets a fresh id and is tied to callID.
    m_finals.append(
        TranscriptSegment{newUuid(), callID, segment.speaker, segment.text, segment.startMs, true});
    emit finalsChanged();
    if (m_interim) {
        m_interim.reset();
        emit interimChanged();
    }
}

void TranscriptStore::applyLink(const LinkChange& change) {
    LinkChange& current = m_links[static_cast<size_t>(change.speaker)];
    if (current != change) {
        current = change;
        emit linkChanged();
    }
    // Runs even when the status did not change, so a repeated non-open status still drops that
    // speaker's interim.
    if (change.status != LinkStatus::open && m_interim && m_interim->speaker == change.speaker) {
        m_interim.reset();
        emit interimChanged();
    }
}

void TranscriptStore::reset() {
    // The flags are taken before clearing, so each signal fires only when its state actually
    // changed.
    const bool hadFinals = !finals().isEmpty();
    const bool hadInterim = m_interim.has_value();
    const std::array<LinkChange, 2> fresh{LinkChange{Speaker::me, LinkStatus::connecting, {}},
                                          LinkChange{Speaker::remote, LinkStatus::connecting, {}}};
    const bool linksChanged = m_links != fresh;
    m_finals.clear();
    m_interim.reset();
    m_links = fresh;
    if (hadFinals)
        emit finalsChanged();
    if (hadInterim)
        emit interimChanged();
    if (linksChanged)
        emit linkChanged();
}

} // namespace nolari
