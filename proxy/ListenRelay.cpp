#include "proxy/ListenQuery.h"
#include "proxy/ServerContext.h"

#include <algorithm>
#include <random>

namespace nolari::proxy {

namespace {

using Socket = websocket::stream<MaybeTlsStream>;
using Clock = std::chrono::steady_clock;

std::string errorBody(std::string_view error) {
    return R"({"error":")" + std::string(error) + R"("})";
}

net::awaitable<void> send(MaybeTlsStream& stream, http::response<http::string_body> response) {
    co_await http::async_write(stream, response, use_awaitable);
    beast::error_code ignored;
    stream.next_layer().socket().shutdown(tcp::socket::shutdown_send, ignored);
}

net::awaitable<void> refuse(MaybeTlsStream& stream, unsigned version, http::status status, std::string body) {
    auto response = makeResponse(status, version, std::move(body), false);
    if (status == http::status::unauthorized)
        response.set(http::field::www_authenticate, "Bearer");
    co_await send(stream, std::move(response));
}

// The user's places are all taken: 429 with the time until the first of them lapses, as
// Retry-After and in the reason phrase (WebSocket clients such as Qt's report a refused
// upgrade's status line but none of its headers).
net::awaitable<void> refuseForSocketLimit(MaybeTlsStream& stream, unsigned version, int retryAfterSeconds) {
    const auto seconds = std::to_string(retryAfterSeconds);
    auto response =
        makeResponse(http::status::too_many_requests, version, errorBody("too_many_sockets"), false);
    response.set(http::field::retry_after, seconds);
    response.reason("Too Many Sockets; Retry-After: " + seconds);
    co_await send(stream, std::move(response));
}

void configure(Socket& socket, const ProxyConfig& config) {
    socket.set_option(
        websocket::stream_base::timeout{config.handshakeTimeout, websocket::stream_base::none(), false});
    socket.read_message_max(config.maxFrameBytes);
    socket.auto_fragment(false); // a message goes on as the one frame it came in
}

// One relayed live-listen socket: the client's and the upstream's websocket, the two pumps
// between them and the accounting of the user's transcription time.
class Relay : public std::enable_shared_from_this<Relay> {
public:
    Relay(std::shared_ptr<ServerContext> context, Socket client, Socket upstream, std::string userId,
          std::string leaseId, UsageVerdict start)
        : m_context(std::move(context)), m_client(std::move(client)), m_upstream(std::move(upstream)),
          m_userId(std::move(userId)), m_leaseId(std::move(leaseId)), m_mark(start.mark),
          m_timer(m_client.get_executor()), m_done(m_client.get_executor()),
          m_watchdog(m_client.get_executor()) {
        const auto now = Clock::now();
        m_lastActivity = now;
        m_lastCounted = now;
        // The first step comes after a random part of the interval, so sockets that opened
        // together (after a restart of the proxy, say) do not all write at the same moments.
        m_nextCount = now + firstCountDelay(nextCountDelay(start));
    }

    net::awaitable<void> run() {
        auto self = shared_from_this();
        const auto id = registerForShutdown();
        auto executor = co_await net::this_coro::executor;
        m_pumpsRunning = 2;
        m_accounting = true;
        auto pumpEnded = [self](std::exception_ptr) {
            --self->m_pumpsRunning;
            self->m_done.cancel();
        };
        net::co_spawn(executor, pump(m_client, m_clientClosed, m_upstream, m_upstreamClosed), pumpEnded);
        net::co_spawn(executor, pump(m_upstream, m_upstreamClosed, m_client, m_clientClosed), pumpEnded);
        net::co_spawn(executor, keepAccount(), [self](std::exception_ptr) {
            self->m_accounting = false;
            self->m_done.cancel();
        });
        net::co_spawn(executor, watchForStalls(), net::detached);
        // Everything runs on this connection's strand, so the counters need no lock.
        while (m_pumpsRunning > 0)
            co_await waitForChange();
        m_ended = true;
        m_timer.cancel();
        while (m_accounting)
            co_await waitForChange();
        m_finished = true;
        m_watchdog.cancel();
        co_await countTime(true);
        unregister(id);
    }

private:
    net::awaitable<void> waitForChange() {
        beast::error_code ignored;
        m_done.expires_at(Clock::time_point::max());
        co_await m_done.async_wait(net::redirect_error(use_awaitable, ignored));
    }

    std::uint64_t registerForShutdown() {
        std::weak_ptr<Relay> weak = weak_from_this();
        auto executor = m_client.get_executor();
        auto close = [weak, executor] {
            net::post(executor, [weak] {
                if (auto relay = weak.lock())
                    net::co_spawn(relay->m_client.get_executor(),
                                  relay->closeBoth(websocket::close_code::going_away,
                                                   websocket::close_code::going_away),
                                  net::detached);
            });
        };
        std::unique_lock lock(m_context->mutex);
        const auto id = ++m_context->nextRelayId;
        m_context->relays[id] = close;
        const bool stopping = m_context->stopping;
        lock.unlock();
        if (stopping) // the server began to stop while this socket was being opened
            close();
        return id;
    }

    void unregister(std::uint64_t id) {
        std::lock_guard lock(m_context->mutex);
        m_context->relays.erase(id);
    }

    // What a side is waiting for: a write or its closing handshake, since when.
    struct Pending {
        std::optional<Clock::time_point> write;
        std::optional<Clock::time_point> close;
    };

    Pending& pendingOn(Socket& socket) { return &socket == &m_client ? m_clientPending : m_upstreamPending; }

    // A close is started at most once per side: by the pump that saw the other side close, by
    // the accounting loop (quota, idle) or by the server stopping.
    net::awaitable<void> closeSide(Socket& socket, bool& closed, websocket::close_reason reason) {
        auto self = shared_from_this();
        if (closed)
            co_return;
        closed = true;
        beast::error_code ignored;
        pendingOn(socket).close = Clock::now();
        co_await socket.async_close(reason, net::redirect_error(use_awaitable, ignored));
        pendingOn(socket).close.reset();
    }

    // A peer that stops reading (its connection open, its window shut) would hold a write or a
    // closing handshake, and with it this socket and the user's slot, for as long as the TCP
    // connection lives. A write or close that takes longer than the handshake time drops both
    // connections, which ends every operation on them and so the relay.
    net::awaitable<void> watchForStalls() {
        auto self = shared_from_this();
        const auto limit = m_context->config.handshakeTimeout;
        while (!m_finished) {
            auto wakeAt = Clock::now() + limit;
            bool stalled = false;
            for (const Pending* pending : {&m_clientPending, &m_upstreamPending}) {
                for (const auto& since : {pending->write, pending->close}) {
                    if (!since)
                        continue;
                    stalled = stalled || Clock::now() - *since >= limit;
                    wakeAt = std::min(wakeAt, *since + limit);
                }
            }
            if (stalled) {
                logLine("live-listen socket dropped: a write or close did not complete in time");
                beast::error_code ignored;
                m_client.next_layer().next_layer().socket().close(ignored);
                m_upstream.next_layer().next_layer().socket().close(ignored);
                co_return;
            }
            m_watchdog.expires_at(wakeAt);
            beast::error_code ignored;
            co_await m_watchdog.async_wait(net::redirect_error(use_awaitable, ignored));
        }
    }

    // Closes both sides at once (each only if no close was started on it yet).
    net::awaitable<void> closeBoth(websocket::close_reason clientReason,
                                   websocket::close_reason upstreamReason) {
        auto self = shared_from_this();
        net::co_spawn(co_await net::this_coro::executor, closeClient(self, clientReason), net::detached);
        co_await closeSide(m_upstream, m_upstreamClosed, upstreamReason);
    }

    static net::awaitable<void> closeClient(std::shared_ptr<Relay> self, websocket::close_reason reason) {
        co_await self->closeSide(self->m_client, self->m_clientClosed, reason);
    }

    // Relays every message of `from` to `to` unchanged (text stays text, binary stays binary),
    // but for an empty binary message towards the service, until `from` ends; a close of `from`
    // is passed on to `to` with its code and reason.
    net::awaitable<void> pump(Socket& from, bool& fromClosed, Socket& to, bool& toClosed) {
        auto self = shared_from_this();
        beast::flat_buffer buffer;
        for (;;) {
            beast::error_code ec;
            co_await from.async_read(buffer, net::redirect_error(use_awaitable, ec));
            if (ec) {
                // A close frame from the peer carries its code and reason on (Beast may report the
                // teardown that follows it rather than `closed`); anything else is a lost peer.
                const auto received = from.reason();
                const bool closedByPeer =
                    ec == websocket::error::closed || received.code != websocket::close_code::none;
                const auto reason =
                    closedByPeer ? received : websocket::close_reason(websocket::close_code::going_away);
                fromClosed = true;
                co_await closeSide(to, toClosed, reason);
                co_return;
            }
            // The live-listen service reads a zero-length binary message as the end of the audio:
            // one from the application is dropped.
            if (&to == &m_upstream && from.got_binary() && buffer.size() == 0)
                continue;
            m_lastActivity = Clock::now();
            to.binary(from.got_binary());
            pendingOn(to).write = m_lastActivity;
            co_await to.async_write(buffer.data(), net::redirect_error(use_awaitable, ec));
            pendingOn(to).write.reset();
            buffer.consume(buffer.size());
            if (ec) // `to` is closing or broke: its own pump passes that on
                co_return;
        }
    }

    static Clock::duration firstCountDelay(std::chrono::seconds delay) {
        thread_local std::minstd_rand random{std::random_device{}()};
        std::uniform_int_distribution<long long> share(500, 1000);
        return std::chrono::milliseconds(delay) * share(random) / 1000;
    }

    // The next accounting step: at the flush interval, or sooner when the user's time runs out
    // before it.
    std::chrono::seconds nextCountDelay(const UsageVerdict& verdict) const {
        auto delay = m_context->config.usageFlushInterval;
        if (verdict.limit)
            delay = std::min(delay, std::chrono::seconds(std::max(1LL, *verdict.limit - verdict.used)));
        return delay;
    }

    // Counts the time since the last step and, while the socket stays open, renews its place in
    // the user's socket limit. Returns false when the quota is used up.
    net::awaitable<bool> countTime(bool last) {
        auto self = shared_from_this();
        const auto now = Clock::now();
        const auto& config = m_context->config;
        // Time that cannot be counted is not given: the socket ends once its time has gone
        // uncounted for the limit, so no step may wait past that moment.
        const auto uncountedUntil = m_lastCounted + config.uncountedTimeLimit;
        Clock::duration within = config.databaseTimeout;
        if (!last)
            within = std::min(within,
                              std::max<Clock::duration>(uncountedUntil - now, std::chrono::milliseconds(1)));
        try {
            auto count = [context = m_context, user = m_userId, lease = m_leaseId, mark = m_mark, last] {
                auto verdict = context->usage.countTranscription(user, mark);
                if (!last)
                    context->usage.renewSocket(user, lease,
                                               static_cast<int>(context->config.socketLeaseTime.count()));
                return verdict;
            };
            const auto verdict = co_await onDatabase(*m_context, std::move(count), within);
            m_mark = verdict.mark;
            m_lastCounted = now;
            m_nextCount = now + nextCountDelay(verdict);
            if (!verdict.allowed && !last) {
                const auto reason =
                    quotaExceededBody("transcription", verdict.used, verdict.limit.value_or(0));
                co_await closeBoth(websocket::close_reason(websocket::close_code::policy_error, reason),
                                   websocket::close_code::normal);
            }
            co_return verdict.allowed;
        } catch (const UsageUnavailable& error) {
            logLine(std::string("usage not counted: ") + error.what());
        }
        const auto failedAt = Clock::now();
        m_nextCount = std::min(failedAt + std::chrono::seconds(5), uncountedUntil);
        if (!last && failedAt >= uncountedUntil)
            co_await closeBoth(
                websocket::close_reason(websocket::close_code::internal_error, "usage unavailable"),
                websocket::close_code::going_away);
        co_return true;
    }

    net::awaitable<void> keepAccount() {
        auto self = shared_from_this();
        while (!m_ended) {
            const auto idleDeadline = m_lastActivity + m_context->config.idleTimeout;
            m_timer.expires_at(std::min(m_nextCount, idleDeadline));
            beast::error_code ignored;
            co_await m_timer.async_wait(net::redirect_error(use_awaitable, ignored));
            if (m_ended)
                break;
            const auto now = Clock::now();
            if (now >= m_lastActivity + m_context->config.idleTimeout) {
                co_await closeBoth(websocket::close_reason(websocket::close_code::going_away, "idle"),
                                   websocket::close_code::going_away);
                break;
            }
            if (now >= m_nextCount && !co_await countTime(false))
                break;
        }
    }

    std::shared_ptr<ServerContext> m_context;
    Socket m_client;
    Socket m_upstream;
    std::string m_userId;
    std::string m_leaseId; // the socket's place in the user's limit
    long long m_mark;
    bool m_clientClosed = false;
    bool m_upstreamClosed = false;
    bool m_ended = false;    // both pumps have ended
    bool m_finished = false; // the accounting has ended too
    Pending m_clientPending;
    Pending m_upstreamPending;
    int m_pumpsRunning = 0;
    bool m_accounting = false;
    Clock::time_point m_lastActivity;
    Clock::time_point m_lastCounted;
    Clock::time_point m_nextCount;
    net::steady_timer m_timer; // the accounting loop's wait
    net::steady_timer m_done;  // wakes run() when a task ends
    net::steady_timer m_watchdog;
};

// A socket's place in its user's limit (kept in the database, across instances), given back when
// the socket ends; were that to fail, the place lapses on its own. A place the database refused
// holds nothing, and nothing is given back. It holds the opening's slot on this instance until the
// socket is relayed or, when it never is, until its place has been given back.
struct SocketPlace {
    SocketPlace(std::shared_ptr<ServerContext> owner, std::string user, UserSlot slot)
        : context(std::move(owner)), userId(std::move(user)), leaseId(UsageStore::newRequestId()),
          opening(std::move(slot)) {}
    std::shared_ptr<ServerContext> context;
    std::string userId;
    std::string leaseId;
    UserSlot opening;
    bool refused = false; // the database took no place
    SocketPlace(const SocketPlace&) = delete;
    SocketPlace& operator=(const SocketPlace&) = delete;
    ~SocketPlace() {
        if (refused)
            return;
        std::weak_ptr<ServerContext> weak = context;
        net::post(context->database, [weak, user = userId, lease = leaseId,
                                      slot = std::make_shared<UserSlot>(std::move(opening))] {
            if (auto owner = weak.lock()) {
                try {
                    owner->usage.closeSocket(user, lease);
                } catch (const UsageUnavailable& error) {
                    logLine(std::string("socket place not given back: ") + error.what());
                }
            }
        });
    }
};

// Before a socket opens: whether the user may have another one, and their transcription time.
struct OpeningVerdict {
    SocketOpening place;
    UsageVerdict start;
};

} // namespace

net::awaitable<void> serveListen(std::shared_ptr<ServerContext> context, MaybeTlsStream stream,
                                 http::request<http::empty_body> request) {
    const unsigned version = request.version();
    const auto& config = context->config;

    const auto token = TokenVerifier::bearerToken(request[http::field::authorization]);
    const auto verified = token ? context->tokens.verify(*token, TokenVerifier::currentTime())
                                : std::variant<VerifiedToken, TokenRejection>(TokenRejection::malformed);
    if (!std::holds_alternative<VerifiedToken>(verified)) {
        co_await refuse(stream, version, http::status::unauthorized, errorBody("unauthorized"));
        co_return;
    }
    const auto userId = std::get<VerifiedToken>(verified).userId;
    {
        std::lock_guard lock(context->mutex);
        if (context->stopping) {
            co_await refuse(stream, version, http::status::service_unavailable, errorBody("stopping"));
            co_return;
        }
    }
    // One account's openings under way are bounded before any database work: a storm of them is
    // refused here at once (it could otherwise fill the database threads every user waits for).
    UserSlot slot(context, ServerContext::Slot::opening, userId);
    if (!slot.taken()) {
        co_await refuseForSocketLimit(stream, version, 1);
        co_return;
    }
    SocketPlace place{context, userId, std::move(slot)};
    std::optional<OpeningVerdict> opening;
    try {
        auto check = [context, userId, lease = place.leaseId] {
            OpeningVerdict verdict;
            verdict.place =
                context->usage.openSocket(userId, lease, context->config.maxSocketsPerUser,
                                          static_cast<int>(context->config.socketLeaseTime.count()));
            if (verdict.place.taken)
                verdict.start = context->usage.startTranscription(userId);
            return verdict;
        };
        opening = co_await onDatabase(*context, std::move(check));
    } catch (const UsageUnavailable& error) {
        logLine(std::string("usage unavailable: ") + error.what());
    }
    if (!opening) {
        co_await refuse(stream, version, http::status::service_unavailable, errorBody("usage_unavailable"));
        co_return;
    }
    if (!opening->place.taken) {
        place.refused = true;
        co_await refuseForSocketLimit(stream, version, opening->place.retryAfterSeconds);
        co_return;
    }
    const auto start = opening->start;
    if (!start.allowed) {
        co_await refuse(stream, version, http::status::payment_required,
                        quotaExceededBody("transcription", start.used, start.limit.value_or(0)));
        co_return;
    }

    // The upstream socket, with the server's key and only the application's query items.
    std::optional<Socket> upstream;
    try {
        upstream.emplace(co_await connectUpstream(*context, config.listenUpstream));
        configure(*upstream, config);
        upstream->set_option(websocket::stream_base::decorator(
            [authorization = "Token " + config.deepgramKey](websocket::request_type& upgrade) {
                upgrade.set(http::field::authorization, authorization);
                upgrade.set(http::field::user_agent, "nolari-proxy");
            }));
        websocket::response_type answer;
        beast::error_code ec;
        co_await upstream->async_handshake(
            answer, config.listenUpstream.hostHeader(),
            listenUpstreamTarget(config.listenUpstream.target, request.target()),
            net::redirect_error(use_awaitable, ec));
        if (ec) {
            logLine("live-listen upstream refused the socket: " + ec.message() + " (HTTP " +
                    std::to_string(answer.result_int()) + ")");
            upstream.reset();
        }
    } catch (const std::exception& error) {
        logLine(std::string("live-listen upstream unreachable: ") + error.what());
        upstream.reset();
    }
    if (!upstream) {
        co_await refuse(stream, version, http::status::bad_gateway, errorBody("upstream_unavailable"));
        co_return;
    }

    stream.next_layer().expires_never();
    Socket client(std::move(stream));
    configure(client, config);
    client.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& response) { response.set(http::field::server, "nolari-proxy"); }));
    beast::error_code ec;
    co_await client.async_accept(request, net::redirect_error(use_awaitable, ec));
    if (ec) {
        co_await upstream->async_close(websocket::close_code::going_away,
                                       net::redirect_error(use_awaitable, ec));
        co_return;
    }
    auto relay = std::make_shared<Relay>(context, std::move(client), std::move(*upstream), userId,
                                         place.leaseId, start);
    place.opening.release(); // opened: what bounds the user's sockets now is their places
    co_await relay->run();
}

} // namespace nolari::proxy
