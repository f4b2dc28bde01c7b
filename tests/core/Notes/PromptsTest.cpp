#include "core/Notes/EnhancementPrompt.h"
#include "core/Notes/PromptText.h"
#include "core/Text/Text.h"
#include "support/GoldenText.h"

#include <gtest/gtest.h>

using namespace nolari;

namespace {

QString golden(const char* name) {
    return test::readGolden(QStringLiteral(NOLARI_GOLDEN_DIR "/") + QString::fromUtf8(name));
}

NoteTemplate withAddendum(const QString& addendum) {
    NoteTemplate t = NoteTemplate::general();
    t.addendum = addendum;
    return t;
}

} // namespace

TEST(EnhancementPrompt, BaseIsTheEightFixedLines) {
    const QString base = EnhancementPrompt::base();
    EXPECT_EQ(base, golden("enhancement-system-base.txt"));
    EXPECT_EQ(text::graphemeCount(base), 662);
    EXPECT_EQ(base.toUtf8().size(), 663);
    EXPECT_EQ(base.count(u'\n'), 7);
}

TEST(EnhancementPrompt, SystemAddsTheAddendumUntrimmed) {
    EXPECT_EQ(EnhancementPrompt::system(NoteTemplate::general()), EnhancementPrompt::base());
    EXPECT_EQ(EnhancementPrompt::system(withAddendum(QStringLiteral("  x  "))),
              EnhancementPrompt::base() + QStringLiteral("\n  x  "));
    for (const NoteTemplate& t : NoteTemplate::allCases()) {
        SCOPED_TRACE(t.id.toStdString());
        const QString system = EnhancementPrompt::system(t);
        EXPECT_TRUE(system.startsWith(EnhancementPrompt::base()));
        EXPECT_EQ(system.size(),
                  EnhancementPrompt::base().size() + (t.addendum.isEmpty() ? 0 : 1 + t.addendum.size()));
    }
}

TEST(EnhancementPrompt, UserPromptSections) {
    EXPECT_EQ(EnhancementPrompt::user(QString(), QString()),
              QStringLiteral("## Appunti dell'utente\n(nessun appunto: ricava tutto dalla trascrizione)"
                             "\n\n## Trascrizione integrale della call\n"));
    // Rough notes of only blanks are content, sent as they are.
    EXPECT_EQ(
        EnhancementPrompt::user(QStringLiteral("  \t"), QStringLiteral("Io: ciao")),
        QStringLiteral("## Appunti dell'utente\n  \t\n\n## Trascrizione integrale della call\nIo: ciao"));
}
