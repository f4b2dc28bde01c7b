#include "core/Session/TranscriptStore.h"

#include "core/Text/Uuid.h"

namespace nolari {

TranscriptStore::TranscriptStore(QObject* parent) : QObject(parent) {}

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
    const bool hadFinals = !m_finals.isEmpty();
    const bool hadInterim = m_interim.has_value();
    m_finals.clear();
    m_interim.reset();
    if (hadFinals)
        emit finalsChanged();
    if (hadInterim)
        emit interimChanged();
}

QString TranscriptStore::plainText() const {
    QString text;
    for (qsizetype i = 0; i < m_finals.size(); ++i) {
        if (i > 0)
            text += u'\n';
        text += displayName(m_finals[i].speaker);
        text += QStringLiteral(": ");
        text += m_finals[i].text;
    }
    return text;
}

} // namespace nolari
