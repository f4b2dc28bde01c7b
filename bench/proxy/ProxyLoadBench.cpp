// Load benchmark of nolari-proxy. Run it through scripts/with-test-services (it needs the
// throwaway PostgreSQL cluster); it creates a database of its own and drops it at the end.
//
//  1. Live-listen: 200 sockets of 50 users (four each, two calls of two speakers: the socket limit,
//     kept in the database) stream 16 kHz mono s16le PCM in 100 ms chunks (3200 bytes) at
//     real-time pace, first straight to the loopback service in this process (baseline), then
//     through two nolari-proxy processes on one database (the sockets alternate between them, so
//     each user has two on each). The service answers every tenth chunk (once a second) with a
//     result. Each chunk and result carries its send time, so the one-way latency of each is
//     measured on one clock; the proxies' added latency is the difference between the two runs.
//     Each proxy's CPU and memory are read from /proc while all sockets stream.
//  2. Messages: 500 notes requests from 50 concurrent clients (10 each, kept-alive connections),
//     straight to the loopback service and through the proxy. The service answers after 200 ms
//     (--messages-delay-ms; 60000 stands for no delay, which turns this into a throughput test).
//
//  3. With --storm N, only this instead: one free account whose four places are taken (four
//     sockets of its own streaming through the proxy) sends N live-listen openings at once, each
//     sent again as soon as it is refused, for --seconds; meanwhile another user's socket streams,
//     and other users open a socket (and close it) and send a Messages request, one after the other,
//     before the storm (--baseline-seconds) and during it. Their latency and answers, the storm's
//     answers, whether the streaming socket survived and the marks left in the database are printed.
//     --proxy PATH and --schema PATH run another build of the proxy and its schema (an earlier
//     commit's) the same way; one instance.
//
// Options: --streams N (200), --users N (50), --instances N (2), --seconds N (60),
// --baseline-seconds N (60), --requests N (500), --clients N (50), --messages-delay-ms N (200),
// --storm N (0: off), --proxy PATH, --schema PATH. All traffic stays on 127.0.0.1.

// clang-format off
#include <utility> // Asio 1.18's awaitable.hpp needs std::exchange
// clang-format on

#include "core/Notes/EnhancementPrompt.h"
#include "core/Notes/NoteTemplate.h"
#include "tests/proxy/OpeningStorm.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <openssl/hmac.h>
#include <pqxx/pqxx>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The process environment, copied whole by ProxyProcess into each proxy's environment before the
// bench settings are appended.
extern char** environ;

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using net::use_awaitable;
using Clock = std::chrono::steady_clock;

// The HMAC-SHA256 key that bearer() signs tokens with; proxySettings hands the same value to each
// proxy as its JWT secret, so the proxy accepts the tokens this process makes.
constexpr const char* kSecret = "bench-jwt-secret";
// 16000 samples a second at 2 bytes each, for 0.1 s, gives 3200 bytes. Only the first 8 bytes of
// each chunk carry data (the send stamp); the rest stay zero.
constexpr std::size_t kChunkBytes = 3200; // 100 ms of 16 kHz mono s16le
constexpr auto kChunkInterval = std::chrono::milliseconds(100);

// Steady-clock nanoseconds. Clients and loopback services run in this one process, so a stamp
// taken on one side and read on the other is on the same clock; only differences between two calls
// mean anything.
std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Latency samples in nanoseconds, from any thread.
class Samples {
public:
    // Loopback service coroutines on the upstream threads and result readers on the client threads
    // add concurrently, so every access goes through the mutex.
    void add(std::int64_t ns) {
        std::lock_guard lock(m_mutex);
        m_values.push_back(ns);
    }
    std::size_t size() const {
        std::lock_guard lock(m_mutex);
        return m_values.size();
    }
    // Nearest rank with rounding on a sorted copy. With 11 samples, p = 90 gives 0.9 * 10 + 0.5 =
    // 9.5, so index 9, the tenth smallest; p = 100 gives the last index, the maximum. No samples
    // gives 0 rather than an error.
    double percentileMs(double p) const {
        std::lock_guard lock(m_mutex);
        if (m_values.empty())
            return 0;
        // Sorting a copy leaves the stored samples untouched for later adds and later percentile
        // calls.
        auto sorted = m_values;
        std::sort(sorted.begin(), sorted.end());
        // With 3000 samples, p = 99.9 gives 0.999 * 2999 + 0.5 = 2996.4, so index 2996.
        const auto index = static_cast<std::size_t>(p / 100.0 * static_cast<double>(sorted.size() - 1) + 0.5);
        return static_cast<double>(sorted[index]) / 1e6;
    }

private:
    // Mutable so that size() and percentileMs(), both const, can still lock.
    mutable std::mutex m_mutex;
    std::vector<std::int64_t> m_values;
};

// Where the samples of the running phase go (none between phases).
struct Phase {
    // Filled by serveListen: arrival time at the service minus the stamp the client wrote into the
    // chunk.
    Samples up;   // client -> service, per chunk
    // Filled by readResults: arrival time at the client minus the stamp the service wrote into the
    // result text.
    Samples down; // service -> client, per result
};
// Null between phases, so chunks and results sent while sockets connect, ramp up or close are not
// sampled. runStreams sets it one second after the first chunk and clears it half a second before
// the end.
std::atomic<Phase*> g_phase{nullptr};

// --- Tokens -------------------------------------------------------------------------------

std::string base64Url(const std::string& bytes) {
    // Base64url without '=' padding, as JWT segments use. Each byte adds 8 bits and each full
    // group of 6 is emitted. Only the lowest `count` bits (never more than 13) are read, so bits
    // shifted out of the top of `bits` do not matter.
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (unsigned char c : bytes) {
        bits = (bits << 8) | c;
        count += 8;
        while (count >= 6) {
            out.push_back(alphabet[(bits >> (count - 6)) & 63]);
            count -= 6;
        }
    }
    // Two or four bits left over are shifted left and zero-filled into one last character. One
    // input byte gives 8 bits: one character for the first 6, then one for the last 2.
    if (count > 0)
        out.push_back(alphabet[(bits << (6 - count)) & 63]);
    return out;
}

// An HS256 token "header.payload.signature" whose subject is the user id and whose exp is two
// hours from now in Unix seconds. That is longer than any run the options allow (at most 300 s a
// phase). It uses the system clock because exp is wall time.
std::string bearer(const std::string& userId) {
    const auto exp = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch() + std::chrono::hours(2))
                         .count();
    const auto input = base64Url(R"({"alg":"HS256","typ":"JWT"})") + "." +
                       base64Url(R"({"sub":")" + userId + R"(","exp":)" + std::to_string(exp) + "}");
    // Sized for the largest digest; HMAC writes the real size, 32 bytes for SHA-256, into
    // `length`.
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), kSecret, static_cast<int>(std::strlen(kSecret)),
         reinterpret_cast<const unsigned char*>(input.data()), input.size(), mac, &length);
    return "Bearer " + input + "." + base64Url(std::string(reinterpret_cast<char*>(mac), length));
}

// An id shaped like a UUID: the first group is a fixed hex base plus n, the last group is n in 12
// hex digits. For n = 5 the last group is 000000000005. Every user the bench makes has its own id.
// The 36 characters and the terminator fit in 40 bytes.
std::string userId(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", 0xbe0c0000u + static_cast<unsigned>(n), n);
    return text;
}

// --- The loopback services -----------------------------------------------------------------

std::string resultMessage(std::int64_t stamp, double start) {
    // One result per second of audio. The "stamp" field gives the down-latency sample; readResults
    // looks for the text "stamp": and parses the number after it. "start" is the chunk count
    // divided by ten, so chunk 30 gives 3.0.
    return R"({"type":"Results","channel_index":[0,1],"duration":1.0,"start":)" + std::to_string(start) +
           R"(,"is_final":true,"speech_final":true,"stamp":)" + std::to_string(stamp) +
           R"(,"channel":{"alternatives":[{"transcript":"allora partiamo dal preventivo che vi abbiamo )"
           R"(mandato la settimana scorsa","confidence":0.98,"words":[]}]}})";
}

// Loopback live-listen service, one per accepted socket. Each binary message of at least 8 bytes
// yields an up sample from its stamp, and every tenth answers with a result. Any other message
// (the client's text CloseStream, or a shorter binary one) gets a normal close. A read error ends
// the coroutine.
net::awaitable<void> serveListen(tcp::socket socket) {
    websocket::stream<beast::tcp_stream> ws(std::move(socket));
    // Beast's suggested server timeouts apply to the handshake and to idle detection, so a client
    // that vanishes does not hold a coroutine forever.
    ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    beast::error_code ec;
    co_await ws.async_accept(net::redirect_error(use_awaitable, ec));
    if (ec)
        co_return;
    beast::flat_buffer buffer;
    long chunks = 0;
    for (;;) {
        co_await ws.async_read(buffer, net::redirect_error(use_awaitable, ec));
        if (ec)
            co_return;
        if (ws.got_binary() && buffer.size() >= 8) {
            std::int64_t stamp = 0;
            // The stamp is in host byte order, which matches because runStream writes it in the
            // same process.
            std::memcpy(&stamp, buffer.data().data(), sizeof stamp);
            if (auto* phase = g_phase.load())
                phase->up.add(nowNs() - stamp);
            buffer.consume(buffer.size());
            // At 100 ms a chunk, every tenth chunk is one result a second: 600 chunks over 60 s
            // give 60 results.
            if (++chunks % 10 == 0) {
                const auto result = resultMessage(nowNs(), static_cast<double>(chunks) / 10.0);
                ws.text(true);
                co_await ws.async_write(net::buffer(result), net::redirect_error(use_awaitable, ec));
                if (ec)
                    co_return;
            }
        } else { // CloseStream: the last result went out with its chunk; close normally
            // The last result has already gone out with its tenth chunk, so a close is all that is
            // left. It makes readResults on the client end its read loop.
            buffer.consume(buffer.size());
            co_await ws.async_close(websocket::close_code::normal, net::redirect_error(use_awaitable, ec));
            co_return;
        }
    }
}

// The fixed body of every Messages answer. Its content is never parsed by the bench; only the
// status and the latency are measured.
const std::string kAnswer =
    R"({"id":"msg_bench","type":"message","role":"assistant","model":"claude-sonnet-5","content":[{"type":"text",)"
    R"("text":"## Sintesi\nIl cliente valuta il preventivo.\n\n## Prossimi passi\n- [ ] Inviare il preventivo )"
    R"(aggiornato entro venerdì\n"}],"stop_reason":"end_turn","usage":{"input_tokens":1200,"output_tokens":60}})";

// How long the loopback Messages service takes to answer (a real one takes seconds).
std::chrono::milliseconds g_messagesDelay{200};

// Loopback Messages service: an HTTP/1.1 loop on one connection. It reads a request, waits
// g_messagesDelay, answers 200 with kAnswer, and keeps the connection open for the next request if
// the client asked for keep-alive.
net::awaitable<void> serveMessages(tcp::socket socket) {
    net::steady_timer delay(socket.get_executor());
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    beast::error_code ec;
    for (;;) {
        http::request_parser<http::string_body> parser;
        // The request body is roughly 6 KB of user prompt plus the system prompt, so it needs a
        // limit above Beast's default for requests.
        parser.body_limit(8 * 1024 * 1024);
        co_await http::async_read(stream, buffer, parser, net::redirect_error(use_awaitable, ec));
        if (ec)
            co_return;
        const auto request = parser.release();
        // One timer reused for each request on this connection. With a delay of zero (from
        // --messages-delay-ms 60000) the wait ends at once, and throughput is what gets measured.
        delay.expires_after(g_messagesDelay);
        co_await delay.async_wait(net::redirect_error(use_awaitable, ec));
        http::response<http::string_body> response{http::status::ok, request.version()};
        response.set(http::field::content_type, "application/json");
        response.keep_alive(request.keep_alive());
        response.body() = kAnswer;
        response.prepare_payload();
        co_await http::async_write(stream, response, net::redirect_error(use_awaitable, ec));
        if (ec || !request.keep_alive())
            co_return;
    }
}

// Each accepted socket gets its own strand, so handlers of one connection never run at the same
// time even on a multi-threaded io_context. An accept error, such as when the io_context stops,
// ends the loop.
template <class Serve> net::awaitable<void> acceptLoop(tcp::acceptor& acceptor, Serve serve) {
    for (;;) {
        beast::error_code ec;
        auto socket = co_await acceptor.async_accept(net::make_strand(acceptor.get_executor()),
                                                     net::redirect_error(use_awaitable, ec));
        if (ec)
            co_return;
        // Nagle's algorithm is turned off, so small chunks and results leave at once instead of
        // being held back; otherwise they would add delay to the measured latencies.
        socket.set_option(tcp::no_delay(true));
        auto executor = socket.get_executor();
        net::co_spawn(executor, serve(std::move(socket)), net::detached);
    }
}

// --- Clients -------------------------------------------------------------------------------

struct Counters {
    // Incremented after a successful handshake, or after a successful connect for Messages
    // clients.
    std::atomic<int> connected{0};
    // Incremented exactly once per client, whether it failed or not, so waits on finished reach
    // their total.
    std::atomic<int> finished{0};
    // Connect or handshake failures, write failures and non-200 answers.
    std::atomic<int> failures{0};
    // Chunks written.
    std::atomic<long> chunks{0};
};

// State shared by the writer (runStream) and the reader (readResults). Both run on the same
// strand, so `reading` and the timer are never touched concurrently. The reader cancels readerDone
// to wake the writer when it ends.
struct StreamState {
    explicit StreamState(net::any_io_executor executor) : ws(executor), readerDone(executor) {}
    websocket::stream<beast::tcp_stream> ws;
    net::steady_timer readerDone;
    bool reading = true;
};

// Reads until the connection errors or closes: the service's normal close after CloseStream, or a
// failure. Text messages with a stamp become down samples; binary ones are dropped.
net::awaitable<void> readResults(std::shared_ptr<StreamState> state) {
    beast::flat_buffer buffer;
    for (;;) {
        beast::error_code ec;
        co_await state->ws.async_read(buffer, net::redirect_error(use_awaitable, ec));
        if (ec)
            break;
        const std::string_view text(static_cast<const char*>(buffer.data().data()), buffer.size());
        // The text "stamp": is 8 characters, so at + 8 is the first digit. The 20 characters taken
        // cover any int64, and stoll stops at the comma that follows.
        if (const auto at = text.find(R"("stamp":)"); state->ws.got_text() && at != std::string_view::npos) {
            if (auto* phase = g_phase.load())
                phase->down.add(nowNs() - std::stoll(std::string(text.substr(at + 8, 20))));
        }
        buffer.consume(buffer.size());
    }
    // The flag is set before the cancel, so runStream sees it as false when its cancelled wait
    // returns, whether or not a wait was pending.
    state->reading = false;
    state->readerDone.cancel();
}

// One streaming socket: connect, handshake (with an Authorization header only if a token was
// given), start the reader, then send a stamped chunk at each 100 ms tick from firstChunk until
// end. It then sends CloseStream and waits for the reader to end.
net::awaitable<void> runStream(tcp::endpoint endpoint, std::string target, std::string authorization,
                               Clock::time_point firstChunk, Clock::time_point end, Counters& counters) {
    auto executor = co_await net::this_coro::executor;
    auto state = std::make_shared<StreamState>(executor);
    beast::error_code ec;
    co_await beast::get_lowest_layer(state->ws).async_connect(endpoint,
                                                              net::redirect_error(use_awaitable, ec));
    if (!ec) {
        beast::get_lowest_layer(state->ws).socket().set_option(tcp::no_delay(true));
        // The tcp_stream timer is disabled so that a run of minutes is not cut off by a deadline
        // set for the connect.
        beast::get_lowest_layer(state->ws).expires_never();
        if (!authorization.empty())
            state->ws.set_option(
                websocket::stream_base::decorator([authorization](websocket::request_type& request) {
                    request.set(http::field::authorization, authorization);
                }));
        co_await state->ws.async_handshake("127.0.0.1", target, net::redirect_error(use_awaitable, ec));
    }
    // Counted as failed and also as finished, so both waits in runStreams and runStorm (connected
    // + failures, and finished) still reach their totals.
    if (ec) {
        ++counters.failures;
        ++counters.finished;
        co_return;
    }
    ++counters.connected;
    net::co_spawn(executor, readResults(state), net::detached);

    // The buffer stays zero; each send overwrites only its first 8 bytes with the stamp.
    std::string chunk(kChunkBytes, '\0');
    net::steady_timer timer(executor);
    // The schedule is absolute, firstChunk + k * 100 ms, so a late wake-up does not shift later
    // chunks; a tick already past fires at once. end is exclusive, so a 60 s window sends 600
    // chunks.
    for (auto next = firstChunk; next < end; next += kChunkInterval) {
        timer.expires_at(next);
        co_await timer.async_wait(net::redirect_error(use_awaitable, ec));
        const auto stamp = nowNs();
        std::memcpy(chunk.data(), &stamp, sizeof stamp);
        state->ws.binary(true);
        co_await state->ws.async_write(net::buffer(chunk), net::redirect_error(use_awaitable, ec));
        if (ec) {
            ++counters.failures;
            break;
        }
        ++counters.chunks;
    }
    // CloseStream is sent only if every chunk went out. The service answers any non-binary message
    // with a close, which ends readResults.
    if (!ec) {
        state->ws.text(true);
        co_await state->ws.async_write(net::buffer(std::string_view(R"({"type":"CloseStream"})")),
                                       net::redirect_error(use_awaitable, ec));
    }
    // A cancel from the reader ends the wait with operation_aborted, and the loop then sees
    // reading false. If the reader ended before the first wait, the flag alone skips the loop. A
    // wait that runs its full 10 s comes back without an error and gives up.
    while (state->reading) {
        state->readerDone.expires_after(std::chrono::seconds(10));
        co_await state->readerDone.async_wait(net::redirect_error(use_awaitable, ec));
        if (!ec) // ten seconds without the close
            break;
    }
    ++counters.finished;
}

// One Messages client sends `count` requests one after another on a kept-alive connection. It
// connects again after an error, a non-200 answer, or an answer that does not keep the connection
// alive.
net::awaitable<void> runMessagesClient(tcp::endpoint endpoint, std::string target, std::string authorization,
                                       std::shared_ptr<const std::string> body, int count,
                                       Clock::duration startDelay, Samples& samples, Counters& counters) {
    auto executor = co_await net::this_coro::executor;
    // Clients start spread over one answer time, so their requests do not arrive in waves.
    net::steady_timer start(executor, startDelay);
    co_await start.async_wait(use_awaitable);
    std::optional<beast::tcp_stream> stream;
    beast::flat_buffer buffer;
    for (int i = 0; i < count; ++i) {
        beast::error_code ec;
        // Taken before any reconnect, so the connect time counts in that request's latency.
        const auto started = nowNs();
        if (!stream) {
            stream.emplace(executor);
            co_await stream->async_connect(endpoint, net::redirect_error(use_awaitable, ec));
            if (!ec)
                stream->socket().set_option(tcp::no_delay(true));
        }
        // Version 11 is HTTP/1.1, which keeps connections alive by default.
        http::request<http::string_body> request{http::verb::post, target, 11};
        request.set(http::field::host, "127.0.0.1");
        request.set(http::field::content_type, "application/json");
        request.set("anthropic-version", "2023-06-01");
        if (!authorization.empty())
            request.set(http::field::authorization, authorization);
        request.body() = *body;
        request.prepare_payload();
        http::response<http::string_body> response;
        if (!ec)
            co_await http::async_write(*stream, request, net::redirect_error(use_awaitable, ec));
        if (!ec)
            co_await http::async_read(*stream, buffer, response, net::redirect_error(use_awaitable, ec));
        // A failed request gives no sample: failures lower the sample count but not the latency.
        // Dropping the stream and the buffer makes the next iteration start on a fresh connection.
        if (ec || response.result() != http::status::ok) {
            ++counters.failures;
            stream.reset();
            buffer.clear();
            continue;
        }
        samples.add(nowNs() - started);
        if (!response.keep_alive()) {
            stream.reset();
            buffer.clear();
        }
    }
    ++counters.finished;
}

// Polls every 20 ms. On timeout it just returns, so the caller goes on with whatever the counters
// hold at that moment.
void waitUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!done() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// --- The proxy process ---------------------------------------------------------------------

// The proxy and the schema it runs on (another build's with --proxy and --schema).
std::string g_proxyBinary = NOLARI_PROXY_BINARY;
// Paths fixed at build time; main replaces them with --proxy and --schema before any database or
// proxy is made.
std::string g_schema = NOLARI_BACKEND_SCHEMA_SQL;

struct ProcessSample {
    double cpuSeconds = 0;
    double rssMb = 0;
};

// The fields of /proc/<pid>/stat are counted from 3 (the state) after the last ')', because the
// command name in field 2 may itself hold spaces or parentheses. Fields 14 and 15 are user and
// system CPU in clock ticks. VmRSS in /proc/<pid>/status is in kB.
ProcessSample sampleProcess(pid_t pid) {
    ProcessSample sample;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // Skips the ") " that closes the command name.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14)
            utime = std::stoull(field);
        if (index == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    // 250 ticks at 100 ticks a second give 2.5 s of CPU.
    sample.cpuSeconds = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            sample.rssMb = std::stod(line.substr(6)) / 1024.0;
    }
    return sample;
}

class ProxyProcess {
public:
    // Spawns the proxy with this process's environment plus the settings, and its stderr on a
    // pipe. It echoes stderr lines until "listening on port N" gives the port the proxy chose (it
    // is started on port 0). A thread then keeps draining stderr, so the proxy never blocks on a
    // full pipe.
    ProxyProcess(const std::vector<std::string>& settings) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0)
            throw std::runtime_error("pipe failed");
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e)
            environment.emplace_back(*e);
        environment.insert(environment.end(), settings.begin(), settings.end());
        std::vector<char*> envp;
        for (auto& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string binary = g_proxyBinary;
        // No arguments besides the path: every setting reaches the proxy through its environment.
        char* argv[] = {binary.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // In the child, the pipe's write end becomes stderr and the read end is closed, so only
        // the parent reads.
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        if (posix_spawn(&m_pid, binary.c_str(), &actions, nullptr, argv, envp.data()) != 0)
            throw std::runtime_error("cannot start " + binary);
        posix_spawn_file_actions_destroy(&actions);
        // With the parent's write end closed, fgets hits end of file once the child exits;
        // otherwise the drain thread would never finish and the destructor's join would block.
        close(pipeFds[1]);
        m_stderr = fdopen(pipeFds[0], "r");
        char line[1024];
        while (std::fgets(line, sizeof line, m_stderr)) {
            std::fputs(line, stderr);
            if (const char* at = std::strstr(line, "listening on port ")) {
                // 18 is the length of "listening on port ", so atoi starts at the number.
                m_port = static_cast<unsigned short>(std::atoi(at + 18));
                break;
            }
        }
        // The port stays 0 if stderr ends before that line appears.
        if (m_port == 0)
            throw std::runtime_error("the proxy did not start");
        m_drain = std::thread([this] {
            char rest[1024];
            while (std::fgets(rest, sizeof rest, m_stderr))
                std::fputs(rest, stderr);
        });
    }

    // SIGTERM first, then waitpid until the proxy has exited. Only then is the drain thread
    // joined, since its fgets returns end of file only once the child's end of the pipe is closed.
    ~ProxyProcess() {
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_drain.join();
        std::fclose(m_stderr);
    }

    pid_t pid() const { return m_pid; }
    unsigned short port() const { return m_port; }

private:
    pid_t m_pid = 0;
    FILE* m_stderr = nullptr;
    unsigned short m_port = 0;
    std::thread m_drain;
};

// --- The database --------------------------------------------------------------------------

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A libpq keyword string with only dbname and, if given, user.
std::string connectionString(const std::string& database, const std::string& user = {}) {
    std::string text = "dbname=" + database;
    if (!user.empty())
        text += " user=" + user;
    return text; // host, port and the default user from PGHOST, PGPORT and PGUSER
}

// The database is named after this process id, so runs side by side do not collide. A leftover of
// the same name is dropped first.
struct BenchDatabase {
    explicit BenchDatabase(int users) : name("nolari_bench_" + std::to_string(getpid())) {
        {
            pqxx::connection admin(connectionString("postgres"));
            pqxx::nontransaction work(admin);
            // WITH (FORCE) ends other sessions on the database, so the drop does not fail on
            // connections left behind.
            work.exec("drop database if exists " + name + " with (force)");
            work.exec("create database " + name);
        }
        // Each exec in a nontransaction commits on its own.
        pqxx::connection connection(connectionString(name));
        pqxx::nontransaction work(connection);
        // The auth stub is loaded before the schema, so the schema can refer to what the stub
        // defines.
        work.exec(readFile(NOLARI_HOSTED_AUTH_STUB_SQL));
        work.exec(readFile(g_schema));
        // Roles belong to the whole cluster and outlive the database, so an existing role from an
        // earlier run is not an error.
        work.exec("do $$ begin create role nolari_proxy_bench login in role nolari_proxy; "
                  "exception when duplicate_object then null; end $$");
        // Users 0 to users - 1 each get a 'pro' row; any user id made beyond that range has no row
        // at all.
        for (int n = 0; n < users; ++n)
            work.exec("insert into user_tier values ('" + userId(n) + "', 'pro')");
    }
    // The bench database is dropped through a separate admin connection, since a database cannot
    // be dropped while connected to it.
    ~BenchDatabase() {
        pqxx::connection admin(connectionString("postgres"));
        pqxx::nontransaction(admin).exec("drop database if exists " + name + " with (force)");
    }
    // The mean transcription time of the users that streamed, and all note requests counted.
    std::pair<double, double> counted() const {
        pqxx::connection connection(connectionString(name));
        pqxx::nontransaction work(connection);
        // The average is taken only over users with transcription_seconds above 0. coalesce turns
        // an empty table into 0 instead of null.
        const auto row = work.exec1(
            "select coalesce(avg(transcription_seconds) filter (where transcription_seconds > 0), 0), "
            "coalesce(sum(note_requests), 0) from usage");
        return {row[0].as<double>(), row[1].as<double>()};
    }
    std::string name;
};

// The first "name value" pair wins, and its value is clamped to [1, max]; a non-number gives
// atoi's 0 and so becomes 1. An absent option returns the fallback unclamped, which is how --storm
// stays 0 (off). A name given as the last argument, with no value after it, is ignored.
int option(int argc, char** argv, const char* name, int fallback, int max) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0)
            return std::clamp(std::atoi(argv[i + 1]), 1, max);
    }
    return fallback;
}

// Like option(), but the value is returned as given, unchecked.
std::string textOption(int argc, char** argv, const char* name, std::string fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0)
            return argv[i + 1];
    }
    return fallback;
}

// before and after hold one sample per entry of the pids passed to runStreams. window is the wall
// time in seconds between the two samplings.
struct StreamRun {
    Phase phase;
    Counters counters;
    std::vector<ProcessSample> before, after; // per proxy instance
    double window = 0;
};

// Runs `streams` sockets of `users` users for `seconds`, socket i against endpoints[i % count];
// samples the processes `pids` while all of them stream.
void runStreams(net::io_context& io, const std::vector<tcp::endpoint>& endpoints, const std::string& target,
                bool withTokens, int streams, int users, int seconds, const std::vector<pid_t>& pids,
                StreamRun& run) {
    // Starting 500 ms ahead gives every coroutine time to spawn and connect before its first
    // chunk.
    const auto start = Clock::now() + std::chrono::milliseconds(500);
    const auto end = start + std::chrono::seconds(seconds);
    // Rounded up: 200 streams of 50 users gives 4. Socket i belongs to user i / perUser, so
    // sockets 0 to 3 are user 0's. With two endpoints taken in turn, user 0's sockets 0 and 2 go
    // to one proxy and 1 and 3 to the other.
    const int perUser = (streams + users - 1) / users;
    for (int i = 0; i < streams; ++i) {
        // Chunks of the sockets spread over the 100 ms period, as calls start at random times.
        const auto offset = std::chrono::microseconds(100000LL * i / streams);
        net::co_spawn(net::make_strand(io),
                      runStream(endpoints[std::size_t(i) % endpoints.size()], target,
                                withTokens ? bearer(userId(i / perUser)) : std::string(), start + offset, end,
                                run.counters),
                      net::detached);
    }
    // The phase goes on even if some sockets are still connecting after 30 s.
    waitUntil([&] { return run.counters.connected + run.counters.failures >= streams; },
              std::chrono::seconds(30));
    // Sampling starts one second after the first chunk, so connection setup and the first chunks
    // stay out of the latencies. The window therefore runs seconds - 1.5 s, which is 58.5 s for
    // 60.
    std::this_thread::sleep_until(start + std::chrono::seconds(1));
    g_phase = &run.phase;
    for (const auto pid : pids)
        run.before.push_back(sampleProcess(pid));
    const auto windowStart = Clock::now();
    // Sampling stops before the sockets send CloseStream and close.
    std::this_thread::sleep_until(end - std::chrono::milliseconds(500));
    for (const auto pid : pids)
        run.after.push_back(sampleProcess(pid));
    run.window = std::chrono::duration<double>(Clock::now() - windowStart).count();
    g_phase = nullptr;
    waitUntil([&] { return run.counters.finished >= streams; }, std::chrono::seconds(30));
}

// A notes request as the application sends it (the notes prompt, a 6 KB user prompt).
std::string notesRequestBody() {
    // A JSON string is built by hand: only quotes, backslashes and newlines are escaped, which is
    // what the prompt text holds. The user content is 6000 'x' characters.
    return R"({"model":"claude-sonnet-5","max_tokens":2000,"system":)" +
           [] {
               // The notes prompt as JSON text (it holds quotes and a newline per line).
               std::string text = "\"";
               for (char c : nolari::EnhancementPrompt::system(nolari::NoteTemplate::sales()).toStdString()) {
                   if (c == '"' || c == '\\')
                       text.push_back('\\');
                   text += c == '\n' ? std::string("\\n") : std::string(1, c);
               }
               return text + "\"";
           }() +
           R"(,"messages":[{"role":"user","content":")" + std::string(6000, 'x') + R"("}]})";
}

// Each client sends requests / clients requests, in integer division: 500 over 50 gives 10 each.
// The tokens are for users firstUser + c.
void runMessages(net::io_context& io, tcp::endpoint endpoint, const std::string& target, bool withTokens,
                 int clients, int requests, int firstUser, Samples& samples, Counters& counters) {
    auto body = std::make_shared<const std::string>(notesRequestBody());
    for (int c = 0; c < clients; ++c)
        net::co_spawn(net::make_strand(io),
                      runMessagesClient(
                          endpoint, target, withTokens ? bearer(userId(firstUser + c)) : std::string(), body,
                          requests / clients, (g_messagesDelay + std::chrono::milliseconds(1)) * c / clients,
                          samples, counters),
                      net::detached);
    // Waits up to 120 s for every client to finish its share.
    waitUntil([&] { return counters.finished >= clients; }, std::chrono::seconds(120));
}

// The loopback services (live-listen and Messages) and the clients' event loop, each on two
// threads of their own, until the object goes.
struct Loopback {
    // The accept loops are spawned before the threads start. The pending accepts keep
    // upstreamIo.run() from returning; clientIo has clientWork for that.
    Loopback() {
        net::co_spawn(upstreamIo, acceptLoop(listenAcceptor, serveListen), net::detached);
        net::co_spawn(upstreamIo, acceptLoop(messagesAcceptor, serveMessages), net::detached);
        for (int i = 0; i < 2; ++i) {
            upstreamThreads.emplace_back([this] { upstreamIo.run(); });
            clientThreads.emplace_back([this] { clientIo.run(); });
        }
    }
    // The work guard is released and both contexts stopped before the joins, so run() returns on
    // all four threads. Coroutines still pending are abandoned.
    ~Loopback() {
        clientWork.reset();
        clientIo.stop();
        upstreamIo.stop();
        for (auto& t : clientThreads)
            t.join();
        for (auto& t : upstreamThreads)
            t.join();
    }
    unsigned short listenPort() const { return listenAcceptor.local_endpoint().port(); }
    unsigned short messagesPort() const { return messagesAcceptor.local_endpoint().port(); }
    // A proxy's settings against these services and `database`, and `more` of them.
    std::vector<std::string> proxySettings(const std::string& database, std::vector<std::string> more) const {
        std::vector<std::string> settings = {
            "NOLARI_PROXY_LISTEN_ADDRESS=127.0.0.1",
            "NOLARI_PROXY_PORT=0",
            "NOLARI_PROXY_DEEPGRAM_URL=ws://127.0.0.1:" + std::to_string(listenPort()) + "/v1/listen",
            "NOLARI_PROXY_DEEPGRAM_KEY=bench-listen-key",
            "NOLARI_PROXY_ANTHROPIC_URL=http://127.0.0.1:" + std::to_string(messagesPort()) + "/v1/messages",
            "NOLARI_PROXY_ANTHROPIC_KEY=bench-messages-key",
            std::string("NOLARI_PROXY_JWT_SECRET=") + kSecret,
            "NOLARI_PROXY_DATABASE_URL=" + connectionString(database, "nolari_proxy_bench"),
            "NOLARI_PROXY_THREADS=2"};
        settings.insert(settings.end(), more.begin(), more.end());
        return settings;
    }

    net::io_context upstreamIo;
    // Bound to port 0 at construction; listenPort() reads the port the system actually gave.
    tcp::acceptor listenAcceptor{upstreamIo, {net::ip::make_address("127.0.0.1"), 0}};
    tcp::acceptor messagesAcceptor{upstreamIo, {net::ip::make_address("127.0.0.1"), 0}};
    net::io_context clientIo;
    // Keeps clientIo.run() working between phases, when no client coroutine is pending.
    net::executor_work_guard<net::io_context::executor_type> clientWork = net::make_work_guard(clientIo);
    std::vector<std::thread> upstreamThreads;
    std::vector<std::thread> clientThreads;
};

// --- One account's storm of refused openings ------------------------------------------------

// What a probe saw: the time to its answer and the statuses it got.
struct Probes {
    Samples latency;
    std::map<int, int> statuses;
    // The latency counts from `started` to now; a status of 0 means no answer came.
    void add(std::int64_t started, int status) {
        latency.add(nowNs() - started);
        ++statuses[status];
    }
    // The map is ordered by status, so a result reads like "3 x none, 120 x 101"; with no entries
    // it reads "none".
    std::string statusText() const {
        std::string text;
        for (const auto& [status, count] : statuses)
            text += (text.empty() ? "" : ", ") + std::to_string(count) + " x " +
                    (status ? std::to_string(status) : std::string("none"));
        return text.empty() ? "none" : text;
    }
};

// Sends `request` to the proxy on a connection of its own: the status of the answer (0 when none
// came). A live-listen opening that is accepted (101) is dropped at once.
template <class Body> int statusOf(net::io_context& io, tcp::endpoint proxy, http::request<Body> request) {
    // Runs synchronously on the caller's thread. The 30 s expiry covers the connect, the write and
    // the header read. Only the header is read, so a 101 answer ends the exchange, and the
    // connection closes when the stream goes out of scope.
    beast::tcp_stream stream(io);
    stream.expires_after(std::chrono::seconds(30));
    beast::error_code ec;
    stream.connect(proxy, ec);
    request.prepare_payload();
    if (!ec)
        http::write(stream, request, ec);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> answer;
    if (!ec)
        http::read_header(stream, buffer, answer, ec);
    return ec ? 0 : answer.get().result_int();
}

// A notes request as `user`.
http::request<http::string_body> notesRequest(const std::string& user, const std::string& body) {
    // keep_alive(false) asks for a close, as statusOf uses each connection for one request only.
    http::request<http::string_body> request{http::verb::post, "/v1/anthropic/messages", 11};
    request.set(http::field::host, "127.0.0.1");
    request.set(http::field::content_type, "application/json");
    request.set("anthropic-version", "2023-06-01");
    request.set(http::field::authorization, bearer(user));
    request.keep_alive(false);
    request.body() = body;
    return request;
}

// Other users' openings and Messages requests, one after the other every 100 ms, from the probe
// users [first, first + count), until `end`.
void probeUntil(Clock::time_point end, tcp::endpoint proxy, const std::string& target, int first, int count,
                Probes& openings, Probes& messages) {
    // Runs on its own io_context with synchronous calls, so each probe waits for its answer. Each
    // round sends an opening, then a notes request, then sleeps until 100 ms after the round
    // began; a round that takes longer starts the next at once. Users cycle through first + n %
    // count.
    net::io_context io;
    const auto body = notesRequestBody();
    for (int n = 0; Clock::now() < end; ++n) {
        const auto next = Clock::now() + std::chrono::milliseconds(100);
        const auto user = userId(first + n % count);
        auto opening = nolari::test::listenOpening(target, bearer(user));
        auto notes = notesRequest(user, body);
        auto started = nowNs();
        openings.add(started, statusOf(io, proxy, std::move(opening)));
        started = nowNs();
        messages.add(started, statusOf(io, proxy, std::move(notes)));
        std::this_thread::sleep_until(next);
    }
}

// One proxy instance. Four sockets of the stormer and one of a bystander stream throughout. Probes
// measure other users' openings and Messages requests, first quietly and then during an
// OpeningStorm of the stormer's token. The released_ids count is read before the stormer's sockets
// close.
int runStorm(int concurrency, int stormSeconds, int quietSeconds, const std::string& query) {
    constexpr int kProbeUsers = 20;
    // Users 0 to 19 probe, 20 streams throughout; all on the pro plan. The storm's account is
    // on the free plan.
    BenchDatabase database(kProbeUsers + 1);
    // User 21 gets no row in user_tier (BenchDatabase inserts 0 to 20), which is what the comment
    // above calls the free plan. User 20 is the bystander.
    const std::string stormer = userId(kProbeUsers + 1);
    const std::string bystander = userId(kProbeUsers);
    Loopback loopback;
    auto& clientIo = loopback.clientIo;

    Probes quietOpenings, quietMessages, stormOpenings, stormMessages;
    Counters held, streaming;
    int stormAnswered = 0, stormWithoutRetryAfter = 0;
    long marks = 0;
    std::map<int, int> stormStatuses;
    {
        // No per-user socket limit is passed here, unlike in main; the stormer's four places come
        // from the proxy's own setting.
        ProxyProcess proxy(loopback.proxySettings(database.name, {}));
        const tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), proxy.port());
        const std::string target = "/v1/deepgram/listen" + query;
        const auto start = Clock::now() + std::chrono::milliseconds(500);
        const auto stormStart = start + std::chrono::seconds(quietSeconds);
        const auto end = stormStart + std::chrono::seconds(stormSeconds);
        // The account's four places, taken by four sockets of its own, and another user's socket,
        // all streaming at real-time pace until a while after the storm.
        const auto socketsEnd = end + std::chrono::seconds(5);
        // All four sockets of the stormer start at `start`, so they hold their places before the
        // quiet probes begin.
        for (int i = 0; i < 4; ++i)
            net::co_spawn(net::make_strand(clientIo),
                          runStream(endpoint, target, bearer(stormer), start, socketsEnd, held),
                          net::detached);
        net::co_spawn(net::make_strand(clientIo),
                      runStream(endpoint, target, bearer(bystander), start, socketsEnd, streaming),
                      net::detached);
        // Waits up to 30 s for all five sockets to connect or fail.
        waitUntil(
            [&] {
                return held.connected + held.failures >= 4 && streaming.connected + streaming.failures >= 1;
            },
            std::chrono::seconds(30));

        std::fprintf(stderr, "storm: %d s of other users' probes without it...\n", quietSeconds);
        // The quiet phase runs on this thread until stormStart; the sockets keep streaming on the
        // client threads.
        probeUntil(stormStart, endpoint, target, 0, kProbeUsers, quietOpenings, quietMessages);
        std::fprintf(stderr, "storm: %d openings at once for %d s...\n", concurrency, stormSeconds);
        {
            // Constructed with the proxy's port, the stormer's token and the concurrency. While it
            // lives, probeUntil runs on this thread; after stop() its counts are read.
            nolari::test::OpeningStorm storm(proxy.port(), bearer(stormer), concurrency);
            probeUntil(end, endpoint, target, 0, kProbeUsers, stormOpenings, stormMessages);
            storm.stop();
            stormAnswered = storm.answered();
            stormWithoutRetryAfter = storm.refusalsWithoutRetryAfter();
            // Only these statuses are copied, and only the ones with a nonzero count.
            for (int status : {0, 101, 429, 502, 503})
                if (storm.answered(status))
                    stormStatuses[status] = storm.answered(status);
        }
        {
            // (Before the account's own sockets end, which marks their places released.) An
            // earlier schema may not have the table at all.
            pqxx::connection connection(connectionString(database.name));
            pqxx::nontransaction work(connection);
            // to_regclass gives null when the table does not exist, so with a schema that lacks
            // released_ids the count is skipped and marks stays 0.
            if (work.exec1("select to_regclass('public.released_ids') is not null")[0].as<bool>())
                marks = work.exec1("select count(*) from released_ids where user_id = '" + stormer + "'")[0]
                            .as<long>();
        }
        // Waits for all five sockets to finish. Leaving the block then destroys the proxy, which
        // sends it SIGTERM.
        waitUntil([&] { return held.finished >= 4 && streaming.finished >= 1; }, std::chrono::seconds(30));
    }

    std::printf("\nstorm: one free account's %d openings at once for %d s, each refused (its four places "
                "taken by its own streaming sockets), against one instance (2 threads, 8 database "
                "connections)\n",
                concurrency, stormSeconds);
    std::string statuses;
    for (const auto& [status, count] : stormStatuses)
        statuses += (statuses.empty() ? "" : ", ") + std::to_string(count) + " x " +
                    (status ? std::to_string(status) : std::string("none"));
    // The rate divides the answers by the storm's length: 3000 answers in 60 s give 50 a second.
    std::printf("  storm openings answered: %d (%.0f a second): %s; 429 without Retry-After: %d\n",
                stormAnswered, stormAnswered / double(stormSeconds), statuses.c_str(),
                stormWithoutRetryAfter);
    std::printf("  | other users (ms) | p50 | p90 | p99 | max | answers |\n");
    // percentileMs(100) is the largest sample, printed as max.
    for (auto [name, probes] : {std::pair{"opening, before the storm", &quietOpenings},
                                std::pair{"opening, during the storm", &stormOpenings},
                                std::pair{"Messages, before the storm", &quietMessages},
                                std::pair{"Messages, during the storm", &stormMessages}})
        std::printf("  | %s | %.1f | %.1f | %.1f | %.1f | %s |\n", name, probes->latency.percentileMs(50),
                    probes->latency.percentileMs(90), probes->latency.percentileMs(99),
                    probes->latency.percentileMs(100), probes->statusText().c_str());
    // The bystander counts as cut if any of its writes failed.
    std::printf("  another user's socket streaming through the storm: %ld chunks sent, %s\n",
                streaming.chunks.load(), streaming.failures ? "cut before its end" : "open to its end");
    std::printf("  the account's own four sockets: %d opened, %d cut before their end\n",
                held.connected.load(), held.failures.load());
    std::printf("  marks the storm left in released_ids: %ld\n", marks);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const int streams = option(argc, argv, "--streams", 200, 2000);
    const int users = option(argc, argv, "--users", 50, 2000);
    const int instances = option(argc, argv, "--instances", 2, 8);
    const int seconds = option(argc, argv, "--seconds", 60, 300);
    const int baselineSeconds = option(argc, argv, "--baseline-seconds", 60, 300);
    const int requests = option(argc, argv, "--requests", 500, 100000);
    const int clients = option(argc, argv, "--clients", 50, 1000);
    // The clamp caps the value at 60000, and % 60000 turns exactly 60000 into 0 (no delay) while
    // leaving lower values as given: 200 stays 200.
    g_messagesDelay =
        std::chrono::milliseconds(option(argc, argv, "--messages-delay-ms", 200, 60000) % 60000);
    const int callUsers = users;
    // The same rounding-up as runStreams. It is passed to each proxy as its per-user socket limit,
    // so every user streams exactly at the limit: 200 streams of 50 users gives 4. With 201
    // streams it gives 5, and the last user has fewer.
    const int socketsPerUser = (streams + users - 1) / users;
    // PGHOST comes from the test-services wrapper; without it there is no cluster to reach, so the
    // bench exits with status 2.
    if (!std::getenv("PGHOST")) {
        std::fprintf(stderr, "bench_proxy_load: run it through scripts/with-test-services (PostgreSQL)\n");
        return 2;
    }
    // A write to a socket the peer has closed then returns an error on that socket instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    g_proxyBinary = textOption(argc, argv, "--proxy", g_proxyBinary);
    g_schema = textOption(argc, argv, "--schema", g_schema);
    const std::string query =
        "?encoding=linear16&sample_rate=16000&channels=1&interim_results=true&punctuate=true&"
        "smart_format=true&language=multi&model=nova-3&keyterm=Nolari";
    // The storm mode returns early: --seconds becomes the storm's length, and --baseline-seconds
    // the quiet time before it.
    if (const int storm = option(argc, argv, "--storm", 0, 65536); storm > 0)
        return runStorm(storm, seconds, baselineSeconds, query);

    // The machine's own scheduling noise: how late a thread wakes from a 1 ms sleep.
    Samples oversleep;
    // 3000 sleeps of 1 ms, about 3 s. Each sample is how much longer than 1 ms the sleep took.
    for (int i = 0; i < 3000; ++i) {
        const auto before = nowNs();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        oversleep.add(nowNs() - before - 1000000);
    }

    // Users 0 to callUsers - 1 stream. Users callUsers to callUsers + clients - 1 send the proxied
    // Messages requests, so those tokens name users with rows too.
    BenchDatabase database(callUsers + clients);
    Loopback loopback;
    auto& clientIo = loopback.clientIo;
    const auto listenPort = loopback.listenPort();
    const auto messagesPort = loopback.messagesPort();
    StreamRun direct, proxied;
    Samples directMessages, proxiedMessages;
    Counters directMessageCounters, proxiedMessageCounters;
    std::vector<ProcessSample> idle;
    double messagesCpuMs = 0;
    double messagesWall = 0;
    {
        std::vector<std::unique_ptr<ProxyProcess>> proxies;
        std::vector<tcp::endpoint> proxyEndpoints;
        std::vector<pid_t> proxyPids;
        for (int i = 0; i < instances; ++i) {
            proxies.push_back(std::make_unique<ProxyProcess>(loopback.proxySettings(
                database.name, {"NOLARI_PROXY_MAX_SOCKETS_PER_USER=" + std::to_string(socketsPerUser)})));
            proxyEndpoints.emplace_back(net::ip::make_address("127.0.0.1"), proxies.back()->port());
            proxyPids.push_back(proxies.back()->pid());
        }
        auto& proxy = *proxies.front();
        // The proxies get half a second to settle before their idle memory is sampled.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        for (const auto pid : proxyPids)
            idle.push_back(sampleProcess(pid));

        std::fprintf(stderr, "live-listen: %d sockets straight to the service for %d s...\n", streams,
                     baselineSeconds);
        // The baseline sends no tokens, uses the service's own path, and samples no process, so it
        // has no before or after entries.
        runStreams(clientIo, {{net::ip::make_address("127.0.0.1"), listenPort}}, "/v1/listen" + query, false,
                   streams, users, baselineSeconds, {}, direct);
        std::fprintf(stderr, "live-listen: %d sockets of %d users through %d proxies for %d s...\n", streams,
                     users, instances, seconds);
        runStreams(clientIo, proxyEndpoints, "/v1/deepgram/listen" + query, true, streams, users, seconds,
                   proxyPids, proxied);

        std::fprintf(stderr, "messages: %d requests from %d clients straight, then through the proxy...\n",
                     requests, clients);
        // Straight to the service, without tokens; firstUser only matters for the proxied run.
        runMessages(clientIo, {net::ip::make_address("127.0.0.1"), messagesPort}, "/v1/messages", false,
                    clients, requests, callUsers, directMessages, directMessageCounters);
        // Only the first proxy gets the Messages traffic, so only its CPU is read.
        const auto beforeMessages = sampleProcess(proxy.pid());
        const auto messagesStart = Clock::now();
        runMessages(clientIo, {net::ip::make_address("127.0.0.1"), proxy.port()}, "/v1/anthropic/messages",
                    true, clients, requests, callUsers, proxiedMessages, proxiedMessageCounters);
        messagesCpuMs = (sampleProcess(proxy.pid()).cpuSeconds - beforeMessages.cpuSeconds) * 1000;
        messagesWall = std::chrono::duration<double>(Clock::now() - messagesStart).count();
    } // the proxies stop here and write the sockets' last time
    // Read only after the proxies have stopped and written their last counts.
    const auto [secondsPerCall, noteRequests] = database.counted();

    std::printf("\nscheduling floor: a 1 ms sleep wakes late by p50 %.3f ms, p99 %.3f ms, p99.9 %.3f ms\n",
                oversleep.percentileMs(50), oversleep.percentileMs(99), oversleep.percentileMs(99.9));
    std::printf(
        "\nlive-listen: %d sockets of %d users (%d each, the socket limit) through %d instances on one "
        "database, %zu-byte chunks every 100 ms\n",
        streams, users, socketsPerUser, instances, kChunkBytes);
    std::printf("  chunks sent: straight %ld in %d s, through the proxy %ld in %d s; failures %d / %d\n",
                direct.counters.chunks.load(), baselineSeconds, proxied.counters.chunks.load(), seconds,
                direct.counters.failures.load(), proxied.counters.failures.load());
    std::printf("  | one-way latency (ms) | straight p50 / p90 / p99 | proxied p50 / p90 / p99 | added p50 / "
                "p90 / p99 |\n");
    for (auto [name, a, b] :
         {std::tuple{"chunk, client to service", &direct.phase.up, &proxied.phase.up},
          std::tuple{"result, service to client", &direct.phase.down, &proxied.phase.down}}) {
        std::printf("  | %s (%zu / %zu) | %.3f / %.3f / %.3f | %.3f / %.3f / %.3f | %.3f / %.3f / %.3f |\n",
                    name, a->size(), b->size(), a->percentileMs(50), a->percentileMs(90), a->percentileMs(99),
                    b->percentileMs(50), b->percentileMs(90), b->percentileMs(99),
                    b->percentileMs(50) - a->percentileMs(50), b->percentileMs(90) - a->percentileMs(90),
                    b->percentileMs(99) - a->percentileMs(99));
    }
    // Only the upstream chunk p50 is checked against the 2 ms bound.
    const double addedP50 = proxied.phase.up.percentileMs(50) - direct.phase.up.percentileMs(50);
    std::printf("  added p50 per chunk %.3f ms: %s the 2 ms bound; failures %d\n", addedP50,
                addedP50 <= 2.0 ? "within" : "OVER", direct.counters.failures + proxied.counters.failures);
    for (std::size_t i = 0; i < proxied.after.size(); ++i) {
        // The CPU seconds spent in the window divided by its length: 3 s of CPU over 58.5 s is 5.1
        // % of a core. The per-socket figure divides by streams / instances in integers, which is
        // 100 for 200 over 2.
        const double share = (proxied.after[i].cpuSeconds - proxied.before[i].cpuSeconds) / proxied.window;
        std::printf("  instance %zu: CPU %.1f %% of a core (%.3f %% per socket of its %d), RSS %.1f MB idle, "
                    "%.1f MB loaded (window %.1f s)\n",
                    i + 1, share * 100, share * 100 / (streams / instances), streams / instances,
                    idle[i].rssMb, proxied.after[i].rssMb, proxied.window);
    }
    std::printf("  transcription counted per user (%d sockets, ~%d s each): %.1f s\n", socketsPerUser,
                seconds, secondsPerCall * 1.0);
    std::printf("\nmessages: %d requests from %d concurrent clients (notes requests, 6 KB user prompt), the "
                "service answering after %lld ms\n",
                requests, clients, static_cast<long long>(g_messagesDelay.count()));
    std::printf("  | latency (ms) | p50 | p90 | p99 | failures |\n");
    std::printf("  | straight to the service | %.3f | %.3f | %.3f | %d |\n", directMessages.percentileMs(50),
                directMessages.percentileMs(90), directMessages.percentileMs(99),
                directMessageCounters.failures.load());
    std::printf("  | through the proxy | %.3f | %.3f | %.3f | %d |\n", proxiedMessages.percentileMs(50),
                proxiedMessages.percentileMs(90), proxiedMessages.percentileMs(99),
                proxiedMessageCounters.failures.load());
    std::printf("  | added | %.3f | %.3f | %.3f | |\n",
                proxiedMessages.percentileMs(50) - directMessages.percentileMs(50),
                proxiedMessages.percentileMs(90) - directMessages.percentileMs(90),
                proxiedMessages.percentileMs(99) - directMessages.percentileMs(99));
    // CPU per request is the proxy's CPU over all requests sent, failed ones included.
    std::printf("  proxy CPU: %.0f ms for %d requests in %.2f s, %.2f ms per request\n", messagesCpuMs,
                requests, messagesWall, messagesCpuMs / requests);
    std::printf("  note requests counted: %.0f\n", noteRequests);
    return 0;
}
