#include "Views/LiveCall/TranscriptLength.h"

#include "core/Session/TranscriptStore.h"
#include "core/Text/Text.h"

#include <gtest/gtest.h>

using namespace nolari;

namespace {

TranscriptSegment segment(Speaker speaker, const QString& text) {
    return TranscriptSegment{QUuid::createUuid(), QUuid(), speaker, text, 0, true};
}

// Counted a segment at a time, the length is always that of the whole text counted at once.
TEST(TranscriptLength, GrowingTranscriptCountsAsTheWholeText) {
    const QList<TranscriptSegment> talk = {
        segment(Speaker::remote, QStringLiteral("Buongiorno")),
        segment(Speaker::me, QStringLiteral("Perché e\u0301 così?")), // a combining accent counts once
        segment(Speaker::remote, QStringLiteral("👩‍💻 ok")),   // one emoji sequence
        segment(Speaker::me, QStringLiteral("fine riga\r")),          // "\r" then the joining "\n": one
        segment(Speaker::remote, QString()),
        segment(Speaker::me, QStringLiteral("\r")),
        segment(Speaker::remote, QStringLiteral("ultima")),
    };
    TranscriptLength length;
    QList<TranscriptSegment> finals;
    EXPECT_EQ(length.of(finals), 0);
    for (const TranscriptSegment& next : talk) {
        finals.append(next);
        EXPECT_EQ(length.of(finals), text::graphemeCount(transcriptLines(finals))) << finals.size();
        EXPECT_EQ(length.of(finals), text::graphemeCount(transcriptLines(finals))) << "asked twice";
    }
    // A new recording empties the transcript: counted afresh.
    finals = {segment(Speaker::me, QStringLiteral("Di nuovo"))};
    EXPECT_EQ(length.of(finals), text::graphemeCount(QStringLiteral("Io: Di nuovo")));
}

} // namespace
