#include "Views/LiveCall/TranscriptLength.h"

#include "core/Session/TranscriptStore.h"
#include "core/Text/Text.h"

namespace nolari {

qsizetype TranscriptLength::of(const QList<TranscriptSegment>& finals) {
    if (finals.size() < m_segments) {
        m_segments = 0;
        m_chars = 0;
        m_lastEndsWithCarriageReturn = false;
    }
    for (qsizetype i = m_segments; i < finals.size(); ++i) {
        const QString line = transcriptLines({finals[i]});
        if (i > 0) {
            // The "\n" that joins the lines is one more character, unless the previous line
            // ended in "\r": the two then make one.
            if (!m_lastEndsWithCarriageReturn)
                ++m_chars;
        }
        m_chars += text::graphemeCount(line);
        m_lastEndsWithCarriageReturn = line.endsWith(QLatin1Char('\r'));
    }
    m_segments = finals.size();
    return m_chars;
}

} // namespace nolari
