#pragma once

#include "proxy/Config.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace nolari::proxy {

struct ServerContext;

// nolari-proxy: serves GET /v1/deepgram/listen (the live-listen socket, relayed to the upstream
// with the server's key), POST /v1/anthropic/messages (forwarded with the server's key) and
// GET /healthz, to holders of a valid account token and within their plan's monthly quota.
// Stateless: usage lives in PostgreSQL, so any number of instances can serve the same users.
class ProxyServer {
public:
    // Throws ConfigError or std::invalid_argument on keys or certificates that cannot be used.
    explicit ProxyServer(ProxyConfig config);
    ~ProxyServer();
    ProxyServer(const ProxyServer&) = delete;
    ProxyServer& operator=(const ProxyServer&) = delete;

    // Binds the listening socket and starts serving on the configured number of threads.
    void start();

    // The bound port (useful with port 0).
    std::uint16_t port() const;

    // The request body bytes the server holds now.
    std::size_t bodyBytesHeld() const;

    // Stops accepting, closes the open sockets (their time is counted) and waits up to `grace`
    // for them to end before the threads stop.
    void stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

private:
    struct Io;
    std::shared_ptr<ServerContext> m_context;
    std::unique_ptr<Io> m_io; // declared last: ends first, freeing the coroutines that share m_context
    std::vector<std::thread> m_threads;
    std::uint16_t m_port = 0;
    bool m_running = false;
};

} // namespace nolari::proxy
