/*
 * Builds a live-listen socket's upstream target from the upstream path plus only the allowlisted
 * items of the client's query, kept verbatim and in order.
 */
#include "proxy/ListenQuery.h"

#include <array>

namespace nolari::proxy {

namespace {

constexpr std::array<std::string_view, 9> kForwarded = {"encoding",        "sample_rate", "channels",
                                                        "interim_results", "punctuate",   "smart_format",
                                                        "language",        "model",       "keyterm"};

bool forwarded(std::string_view name) {
    for (auto allowed : kForwarded) {
        if (name == allowed)
            return true;
    }
    return false;
}

} // namespace

std::string listenUpstreamTarget(std::string_view upstreamPath, std::string_view clientTarget) {
    // An empty upstream path becomes "/".
    std::string target(upstreamPath.empty() ? "/" : upstreamPath);
    const auto question = clientTarget.find('?');
    if (question == std::string_view::npos)
        return target;
    std::string_view query = clientTarget.substr(question + 1);
    // Anything after '#' is not part of the query and is cut off.
    query = query.substr(0, query.find('#'));
    char separator = '?';
    while (!query.empty()) {
        const auto amp = query.find('&');
        const auto item = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        // The name is the text before the first '=', or the whole item when it has none, so
        // "/ws?model=x&key=y&punctuate" yields "/ws?model=x&punctuate"; empty items never match.
        if (forwarded(item.substr(0, item.find('=')))) {
            // The first kept item opens with '?', later ones with '&'.
            target.push_back(separator);
            target.append(item);
            separator = '&';
        }
    }
    return target;
}

} // namespace nolari::proxy
