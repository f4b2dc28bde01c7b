#pragma once

// clang-format off
#include <utility> // Asio 1.18's awaitable.hpp needs std::exchange
// clang-format on

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nolari::test {

// A live-listen opening as a WebSocket client sends it, with its Authorization value.
inline boost::beast::http::request<boost::beast::http::empty_body> listenOpening(std::string target,
                                                                                 std::string authorization) {
    namespace http = boost::beast::http;
    http::request<http::empty_body> upgrade{http::verb::get, std::move(target), 11};
    upgrade.set(http::field::host, "127.0.0.1");
    upgrade.set(http::field::upgrade, "websocket");
    upgrade.set(http::field::connection, "Upgrade");
    upgrade.set(http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
    upgrade.set(http::field::sec_websocket_version, "13");
    upgrade.set(http::field::authorization, std::move(authorization));
    return upgrade;
}

// One account's live-listen openings at a relay on 127.0.0.1, `concurrency` of them under way at
// once, each sent again on a new connection as soon as it is answered, until stop(). Records what
// the relay answered. Runs on threads of its own, so the caller's event loop stays free.
class OpeningStorm {
public:
    OpeningStorm(std::uint16_t port, std::string authorization, int concurrency, int threads = 2)
        : m_authorization(std::move(authorization)) {
        const boost::asio::ip::tcp::endpoint relay(boost::asio::ip::make_address("127.0.0.1"), port);
        for (int i = 0; i < concurrency; ++i)
            boost::asio::co_spawn(boost::asio::make_strand(m_io), open(relay), boost::asio::detached);
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { m_io.run(); });
    }
    ~OpeningStorm() { stop(); }
    OpeningStorm(const OpeningStorm&) = delete;
    OpeningStorm& operator=(const OpeningStorm&) = delete;

    // Sends no more openings, and waits for those under way to end.
    void stop() {
        m_stopping = true;
        for (auto& thread : m_threads)
            thread.join();
        m_threads.clear();
    }

    // Openings answered in all, and with `status` (0: the connection ended without an answer).
    int answered() const { return m_answered; }
    int answered(int status) const {
        std::lock_guard lock(m_mutex);
        const auto it = m_statuses.find(status);
        return it == m_statuses.end() ? 0 : it->second;
    }
    // Refusals with 429 that did not say when to try again (no Retry-After, or not in the reason).
    int refusalsWithoutRetryAfter() const { return m_withoutRetryAfter; }

private:
    boost::asio::awaitable<void> open(boost::asio::ip::tcp::endpoint relay) {
        namespace beast = boost::beast;
        namespace http = beast::http;
        auto executor = co_await boost::asio::this_coro::executor;
        while (!m_stopping) {
            beast::tcp_stream stream(executor);
            stream.expires_after(std::chrono::seconds(60));
            beast::error_code ec;
            co_await stream.async_connect(relay, boost::asio::redirect_error(boost::asio::use_awaitable, ec));
            auto upgrade = listenOpening("/v1/deepgram/listen", m_authorization);
            if (!ec)
                co_await http::async_write(stream, upgrade,
                                           boost::asio::redirect_error(boost::asio::use_awaitable, ec));
            beast::flat_buffer buffer;
            http::response_parser<http::string_body> answer;
            if (!ec)
                co_await http::async_read_header(stream, buffer, answer,
                                                 boost::asio::redirect_error(boost::asio::use_awaitable, ec));
            const int status = ec ? 0 : answer.get().result_int();
            if (status == 429) {
                const auto& header = answer.get();
                if (header[http::field::retry_after].empty() ||
                    header.reason().find("Retry-After: ") == std::string_view::npos)
                    ++m_withoutRetryAfter;
            }
            {
                std::lock_guard lock(m_mutex);
                ++m_statuses[status];
            }
            ++m_answered;
            beast::error_code ignored;
            stream.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
        }
    }

    std::string m_authorization;
    boost::asio::io_context m_io;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_answered{0};
    std::atomic<int> m_withoutRetryAfter{0};
    mutable std::mutex m_mutex;
    std::map<int, int> m_statuses;
    std::vector<std::thread> m_threads;
};

} // namespace nolari::test
