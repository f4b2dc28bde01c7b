#pragma once

#include "proxy/Config.h"
#include "proxy/MaybeTlsStream.h"
#include "proxy/MessagesPolicy.h"
#include "proxy/TokenVerifier.h"
#include "proxy/UsageStore.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace nolari::proxy {

// Writes one diagnostic line on stderr. Never given tokens, keys, audio or prompt text.
void logLine(std::string_view text);

// What every connection of one server shares.
struct ServerContext {
    ServerContext(ProxyConfig config, MessagesPolicy policy, net::io_context& io);

    ProxyConfig config;
    TokenVerifier tokens;
    MessagesPolicy messages;
    UsageStore usage;
    net::io_context& io;       // owned by the server, so that ending it frees every pending coroutine
    net::thread_pool database; // the usage store's calls block, so they run here
    net::ssl::context listenerTls{net::ssl::context::tls_server};
    net::ssl::context upstreamTls{net::ssl::context::tls_client};
    bool listenerUsesTls = false;
    std::optional<tcp::acceptor> acceptor;

    // Open sockets per user and the open relays (to close them when the server stops).
    std::mutex mutex;
    std::unordered_map<std::string, int> socketsPerUser;
    std::map<std::uint64_t, std::function<void()>> relays;
    std::uint64_t nextRelayId = 0;
    bool stopping = false;

    // Upstream addresses looked up in the last minute, by "host:port", so that requests do not
    // wait for a name lookup each.
    std::mutex resolveMutex;
    std::map<std::string, std::pair<tcp::resolver::results_type, std::chrono::steady_clock::time_point>>
        resolved;

    // Takes one of the user's socket slots; false when the user already has the maximum open.
    bool takeSocketSlot(const std::string& userId);
    void releaseSocketSlot(const std::string& userId);
};

template <class Work> net::awaitable<std::invoke_result_t<Work>> runWork(Work work) {
    co_return work();
}

// Runs `work` on the database pool and resumes the caller on its own executor with the result
// (or the exception). (No coroutine lambdas with captures here: g++ 12 destroys their captures
// twice.)
template <class Work>
net::awaitable<std::invoke_result_t<Work>> onDatabase(ServerContext& context, Work work) {
    co_return co_await net::co_spawn(context.database.get_executor(), runWork(std::move(work)),
                                     use_awaitable);
}

// An HTTP response with a JSON (or plain) body, closing or keeping the connection.
http::response<http::string_body> makeResponse(http::status status, unsigned version, std::string body,
                                               bool keepAlive,
                                               std::string_view contentType = "application/json");

// Connects to an upstream (resolve, TCP, then TLS with the host name checked when it uses TLS).
net::awaitable<MaybeTlsStream> connectUpstream(ServerContext& context, const UpstreamUrl& url);

// GET /v1/deepgram/listen: checks, then relays the socket until either side closes.
net::awaitable<void> serveListen(std::shared_ptr<ServerContext> context, MaybeTlsStream stream,
                                 http::request<http::empty_body> request);

} // namespace nolari::proxy
