#include "core/Transcription/DeepgramURL.h"

#include "core/Transcription/DeepgramClientConfig.h"

#include <QCoro/QCoroTask>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>

using namespace nolari;

namespace {

const QByteArray kStreamQuery = "encoding=linear16&sample_rate=16000&channels=1&interim_results=true"
                                "&punctuate=true&smart_format=true&language=multi&model=nova-3";

TEST(DeepgramURLTest, QueryIsReplacedAndEveryTermIsStrictlyEncodedInOrder) {
    struct Case {
        const char* name;
        QString base;
        int sampleRate;
        QString language;
        QStringList keyterms;
        QByteArray expected;
    };
    const Case cases[] = {
        {"service endpoint, no terms",
         "wss://api.deepgram.com/v1/listen",
         16000,
         "multi",
         {},
         "wss://api.deepgram.com/v1/listen?" + kStreamQuery},
        {"query of the base replaced",
         "ws://127.0.0.1:8080/v1/deepgram/listen?old=1&keyterm=x",
         16000,
         "multi",
         {"uno"},
         "ws://127.0.0.1:8080/v1/deepgram/listen?" + kStreamQuery + "&keyterm=uno"},
        {"reserved characters",
         "wss://h.example/v1/listen",
         16000,
         "multi",
         {"C++", "R&D", "a b"},
         "wss://h.example/v1/listen?" + kStreamQuery + "&keyterm=C%2B%2B&keyterm=R%26D&keyterm=a%20b"},
        {"delimiters, percent, non-ASCII, unreserved kept",
         "wss://h.example/v1/listen",
         16000,
         "multi",
         {"x=y/z?#", "50%", "caffè", "(a)!*'", "~a-b_c.d"},
         "wss://h.example/v1/listen?" + kStreamQuery +
             "&keyterm=x%3Dy%2Fz%3F%23&keyterm=50%25&keyterm=caff%C3%A8&keyterm=%28a%29%21%2A%27"
             "&keyterm=~a-b_c.d"},
        {"sample rate and language pass through",
         "wss://h.example/v1/listen",
         44100,
         "it-IT",
         {},
         "wss://h.example/v1/listen?encoding=linear16&sample_rate=44100&channels=1&interim_results=true"
         "&punctuate=true&smart_format=true&language=it-IT&model=nova-3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QUrl url = DeepgramURL::make(QUrl(c.base), c.sampleRate, c.language, c.keyterms);
        EXPECT_TRUE(url.isValid());
        EXPECT_EQ(url.toEncoded().toStdString(), c.expected.toStdString());
    }
}

TEST(DeepgramClientConfigTest, RelayBaseGivesWsOnlyForHttpAndReplacesThePath) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://127.0.0.1:8080/api/x?y=1", "ws://127.0.0.1:8080/v1/deepgram/listen"},
        {"https://proxy.example.org", "wss://proxy.example.org/v1/deepgram/listen"},
        {"https://proxy.example.org:8443/base/", "wss://proxy.example.org:8443/v1/deepgram/listen"},
        {"//127.0.0.1:9000/p", "wss://127.0.0.1:9000/v1/deepgram/listen"},
        {"ws://host.example/x", "wss://host.example/v1/deepgram/listen"},
        {"ftp://host.example/x", "wss://host.example/v1/deepgram/listen"},
        {"httpx://host.example/", "wss://host.example/v1/deepgram/listen"},
        {"http://user:secret@host.example:81/x", "ws://user:secret@host.example:81/v1/deepgram/listen"},
        // QUrl keeps schemes in lower case.
        {"HTTP://host.example", "ws://host.example/v1/deepgram/listen"},
    };
    for (const auto& [base, expected] : cases) {
        SCOPED_TRACE(base);
        const DeepgramClientConfig config = DeepgramClientConfig::proxy(QUrl(QString::fromUtf8(base)), {});
        EXPECT_EQ(config.base.toString().toStdString(), expected);
    }
}

QCoro::Task<std::optional<QString>> countedToken(std::optional<QString> token,
                                                 std::shared_ptr<std::atomic<int>> calls) {
    ++*calls;
    co_return token;
}

TEST(DeepgramClientConfigTest, AuthorizationValues) {
    const DeepgramClientConfig direct = DeepgramClientConfig::directKey(QStringLiteral("k-1"));
    EXPECT_EQ(direct.base, DeepgramClientConfig::serviceEndpoint());
    EXPECT_EQ(QCoro::waitFor(direct.authorization()), std::optional<QString>(QStringLiteral("Token k-1")));

    auto calls = std::make_shared<std::atomic<int>>(0);
    std::optional<QString> token = QStringLiteral("tok");
    const DeepgramClientConfig relay =
        DeepgramClientConfig::proxy(QUrl(QStringLiteral("https://relay.example")),
                                    [calls, &token] { return countedToken(token, calls); });
    EXPECT_EQ(QCoro::waitFor(relay.authorization()), std::optional<QString>(QStringLiteral("Bearer tok")));
    token.reset();
    EXPECT_EQ(QCoro::waitFor(relay.authorization()), std::nullopt);
    // The token is asked afresh every time.
    EXPECT_EQ(calls->load(), 2);
}

} // namespace
