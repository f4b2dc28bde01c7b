/*
 * Checks the sync merge rule and the payload codec that carries a call, its optional note and its
 * transcript segments between installations. SyncMergePolicy::resolve compares optional local and
 * remote metadata and picks an action. SyncPayloadCodec::decode and encode convert between JSON
 * bytes and SyncPayload, and decode throws JsonDecodeError on bad input. Dates travel as seconds
 * since 2001-01-01 UTC with a fraction, and tests build expected values as Unix milliseconds.
 */
#include "core/Models/ModelJson.h"
#include "core/Sync/SyncMergePolicy.h"
#include "core/Sync/SyncPayloadCodec.h"
#include "core/Text/Uuid.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace nolari;

namespace {

// Builds a UTC instant from Unix milliseconds so the cases can differ by exactly 1 ms.
QDateTime at(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

} // namespace

// A missing side always loses to a present one, and the later time wins. At equal times the result
// is inSync even when the bool flags differ, so a tombstone alone never forces a push or pull.
TEST(SyncMergeTest, LaterTimeWinsAndFlagsAreNotCompared) {
    struct Case {
        const char* name;
        std::optional<SyncRecordMeta> local, remote;
        SyncAction action;
    };
    const Case cases[] = {
        {"neither side", std::nullopt, std::nullopt, SyncAction::inSync},
        {"only remote", std::nullopt, SyncRecordMeta{at(5), false}, SyncAction::pullRemote},
        {"only local", SyncRecordMeta{at(5), true}, std::nullopt, SyncAction::pushLocal},
        {"local later by 1 ms", SyncRecordMeta{at(6), false}, SyncRecordMeta{at(5), true},
         SyncAction::pushLocal},
        {"local earlier by 1 ms", SyncRecordMeta{at(5), true}, SyncRecordMeta{at(6), false},
         SyncAction::pullRemote},
        {"equal times, same flag", SyncRecordMeta{at(5), false}, SyncRecordMeta{at(5), false},
         SyncAction::inSync},
        {"equal times, remote tombstone", SyncRecordMeta{at(5), false}, SyncRecordMeta{at(5), true},
         SyncAction::inSync},
        {"equal times, local tombstone", SyncRecordMeta{at(5), true}, SyncRecordMeta{at(5), false},
         SyncAction::inSync},
    };
    for (const auto& c : cases) {
        // Tags any failure with the case name, since all eight cases share one assertion.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SyncMergePolicy::resolve(c.local, c.remote), c.action);
    }
}

// A plaintext as another installation writes it: dates as seconds since 2001 with a fraction,
// escaped slashes, no "note" key, keys in another order and one this system does not know.
TEST(SyncMergeTest, PayloadOfAnotherInstallationDecodesExactly) {
    const QByteArray json =
        R"({"segments":[{"isFinal":true,"startMs":1520,"text":"s\/n: 42 \u00e8 ok",)"
        R"("speaker":"remote","callID":"6F9619FF-8B86-D011-B42D-00C04FC964FF",)"
        R"("id":"0B5E7D3A-3C2B-4F7A-9E1D-2A6C8B4F1E90"}],)"
        R"("call":{"startedAt":736000000.123,"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF",)"
        R"("title":"Demo \/ cliente","endedAt":736000600.5},"extra":1})";
    const SyncPayload payload = SyncPayloadCodec::decode(json);

    const QUuid callID = *parseUuid(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    // Unix milliseconds of 2001-01-01 00:00:00 UTC, the zero of the payload's seconds; for example
    // startedAt 736000000.123 s becomes 736000000123 ms added to this.
    const qint64 reference = 978307200000LL;
    EXPECT_EQ(payload.call, (Call{callID, QStringLiteral("Demo / cliente"), at(reference + 736000000123LL),
                                  at(reference + 736000600500LL)}));
    // An absent "note" key decodes to no note rather than an empty one.
    EXPECT_EQ(payload.note, std::nullopt);
    ASSERT_EQ(payload.segments.size(), 1);
    EXPECT_EQ(payload.segments[0],
              (TranscriptSegment{*parseUuid(QStringLiteral("0B5E7D3A-3C2B-4F7A-9E1D-2A6C8B4F1E90")), callID,
                                 Speaker::remote, QStringLiteral("s/n: 42 \u00e8 ok"), 1520, true}));

    // Encoding and then decoding must give back an equal payload, so no field is lost in either
    // direction.
    EXPECT_EQ(SyncPayloadCodec::decode(SyncPayloadCodec::encode(payload)), payload);
    // A JSON null for "segments" decodes to an empty list, and a null "note" is accepted.
    EXPECT_EQ(SyncPayloadCodec::decode(R"({"call":{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","title":"",)"
                                       R"("startedAt":0},"note":null,"segments":null})")
                  .segments,
              QList<TranscriptSegment>());
}

TEST(SyncMergeTest, PlaintextThatIsNoPayloadFailsToDecode) {
    // Empty text, non-JSON, a top-level array, truncated JSON and an object without "call" must
    // all throw rather than yield a partial payload.
    for (const char* json : {"", "not json", "[]", "{\"call\":", R"({"note":null})"}) {
        SCOPED_TRACE(json);
        EXPECT_THROW(SyncPayloadCodec::decode(QByteArray(json)), JsonDecodeError);
    }
}

TEST(SyncMergeTest, EncodedPayloadHasTheRecordKeys) {
    // The id is given in lower case here, while the expected output below has it in upper case.
    const QUuid id = *parseUuid(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
    const QByteArray json =
        SyncPayloadCodec::encode(SyncPayload{Call{id, "t", at(978307200000LL), {}}, {}, {}});
    // Output is compact with keys in alphabetical order; the empty note and unset end time are
    // left out entirely, while segments is written as an empty array, and the 2001 reference
    // instant encodes as startedAt 0.
    EXPECT_EQ(
        json,
        R"({"call":{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","startedAt":0,"title":"t"},"segments":[]})");
}
