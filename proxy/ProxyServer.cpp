#include "proxy/ProxyServer.h"

#include "core/Text/Log.h"
#include "proxy/BodyDeadline.h"
#include "proxy/ServerContext.h"

#include <QString>
#include <array>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <limits>
#include <openssl/ssl.h>
#include <poll.h>

namespace nolari::proxy {

void logLine(std::string_view text) {
    // One write per line (the shared helper's), so lines of different threads do not mix.
    std::string line = "[nolari-proxy] ";
    line.append(text);
    nolari::logLine(QString::fromStdString(line));
}

ServerContext::ServerContext(ProxyConfig configuration, MessagesPolicy policy, net::io_context& ioContext)
    : config(std::move(configuration)), tokens(config.jwtSecret, config.jwtPublicKeys, config.jwtAudience),
      messages(std::move(policy)),
      usage(config.databaseUrl, config.noteLimit, config.transcriptionLimitSeconds,
            config.databaseConnections, config.dailyRequestLimit, config.databaseTimeout),
      io(ioContext), database(static_cast<std::size_t>(config.databaseConnections)) {
    usage.setStatementHook(config.databaseStatementHook);
    upstreamTls.set_default_verify_paths();
    upstreamTls.set_verify_mode(net::ssl::verify_peer);
    upstreamTls.set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                            net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 |
                            net::ssl::context::no_tlsv1_1);
    if (!config.tlsCertificateFile.empty()) {
        listenerTls.set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                                net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 |
                                net::ssl::context::no_tlsv1_1 | net::ssl::context::single_dh_use);
        beast::error_code ec;
        listenerTls.use_certificate_chain_file(config.tlsCertificateFile, ec);
        if (!ec)
            listenerTls.use_private_key_file(config.tlsPrivateKeyFile, net::ssl::context::pem, ec);
        if (ec)
            throw ConfigError("cannot use the TLS certificate or key: " + ec.message());
        listenerUsesTls = true;
    }
}

bool ServerContext::takeSlot(Slot kind, const std::string& userId) {
    std::lock_guard lock(mutex);
    const bool request = kind == Slot::request;
    int& held = (request ? requestsPerUser : openingsPerUser)[userId];
    if (held >= (request ? config.maxRequestsPerUser : config.maxSocketsPerUser))
        return false;
    ++held;
    return true;
}

void ServerContext::releaseSlot(Slot kind, const std::string& userId) {
    std::lock_guard lock(mutex);
    auto& perUser = kind == Slot::request ? requestsPerUser : openingsPerUser;
    if (auto it = perUser.find(userId); it != perUser.end() && --it->second <= 0)
        perUser.erase(it);
}

ServerContext::BodyRoom ServerContext::holdBodyBytes(const std::string& userId, std::size_t bytes) {
    std::lock_guard lock(mutex);
    auto room = [](std::size_t limit, std::size_t held) { return limit - std::min(held, limit); };
    const auto it = bodyBytesPerUser.find(userId);
    const std::size_t userHeld = it == bodyBytesPerUser.end() ? 0 : it->second;
    if (bytes > room(config.maxBodyBytesPerUser, userHeld))
        return BodyRoom::userShareFull;
    if (bytes > room(config.maxBodyBytesInFlight, bodyBytesHeld))
        return BodyRoom::instanceFull;
    bodyBytesHeld += bytes;
    bodyBytesPerUser[userId] = userHeld + bytes;
    return BodyRoom::granted;
}

void ServerContext::releaseBodyBytes(const std::string& userId, std::size_t bytes) {
    std::lock_guard lock(mutex);
    bodyBytesHeld -= std::min(bodyBytesHeld, bytes);
    if (auto it = bodyBytesPerUser.find(userId); it != bodyBytesPerUser.end()) {
        it->second -= std::min(it->second, bytes);
        if (it->second == 0)
            bodyBytesPerUser.erase(it);
    }
}

void ServerContext::connectionEnded() {
    // A descriptor came free: an accept loop waiting for one tries again now.
    if (acceptPaused && acceptStrand)
        net::post(*acceptStrand, [this] {
            if (acceptPause)
                acceptPause->cancel();
        });
}

http::response<http::string_body> makeResponse(http::status status, unsigned version, std::string body,
                                               bool keepAlive, std::string_view contentType) {
    http::response<http::string_body> response{status, version};
    response.set(http::field::server, "nolari-proxy");
    response.set(http::field::content_type, contentType);
    response.set(http::field::cache_control, "no-store");
    response.keep_alive(keepAlive);
    response.body() = std::move(body);
    response.prepare_payload();
    return response;
}

net::awaitable<MaybeTlsStream> connectUpstream(ServerContext& context, const UpstreamUrl& url) {
    auto executor = co_await net::this_coro::executor;
    const auto key = url.host + ":" + url.port;
    const auto now = std::chrono::steady_clock::now();
    tcp::resolver::results_type endpoints;
    beast::error_code notAnAddress;
    const auto address = net::ip::make_address(url.host, notAnAddress);
    if (!notAnAddress) {
        endpoints = tcp::resolver::results_type::create(
            tcp::endpoint(address, static_cast<unsigned short>(std::stoi(url.port))), url.host, url.port);
    } else {
        {
            std::lock_guard lock(context.resolveMutex);
            if (auto it = context.resolved.find(key); it != context.resolved.end() && it->second.second > now)
                endpoints = it->second.first;
        }
        if (endpoints.empty()) {
            tcp::resolver resolver(executor);
            endpoints = co_await resolver.async_resolve(url.host, url.port, use_awaitable);
            std::lock_guard lock(context.resolveMutex);
            context.resolved[key] = {endpoints, now + std::chrono::minutes(1)};
        }
    }
    beast::tcp_stream tcp(executor);
    tcp.expires_after(context.config.handshakeTimeout);
    beast::error_code ec;
    co_await tcp.async_connect(endpoints, net::redirect_error(use_awaitable, ec));
    if (ec) {
        // The addresses may have moved: look them up afresh next time.
        std::lock_guard lock(context.resolveMutex);
        context.resolved.erase(key);
        throw beast::system_error(ec);
    }
    tcp.socket().set_option(tcp::no_delay(true));
    MaybeTlsStream stream(std::move(tcp), context.upstreamTls, url.tls);
    if (url.tls) {
        if (!SSL_set_tlsext_host_name(stream.tls().native_handle(), url.host.c_str()))
            throw beast::system_error(
                beast::error_code(static_cast<int>(::ERR_get_error()), net::error::get_ssl_category()));
        stream.tls().set_verify_callback(net::ssl::host_name_verification(url.host));
        co_await stream.tls().async_handshake(net::ssl::stream_base::client, use_awaitable);
    }
    stream.next_layer().expires_never();
    co_return stream;
}

namespace {

constexpr std::string_view kListenPath = "/v1/deepgram/listen";
constexpr std::string_view kMessagesPath = "/v1/anthropic/messages";
constexpr std::string_view kHealthPath = "/healthz";

std::string_view pathOf(std::string_view target) {
    return target.substr(0, target.find('?'));
}

std::string errorBody(std::string_view error) {
    return R"({"error":")" + std::string(error) + R"("})";
}

// The refusal of a request beyond the day's bound of requests that are not notes.
std::string dailyLimitBody(long long used, long long limit) {
    return R"({"error":"daily_limit_exceeded","used":)" + std::to_string(used) + R"(,"limit":)" +
           std::to_string(limit) + "}";
}

std::string errorBody(std::string_view error, std::string_view message) {
    // `message` is one of the policy's fixed texts; only quotes need escaping.
    std::string escaped;
    for (char c : message) {
        if (c == '"' || c == '\\')
            escaped.push_back('\\');
        escaped.push_back(c);
    }
    return R"({"error":")" + std::string(error) + R"(","message":")" + escaped + R"("})";
}

template <class Response> net::awaitable<void> send(MaybeTlsStream& stream, Response response) {
    co_await http::async_write(stream, response, use_awaitable);
}

// Ends a connection after its last answer. What the client may still be sending (a body that
// was refused unread) is read and dropped for a moment, so the answer is not lost to a reset.
net::awaitable<void> closeGently(MaybeTlsStream& stream) {
    beast::error_code ec;
    stream.next_layer().expires_after(std::chrono::seconds(2));
    if (stream.usesTls()) {
        co_await stream.tls().async_shutdown(net::redirect_error(use_awaitable, ec));
        co_return;
    }
    stream.next_layer().socket().shutdown(tcp::socket::shutdown_send, ec);
    std::array<char, 16 * 1024> sink;
    for (std::size_t dropped = 0; !ec && dropped < 16 * 1024 * 1024;)
        dropped += co_await stream.async_read_some(net::buffer(sink), net::redirect_error(use_awaitable, ec));
}

// Forwards an accepted Messages body with the server's key; the upstream's answer comes back whole.
net::awaitable<http::response<http::string_body>> forwardMessages(ServerContext& context, std::string body) {
    const auto& upstream = context.config.messagesUpstream;
    auto stream = co_await connectUpstream(context, upstream);
    stream.next_layer().expires_after(context.config.upstreamTimeout);
    http::request<http::string_body> request{http::verb::post, upstream.target, 11};
    request.set(http::field::host, upstream.hostHeader());
    request.set(http::field::user_agent, "nolari-proxy");
    request.set(http::field::content_type, "application/json");
    request.set(http::field::accept, "application/json");
    request.set("x-api-key", context.config.anthropicKey);
    request.set("anthropic-version", context.config.anthropicVersion);
    request.keep_alive(false);
    request.body() = std::move(body);
    request.prepare_payload();
    co_await http::async_write(stream, request, use_awaitable);

    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(64 * 1024 * 1024);
    co_await http::async_read(stream, buffer, parser, use_awaitable);
    beast::error_code ignored;
    if (stream.usesTls()) {
        stream.next_layer().expires_after(std::chrono::seconds(2));
        co_await stream.tls().async_shutdown(net::redirect_error(use_awaitable, ignored));
    }
    stream.next_layer().socket().shutdown(tcp::socket::shutdown_both, ignored);
    co_return parser.release();
}

// Whether the client has closed its side of the connection or lost it (a request it will not
// read the answer of). Looks without reading or waiting.
bool clientHasLeft(MaybeTlsStream& stream) {
    pollfd watched{stream.next_layer().socket().native_handle(), POLLRDHUP, 0};
    return ::poll(&watched, 1, 0) > 0 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Gives back a counted request whose answer did not reach the application.
net::awaitable<void> giveBack(std::shared_ptr<ServerContext> context, std::string userId,
                              std::string requestId) {
    try {
        auto refund = [context, userId, requestId] {
            context->usage.refund(userId, requestId);
            return 0;
        };
        co_await onDatabase(*context, std::move(refund));
    } catch (const UsageUnavailable& error) {
        logLine(std::string("usage refund failed: ") + error.what());
    }
}

// The bytes of a request body received so far, counted against the instance's budget and the
// user's share of it as they arrive, and held until the request has been served.
struct HeldBody {
    HeldBody(std::shared_ptr<ServerContext> owner, std::string user)
        : context(std::move(owner)), userId(std::move(user)) {}
    ~HeldBody() { context->releaseBodyBytes(userId, bytes); }
    HeldBody(const HeldBody&) = delete;
    HeldBody& operator=(const HeldBody&) = delete;

    ServerContext::BodyRoom growTo(std::size_t size) {
        if (size <= bytes)
            return ServerContext::BodyRoom::granted;
        const auto room = context->holdBodyBytes(userId, size - bytes);
        if (room == ServerContext::BodyRoom::granted)
            bytes = size;
        return room;
    }

    std::shared_ptr<ServerContext> context;
    std::string userId;
    std::size_t bytes = 0;
};

// How the receiving of a request body ended.
enum class BodyEnd { complete, tooLarge, tooSlow, instanceFull, userShareFull, broken };

// Reads the rest of a request whose header is in. The body must arrive at the minimum rate once
// the handshake time has passed, and within the body time-out; what has arrived is counted as held
// as it comes.
net::awaitable<BodyEnd> receiveBody(const ProxyConfig& config, MaybeTlsStream& stream,
                                    beast::flat_buffer& buffer,
                                    http::request_parser<http::string_body>& parser, HeldBody& held) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto last = start + config.bodyTimeout;
    // A backstop only: the deadline below ends the reading first, leaving room for the answer.
    stream.next_layer().expires_at(last + config.handshakeTimeout);
    auto executor = co_await net::this_coro::executor;
    BodyDeadline deadline(executor);
    while (!parser.is_done()) {
        const std::size_t received = parser.get().body().size() + buffer.size();
        auto due = last;
        if (config.minBodyBytesPerSecond > 0)
            due = std::min(due, start + config.handshakeTimeout +
                                    std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                        double(received) / double(config.minBodyBytesPerSecond))));
        if (Clock::now() >= due)
            co_return BodyEnd::tooSlow;
        deadline.arm(due, stream.next_layer());
        beast::error_code ec;
        co_await http::async_read_some(stream, buffer, parser, net::redirect_error(use_awaitable, ec));
        const bool passed = deadline.passed();
        deadline.disarm();
        if (passed)
            co_return BodyEnd::tooSlow;
        if (ec == http::error::body_limit)
            co_return BodyEnd::tooLarge;
        if (ec)
            co_return BodyEnd::broken;
        switch (held.growTo(parser.get().body().size() + buffer.size())) {
        case ServerContext::BodyRoom::granted:
            break;
        case ServerContext::BodyRoom::instanceFull:
            co_return BodyEnd::instanceFull;
        case ServerContext::BodyRoom::userShareFull:
            co_return BodyEnd::userShareFull;
        }
    }
    co_return BodyEnd::complete;
}

// POST /v1/anthropic/messages. Returns whether the connection may serve another request.
net::awaitable<bool> serveMessages(std::shared_ptr<ServerContext> context, MaybeTlsStream& stream,
                                   beast::flat_buffer& buffer,
                                   http::request_parser<http::empty_body>& headerParser) {
    auto& header = headerParser.get();
    const unsigned version = header.version();
    if (header.method() != http::verb::post) {
        auto response =
            makeResponse(http::status::method_not_allowed, version, errorBody("method_not_allowed"), false);
        response.set(http::field::allow, "POST");
        co_await send(stream, std::move(response));
        co_return false;
    }
    // The token is checked on the header alone: without a valid one the body is never read (a
    // stranger cannot make the proxy hold megabytes), and the connection ends after the answer.
    const auto token = TokenVerifier::bearerToken(header[http::field::authorization]);
    const auto verified = token ? context->tokens.verify(*token, TokenVerifier::currentTime())
                                : std::variant<VerifiedToken, TokenRejection>(TokenRejection::malformed);
    if (!std::holds_alternative<VerifiedToken>(verified)) {
        auto response = makeResponse(http::status::unauthorized, version, errorBody("unauthorized"), false);
        response.set(http::field::www_authenticate, "Bearer");
        co_await send(stream, std::move(response));
        co_return false;
    }
    const auto userId = std::get<VerifiedToken>(verified).userId;

    // What one user, and all users together, may make this instance hold: refused before any of
    // the body is read, and the connection ends after the answer.
    const UserSlot slot(context, ServerContext::Slot::request, userId);
    if (!slot.taken()) {
        co_await send(stream, makeResponse(http::status::too_many_requests, version,
                                           errorBody("too_many_requests"), false));
        co_return false;
    }
    const auto announced = headerParser.content_length();
    const auto& config = context->config;
    // The body is counted as it arrives (what is announced costs nothing), against the instance's
    // budget and the user's share of it.
    HeldBody held(context, userId);
    http::request_parser<http::string_body> parser(std::move(headerParser));
    parser.body_limit(config.maxBodyBytes);
    BodyEnd received = BodyEnd::tooLarge;
    if (!announced || *announced <= config.maxBodyBytes)
        received = co_await receiveBody(config, stream, buffer, parser, held);
    // The wait for the body may have used up the stream's deadline; the answer gets its own.
    stream.next_layer().expires_after(config.handshakeTimeout);
    switch (received) {
    case BodyEnd::complete:
        break;
    case BodyEnd::tooLarge:
        co_await send(stream, makeResponse(http::status::payload_too_large, version,
                                           errorBody("body_too_large"), false));
        co_return false;
    case BodyEnd::tooSlow:
        co_await send(
            stream, makeResponse(http::status::request_timeout, version, errorBody("body_too_slow"), false));
        co_return false;
    case BodyEnd::instanceFull:
        co_await send(stream,
                      makeResponse(http::status::service_unavailable, version, errorBody("busy"), false));
        co_return false;
    case BodyEnd::userShareFull:
        co_await send(stream, makeResponse(http::status::too_many_requests, version,
                                           errorBody("too_many_requests"), false));
        co_return false;
    case BodyEnd::broken:
        co_return false;
    }
    auto request = parser.release();
    const bool keepAlive = request.keep_alive();

    auto verdict = context->messages.check(request.body());
    if (const auto* rejected = std::get_if<RejectedMessages>(&verdict)) {
        // (Built apart: g++ 12 miscompiles a co_await over a conditional expression.)
        auto refusal = rejected->forbidden
                           ? makeResponse(http::status::forbidden, version,
                                          errorBody("forbidden", rejected->reason), keepAlive)
                           : makeResponse(http::status::bad_request, version,
                                          errorBody("invalid_request", rejected->reason), keepAlive);
        co_await send(stream, std::move(refusal));
        co_return keepAlive;
    }
    auto accepted = std::get<AcceptedMessages>(std::move(verdict));
    const bool note = accepted.isNoteRequest;

    const auto requestId = UsageStore::newRequestId();
    std::optional<UsageVerdict> counted;
    try {
        auto count = [context, userId, requestId, note] {
            return note ? context->usage.claimNote(userId, requestId)
                        : context->usage.claimRequest(userId, requestId);
        };
        counted = co_await onDatabase(*context, std::move(count));
    } catch (const UsageUnavailable& error) {
        logLine(std::string("usage unavailable: ") + error.what());
    }
    if (!counted) {
        // The claim may still be counted after the wait for it ended: given back (a refund waits
        // for its claim in the database, and gives back nothing when there was none).
        net::co_spawn(co_await net::this_coro::executor, giveBack(context, userId, requestId), net::detached);
        co_await send(stream, makeResponse(http::status::service_unavailable, version,
                                           errorBody("usage_unavailable"), keepAlive));
        co_return keepAlive;
    }
    const auto usage = *counted;
    if (!usage.allowed) {
        if (usage.refusedBy == "daily")
            co_await send(stream,
                          makeResponse(http::status::too_many_requests, version,
                                       dailyLimitBody(usage.used, usage.limit.value_or(0)), keepAlive));
        else
            co_await send(stream, makeResponse(http::status::payment_required, version,
                                               quotaExceededBody("note", usage.used, usage.limit.value_or(0)),
                                               keepAlive));
        co_return keepAlive;
    }

    std::optional<http::response<http::string_body>> answer;
    try {
        answer = co_await forwardMessages(*context, std::move(accepted.body));
    } catch (const std::exception& error) {
        logLine(std::string("Messages upstream failed: ") + error.what());
    }
    // A request counts only when its answer reaches the application.
    bool givenBack = false;
    if (!answer || http::to_status_class(answer->result()) != http::status_class::successful) {
        co_await giveBack(context, userId, requestId);
        givenBack = true;
    }
    if (clientHasLeft(stream)) {
        if (!givenBack)
            co_await giveBack(context, userId, requestId);
        co_return false;
    }
    // The wait for the upstream may have outlasted the deadline set before the body was read.
    stream.next_layer().expires_after(context->config.handshakeTimeout);
    if (!answer) {
        co_await send(stream, makeResponse(http::status::bad_gateway, version,
                                           errorBody("upstream_unavailable"), keepAlive));
        co_return keepAlive;
    }
    // The status goes back as a number: the service may use codes HTTP does not name (529).
    const auto contentType = (*answer)[http::field::content_type];
    auto response = makeResponse(http::status::ok, version, std::move(answer->body()), keepAlive,
                                 contentType.empty() ? std::string_view("application/json") : contentType);
    response.result(answer->result_int());
    response.reason(answer->reason());
    beast::error_code written;
    co_await http::async_write(stream, response, net::redirect_error(use_awaitable, written));
    if (written) {
        if (!givenBack)
            co_await giveBack(context, userId, requestId);
        throw beast::system_error(written);
    }
    co_return keepAlive;
}

// Tells the server when a connection's descriptor is closed.
struct ConnectionEnd {
    std::shared_ptr<ServerContext> context;
    ~ConnectionEnd() { context->connectionEnded(); }
};

net::awaitable<void> serveConnection(std::shared_ptr<ServerContext> context, tcp::socket socket) {
    ConnectionEnd ended{context}; // declared first: runs after the stream below is closed
    socket.set_option(tcp::no_delay(true));
    MaybeTlsStream stream(beast::tcp_stream(std::move(socket)), context->listenerTls,
                          context->listenerUsesTls);
    try {
        if (stream.usesTls()) {
            stream.next_layer().expires_after(context->config.handshakeTimeout);
            co_await stream.tls().async_handshake(net::ssl::stream_base::server, use_awaitable);
        }
        beast::flat_buffer buffer;
        for (bool first = true;; first = false) {
            // A new connection must send its request quickly; a kept-alive one may rest a while.
            stream.next_layer().expires_after(first ? context->config.handshakeTimeout
                                                    : context->config.idleTimeout);
            http::request_parser<http::empty_body> headerParser;
            headerParser.header_limit(16 * 1024);
            // Each route applies its own limit (an unset limit counts as exceeded in Beast 1.74).
            headerParser.body_limit(std::numeric_limits<std::uint64_t>::max());
            co_await http::async_read_header(stream, buffer, headerParser, use_awaitable);
            stream.next_layer().expires_after(context->config.handshakeTimeout);
            auto& header = headerParser.get();
            const auto path = pathOf(header.target());
            const unsigned version = header.version();

            if (path == kListenPath) {
                if (!websocket::is_upgrade(header)) {
                    co_await send(stream, makeResponse(http::status::upgrade_required, version,
                                                       errorBody("websocket_required"), false));
                    break;
                }
                co_await serveListen(context, std::move(stream), headerParser.release());
                co_return;
            }
            if (path == kMessagesPath) {
                if (!co_await serveMessages(context, stream, buffer, headerParser))
                    break;
                continue;
            }
            const bool hasBody = header.has_content_length() || header.chunked();
            const bool keepAlive = header.keep_alive() && !hasBody;
            if (path == kHealthPath && header.method() == http::verb::get)
                co_await send(stream,
                              makeResponse(http::status::ok, version, R"({"status":"ok"})", keepAlive));
            else
                co_await send(stream, makeResponse(http::status::not_found, version, errorBody("not_found"),
                                                   keepAlive));
            if (!keepAlive)
                break;
        }
        co_await closeGently(stream);
    } catch (const beast::system_error& error) {
        const auto& code = error.code();
        if (code != http::error::end_of_stream && code != beast::error::timeout && code != net::error::eof &&
            code != net::error::operation_aborted && code != net::error::connection_reset)
            logLine("connection ended: " + code.message());
    } catch (const std::exception& error) {
        logLine(std::string("connection failed: ") + error.what());
    }
}

// Whether accepting failed for want of a resource (descriptors, kernel memory) rather than
// because of the one connection: trying again at once would fail the same way.
bool outOfResources(const beast::error_code& ec) {
    return ec == net::error::no_descriptors || ec == net::error::no_buffer_space ||
           ec == net::error::no_memory || ec == beast::error_code(ENFILE, beast::system_category());
}

// Runs on the server's accept strand.
net::awaitable<void> acceptLoop(std::shared_ptr<ServerContext> context) {
    for (;;) {
        beast::error_code ec;
        tcp::socket socket = co_await context->acceptor->async_accept(net::make_strand(context->io),
                                                                      net::redirect_error(use_awaitable, ec));
        if (ec == net::error::operation_aborted || !context->acceptor->is_open())
            co_return;
        if (outOfResources(ec)) {
            // The waiting connection stays queued. Open connections go on being served; accepting
            // resumes after a pause, or as soon as one of them ends and frees its descriptor.
            context->acceptPaused = true;
            logLine("accepting paused: " + ec.message());
            context->acceptPause->expires_after(context->config.acceptRetryInterval);
            beast::error_code ignored;
            co_await context->acceptPause->async_wait(net::redirect_error(use_awaitable, ignored));
            context->acceptPaused = false;
            if (!context->acceptor->is_open())
                co_return;
            continue;
        }
        if (ec) {
            logLine("accept failed: " + ec.message());
            continue;
        }
        auto executor = socket.get_executor();
        net::co_spawn(executor, serveConnection(context, std::move(socket)), net::detached);
    }
}

// Removes the marks and claims past their time now and then, a batch per database call, so that
// a backlog never lands in one user's statement and other calls go on between the batches.
net::awaitable<void> sweepExpired(std::shared_ptr<ServerContext> context) {
    constexpr int kBatch = 1000;
    net::steady_timer timer(co_await net::this_coro::executor);
    for (;;) {
        timer.expires_after(context->config.expiredSweepInterval);
        beast::error_code ignored;
        co_await timer.async_wait(net::redirect_error(use_awaitable, ignored));
        {
            std::lock_guard lock(context->mutex);
            if (context->stopping)
                co_return;
        }
        try {
            // (The work is built apart: g++ 12 destroys a lambda made inside a co_await expression
            // twice.)
            for (bool more = true; more;) {
                auto sweep = [context] { return context->usage.sweepExpired(kBatch); };
                const int removed = co_await onDatabase(*context, std::move(sweep));
                more = removed == kBatch;
            }
        } catch (const UsageUnavailable& error) {
            logLine(std::string("expired marks not swept: ") + error.what());
        }
    }
}

} // namespace

struct ProxyServer::Io {
    net::io_context context;
};

ProxyServer::ProxyServer(ProxyConfig config) : m_io(std::make_unique<Io>()) {
    auto policy = MessagesPolicy::forApplication(config.allowedModel);
    m_context = std::make_shared<ServerContext>(std::move(config), std::move(policy), m_io->context);
}

ProxyServer::~ProxyServer() {
    stop();
    // What still refers to the event loop goes before it.
    m_context->acceptor.reset();
    m_context->acceptPause.reset();
    m_context->acceptStrand.reset();
    {
        std::lock_guard lock(m_context->mutex);
        m_context->relays.clear();
    }
    m_context->database.join();
}

void ProxyServer::start() {
    if (m_running)
        return;
    auto& context = *m_context;
    const auto address = net::ip::make_address(context.config.listenAddress);
    tcp::endpoint endpoint(address, context.config.port);
    context.acceptStrand.emplace(net::make_strand(context.io));
    context.acceptPause.emplace(*context.acceptStrand);
    context.acceptor.emplace(*context.acceptStrand);
    context.acceptor->open(endpoint.protocol());
    context.acceptor->set_option(net::socket_base::reuse_address(true));
    context.acceptor->bind(endpoint);
    context.acceptor->listen(net::socket_base::max_listen_connections);
    m_port = context.acceptor->local_endpoint().port();
    net::co_spawn(*context.acceptStrand, acceptLoop(m_context), net::detached);
    net::co_spawn(net::make_strand(context.io), sweepExpired(m_context), net::detached);
    const int threads = context.config.threads > 0 ? context.config.threads
                                                   : std::max(1u, std::thread::hardware_concurrency());
    for (int i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { m_context->io.run(); });
    m_running = true;
}

std::uint16_t ProxyServer::port() const {
    return m_port;
}

std::size_t ProxyServer::bodyBytesHeld() const {
    std::lock_guard lock(m_context->mutex);
    return m_context->bodyBytesHeld;
}

void ProxyServer::stop(std::chrono::milliseconds grace) {
    if (!m_running)
        return;
    m_running = false;
    auto& context = *m_context;
    net::post(*context.acceptStrand, [context = m_context] {
        beast::error_code ignored;
        context->acceptor->close(ignored);
        context->acceptPause->cancel();
    });
    std::vector<std::function<void()>> closers;
    {
        std::lock_guard lock(context.mutex);
        context.stopping = true;
        for (auto& [id, close] : context.relays)
            closers.push_back(close);
    }
    for (auto& close : closers)
        close();
    // Open sockets count their last stretch of time as they end.
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard lock(context.mutex);
            if (context.relays.empty())
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    context.io.stop();
    for (auto& thread : m_threads)
        thread.join();
    m_threads.clear();
}

} // namespace nolari::proxy
