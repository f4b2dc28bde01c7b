/*
 * Checks parseSegment, which turns one JSON message from the live service into a LiveSegment or
 * into nothing. A table of messages is run through it. A start in seconds becomes milliseconds:
 * 1.2345 gives 1234 and 2 gives 2000. A start that is negative, text or out of range gives 0.
 * is_final counts only as a JSON boolean. Only the first alternative's transcript is used, but
 * every alternative must be an object. An empty or non-string transcript, a non-object channel or
 * message, or text that is not JSON gives nothing. The speaker always comes from the caller.
 */
#include "core/Transcription/DeepgramResults.h"

#include <gtest/gtest.h>

using namespace nolari;

namespace {

// fields is spliced in just before "channel", so it must be empty or end with a comma, as each
// caller's is. transcript is raw JSON, which lets a case put a number where the text belongs.
QByteArray result(const QByteArray& fields, const QByteArray& transcript = R"("ciao")") {
    return R"({"type":"Results",)" + fields + R"("channel":{"alternatives":[{"transcript":)" + transcript +
           R"(,"confidence":0.9}]}})";
}

TEST(DeepgramResultsTest, ParseTable) {
    struct Case {
        const char* name;
        QByteArray json;
        std::optional<LiveSegment> expected;
    };
    // A whitespace-only transcript is still a segment: only the empty string is dropped. Missing
    // or mistyped start and is_final fall back to 0 and interim rather than refusing the message.
    const Case cases[] = {
        {"final with start", result(R"("start":1.2345,"is_final":true,)"),
         LiveSegment{Speaker::remote, "ciao", 1234, true}},
        {"interim", result(R"("start":0.5,"is_final":false,)"),
         LiveSegment{Speaker::remote, "ciao", 500, false}},
        {"whitespace transcript is kept as is", result(R"("start":2,)", R"(" ")"),
         LiveSegment{Speaker::remote, " ", 2000, false}},
        {"empty transcript", result(R"("start":2,"is_final":true,)", R"("")"), std::nullopt},
        {"transcript not a string", result(R"("is_final":true,)", "42"), std::nullopt},
        {"negative start", result(R"("start":-1,"is_final":true,)"),
         LiveSegment{Speaker::remote, "ciao", 0, true}},
        {"missing start and is_final", result(""), LiveSegment{Speaker::remote, "ciao", 0, false}},
        {"start as text", result(R"("start":"1.5",)"), LiveSegment{Speaker::remote, "ciao", 0, false}},
        {"start out of range", result(R"("start":1e300,)"), LiveSegment{Speaker::remote, "ciao", 0, false}},
        {"is_final as text", result(R"("is_final":"true",)"), LiveSegment{Speaker::remote, "ciao", 0, false}},
        {"is_final as number", result(R"("is_final":1,)"), LiveSegment{Speaker::remote, "ciao", 0, false}},
        {"later alternatives ignored",
         R"({"channel":{"alternatives":[{"transcript":"uno"},{"transcript":"due"}]},"is_final":true})",
         LiveSegment{Speaker::remote, "uno", 0, true}},
        {"an alternative that is not an object", R"({"channel":{"alternatives":[{"transcript":"uno"},3]}})",
         std::nullopt},
        {"empty alternatives", R"({"channel":{"alternatives":[]},"is_final":true})", std::nullopt},
        {"channel not an object", R"({"type":"SpeechStarted","channel":[0,1],"timestamp":1.5})",
         std::nullopt},
        {"metadata", R"({"type":"Metadata","request_id":"x","duration":3.2,"channels":1})", std::nullopt},
        {"not an object", R"(["channel"])", std::nullopt},
        {"not JSON", "channel", std::nullopt},
        {"non-ASCII text", result(R"("start":0.25,"is_final":true,)", "\"perch\xc3\xa8 s\xc3\xac\""),
         LiveSegment{Speaker::remote, QString::fromUtf8("perchè sì"), 250, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<LiveSegment> parsed = parseSegment(c.json, Speaker::remote);
        // ASSERT rather than EXPECT, because the dereferences below need both optionals to hold a
        // value.
        ASSERT_EQ(parsed.has_value(), c.expected.has_value());
        if (parsed) {
            // Comparing the text alone first gives a readable message for the non-ASCII case
            // before the whole-segment comparison.
            EXPECT_EQ(parsed->text.toStdString(), c.expected->text.toStdString());
            EXPECT_EQ(*parsed, *c.expected);
        }
    }
}

TEST(DeepgramResultsTest, SpeakerComesFromTheCaller) {
    const QByteArray json = result(R"("is_final":true,)");
    EXPECT_EQ(parseSegment(json, Speaker::me)->speaker, Speaker::me);
    EXPECT_EQ(parseSegment(json, Speaker::remote)->speaker, Speaker::remote);
}

} // namespace
