/*
 * Pins the built-in note templates: their order, ids, Italian display names, addendum sizes and
 * single-template accessors. It also checks that fromRawValue matches ids exactly and that a copy
 * with isBuiltIn cleared compares and hashes as a distinct value.
 */
#include "core/Notes/NoteTemplate.h"

#include "core/NolariKit.h"
#include "core/Text/Uuid.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace nolari;

TEST(NoteTemplate, BuiltInsInOrderWithExactTexts) {
    const auto& all = NoteTemplate::allCases();
    ASSERT_EQ(all.size(), 5);
    const char* ids[] = {"general", "oneOnOne", "sales", "standup", "interview"};
    const char* names[] = {"Generale", "1:1", "Vendita", "Standup", "Intervista"};
    // Sizes are in UTF-8 bytes, so an accented letter counts as two, and swapping a precomposed
    // letter for a decomposed one changes the total.
    const int addendumBytes[] = {0, 111, 147, 93, 121};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(ids[i]);
        EXPECT_EQ(all[i].id, QString::fromLatin1(ids[i]));
        EXPECT_EQ(all[i].name, QString::fromUtf8(names[i]));
        EXPECT_TRUE(all[i].isBuiltIn);
        EXPECT_EQ(all[i].addendum.toUtf8().size(), addendumBytes[i]);
        // The raw value equals the id for every built-in, so ids are what fromRawValue is expected
        // to accept in the next test.
        EXPECT_EQ(all[i].rawValue(), all[i].id);
    }
    EXPECT_EQ(NoteTemplate::general(), all.first());
    EXPECT_EQ(NoteTemplate::interview(), all.last());
    // The capital E with grave accent is one precomposed code point.
    EXPECT_TRUE(NoteTemplate::oneOnOne().addendum.startsWith(QChar(0x00C8)));
    EXPECT_EQ(
        NoteTemplate::standup().addendum,
        QStringLiteral("È uno standup. Struttura le note in: fatto, in corso, blocchi, per persona quando "
                       "possibile."));
    EXPECT_STREQ(NolariKit::version, "0.1.0");
}

TEST(NoteTemplate, FromRawValueFindsBuiltInsOnlyByExactId) {
    EXPECT_EQ(NoteTemplate::fromRawValue(u"general"), NoteTemplate::general());
    EXPECT_EQ(NoteTemplate::fromRawValue(u"interview"), NoteTemplate::interview());
    for (const QString& text : {QStringLiteral("General"), QStringLiteral(" general"),
                                QStringLiteral("general "), uuidText(newUuid()), QString()}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(NoteTemplate::fromRawValue(text).has_value());
    }
}

TEST(NoteTemplate, UserCopyOfABuiltInIsADifferentValue) {
    NoteTemplate copy = NoteTemplate::sales();
    copy.isBuiltIn = false;
    EXPECT_NE(copy, NoteTemplate::sales());
    // Unequal values may share a hash in general; asserting these differ pins that isBuiltIn feeds
    // qHash, and the set below must then keep both.
    EXPECT_NE(qHash(copy), qHash(NoteTemplate::sales()));
    const QSet<NoteTemplate> set{copy, NoteTemplate::sales()};
    EXPECT_EQ(set.size(), 2);
}
