#pragma once

#include <string>
#include <string_view>

namespace nolari::proxy {

// The upstream target of a live-listen socket: the upstream's path and the client's query items
// that the application sends (encoding, sample_rate, channels, interim_results, punctuate,
// smart_format, language, model, keyterm), each exactly as received and in the client's order;
// any other item is dropped.
std::string listenUpstreamTarget(std::string_view upstreamPath, std::string_view clientTarget);

} // namespace nolari::proxy
