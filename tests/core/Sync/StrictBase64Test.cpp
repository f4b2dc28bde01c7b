/*
 * Checks that decodeStrictBase64 accepts only standard-alphabet Base64 whose length is a multiple
 * of four with padding only at the end, returning nothing for anything else, such as whitespace,
 * URL-safe characters or stray padding; an empty string decodes to empty bytes.
 */
#include "core/Sync/StrictBase64.h"

#include <QString>
#include <gtest/gtest.h>

using namespace nolari;

TEST(StrictBase64Test, DecodesOnlyPaddedStandardBase64) {
    struct Case {
        const char* text;
        std::optional<QByteArray> bytes;
    };
    const Case cases[] = {
        {"", QByteArray()},
        {"YQ==", QByteArray("a")},
        {"YWI=", QByteArray("ab")},
        {"YWJj", QByteArray("abc")},
        {"+/+/", QByteArray::fromHex("fbffbf")},
        {"YQ", std::nullopt},    // pad missing
        {"YQ=", std::nullopt},   // pad short
        {"YQ===", std::nullopt}, // pad long
        {"Y===", std::nullopt},  // three pads
        {"====", std::nullopt},
        {"YQ==YWJj", std::nullopt}, // pad inside
        {"YW\nJj", std::nullopt},   // line break
        {"YW Jj", std::nullopt},    // blank
        {" YWJj", std::nullopt},
        {"YW-_", std::nullopt}, // URL alphabet
        {"YW*j", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decodeStrictBase64(QString::fromLatin1(c.text)), c.bytes);
    }
    // A non-ASCII character in place of a Base64 letter is refused too.
    EXPECT_EQ(decodeStrictBase64(QStringLiteral("YWJ\u00e9")), std::nullopt);
}
