/*
 * Implements the relay. The constructor opens a loopback listener on a port the kernel picks, plus
 * a stop pipe, and then starts the acceptor thread. Each accepted client gets its own thread,
 * which connects to the server's unix socket and copies bytes both ways using poll. Markers are
 * set under m_mutex and taken by whichever relay thread first sees one, which clears it. The
 * destructor sets m_stopping and writes to the stop pipe, which wakes every poll, then joins all
 * the threads before closing the descriptors.
 */
#include "DroppingDatabaseRelay.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace nolari::test {

namespace {

// Loops because send may write only part of the data. MSG_NOSIGNAL turns a write to a closed peer
// into an error instead of SIGPIPE. Returns false on an error or a zero-length write.
bool writeAll(int fd, const char* data, ssize_t size) {
    while (size > 0) {
        const ssize_t written = ::send(fd, data, static_cast<size_t>(size), MSG_NOSIGNAL);
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

} // namespace

std::string DroppingDatabaseRelay::testServerSocket() {
    const char* host = std::getenv("PGHOST");
    const char* port = std::getenv("PGPORT");
    // An unset or empty PGPORT falls back to 5432.
    return std::string(host ? host : "") + "/.s.PGSQL." + (port && *port ? port : "5432");
}

DroppingDatabaseRelay::DroppingDatabaseRelay(std::string serverSocket)
    : m_serverSocket(std::move(serverSocket)) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The address is left at port 0 so the kernel picks one; getsockname then reads back the port
    // it chose.
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 16) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(m_stopPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("the database relay cannot listen");
    m_port = ntohs(address.sin_port);
    // The thread starts last, once every field it reads has been set.
    m_acceptor = std::thread([this] { acceptLoop(); });
}

DroppingDatabaseRelay::~DroppingDatabaseRelay() {
    m_stopping = true;
    const char byte = 0;
    // The byte is never read, so the pipe's read end stays readable for every poller: the acceptor
    // and each relay thread alike.
    [[maybe_unused]] const auto ignored = ::write(m_stopPipe[1], &byte, 1);
    m_acceptor.join();
    // Joined only after the acceptor, so no new thread can be added to m_relays while this loop
    // runs.
    for (auto& thread : m_relays)
        thread.join();
    ::close(m_listener);
    ::close(m_stopPipe[0]);
    ::close(m_stopPipe[1]);
}

void DroppingDatabaseRelay::loseAnswerTo(std::string marker) {
    std::lock_guard lock(m_mutex);
    m_marker = std::move(marker);
}

void DroppingDatabaseRelay::stallOn(std::string marker) {
    std::lock_guard lock(m_mutex);
    m_stallMarker = std::move(marker);
}

void DroppingDatabaseRelay::acceptLoop() {
    while (!m_stopping) {
        pollfd fds[2] = {{m_listener, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN))
            return;
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        // A failed accept is skipped and the loop polls again.
        if (client >= 0)
            m_relays.emplace_back([this, client] { relay(client); });
    }
}

void DroppingDatabaseRelay::relay(int client) {
    const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // At most sizeof sun_path − 1 bytes are copied into a zeroed struct, so the path stays
    // terminated; a longer path is cut short.
    m_serverSocket.copy(address.sun_path, sizeof address.sun_path - 1);
    if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(client);
        if (server >= 0)
            ::close(server);
        return;
    }
    bool loseNextAnswer = false;
    bool stalled = false;
    bool clientOpen = true;
    std::chrono::steady_clock::time_point serverClosesAt{};
    char buffer[64 * 1024];
    while (!m_stopping) {
        if (stalled && m_releaseStalled)
            break;
        // A descriptor of −1 makes poll ignore that entry, so nothing is read and data waits in
        // the kernel's buffers.
        const bool silent = m_silent || stalled;
        pollfd fds[3] = {{clientOpen && !silent ? client : -1, POLLIN, 0},
                         {silent ? -1 : server, POLLIN, 0},
                         {m_stopPipe[0], POLLIN, 0}};
        // The 50 ms timeout lets the silence flag, the release flag and the closing deadline be
        // checked again even with no traffic.
        if (::poll(fds, 3, 50) < 0 || (fds[2].revents & POLLIN))
            break;
        // After the client is dropped, the server side stays open for 500 ms so that the
        // statement's transaction can finish.
        if (!clientOpen && std::chrono::steady_clock::now() >= serverClosesAt)
            break;
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t size = ::recv(client, buffer, sizeof buffer, 0);
            if (size <= 0)
                break;
            {
                std::lock_guard lock(m_mutex);
                const std::string_view message(buffer, static_cast<size_t>(size));
                // Matches only within one received chunk, so a marker split across two reads is
                // not found.
                if (!m_marker.empty() && message.find(m_marker) != std::string_view::npos) {
                    loseNextAnswer = true;
                    m_marker.clear();
                }
                if (!m_stallMarker.empty() && message.find(m_stallMarker) != std::string_view::npos) {
                    stalled = true;
                    m_stallMarker.clear();
                }
            }
            // The message that triggered the stall is itself never passed on.
            if (stalled)
                continue;
            if (!writeAll(server, buffer, size))
                break;
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t size = ::recv(server, buffer, sizeof buffer, 0);
            if (size <= 0)
                break;
            // Once the client is gone, the server's data is read and thrown away until the
            // deadline.
            if (!clientOpen)
                continue; // drained: the client is gone
            if (loseNextAnswer) {
                ::shutdown(client, SHUT_RDWR);
                ::close(client);
                clientOpen = false;
                ++m_lost;
                serverClosesAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
                continue;
            }
            if (!writeAll(client, buffer, size))
                break;
        }
    }
    // The lost-answer path has already closed the client, so it is closed here only if still open.
    if (clientOpen)
        ::close(client);
    ::close(server);
}

} // namespace nolari::test
