/*
 * Checks the text form of UUIDs. parseUuid must take only the bare 36-character hyphenated form,
 * in any letter case, and give the same answer for a QString and for its UTF-8 bytes. uuidText and
 * uuidUtf8 must print upper case without braces. Braces, a urn prefix, missing hyphens,
 * surrounding spaces, a non-hex digit and a misplaced hyphen are all refused.
 */
#include "core/Text/Uuid.h"

#include <gtest/gtest.h>

using namespace nolari;

TEST(Uuid, ParsesOnlyTheCanonicalForm) {
    const QString upper = QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    struct Case {
        QString text;
        bool ok;
    };
    const Case cases[] = {
        {upper, true},
        {upper.toLower(), true},
        {QStringLiteral("e621E1F8-c36c-495A-93fc-0C247A3E6E5F"), true},
        {QStringLiteral("00000000-0000-0000-0000-000000000000"), true},
        {QStringLiteral("{") + upper + QStringLiteral("}"), false},
        {QStringLiteral("E621E1F8C36C495A93FC0C247A3E6E5F"), false},
        {QStringLiteral("urn:uuid:") + upper, false},
        {QStringLiteral(" ") + upper, false},
        {upper + QStringLiteral(" "), false},
        {QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5G"), false},
        {QStringLiteral("E621E1F8-C36C-495A93FC-0C247A3E6E5F-"), false},
        {QStringLiteral("general"), false},
        {QString(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto id = parseUuid(c.text);
        EXPECT_EQ(id.has_value(), c.ok);
        // The byte overload must agree with the QString one on every case, refusals included, so
        // the two parse paths cannot drift apart.
        EXPECT_EQ(parseUuid(QByteArrayView(c.text.toUtf8())), id);
        if (id) {
            // The mixed-case input comes back fully upper-cased, so the printed case never depends
            // on how the text was written.
            EXPECT_EQ(uuidText(*id), c.text.toUpper());
        }
    }
}

TEST(Uuid, FormatsUpperCaseWithoutBraces) {
    const QUuid id = newUuid();
    const QString text = uuidText(id);
    EXPECT_EQ(text.size(), 36);
    EXPECT_EQ(text, text.toUpper());
    EXPECT_EQ(parseUuid(text), id);
    EXPECT_NE(newUuid(), id);
    // QUuid itself reads the braced lower-case form, and uuidText still strips the braces and
    // upper-cases it.
    EXPECT_EQ(uuidText(QUuid(QStringLiteral("{e621e1f8-c36c-495a-93fc-0c247a3e6e5f}"))),
              QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    EXPECT_EQ(uuidUtf8(QUuid()), QByteArray("00000000-0000-0000-0000-000000000000"));
    EXPECT_EQ(uuidUtf8(id), text.toUtf8());
}
