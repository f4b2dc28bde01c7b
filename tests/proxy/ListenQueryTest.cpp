/*
 * Checks listenUpstreamTarget, which maps the client's listen target onto the upstream path. Only
 * query items whose names the application uses are kept, in their original order and encoding.
 */
#include "proxy/ListenQuery.h"

#include <gtest/gtest.h>

namespace nolari::proxy {
namespace {

TEST(ListenQueryTest, PassesOnOnlyTheApplicationsQueryItemsUnchanged) {
    const std::string app =
        "encoding=linear16&sample_rate=16000&channels=1&interim_results=true&punctuate=true&"
        "smart_format=true&language=multi&model=nova-3&keyterm=Nolari&keyterm=caff%C3%A8%20%26%20co";
    // Each case is a trace name, the client's target and the expected upstream target. When no
    // item survives, the result has no "?", and a bare name is kept if it is known.
    const std::vector<std::tuple<const char*, std::string, std::string>> cases = {
        {"the application's query", "/v1/deepgram/listen?" + app, "/v1/listen?" + app},
        {"foreign items dropped in place",
         "/v1/deepgram/"
         "listen?callback=http%3A%2F%2Fx&encoding=linear16&diarize=true&keyterm=a&tag=t&redact=pci",
         "/v1/listen?encoding=linear16&keyterm=a"},
        {"no query", "/v1/deepgram/listen", "/v1/listen"},
        {"empty query", "/v1/deepgram/listen?", "/v1/listen"},
        {"empty items and a bare name", "/v1/deepgram/listen?&&punctuate&x", "/v1/listen?punctuate"},
        {"names compared exactly", "/v1/deepgram/listen?Model=x&model%3D=y&models=z", "/v1/listen"},
    };
    for (const auto& [name, client, upstream] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(listenUpstreamTarget("/v1/listen", client), upstream);
    }
}

} // namespace
} // namespace nolari::proxy
