#include "core/Session/TranscriptStore.h"

#include "core/Text/Uuid.h"

namespace nolari {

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
    if (!segment.isFinal) {
        m_interim = segment;
        emit interimChanged();
        return;
    }
    m_finals.append(
        TranscriptSegment{newUuid(), callID, segment.speaker, segment.text, segment.startMs, true});
    emit finalsChanged();
    if (m_interim) {
        m_interim.reset();
        emit interimChanged();
    }
}

void TranscriptStore::reset() {
    const bool hadFinals = !finals().isEmpty();
    const bool hadInterim = m_interim.has_value();
    m_finals.clear();
    m_interim.reset();
    if (hadFinals)
        emit finalsChanged();
    if (hadInterim)
        emit interimChanged();
}

} // namespace nolari
