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
#include <utility>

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

    // What each user has under way on this instance (Messages requests, socket openings), the
    // request body bytes held, and the open relays (to close them when the server stops). (The
    // open sockets per user are counted in the database, across instances.)
    std::mutex mutex;
    std::unordered_map<std::string, int> requestsPerUser;
    std::unordered_map<std::string, int> openingsPerUser;
    std::size_t bodyBytesHeld = 0;
    std::unordered_map<std::string, std::size_t> bodyBytesPerUser;
    std::map<std::uint64_t, std::function<void()>> relays;
    std::uint64_t nextRelayId = 0;
    bool stopping = false;

    // The accept loop's wait after running out of descriptors; a connection that ends wakes it.
    std::optional<net::strand<net::io_context::executor_type>> acceptStrand;
    std::optional<net::steady_timer> acceptPause;
    std::atomic<bool> acceptPaused{false};
    void connectionEnded();

    // Upstream addresses looked up in the last minute, by "host:port", so that requests do not
    // wait for a name lookup each.
    std::mutex resolveMutex;
    std::map<std::string, std::pair<tcp::resolver::results_type, std::chrono::steady_clock::time_point>>
        resolved;

    // A user's places on this instance for what they may have under way at once, each kind within
    // its own bound: Messages requests (NOLARI_PROXY_MAX_REQUESTS_PER_USER) and socket openings
    // (as many as the sockets they may have open), taken before any body is read or any database
    // work is done, so that one account cannot queue work for everyone.
    enum class Slot { request, opening };
    // Takes one of the user's places of that kind; false when all are taken.
    bool takeSlot(Slot kind, const std::string& userId);
    void releaseSlot(Slot kind, const std::string& userId);
    // Counts `bytes` more of the user's request bodies as held, within the instance's budget and
    // the user's share of it.
    enum class BodyRoom { granted, instanceFull, userShareFull };
    BodyRoom holdBodyBytes(const std::string& userId, std::size_t bytes);
    void releaseBodyBytes(const std::string& userId, std::size_t bytes);
};

// One of a user's places of one kind on this instance, held while the object lives (or the one it
// is moved to); `taken` is false when all were taken and nothing is held. It does not keep the
// server alive (it may ride in a job of the server's own database pool).
class UserSlot {
public:
    UserSlot(const std::shared_ptr<ServerContext>& context, ServerContext::Slot kind, std::string userId)
        : m_context(context), m_kind(kind), m_userId(std::move(userId)),
          m_taken(context->takeSlot(m_kind, m_userId)) {}
    UserSlot(UserSlot&& other) noexcept
        : m_context(std::move(other.m_context)), m_kind(other.m_kind), m_userId(std::move(other.m_userId)),
          m_taken(std::exchange(other.m_taken, false)) {}
    UserSlot& operator=(UserSlot&&) = delete;
    UserSlot(const UserSlot&) = delete;
    UserSlot& operator=(const UserSlot&) = delete;
    ~UserSlot() { release(); }

    bool taken() const { return m_taken; }
    void release() {
        if (!std::exchange(m_taken, false))
            return;
        if (const auto context = m_context.lock())
            context->releaseSlot(m_kind, m_userId);
    }

private:
    std::weak_ptr<ServerContext> m_context;
    ServerContext::Slot m_kind;
    std::string m_userId;
    bool m_taken;
};

// One database call in progress: its outcome, and the caller's wait for it.
template <class Result> struct DatabaseCall {
    explicit DatabaseCall(net::any_io_executor executor) : wait(std::move(executor)) {}
    std::mutex mutex;
    bool done = false;
    std::optional<Result> value;
    std::exception_ptr error;
    net::steady_timer wait;
};

// Runs `work` on the database pool and resumes the caller on its own executor with the result
// (or the exception). A call that has not ended within `within` (the configured database
// time-out when not given) throws UsageUnavailable at once; the work itself ends on its own
// shortly after (the usage store bounds each statement). The caller must run on a strand.
template <class Work>
net::awaitable<std::invoke_result_t<Work>>
onDatabase(ServerContext& context, Work work,
           std::optional<std::chrono::steady_clock::duration> within = {}) {
    using Result = std::invoke_result_t<Work>;
    auto executor = co_await net::this_coro::executor;
    auto call = std::make_shared<DatabaseCall<Result>>(executor);
    call->wait.expires_after(within.value_or(context.config.databaseTimeout));
    net::post(context.database, [call, work = std::move(work)]() mutable {
        std::optional<Result> value;
        std::exception_ptr error;
        try {
            value.emplace(work());
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(call->mutex);
            call->value = std::move(value);
            call->error = error;
            call->done = true;
        }
        // On the caller's strand, so after the caller is waiting (or has stopped).
        net::post(call->wait.get_executor(), [call] { call->wait.cancel(); });
    });
    bool done = false;
    {
        std::lock_guard lock(call->mutex);
        done = call->done;
    }
    if (!done) {
        beast::error_code ignored;
        co_await call->wait.async_wait(net::redirect_error(use_awaitable, ignored));
    }
    std::lock_guard lock(call->mutex);
    if (!call->done)
        throw UsageUnavailable("the database did not answer in time");
    if (call->error)
        std::rethrow_exception(call->error);
    Result result = std::move(*call->value);
    co_return result;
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
