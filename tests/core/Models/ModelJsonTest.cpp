/*
 * Tests the JSON encoding of the stored records (calls, notes, transcript segments, folders and
 * note templates) and a few value operations on them. Decoding is strict: required fields must be
 * present with the exact JSON type, or a JsonDecodeError is thrown; optional fields may be absent
 * or null. Encoding writes upper-case UUIDs without braces, leaves absent optionals out, and
 * writes dates as JSON numbers that come back to the millisecond.
 */
#include "core/Models/ModelJson.h"

#include "core/Text/Timestamp.h"
#include "core/Text/Uuid.h"

#include <QJsonDocument>
#include <QSet>
#include <QTimeZone>
#include <functional>
#include <gtest/gtest.h>

using namespace nolari;

namespace {

// Ids in the upper-case form that uuidText and toJson produce, compared against encoded output.
const QString callId = QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
const QString noteId = QStringLiteral("1B4E28BA-2FA1-11D2-883F-0016D3CCA427");

// A JSON syntax error fails the current test but still returns, giving the empty object
// QJsonDocument yields for invalid input.
QJsonObject parse(const char* json) {
    QJsonParseError error;
    const auto doc = QJsonDocument::fromJson(QByteArray(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return doc.object();
}

QDateTime utcMs(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

} // namespace

// Notes need rawBullets as a string, while enhanced is an optional string. Ids are bare UUID text
// in either case, and braces are rejected. A segment speaker must be exactly "me" or "remote",
// isFinal a JSON bool, and startMs an integral number (negative allowed); extra keys are ignored.
// A call needs a string id and a title, with startedAt a number (fractions allowed) and endedAt
// absent, null or a number.
TEST(ModelJson, DecodingIsStrict) {
    struct Case {
        const char* name;
        std::function<void(const QJsonObject&)> decode;
        const char* json;
        bool ok;
    };
    // The results are discarded so every decoder fits one signature; only whether it throws
    // matters.
    auto note = [](const QJsonObject& o) { noteFromJson(o); };
    auto segment = [](const QJsonObject& o) { segmentFromJson(o); };
    auto call = [](const QJsonObject& o) { callFromJson(o); };
    const Case cases[] = {
        {"note complete", note,
         R"({"id":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427","callID":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","rawBullets":"x","enhanced":"y"})",
         true},
        {"note without rawBullets", note,
         R"({"id":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427","callID":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})",
         false},
        {"note with null rawBullets", note,
         R"({"id":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427","callID":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","rawBullets":null})",
         false},
        {"note with numeric enhanced", note,
         R"({"id":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427","callID":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","rawBullets":"","enhanced":3})",
         false},
        {"note with braced id", note,
         R"({"id":"{1B4E28BA-2FA1-11D2-883F-0016D3CCA427}","callID":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","rawBullets":""})",
         false},
        {"note with lower-case ids", note,
         R"({"id":"1b4e28ba-2fa1-11d2-883f-0016d3cca427","callID":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","rawBullets":""})",
         true},
        {"segment", segment,
         R"({"id":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427","callID":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","speaker":"remote","text":"ciao","startMs":1200,"isFinal":true,"extra":[1,2]})",
         true},
        {"segment speaker Me", segment,
         R"({"id":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427","callID":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","speaker":"Me","text":"","startMs":0,"isFinal":true})",
         false},
        {"segment speaker system", segment,
         R"({"id":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427","callID":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","speaker":"system","text":"","startMs":0,"isFinal":true})",
         false},
        {"segment isFinal 1", segment,
         R"({"id":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427","callID":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","speaker":"me","text":"","startMs":0,"isFinal":1})",
         false},
        {"segment startMs 1.5", segment,
         R"({"id":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427","callID":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","speaker":"me","text":"","startMs":1.5,"isFinal":true})",
         false},
        {"segment startMs as text", segment,
         R"({"id":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427","callID":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","speaker":"me","text":"","startMs":"5","isFinal":true})",
         false},
        {"segment negative startMs", segment,
         R"({"id":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427","callID":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","speaker":"me","text":"","startMs":-20,"isFinal":false})",
         true},
        {"call without end", call,
         R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","title":"t","startedAt":1.5})", true},
        {"call with null end", call,
         R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","title":"t","startedAt":1.5,"endedAt":null})", true},
        {"call with string date", call,
         R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","title":"t","startedAt":"2026-01-01T00:00:00Z"})",
         false},
        {"call with string end", call,
         R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","title":"t","startedAt":1,"endedAt":"2"})", false},
        {"call without title", call, R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","startedAt":1})", false},
        {"call with numeric id", call, R"({"id":5,"title":"t","startedAt":1})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject object = parse(c.json);
        if (c.ok)
            EXPECT_NO_THROW(c.decode(object));
        else
            EXPECT_THROW(c.decode(object), JsonDecodeError);
    }
}

// An absent key and a null both decode to nullopt. An empty string is a present, empty value.
TEST(ModelJson, OptionalsDecodeAsAbsentOrPresent) {
    const auto missing = noteFromJson(parse(
        R"({"id":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427","callID":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","rawBullets":"a"})"));
    EXPECT_FALSE(missing.enhanced.has_value());
    const auto null = noteFromJson(parse(
        R"({"id":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427","callID":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","rawBullets":"a","enhanced":null})"));
    EXPECT_FALSE(null.enhanced.has_value());
    const auto empty = noteFromJson(parse(
        R"({"id":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427","callID":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","rawBullets":"a","enhanced":""})"));
    ASSERT_TRUE(empty.enhanced.has_value());
    EXPECT_EQ(*empty.enhanced, QString());
    const auto call = callFromJson(
        parse(R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","title":"t","startedAt":0,"endedAt":null})"));
    EXPECT_FALSE(call.endedAt.has_value());
    // The id parsed from lower-case text is written back in upper case.
    EXPECT_EQ(uuidText(call.id), callId);
}

// A call without an end encodes only id, title and startedAt, with endedAt left out rather than
// null. A note without enhanced likewise omits that key.
TEST(ModelJson, CallWithoutEndHasExactlyThreeKeys) {
    const Call call{*parseUuid(callId.toLower()), QStringLiteral("Call del 1 gen"), utcMs(1765546571042), {}};
    const QJsonObject object = toJson(call);
    const QStringList keys = object.keys();
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()),
              (QSet<QString>{QStringLiteral("id"), QStringLiteral("title"), QStringLiteral("startedAt")}));
    EXPECT_EQ(object.value(QStringLiteral("id")).toString(), callId);
    EXPECT_TRUE(object.value(QStringLiteral("startedAt")).isDouble());
    const Note note{*parseUuid(noteId), *parseUuid(callId), QString(), std::nullopt};
    const QJsonObject noteObject = toJson(note);
    EXPECT_FALSE(noteObject.contains(QStringLiteral("enhanced")));
    EXPECT_EQ(noteObject.value(QStringLiteral("callID")).toString(), callId);
}

// Each date goes through compact JSON text and must come back to the exact millisecond, including
// values before the epoch and far in the future. The end, one hour and 1 ms later, checks endedAt
// the same way.
TEST(ModelJson, DatesRoundTripThroughJsonTextToTheMillisecond) {
    const qint64 samples[] = {
        978307200000LL,   // the reference date itself
        1765546571000LL,  // .000
        1765546571042LL,  // .042
        1765546571999LL,  // .999
        946684799123LL,   // before 2001: negative seconds
        -1234567890987LL, // before 1970
        32503680000001LL, // year 3000
    };
    for (qint64 ms : samples) {
        SCOPED_TRACE(ms);
        const Call call{newUuid(), QStringLiteral("t"), utcMs(ms), utcMs(ms + 3600001)};
        const QByteArray text = QJsonDocument(toJson(call)).toJson(QJsonDocument::Compact);
        const Call back = callFromJson(QJsonDocument::fromJson(text).object());
        EXPECT_EQ(back, call);
        EXPECT_EQ(back.startedAt.toMSecsSinceEpoch(), ms);
        EXPECT_EQ(back.endedAt->toMSecsSinceEpoch(), ms + 3600001);
    }
}

// The texts include quotes, a newline and an accented letter. The segment's startMs is one more
// than 2^53, which a double cannot hold exactly, so the round trip through JSON text must keep it
// as an integer.
TEST(ModelJson, RecordsRoundTrip) {
    const Note note{newUuid(), newUuid(), QStringLiteral("- punto \"uno\"\n- è due"),
                    QStringLiteral("# Note")};
    EXPECT_EQ(noteFromJson(toJson(note)), note);
    const TranscriptSegment segment{
        newUuid(), newUuid(), Speaker::remote, QStringLiteral("Buongiorno"), 9007199254740993LL, true};
    const QByteArray text = QJsonDocument(toJson(segment)).toJson();
    EXPECT_EQ(segmentFromJson(QJsonDocument::fromJson(text).object()), segment);
    const Folder folder{newUuid(), QStringLiteral("Clienti")};
    EXPECT_EQ(folderFromJson(toJson(folder)), folder);
    EXPECT_EQ(noteTemplateFromJson(toJson(NoteTemplate::sales())), NoteTemplate::sales());
}

// ended returns a copy with the end set, keeps the id and can be applied again.
// withEnhanced(QString()) gives a present empty value that differs from nullopt in both equality
// and hash. Speaker raw values are case-sensitive and not trimmed. The display names are the
// labels used in transcript lines.
TEST(Models, ValueOperations) {
    const Call open{newUuid(), QStringLiteral("t"), utcMs(1000), {}};
    const Call closed = open.ended(utcMs(2000));
    EXPECT_EQ(closed.endedAt, utcMs(2000));
    EXPECT_EQ(closed.ended(utcMs(3000)).endedAt, utcMs(3000));
    EXPECT_EQ(closed.id, open.id);
    EXPECT_NE(closed, open);

    const Note note{newUuid(), newUuid(), QStringLiteral("x"), std::nullopt};
    const Note emptyEnhanced = note.withEnhanced(QString());
    ASSERT_TRUE(emptyEnhanced.enhanced.has_value());
    EXPECT_NE(emptyEnhanced, note);
    EXPECT_NE(qHash(emptyEnhanced), qHash(note));

    EXPECT_EQ(rawValue(Speaker::me), QStringLiteral("me"));
    EXPECT_EQ(displayName(Speaker::remote), QStringLiteral("Interlocutore"));
    EXPECT_EQ(displayName(Speaker::me), QStringLiteral("Io"));
    EXPECT_EQ(speakerFromRawValue(u"remote"), Speaker::remote);
    EXPECT_FALSE(speakerFromRawValue(u"Remote").has_value());
    EXPECT_FALSE(speakerFromRawValue(u"me ").has_value());
}
