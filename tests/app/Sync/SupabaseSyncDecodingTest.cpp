/*
 * Checks the hosted sync backend's two static decoders against hand-built JSON. pulledRows turns a
 * select answer into encrypted rows, and fetchedKey turns a key select into an optional wrapped
 * key. Each test starts from one well-formed row and changes a single column. failsToDecode tells
 * a HostedDecodingError apart from a normal return.
 */
#include "Auth/HostedErrors.h"
#include "Sync/SupabaseSyncBackend.h"

#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace nolari;

namespace {

const QString someId = QStringLiteral("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");

QJsonObject noteRow() {
    return QJsonObject{{"id", someId},
                       {"updated_at", "2024-05-01T10:00:00.12+00:00"},
                       {"deleted", true},
                       {"ciphertext", "AAH+/w=="}};
}

QJsonObject keyRow() {
    return QJsonObject{
        {"salt", "c2FsdHNhbHRzYWx0c2FsdA=="}, {"iterations", 210000}, {"wrapped_dek", "d3JhcA=="}};
}

// Gives true only when the call throws HostedDecodingError and false when it returns normally. Any
// other exception escapes and fails the test.
template <class F> bool failsToDecode(F&& decode) {
    try {
        decode();
    } catch (const HostedDecodingError&) {
        return true;
    }
    return false;
}

} // namespace

TEST(SupabaseSyncDecodingTest, PulledRowsAreReadStrictly) {
    const auto rows = SupabaseSyncBackend::pulledRows(QJsonArray{noteRow()});
    ASSERT_EQ(rows.size(), 1);
    // The fraction .12 reads as 120 milliseconds, and the base64 ciphertext must give the four
    // bytes written here in hex.
    EXPECT_EQ(rows.front(), (EncryptedRow{someId, QDateTime(QDate(2024, 5, 1), QTime(10, 0, 0, 120), Qt::UTC),
                                          true, QByteArray::fromHex("0001feff")}));

    // An undefined value removes the column; any other value, null included, replaces it.
    auto with = [](const char* key, QJsonValue value) {
        QJsonObject row = noteRow();
        if (value.isUndefined())
            row.remove(key);
        else
            row.insert(key, value);
        return row;
    };
    struct Case {
        const char* name;
        QJsonObject row;
        bool fails;
        // These are the second row's bytes when decoding succeeds; empty means the row is kept but
        // its ciphertext reads as nothing.
        QByteArray ciphertext;
    };
    // A wrong type or a missing required column rejects the whole answer. A ciphertext outside
    // strict base64 keeps the row with empty bytes, and an extra column is ignored.
    const Case cases[] = {
        {"missing id", with("id", QJsonValue::Undefined), true, {}},
        {"id is a number", with("id", 7), true, {}},
        {"null date", with("updated_at", QJsonValue::Null), true, {}},
        {"unreadable date", with("updated_at", "01/05/2024 10:00"), true, {}},
        {"flag as text", with("deleted", "true"), true, {}},
        {"missing ciphertext", with("ciphertext", QJsonValue::Undefined), true, {}},
        {"ciphertext with a line break", with("ciphertext", "AAH+\n/w=="), false, {}},
        {"ciphertext in the URL alphabet", with("ciphertext", "AAH-_w=="), false, {}},
        {"unknown column", with("user_id", someId), false, QByteArray::fromHex("0001feff")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The bad row comes after a good one: one bad row fails the whole answer.
        const QJsonArray answer{noteRow(), c.row};
        if (c.fails) {
            EXPECT_TRUE(failsToDecode([&] { SupabaseSyncBackend::pulledRows(answer); }));
        } else {
            const auto decoded = SupabaseSyncBackend::pulledRows(answer);
            ASSERT_EQ(decoded.size(), 2);
            EXPECT_EQ(decoded[1].ciphertext, c.ciphertext);
            EXPECT_EQ(decoded[1].id, someId);
        }
    }
}

TEST(SupabaseSyncDecodingTest, AKeyWithBadBytesCountsAsNoKey) {
    // An empty answer means no key is stored.
    EXPECT_EQ(SupabaseSyncBackend::fetchedKey({}), std::nullopt);
    EXPECT_EQ(SupabaseSyncBackend::fetchedKey(QJsonArray{keyRow()}),
              (WrappedKey{"saltsaltsaltsalt", 210000, "wrap"}));

    auto with = [](const char* key, QJsonValue value) {
        QJsonObject row = keyRow();
        row.insert(key, value);
        return QJsonArray{row};
    };
    // A salt with a space or an unpadded key decodes to no key rather than throwing.
    EXPECT_EQ(SupabaseSyncBackend::fetchedKey(with("salt", "c2Fsd A==")), std::nullopt);
    EXPECT_EQ(SupabaseSyncBackend::fetchedKey(with("wrapped_dek", "d3JhcA")), std::nullopt);
    // The largest 32-bit int is kept whole as the iteration count.
    EXPECT_EQ(SupabaseSyncBackend::fetchedKey(with("iterations", 2147483647))->iterations, 2147483647);
    for (const auto& bad :
         {with("iterations", 2.5), with("iterations", "210000"), with("salt", QJsonValue::Null)}) {
        // A fractional or textual iteration count and a null salt throw instead of meaning no key.
        EXPECT_TRUE(failsToDecode([&] { SupabaseSyncBackend::fetchedKey(bad); }));
    }
}
