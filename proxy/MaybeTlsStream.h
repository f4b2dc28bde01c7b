#pragma once

// clang-format off
// Asio 1.18's awaitable.hpp uses std::exchange without including <utility>: it comes first.
#include <utility>
// clang-format on

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <memory>
#include <optional>

namespace nolari::proxy {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;
using net::use_awaitable;

// A TCP stream that speaks TLS or not, decided at run time, so that one type serves the proxy's
// own listener (TLS optional) and both upstreams (TLS in production, plain on loopback in tests).
// A plain stream carries no TLS state at all.
class MaybeTlsStream {
public:
    using executor_type = beast::tcp_stream::executor_type;
    using next_layer_type = beast::tcp_stream;
    using tls_type = beast::ssl_stream<beast::tcp_stream>;

    MaybeTlsStream(beast::tcp_stream&& tcp, net::ssl::context& tlsContext, bool tls) {
        if (tls)
            m_tls = std::make_unique<tls_type>(std::move(tcp), tlsContext);
        else
            m_plain.emplace(std::move(tcp));
    }

    MaybeTlsStream(MaybeTlsStream&&) = default;
    MaybeTlsStream& operator=(MaybeTlsStream&&) = default;

    executor_type get_executor() noexcept { return next_layer().get_executor(); }
    next_layer_type& next_layer() noexcept { return m_tls ? m_tls->next_layer() : *m_plain; }
    const next_layer_type& next_layer() const noexcept { return m_tls ? m_tls->next_layer() : *m_plain; }
    tls_type& tls() noexcept { return *m_tls; }
    bool usesTls() const noexcept { return m_tls != nullptr; }

    template <class MutableBufferSequence, class ReadHandler>
    auto async_read_some(const MutableBufferSequence& buffers, ReadHandler&& handler) {
        if (m_tls)
            return m_tls->async_read_some(buffers, std::forward<ReadHandler>(handler));
        return m_plain->async_read_some(buffers, std::forward<ReadHandler>(handler));
    }

    template <class ConstBufferSequence, class WriteHandler>
    auto async_write_some(const ConstBufferSequence& buffers, WriteHandler&& handler) {
        if (m_tls)
            return m_tls->async_write_some(buffers, std::forward<WriteHandler>(handler));
        return m_plain->async_write_some(buffers, std::forward<WriteHandler>(handler));
    }

private:
    std::optional<beast::tcp_stream> m_plain;
    std::unique_ptr<tls_type> m_tls;
};

// How a websocket over MaybeTlsStream ends its transport.
inline void teardown(beast::role_type role, MaybeTlsStream& stream, beast::error_code& ec) {
    if (stream.usesTls())
        beast::teardown(role, stream.tls(), ec);
    else
        beast::teardown(role, stream.next_layer(), ec);
}

template <class TeardownHandler>
void async_teardown(beast::role_type role, MaybeTlsStream& stream, TeardownHandler&& handler) {
    if (stream.usesTls())
        beast::async_teardown(role, stream.tls(), std::forward<TeardownHandler>(handler));
    else
        beast::async_teardown(role, stream.next_layer(), std::forward<TeardownHandler>(handler));
}

} // namespace nolari::proxy
